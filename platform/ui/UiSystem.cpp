/*
 * Turns the active canvases into one flat array of placed elements, parents before children, and
 * serves hit tests, pointers, keyboard navigation and drawing from it. Input handlers only queue
 * what they hear. pollInput() then brings the layout up to date, replays the queues and scripted
 * steps through pointerEvent(), navigate() and submit(), refreshes hover and steps the visuals;
 * renderOverlay() later turns the same array into quads. The array holds plain pointers into the
 * scene, so layoutStale() has to vouch for them before they are followed. Code that runs callbacks
 * or changes a slider sets dirty_, which forces a whole new layout before the next event is
 * hit-tested.
 */
#include "platform/ui/UiSystem.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include <SDL.h>

#include "platform/core/Reflect.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiRenderer.h"

namespace td {

namespace {

/// The pointer id of taps made by the scenario player and `tap`.
constexpr int kTapPointer = -2;

// The search starts at the parent, so an entity's own Canvas does not count. A canvas inside
// another must not be opened as a root of its own: the outer canvas's visit() already reaches it,
// and its elements would be laid out and drawn twice.
bool hasCanvasAncestor(const Entity& e) {
    for (const Entity* p = e.parent(); p; p = p->parent())
        if (p->getComponent<Canvas>())
            return true;
    return false;
}

} // namespace

// The reserves only set starting capacity. The input service may not exist yet at this point, in
// which case hookInput() does nothing and pollInput() tries again each frame.
UiSystem::UiSystem(World& world) : world_(world) {
    nodes_.reserve(256);
    placed_.reserve(256);
    groups_.reserve(32);
    laidCanvases_.reserve(8);
    sliders_.reserve(8);
    pointers_.reserve(16);
    canvases_.reserve(8);
    sorted_.reserve(8);
    sdlQueue_.reserve(64);
    scripted_.reserve(8);
    touchQueue_.reserve(32);
    parts_.reserve(64);
    hookInput();
}

void UiSystem::hookInput() {
    // A second registration would put every event into the queues twice, so one press of an arrow
    // key would move the selection two steps.
    if (inputHooked_)
        return;
    Input* in = world_.service<Input>();
    if (!in)
        return;
    // The input service polls first each frame; its events wait here for this service's
    // turn, when the layout is fresh. Both services live and die with the world, so the
    // handlers are never removed.
    in->sdlEvents().add([this](const SDL_Event& e) {
        switch (e.type) {
        case SDL_MOUSEMOTION:
        case SDL_WINDOWEVENT:
        case SDL_KEYDOWN:
        case SDL_CONTROLLERBUTTONDOWN:
            sdlQueue_.push_back(e);
            break;
        // Other axes, such as the triggers and the right stick, report motion too; they are
        // dropped here so that they do not fill the queue and end a quiet frame.
        case SDL_CONTROLLERAXISMOTION:
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ||
                e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                sdlQueue_.push_back(e);
            break;
        default:
            break;
        }
    });
    in->touchChanged().add([this](const Touch& t) { touchQueue_.push_back(t); });
    in->pointerOverUi = [this](int fingerId) { return touchOverUi(fingerId); };
    inputHooked_ = true;
}

UiSystem::~UiSystem() = default;

// The thread gets its own copies of the asset folder and the baked places, so it does not read the
// world while the main thread changes it. Both travel back with the library so that fonts() can
// check they still hold. A pending std::async result waits for its thread when it is destroyed, so
// shutting down early still sits out the load.
void UiSystem::loadFontsAhead() {
    fontsAhead_ =
        std::async(std::launch::async, [dir = world_.assetDir(), baked = world_.platform().baked] {
            LoadedFonts out{std::make_unique<FontLibrary>(), {}, dir, baked};
            out.error = out.library->load(dir, baked);
            return out;
        });
}

// The first call may block until the early load finishes; get() empties the future, so that result
// is taken once. If the asset folder or the baked places changed in the meantime, the early
// library is dropped and the fonts are loaded here instead. A failed load is logged but the
// library is kept, so it is not tried again each frame, and emitText() checks for itself whether
// the regular font is there.
FontLibrary& UiSystem::fonts() {
    if (!fonts_ && fontsAhead_.valid()) {
        LoadedFonts ahead = fontsAhead_.get();
        const BakedPlaces& baked = world_.platform().baked;
        if (ahead.assetDir == world_.assetDir() && ahead.baked.shipped == baked.shipped &&
            ahead.baked.cache == baked.cache) {
            fonts_ = std::move(ahead.library);
            if (!ahead.error.empty())
                world_.log().error("UI: " + ahead.error);
            if (!fonts_->bakedNote().empty())
                world_.log().info(fonts_->bakedNote());
        }
    }
    if (!fonts_) {
        fonts_ = std::make_unique<FontLibrary>();
        std::string err = fonts_->load(world_.assetDir(), world_.platform().baked);
        if (!err.empty())
            world_.log().error("UI: " + err);
        if (!fonts_->bakedNote().empty())
            world_.log().info(fonts_->bakedNote());
    }
    return *fonts_;
}

// The same canvas can arrive twice, once by itself and once from the scan in layoutNow(); a second
// entry would lay its elements out twice.
void UiSystem::addCanvas(Canvas& c) {
    if (std::find(canvases_.begin(), canvases_.end(), &c) == canvases_.end())
        canvases_.push_back(&c);
    dirty_ = true;
}

void UiSystem::reserveCanvases(size_t n) {
    canvases_.reserve(n);
    sorted_.reserve(n);
    laidCanvases_.reserve(n);
    laidOpen_.reserve(n);
}

// sorted_ and nodes_ still hold pointers belonging to this canvas until the next layout. Setting
// dirty_ makes layoutStale() answer before it follows any of them.
void UiSystem::removeCanvas(Canvas& c) {
    canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), &c), canvases_.end());
    dirty_ = true;
}

// --- layout

void UiSystem::layout() {
    // The order matters: placeMoved() follows the pointers kept by the last layout, so it may run
    // only once layoutStale() has found them good. It returns false when a canvas's own element
    // moved, which it cannot repair, and then everything is laid out again.
    if (layoutStale() || !placeMoved())
        layoutNow();
}

// The cheap variant for frames in which nobody asks where things are. It notices new, gone or
// switched elements but does not compare places, so the frames in nodes_ may be behind until the
// next call of layout().
void UiSystem::layoutShape() {
    if (layoutStale()) {
        layoutNow();
        return;
    }
    // Fills and handles follow their slider's value in the scene itself, for any reader.
    for (Slider* slider : sliders_)
        slider->updateRects();
}

namespace {

// The cast compiles only while Vec2 is exactly eight bytes and trivially copyable. Comparing bits
// also means a NaN equals itself and does not cause a new placing every frame, while 0 and -0
// count as different, which costs one extra placing and nothing else.
uint64_t bitsOf(Vec2 v) {
    return std::bit_cast<uint64_t>(v);
}

uint64_t bitsOf(float f) {
    return std::bit_cast<uint32_t>(f);
}

} // namespace

// Records the inputs that place() reads from the element itself. This list, the slots in
// samePlace() and what place() uses must stay in step: a value missing here could change without
// the element being moved on screen.
UiSystem::PlacedFrom UiSystem::placedFrom(const UiNode& n) {
    PlacedFrom p;
    if (const RectTransform* rt = n.rect) {
        p.bits[0] = bitsOf(rt->anchorMin);
        p.bits[1] = bitsOf(rt->anchorMax);
        p.bits[2] = bitsOf(rt->pivot);
        p.bits[3] = bitsOf(rt->anchoredPosition);
        p.bits[4] = bitsOf(rt->sizeDelta);
    }
    Vec3 s = n.entity->transform().localScale();
    p.bits[5] = bitsOf(Vec2{s.x, s.y});
    p.bits[6] = bitsOf(n.selectable ? n.selectable->currentScale() : 1.0f);
    return p;
}

// Equal values give zero under XOR and the ORs collect any difference, so the result is zero only
// when all slots match. An element without a RectTransform skips the first five slots, as
// placedFrom() does.
bool UiSystem::samePlace(const UiNode& n, const PlacedFrom& p) {
    // Runs for every element every frame: compared as bits, without branches per field.
    uint64_t diff = 0;
    if (const RectTransform* rt = n.rect)
        diff = (bitsOf(rt->anchorMin) ^ p.bits[0]) | (bitsOf(rt->anchorMax) ^ p.bits[1]) |
               (bitsOf(rt->pivot) ^ p.bits[2]) | (bitsOf(rt->anchoredPosition) ^ p.bits[3]) |
               (bitsOf(rt->sizeDelta) ^ p.bits[4]);
    Vec3 s = n.entity->transform().localScale();
    diff |= bitsOf(Vec2{s.x, s.y}) ^ p.bits[5];
    diff |= bitsOf(n.selectable ? n.selectable->currentScale() : 1.0f) ^ p.bits[6];
    return diff == 0;
}

// Holds the group values that visit() folds into its elements. A further setting used there has to
// be added here too, or changing it would leave the old layout standing. Whether the group is
// enabled is covered by the component bits in shapeFrom().
UiSystem::GroupFrom UiSystem::groupFrom(const CanvasGroup& g) {
    return {&g, g.alpha, g.interactable, g.blocksRaycasts};
}

UiSystem::CanvasFrom UiSystem::canvasFrom(const Canvas& c) {
    return {&c, c.referenceWidth, c.referenceHeight, c.matchWidthOrHeight, c.sortOrder};
}

// Bit i of the mask is set when component i is enabled: three components with the middle one
// switched off give binary 101, which is 5. The child range is left for visit() to fill in, since
// only the layout knows where it stores the children.
UiSystem::ShapeFrom UiSystem::shapeFrom(const Entity& e) {
    ShapeFrom s;
    s.generation = e.generation();
    s.components = static_cast<uint32_t>(e.components().size());
    // More components than bits cannot be told apart: such an element is always laid again.
    if (s.components > 64)
        s.generation = 0;
    for (size_t i = 0; i < e.components().size() && i < 64; ++i)
        s.enabled |= static_cast<uint64_t>(e.components()[i]->enabled()) << i;
    return s;
}

// Answers whether the scene still has the same open canvases, elements, enabled components and
// children in the same order as at the last layout. Places and sizes are not looked at here;
// samePlace() does that.
bool UiSystem::sameShape() const {
    if (laidOpen_.size() != sorted_.size())
        return false;
    for (size_t i = 0; i < sorted_.size(); ++i) {
        const Canvas* c = sorted_[i];
        // This must be the same test as in layoutNow(), because its result is compared with the
        // flag stored there.
        bool open = c->isActiveAndEnabled() && !hasCanvasAncestor(c->entity());
        if (open != (laidOpen_[i] != 0))
            return false;
    }
    // Entity slots outlive their entities, so reading a gone element's entity is safe; its
    // components are read only once its generation shows it is the same entity.
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Entity& e = *nodes_[i].entity;
        const ShapeFrom& was = shapes_[i];
        const ShapeFrom now = shapeFrom(e);
        if (was.generation == 0 || now.generation != was.generation ||
            now.components != was.components || now.enabled != was.enabled ||
            e.children().size() != was.children)
            return false;
        // Inactive children are in the stored list as well, although they have no node of their
        // own, so switching one on is noticed through its parent. The child counts were compared
        // just above, which keeps both indexes in range.
        for (uint32_t k = 0; k < was.children; ++k) {
            const Entity* child = e.children()[k];
            if (!(ChildFrom{child, child->activeInHierarchy()} ==
                  laidChildren_[was.firstChild + k]))
                return false;
        }
    }
    return true;
}

// The checks run from cheap to costly, and those that follow stored pointers come after the
// structure check. Returning true means nodes_ must not be read until layoutNow() has run.
bool UiSystem::layoutStale() {
    if (dirty_ || !scanned_)
        return true;
    // Something somewhere changed place or components (a coin switched off, a segment placed):
    // the interface needs laying out again only when it was among its own elements.
    if (Entity::structureStamp() != laidStructure_) {
        if (!sameShape())
            return true;
        // Remembering the new stamp means a change elsewhere in the scene is compared element by
        // element once, not again on every later call.
        laidStructure_ = Entity::structureStamp();
    }
    // Entities, components and canvases are as they were (nothing destroyed either), so the
    // pointers kept by the last layout are still good to read.
    const PlatformState& p = world_.platform();
    // These are inputs of the canvases' own placing, which placeMoved() does not redo, so a change
    // in any of them asks for a whole layout.
    if (p.screenWidth != laidWidth_ || p.screenHeight != laidHeight_ ||
        laidCanvases_.size() != sorted_.size())
        return true;
    for (size_t i = 0; i < sorted_.size(); ++i)
        if (!(canvasFrom(*sorted_[i]) == laidCanvases_[i]))
            return true;
    for (const GroupFrom& g : groups_)
        if (!(groupFrom(*g.group) == g))
            return true;
    return false;
}

// Places again just the moved elements and what hangs below them. It relies on layoutStale()
// having returned false, and on the order visit() gives: a parent comes before its children and a
// subtree has no gaps.
bool UiSystem::placeMoved() {
    // A slider's fill and handle follow its value: a changed value shows as moved rects.
    for (Slider* slider : sliders_)
        slider->updateRects();
    // An element's place follows from its own values and its parent's place alone, so placing
    // a moved element and what is below it again gives what a whole layout would (a label that
    // follows something in the world moves every frame; the rest of the interface stays).
    bool moved = false;
    for (size_t i = 0; i < nodes_.size();) {
        if (samePlace(nodes_[i], placed_[i])) {
            ++i;
            continue;
        }
        // A canvas's own element takes its rect and frame from the Canvas in visit(), not from a
        // parent, so it cannot be placed again here.
        if (nodes_[i].parent < 0)
            return false;
        // What is below it follows it in drawing order, each with its parent at or after it.
        const int top = static_cast<int>(i);
        // With parents {-1, 0, 1, 1, 0} and element 1 moved, top is 1: elements 1, 2 and 3 are
        // placed again, and element 4 ends the loop because its parent 0 lies before top. The
        // outer loop then compares element 4 by itself. Each parent is already up to date when its
        // children are reached.
        do {
            place(nodes_[i], &nodes_[static_cast<size_t>(nodes_[i].parent)]);
            placed_[i] = placedFrom(nodes_[i]);
            ++i;
        } while (i < nodes_.size() && nodes_[i].parent >= top);
        moved = true;
    }
    // Counted once per pass, however many separate subtrees were placed again.
    if (moved)
        ++layoutCount_;
    return true;
}

// Produces two frames. The plain frame decides where the element and its children are and is what
// hit tests use; drawFrame adds the swell of animated selectables, inherited by everything below
// them. A button that grows under the pointer therefore keeps its pressable area and does not
// flicker at its edge.
void UiSystem::place(UiNode& n, const UiNode* parent) {
    // A canvas's own element is placed by its canvas before this.
    UiFrame swell;
    if (parent) {
        Vec3 s = n.entity->transform().localScale();
        placeRect(n.rect, {s.x, s.y}, parent->local, parent->frame, n.local, n.frame);
        swell = parent->swell;
    }
    if (n.selectable) {
        float k = n.selectable->currentScale();
        if (k != 1.0f) {
            // The offset keeps the centre still while scaling about it. With the centre at x = 100
            // and k = 1.1 the offset is -10, and 100 * 1.1 - 10 is 100 again. This element's own
            // swell is applied first, then the one from above.
            Vec2 c = n.frame.apply(n.local.center());
            UiFrame about{{c.x * (1 - k), c.y * (1 - k)}, {k, k}};
            swell = about.then(swell);
        }
    }
    n.swell = swell;
    n.drawFrame = n.frame.then(swell);
}

void UiSystem::layoutNow() {
    if (!scanned_) {
        // Canvases enabled before this service existed never announced themselves.
        std::vector<Canvas*> found;
        world_.findObjectsOfType(found);
        for (Canvas* c : found)
            addCanvas(*c);
        scanned_ = true;
    }
    // nodes_, placed_ and shapes_ are indexed alike, so they are emptied together here and filled
    // together in visit(). Clearing keeps their memory, so a layout of similar size does not
    // allocate for them again.
    nodes_.clear();
    placed_.clear();
    shapes_.clear();
    laidChildren_.clear();
    laidOpen_.clear();
    groups_.clear();
    sliders_.clear();
    laidCanvases_.clear();
    // Few canvases: an insertion sort keeps their order stable without a temporary buffer.
    sorted_.assign(canvases_.begin(), canvases_.end());
    for (size_t i = 1; i < sorted_.size(); ++i)
        for (size_t j = i; j > 0 && sorted_[j - 1]->sortOrder > sorted_[j]->sortOrder; --j)
            std::swap(sorted_[j - 1], sorted_[j]);
    // Counts open canvases only. A higher number means drawn later and so on top, which is what
    // navigate() and firstSelectable() compare.
    int order = 0;
    for (Canvas* c : sorted_) {
        // Closed canvases are recorded as well, so that the lists line up with sorted_ and a
        // canvas that opens later is noticed.
        laidCanvases_.push_back(canvasFrom(*c));
        const bool open = c->isActiveAndEnabled() && !hasCanvasAncestor(c->entity());
        laidOpen_.push_back(open ? 1 : 0);
        if (!open)
            continue;
        visit(c->entity(), -1, order++, 1.0f, true, true);
    }
    laidStructure_ = Entity::structureStamp();
    laidWidth_ = world_.platform().screenWidth;
    laidHeight_ = world_.platform().screenHeight;
    ++layoutCount_;
    ++wholeLayoutCount_;
    // Cleared at the very end because the scan above sets it again through addCanvas().
    dirty_ = false;
}

// Walks the tree depth first and adds each element before its children. That order is the drawing
// order, lets hitNode() find the topmost element by reading backwards, and keeps each subtree in
// one run for placeMoved(). Alpha and the two flags are passed by value, so a group affects what
// is below it and not its neighbours.
void UiSystem::visit(Entity& e, int parent, int canvas, float alpha, bool blocks, bool groupsOk) {
    UiNode n;
    n.entity = &e;
    n.parent = parent;
    n.canvas = canvas;
    Canvas* rootCanvas = nullptr;
    for (auto& cp : e.components()) {
        Component* c = cp.get();
        switch (partOf(*c)) {
        case Part::Rect:
            // When an entity has several components of one kind, the first one counts.
            n.rect = n.rect ? n.rect : static_cast<RectTransform*>(c);
            break;
        case Part::Image:
            n.image = n.image ? n.image : static_cast<Image*>(c);
            break;
        case Part::Text:
            n.text = n.text ? n.text : static_cast<Text*>(c);
            break;
        case Part::Selectable:
            n.selectable = n.selectable ? n.selectable : static_cast<Selectable*>(c);
            break;
        case Part::Group:
            // A disabled group has no effect and is not recorded; switching it on shows up as a
            // changed enabled bit.
            if (auto* g = static_cast<CanvasGroup*>(c); g->enabled()) {
                groups_.push_back(groupFrom(*g));
                // Nested groups multiply: 0.5 inside 0.5 leaves the elements at 0.25.
                alpha *= clamp01(g->alpha);
                if (!g->blocksRaycasts || !g->interactable)
                    blocks = false;
                if (!g->interactable)
                    groupsOk = false;
            }
            break;
        case Part::Canvas:
            rootCanvas = static_cast<Canvas*>(c);
            break;
        case Part::None:
            break;
        }
    }
    // With a switched-off selectable removed, a press goes on to the nearest one above it in
    // handlerOf(). Images and texts stay on the node even when disabled and are checked where they
    // are used.
    if (n.selectable && !n.selectable->enabled())
        n.selectable = nullptr;
    // What is too faint to be drawn must not catch presses either; buildBatch() uses the same
    // threshold.
    if (alpha <= 0.001f)
        blocks = false;
    n.alpha = alpha;
    n.blocks = blocks;
    n.groupsInteractable = groupsOk;

    // Only layoutNow() starts a walk without a parent, and it does so on an entity that has a
    // Canvas, so rootCanvas is set here.
    if (parent < 0) {
        n.local = rootCanvas->rect();
        n.frame = rootCanvas->frame();
        place(n, nullptr);
    } else {
        // The pointer into nodes_ is used before the element is appended, as appending may move
        // the array.
        place(n, &nodes_[static_cast<size_t>(parent)]);
    }
    // A slider keeps its fill and handle in step with its value before they are placed.
    if (auto* slider = dynamic_cast<Slider*>(n.selectable)) {
        slider->updateRects();
        sliders_.push_back(slider);
    }

    // Children are given an index and not a pointer, because the array can grow and move while
    // they are visited.
    int index = static_cast<int>(nodes_.size());
    nodes_.push_back(n);
    placed_.push_back(placedFrom(n));
    ShapeFrom shape = shapeFrom(e);
    // All children are stored before any of them is visited. Otherwise their own children would
    // land in between, and the range from firstChild on would not belong to this element alone.
    shape.firstChild = static_cast<uint32_t>(laidChildren_.size());
    shape.children = static_cast<uint32_t>(e.children().size());
    shapes_.push_back(shape);
    for (Entity* child : e.children())
        laidChildren_.push_back({child, child->activeInHierarchy()});
    for (Entity* child : e.children())
        if (child->activeInHierarchy())
            visit(*child, index, canvas, alpha, blocks, groupsOk);
}

// The casts also accept derived classes, so any kind of Selectable gets the same part. They are
// tried in order, first match wins, and the answer is kept under the component's actual class,
// which leaves later layouts a short list to search.
UiSystem::Part UiSystem::partOf(Component& c) {
    // A component's part is worked out once per class.
    const std::type_info* type = &typeid(c);
    for (const auto& [t, part] : parts_)
        if (t == type)
            return part;
    Part part = dynamic_cast<RectTransform*>(&c) ? Part::Rect
                : dynamic_cast<Image*>(&c)       ? Part::Image
                : dynamic_cast<Text*>(&c)        ? Part::Text
                : dynamic_cast<Selectable*>(&c)  ? Part::Selectable
                : dynamic_cast<CanvasGroup*>(&c) ? Part::Group
                : dynamic_cast<Canvas*>(&c)      ? Part::Canvas
                                                 : Part::None;
    parts_.emplace_back(type, part);
    return part;
}

// Meant for use between events of one frame: it costs a single test unless a callback or a slider
// change has set the flag. Movement that nobody flagged waits for the next call of layout().
void UiSystem::relayoutIfDirty() {
    if (dirty_)
        layout();
}

// --- hit testing

int UiSystem::hitNode(Vec2 px) const {
    // Runs from the last drawn element back to the first, so the topmost one under the point wins.
    // Testing i before lowering it lets the unsigned index stop at zero without wrapping.
    for (size_t i = nodes_.size(); i-- > 0;) {
        const UiNode& n = nodes_[i];
        if (!n.blocks)
            continue;
        bool target = (n.image && n.image->enabled() && n.image->raycastTarget) ||
                      (n.text && n.text->enabled() && n.text->raycastTarget);
        if (!target)
            continue;
        // A window tweened down to nothing is not there to press.
        UiRect r = n.frame.apply(n.local);
        if (r.width() > 0 && r.height() > 0 && r.contains(px))
            return static_cast<int>(i);
    }
    return -1;
}

// Climbs from the element that was hit, so a press on a button's label reaches the button. A
// selectable that is not interactable is still returned and so shields whatever is above it in the
// tree. A node of -1 gives null at once.
Selectable* UiSystem::handlerOf(int node) const {
    for (int i = node; i >= 0; i = nodes_[static_cast<size_t>(i)].parent)
        if (Selectable* s = nodes_[static_cast<size_t>(i)].selectable)
            return s;
    return nullptr;
}

// Any blocking image or text counts, whether or not it can be pressed, so a plain panel also keeps
// presses from what is behind it.
bool UiSystem::pointerOverUi(Vec2 px) {
    layout();
    return hitNode(px) >= 0;
}

// Looks at the pointers already known here first, then asks the input service: a finger that has
// just come down may still be waiting in touchQueue_ and have no pointer slot yet. An unknown
// finger is over nothing.
bool UiSystem::touchOverUi(int fingerId) {
    for (auto& p : pointers_)
        if (p.used && p.id == fingerId)
            return pointerOverUi(p.pos);
    if (auto* in = world_.service<Input>())
        for (int i = 0; i < in->touchCount(); ++i)
            if (in->touch(i).fingerId == fingerId)
                return pointerOverUi(in->touch(i).position);
    return false;
}

Entity* UiSystem::hitEntity(Vec2 px) {
    layout();
    int i = hitNode(px);
    return i >= 0 ? nodes_[static_cast<size_t>(i)].entity : nullptr;
}

Selectable* UiSystem::selectableAt(Vec2 px) {
    layout();
    return handlerOf(hitNode(px));
}

// --- pointers

UiSystem::PointerState* UiSystem::pointerSlot(int id, bool create) {
    // Slots are found by id and reused once released. Adding a new one may move the array, so a
    // reference to another slot must not be kept across a call that can create one.
    for (auto& p : pointers_)
        if (p.used && p.id == id)
            return &p;
    if (!create)
        return nullptr;
    for (auto& p : pointers_)
        if (!p.used) {
            p = PointerState{};
            p.id = id;
            p.used = true;
            return &p;
        }
    pointers_.push_back(PointerState{});
    pointers_.back().id = id;
    pointers_.back().used = true;
    return &pointers_.back();
}

// The hovered flag belongs to the element, not to the pointer: with two fingers on one button, the
// first to leave must not switch it off for the other.
bool UiSystem::hoveredByOther(const PointerState& s, Selectable* sel) const {
    for (auto& p : pointers_)
        if (p.used && &p != &s && p.hover.get() == sel)
            return true;
    return false;
}

bool UiSystem::pressedByOther(const PointerState& s, Selectable* sel) const {
    for (auto& p : pointers_)
        if (p.used && &p != &s && p.press.get() == sel)
            return true;
    return false;
}

// Tells the old element first, then the new one. The pointer remembers an element that is not
// interactable too, without marking it hovered; refreshHover() comes back here each frame, so the
// element gets its enter call once it becomes interactable.
void UiSystem::setHover(PointerState& s, Selectable* over) {
    Selectable* old = s.hover.get();
    if (old != over) {
        if (old && !hoveredByOther(s, old))
            old->setHovered(false);
        s.hover = over;
    }
    // Also an element that was switched off and on again under a resting pointer arrives anew.
    if (over && over->isInteractable() && !over->hovered()) {
        // Set before the calls run, so that the test above is false when the same element comes by
        // again and onPointerEnter is not repeated while the pointer rests.
        over->setHovered(true);
        invokeCalls(world_, over->onPointerEnter, Value{}, over->entity(), "onPointerEnter");
        dirty_ = true;
    }
}

void UiSystem::refreshHover() {
    // Elements move, open and close under a pointer that stands still.
    for (size_t i = 0; i < pointers_.size(); ++i) {
        // Inside the loop because the enter calls for one pointer may open or close elements that
        // the next pointer is tested against.
        relayoutIfDirty();
        PointerState& s = pointers_[i];
        if (s.used)
            setHover(s, handlerOf(hitNode(s.pos)));
    }
}

// The one place where a pointer's state changes. It expects layout() to have run earlier in the
// frame and catches up only with changes flagged since. Hover is settled before the press or
// release is handled.
void UiSystem::pointerEvent(int id, Vec2 px, PointerEvent ev) {
    relayoutIfDirty();
    // Losing a pointer that is not known must not create one; the other events do create it.
    PointerState* slot = pointerSlot(id, ev != PointerEvent::Lost);
    if (!slot)
        return;
    PointerState& s = *slot;
    s.pos = px;
    Selectable* over = ev == PointerEvent::Lost ? nullptr : handlerOf(hitNode(px));
    setHover(s, over);

    // Read before the switch, because a release clears the slot's press and still has to know what
    // was held.
    Selectable* pressed = s.press.get();
    switch (ev) {
    case PointerEvent::Move:
        // The drag follows the pressed slider and not what is under the pointer, so it goes on
        // when the finger slides off the slider.
        if (auto* slider = dynamic_cast<Slider*>(pressed); slider && s.down) {
            slider->pointerDrag(px);
            dirty_ = true;
        }
        break;
    case PointerEvent::Down:
        // A repeated press without a release in between changes nothing.
        if (s.down)
            break;
        s.down = true;
        select(nullptr); // the pointer took over from the keyboard
        // On empty ground or a switched-off element press stays null while down is true. Sliding
        // onto a button afterwards and letting go there does not click it.
        if (over && over->isInteractable()) {
            s.press = over;
            over->setPressed(true);
            if (auto* slider = dynamic_cast<Slider*>(over)) {
                slider->pointerDown(px);
                dirty_ = true;
            }
        }
        break;
    case PointerEvent::Up:
    case PointerEvent::Lost: {
        bool wasDown = s.down;
        s.down = false;
        s.press = nullptr;
        if (pressed && !pressedByOther(s, pressed))
            pressed->setPressed(false);
        // Touches and scripted taps end with the finger lifted: nothing stays hovered.
        bool lifts = ev == PointerEvent::Lost || id != kMouse;
        if (lifts) {
            setHover(s, nullptr);
            s.used = false;
        }
        // A click needs the release on the element that was pressed: press A, slide to B and let
        // go, and nothing happens; slide back to A first and it clicks. It comes last, with the
        // slot already reset, because a click can run callbacks that replace the scene and empty
        // pointers_.
        if (ev == PointerEvent::Up && wasDown && pressed && pressed == over) {
            if (auto* button = dynamic_cast<Button*>(pressed)) {
                button->click();
                dirty_ = true;
            }
        }
        break;
    }
    }
}

// Takes the current state of the button and works out the event from the slot's previous one, so
// calling it twice with the same state is only a move. The first event creates the slot if there
// was none.
void UiSystem::pointer(Vec2 px, bool down, int id) {
    layout();
    // Move there first (hover, drag), then press or release.
    pointerEvent(id, px, PointerEvent::Move);
    PointerState* s = pointerSlot(id, false);
    bool wasDown = s && s->down;
    if (down && !wasDown)
        pointerEvent(id, px, PointerEvent::Down);
    else if (!down && wasDown)
        pointerEvent(id, px, PointerEvent::Up);
}

void UiSystem::pointerLost(int id) {
    layout();
    pointerEvent(id, {}, PointerEvent::Lost);
}

// Goes through the same path as a real finger, so an element covered by another does not receive
// the tap; where it landed is logged. An empty result means the tap was carried out, not that
// something was clicked. Text comes back only when the entity has no element in the current
// layout.
std::string UiSystem::tap(Entity& e) {
    layout();
    const UiNode* node = nullptr;
    for (auto& n : nodes_)
        if (n.entity == &e)
            node = &n;
    if (!node)
        return std::string("'").append(e.path()).append("' is not an element of an active canvas");
    // Everything needed from the node is read here, because hitEntity() and the pointer calls
    // below can lay out again and replace the array.
    Vec2 c = node->frame.apply(node->local.center());
    Selectable* want = node->selectable;
    Selectable* got = handlerOf(hitNode(c));
    if (want && got != want) {
        Entity* hit = hitEntity(c);
        std::string line = "UI: a tap on '" + e.path() + "' landed on ";
        if (hit)
            line.append(1, '\'').append(hit->path()).append(1, '\'');
        else
            line += "nothing";
        world_.log().info(line);
    } else if (want && !want->isInteractable()) {
        world_.log().info("UI: '" + e.path() + "' is not interactable; the tap did nothing");
    }
    // pointer() reacts to changes of the down state, so the tap is spelled out as hover, press and
    // release. The last call makes sure no pointer of this id stays behind.
    pointer(c, false, kTapPointer);
    pointer(c, true, kTapPointer);
    pointer(c, false, kTapPointer);
    pointerLost(kTapPointer);
    return {};
}

// --- keyboard and controller navigation

bool UiSystem::navigable(const UiNode& n) const {
    // Uses the same blocks flag as hit testing: what a pointer cannot reach because of its groups
    // cannot be reached with the arrow keys either.
    return n.selectable && n.selectable->navigation && n.blocks && n.alpha > 0.001f &&
           n.selectable->isInteractable();
}

Selectable* UiSystem::selected() const {
    return selected_.get();
}

// One element at most is selected: the old one is told before the new one. Null clears the
// selection, which is how the pointer takes over and how pollInput() drops an element that went
// away.
void UiSystem::select(Selectable* s) {
    if (Selectable* old = selected_.get(); old && old != s)
        old->setSelected(false);
    selected_ = s;
    if (s)
        s->setSelected(true);
}

void UiSystem::navigate(NavDirection d) {
    layout();
    Selectable* cur = selected_.get();
    const UiNode* curNode = nullptr;
    // A selection that can no longer be navigated is treated as none, and the search starts afresh
    // below.
    if (cur)
        for (auto& n : nodes_)
            if (n.selectable == cur && navigable(n))
                curNode = &n;
    if (!curNode) {
        // Nothing chosen yet: the marked first element, else the first element of the topmost
        // canvas that has one.
        if (Selectable* first = firstSelectable()) {
            select(first);
            return;
        }
        // The strict comparison keeps the first fitting element in drawing order within the
        // topmost canvas.
        int best = -1, bestCanvas = -1;
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (navigable(nodes_[i]) && nodes_[i].canvas > bestCanvas) {
                best = static_cast<int>(i);
                bestCanvas = nodes_[i].canvas;
            }
        select(best >= 0 ? nodes_[static_cast<size_t>(best)].selectable : nullptr);
        return;
    }
    bool alongX = d == NavDirection::Left || d == NavDirection::Right;
    // Arrows along a slider's axis change its value and leave the selection where it is; arrows
    // across the axis move on to another element. On a reversed slider Right steps by -1, so the
    // handle still moves the way the arrow points.
    if (auto* slider = dynamic_cast<Slider*>(cur); slider && slider->horizontal() == alongX) {
        int sign = (d == NavDirection::Right || d == NavDirection::Up) ? 1 : -1;
        slider->step(slider->reversed() ? -sign : sign);
        dirty_ = true;
        return;
    }
    Vec2 dir = d == NavDirection::Up     ? Vec2{0, 1}
               : d == NavDirection::Down ? Vec2{0, -1}
               : d == NavDirection::Left ? Vec2{-1, 0}
                                         : Vec2{1, 0};
    Vec2 from = curNode->frame.apply(curNode->local.center());
    // Prefer buttons inside a cone around the direction (so Down does not pick a neighbour
    // on the same row); only when there is none, a wider cone. Within a cone, straight ahead
    // beats diagonal and near beats far.
    const UiNode* best[2] = {nullptr, nullptr};
    float bestCost[2] = {0, 0};
    for (auto& n : nodes_) {
        // Navigation stays within one canvas, so arrows do not wander from a window to the screen
        // behind it.
        if (!navigable(n) || n.selectable == cur || n.canvas != curNode->canvas)
            continue;
        // Going Right, a button 60 to the right and 100 up has along 60 and across 100: 60 is at
        // least 50, so it is in the narrow cone, at cost 60 + 200 = 260. One 30 right and 100 up
        // costs only 230 but falls into the wide cone, as 30 lies between 25 and 50, and so loses
        // to the first.
        Vec2 to = n.frame.apply(n.local.center()) - from;
        float along = to.x * dir.x + to.y * dir.y;
        // Leaves out elements behind or level with the current one, with half a pixel of room for
        // rounding.
        if (along <= 0.5f)
            continue;
        float across = std::fabs(to.x * dir.y - to.y * dir.x);
        float cost = along + 2.0f * across;
        if (along < 0.25f * across)
            continue;
        int tier = along >= 0.5f * across ? 0 : 1;
        if (!best[tier] || cost < bestCost[tier]) {
            best[tier] = &n;
            bestCost[tier] = cost;
        }
    }
    if (const UiNode* pick = best[0] ? best[0] : best[1])
        select(pick->selectable);
}

// Among marked elements the topmost canvas wins, and within a canvas the first in drawing order,
// since an equal canvas number does not replace the pick.
Selectable* UiSystem::firstSelectable() const {
    const UiNode* pick = nullptr;
    for (auto& n : nodes_)
        if (navigable(n) && n.selectable->firstSelected && (!pick || n.canvas > pick->canvas))
            pick = &n;
    return pick ? pick->selectable : nullptr;
}

void UiSystem::submit(bool orFirst) {
    layout();
    Selectable* target = selected_.get();
    if (!target && orFirst) {
        // Enter before any arrow key: press the marked first element (PLAY on the title).
        target = firstSelectable();
        if (target)
            select(target);
    }
    // The cast gives null for no target and for a selected slider, so both leave submit() without
    // effect.
    if (auto* b = dynamic_cast<Button*>(target)) {
        b->click();
        dirty_ = true;
    }
}

// --- the frame

void UiSystem::handleSdlEvents() {
    const PlatformState& ps = world_.platform();
    // Handlers may open windows that make the input service raise more events: index, and
    // clear only at the end.
    for (size_t i = 0; i < sdlQueue_.size(); ++i) {
        // A copy, because a handler that raises more events can make the queue grow and move while
        // this one is in use.
        const SDL_Event ev = sdlQueue_[i];
        switch (ev.type) {
        case SDL_MOUSEMOTION: {
            // The mouse hovers here; its left button reaches this service as a touch.
            if (ev.motion.which == SDL_TOUCH_MOUSEID)
                break;
            int ww = 0, wh = 0;
            if (SDL_Window* win = SDL_GetWindowFromID(ev.motion.windowID))
                SDL_GetWindowSize(win, &ww, &wh);
            // Mouse events come in window coordinates, while elements are laid out in picture
            // pixels, so the position is converted with the window's current size.
            Vec2 px = ps.windowToPicture(static_cast<float>(ev.motion.x),
                                         static_cast<float>(ev.motion.y), ww, wh);
            pointerEvent(kMouse, px, PointerEvent::Move);
            break;
        }
        case SDL_WINDOWEVENT:
            // Leaving the window gives up the mouse's slot: hover ends, and a button that was held
            // is let go without a click.
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE)
                pointerEvent(kMouse, {}, PointerEvent::Lost);
            break;
        case SDL_KEYDOWN:
            // Arrow keys act on key repeat as well, so holding one keeps moving. The keys that
            // press an element ignore repeats, or holding Enter would click again and again.
            switch (ev.key.keysym.sym) {
            case SDLK_UP:
                navigate(NavDirection::Up);
                break;
            case SDLK_DOWN:
                navigate(NavDirection::Down);
                break;
            case SDLK_LEFT:
                navigate(NavDirection::Left);
                break;
            case SDLK_RIGHT:
                navigate(NavDirection::Right);
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (!ev.key.repeat)
                    submit(true);
                break;
            case SDLK_SPACE:
                // Space is also the jump key: held down as a run ends it must not press the
                // game-over panel's default, so it only presses what is selected.
                if (!ev.key.repeat)
                    submit(false);
                break;
            default:
                break;
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            switch (ev.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_DPAD_UP:
                navigate(NavDirection::Up);
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                navigate(NavDirection::Down);
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                navigate(NavDirection::Left);
                break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                navigate(NavDirection::Right);
                break;
            case SDL_CONTROLLER_BUTTON_A:
                submit(true);
                break;
            default:
                break;
            }
            break;
        case SDL_CONTROLLERAXISMOTION: {
            // The left stick moves the selection like the d-pad: once as it is pushed past
            // most of its travel, again only after it came back near the middle.
            constexpr int kPush = 20000, kRelease = 11000;
            bool alongX = ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
            // Each axis has its own latch. Readings of 21000, 15000, 21500, 9000 and 25000
            // navigate twice: at 21000, and at 25000 after 9000 fell below the release mark. The
            // gap between the two limits keeps a trembling stick from counting several times.
            int& latch = stickLatch_[alongX ? 0 : 1];
            // Widened to int because the lowest 16-bit reading, -32768, has no positive
            // counterpart in 16 bits.
            int v = ev.caxis.value;
            if (latch != 0 && std::abs(v) < kRelease) {
                latch = 0;
            } else if (latch == 0 && std::abs(v) > kPush) {
                latch = v > 0 ? 1 : -1;
                // Screen down is the stick's positive y.
                if (alongX)
                    navigate(latch > 0 ? NavDirection::Right : NavDirection::Left);
                else
                    navigate(latch > 0 ? NavDirection::Down : NavDirection::Up);
            }
            break;
        }
        default:
            break;
        }
    }
    sdlQueue_.clear();
}

void UiSystem::handleTouches() {
    for (size_t i = 0; i < touchQueue_.size(); ++i) {
        const Touch t = touchQueue_[i];
        switch (t.phase) {
        case TouchPhase::Began:
            // The move comes first so that the element is hovered, and has had its enter calls,
            // before it is pressed.
            pointerEvent(t.fingerId, t.position, PointerEvent::Move);
            pointerEvent(t.fingerId, t.position, PointerEvent::Down);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            pointerEvent(t.fingerId, t.position, PointerEvent::Move);
            break;
        case TouchPhase::Ended:
            pointerEvent(t.fingerId, t.position, PointerEvent::Up);
            break;
        case TouchPhase::Cancelled:
            pointerEvent(t.fingerId, t.position, PointerEvent::Lost);
            break;
        }
    }
    touchQueue_.clear();
}

void UiSystem::updateVisuals() {
    // Unscaled time keeps buttons animating while the game's own time is slowed or stopped. A
    // scale changed here is seen by samePlace() at the next layout.
    float dt = world_.time().unscaledDeltaTime;
    for (auto& n : nodes_)
        if (n.selectable)
            n.selectable->updateVisuals(dt, n.groupsInteractable);
}

// The order is fixed: layout, devices, touches, scripted steps, hover, selection, visuals. Hover
// comes after the input because handlers may have opened or closed something under a resting
// pointer.
void UiSystem::pollInput(World&) {
    // Tried every frame until an input service is found; after that it returns at once.
    hookInput();
    bool quiet = sdlQueue_.empty() && touchQueue_.empty() && scripted_.empty();
    for (const PointerState& p : pointers_)
        quiet = quiet && !p.used;
    // With no pointer or event about, nothing in this phase reads where elements are: their
    // places are brought up to date by whatever reads them first (a hit test, drawing), which
    // sees the same places it would have seen had they been worked out here.
    if (quiet)
        layoutShape();
    else
        layout();
    handleSdlEvents();
    handleTouches();
    runScripted();
    refreshHover();
    // A chosen element that went away (hidden, switched off) is no longer chosen.
    if (Selectable* s = selected_.get()) {
        // The check below walks nodes_, so changes made by the handlers must be laid out first, or
        // a button just hidden would still be found there.
        relayoutIfDirty();
        bool ok = false;
        for (auto& n : nodes_)
            ok = ok || (n.selectable == s && navigable(n));
        if (!ok)
            select(nullptr);
    }
    // Handlers may have moved or switched things; the visuals read this layout's groups.
    if (quiet)
        relayoutIfDirty();
    else
        layout();
    updateVisuals();
}

// Drops what the pointers were doing in the old scene. A finger still held during the load has no
// slot afterwards: its release creates a new one that was not down, so it cannot click anything in
// the new scene.
void UiSystem::sceneLoaded(World&) {
    for (auto& p : pointers_) {
        if (Selectable* h = p.hover.get())
            h->setHovered(false);
        if (Selectable* pr = p.press.get())
            pr->setPressed(false);
    }
    pointers_.clear();
    select(nullptr);
    dirty_ = true;
}

// --- drawing

void UiSystem::buildBatch() {
    // Visuals and game code may have moved things since pollInput(). The elements are then emitted
    // in array order, so children are painted over their parents and higher canvases over lower
    // ones.
    layout();
    batch_.clear();
    for (auto& n : nodes_)
        if (n.alpha > 0.001f)
            emitNode(n);
}

void UiSystem::emitFocusRing(const UiNode& n) {
    // A gold rim with a soft glow around the element keyboard or controller navigation is on:
    // a tint alone is lost on a bright button.
    UiRect r = n.drawFrame.apply(n.local);
    if (r.width() <= 0.01f || r.height() <= 0.01f)
        return;
    // Sizes given in canvas units become pixels through the smaller of the two scales; taking
    // absolute values keeps them positive when an element is mirrored.
    float unit = std::min(std::fabs(n.drawFrame.scale.x), std::fabs(n.drawFrame.scale.y));
    bool round = n.image && n.image->sprite == ImageSprite::Circle;
    float radius =
        n.image && n.image->sprite == ImageSprite::Rounded
            ? std::min(n.image->cornerRadius * unit, std::min(r.width(), r.height()) * 0.5f)
            : 0;
    // Rect and radius grow by the same amount, so the ring runs at an even distance around the
    // corners.
    auto ring = [&](float grow, Color c, float softness) {
        UiBatch::Quad q;
        q.whole = q.screen = {r.xMin - grow, r.yMin - grow, r.xMax + grow, r.yMax + grow};
        q.shape = round ? UiShape::Ellipse : UiShape::Box;
        q.radius = radius + grow;
        q.softness = softness;
        q.color = c;
        q.color.a *= n.alpha;
        batch_.add(q);
    };
    // The glow goes into the batch first so that the sharp rim lies on top of it. Both are filled
    // shapes, not hollow ones; the element's own image is drawn over their middle afterwards.
    ring(kFocusRing * 2.6f * unit, {kFocusColor.r, kFocusColor.g, kFocusColor.b, 0.45f},
         std::max(1.0f, kFocusRing * 2.0f * unit));
    ring(kFocusRing * unit, kFocusColor, 1.0f);
}

void UiSystem::emitNode(const UiNode& n) {
    if (n.selectable && n.selectable->selected() && n.selectable == selected_.get() && navigable(n))
        emitFocusRing(n);
    if (n.image && n.image->enabled())
        emitImage(n, *n.image);
    if (n.text && n.text->enabled() && !n.text->text.empty())
        emitText(n, *n.text);
}

void UiSystem::emitImage(const UiNode& n, const Image& img) {
    Color color = img.displayColor();
    color.a *= n.alpha;
    UiRect whole = n.drawFrame.apply(n.local);
    if (whole.width() <= 0.01f || whole.height() <= 0.01f)
        return;
    // An empty fill draws nothing at all, neither shadow nor outline.
    float amount = img.visibleFill();
    if (amount <= 0)
        return;
    float unit = std::min(std::fabs(n.drawFrame.scale.x), std::fabs(n.drawFrame.scale.y));
    bool icon = SpriteSheet::isIcon(img.sprite);
    // An icon is fitted as a centred square: in a rect of 200 by 100 it is 100 by 100.
    if (icon && img.preserveAspect) {
        float side = std::min(whole.width(), whole.height());
        Vec2 c = whole.center();
        whole = {c.x - side * 0.5f, c.y - side * 0.5f, c.x + side * 0.5f, c.y + side * 0.5f};
    }

    UiBatch::Quad q;
    // whole is the full shape, from which the shader measures its edges and corners; screen is the
    // part that gets drawn. Fills cut only screen, so a half-filled rounded box keeps its true
    // corners and ends in a straight cut.
    q.whole = whole;
    q.screen = whole;
    q.uv = icon ? SpriteSheet::uv(img.sprite) : UiRect{0, 0, 0, 0};
    float halfMin = std::min(whole.width(), whole.height()) * 0.5f;
    if (icon) {
        q.shape = UiShape::Sprite;
    } else if (img.sprite == ImageSprite::Circle) {
        q.shape = UiShape::Ellipse;
    } else {
        q.shape = UiShape::Box;
        // The radius is held to half the shorter side: 30 on a box of 100 by 40 becomes 20, which
        // gives round ends.
        q.radius =
            img.sprite == ImageSprite::Rounded ? std::min(img.cornerRadius * unit, halfMin) : 0;
    }

    // Linear fills cut the quad (and its texture coordinates); radial ones are cut per pixel.
    if (img.fillMethod == FillMethod::Horizontal || img.fillMethod == FillMethod::Vertical) {
        // Origin 1 fills from the right or from the top, anything else from the left or from the
        // bottom. With a width of 200 and an amount of 0.25 from the right, the last 50 pixels
        // remain, and the texture starts at 0.75 of its range so the picture is cut and not
        // squeezed.
        bool fromEnd = img.fillOrigin == 1;
        if (img.fillMethod == FillMethod::Horizontal) {
            float w = whole.width() * amount;
            float u = lerp(q.uv.xMin, q.uv.xMax, fromEnd ? 1 - amount : amount);
            if (fromEnd) {
                q.screen.xMin = whole.xMax - w;
                q.uv.xMin = u;
            } else {
                q.screen.xMax = whole.xMin + w;
                q.uv.xMax = u;
            }
        } else {
            float h = whole.height() * amount;
            float v = lerp(q.uv.yMin, q.uv.yMax, fromEnd ? 1 - amount : amount);
            if (fromEnd) {
                q.screen.yMin = whole.yMax - h;
                q.uv.yMin = v;
            } else {
                q.screen.yMax = whole.yMin + h;
                q.uv.yMax = v;
            }
        }
    } else if (img.fillMethod == FillMethod::Radial360 && amount < 1) {
        // The starting angles are bottom, right, top and left; the clamp keeps other origins
        // inside the table. The sign turns the angle so that it grows in the fill direction:
        // clockwise from the top, a point on the right is (0 - 90) * -1 = 90 degrees along, just
        // where a fill of 0.25 ends.
        static constexpr float kStart[] = {-kPi * 0.5f, 0.0f, kPi * 0.5f, kPi};
        q.fill = amount;
        q.fillStart = kStart[std::clamp(img.fillOrigin, 0, 3)];
        q.fillSign = img.fillClockwise ? -1.0f : 1.0f;
    }

    if (img.shadowColor.a > 0) {
        // The copy is taken after the fill was applied, so a partly filled image casts a shadow of
        // its filled part only. It is added before the image and therefore lies beneath it.
        UiBatch::Quad s = q;
        float soft = std::max(1.0f, img.shadowSoftness * unit);
        Vec2 off = img.shadowOffset * unit;
        auto grow = [&](UiRect r) {
            return UiRect{r.xMin + off.x - soft * 0.5f, r.yMin + off.y - soft * 0.5f,
                          r.xMax + off.x + soft * 0.5f, r.yMax + off.y + soft * 0.5f};
        };
        s.whole = grow(q.whole);
        s.screen = grow(q.screen);
        s.color = img.shadowColor;
        // The image's own alpha counts too, so fading out the colour fades the shadow with it.
        s.color.a *= n.alpha * img.color.a;
        if (!icon) {
            s.radius = q.radius + soft * 0.5f;
            s.softness = soft;
        } else {
            // Icons cast their own silhouette, unblurred, at the offset.
            s.whole = {q.whole.xMin + off.x, q.whole.yMin + off.y, q.whole.xMax + off.x,
                       q.whole.yMax + off.y};
            s.screen = {q.screen.xMin + off.x, q.screen.yMin + off.y, q.screen.xMax + off.x,
                        q.screen.yMax + off.y};
            s.color = {0, 0, 0, s.color.a};
        }
        batch_.add(s);
    }

    float border = icon ? 0 : img.outlineWidth * unit;
    if (border > 0 && img.outlineColor.a > 0) {
        // The outline is the whole shape in the outline colour with a smaller fill laid over it,
        // so a see-through fill lets the outline colour show through.
        UiBatch::Quad o = q;
        o.color = img.outlineColor;
        o.color.a *= n.alpha;
        batch_.add(o);
        // The fill sits inside the border.
        border = std::min(border, halfMin);
        // Holding the border to half the shorter side keeps the shrunken rect from turning inside
        // out.
        auto shrink = [border](UiRect r) {
            return UiRect{r.xMin + border, r.yMin + border, r.xMax - border, r.yMax - border};
        };
        q.whole = shrink(q.whole);
        // With a shape from 0 to 100, a border of 4 and a fill cut at 50, the inner part runs from
        // 4 to 50: the border shows at the shape's edge but not along the cut. The radius shrinks
        // by the same 4 to keep the corners parallel.
        q.screen = {std::max(q.screen.xMin, q.whole.xMin), std::max(q.screen.yMin, q.whole.yMin),
                    std::min(q.screen.xMax, q.whole.xMax), std::min(q.screen.yMax, q.whole.yMax)};
        q.radius = std::max(0.0f, q.radius - border);
        // A border that takes up everything leaves just the outline, which is already in the
        // batch.
        if (q.screen.width() <= 0 || q.screen.height() <= 0)
            return;
    }
    q.color = color;
    if (color.a > 0)
        batch_.add(q);
}

void UiSystem::emitText(const UiNode& n, Text& txt) {
    FontLibrary& lib = fonts();
    if (!lib.regular().loaded())
        return;
    // Called before layoutFont(), which is asked for the font that goes with this layout.
    const TextLayout& lay = txt.layout(lib, n.local);
    Font* font = txt.layoutFont();
    if (!font || lay.glyphs.empty() || lay.fontSize <= 0)
        return;
    GlyphAtlas& atlas = lib.atlas();
    float invW = 1.0f / static_cast<float>(atlas.width());
    float invH = 1.0f / static_cast<float>(atlas.height());
    float unit = std::min(std::fabs(n.drawFrame.scale.x), std::fabs(n.drawFrame.scale.y));
    // One canvas unit of outline in distance-field values: the field spans twice the padding.
    float perUnit = Font::kBaseSize / lay.fontSize / (2.0f * Font::kPadding);

    auto pass = [&](Color c, Vec2 offset, float grow, float blur) {
        if (c.a <= 0)
            return;
        UiBatch::Quad q;
        q.shape = UiShape::Glyph;
        q.color = c;
        q.radius = grow;
        q.softness = blur;
        for (const PlacedGlyph& pg : lay.glyphs) {
            // Glyphs are drawn into the atlas when first needed. One that does not fit is skipped
            // and the rest of the text still appears; the flag keeps the message from being logged
            // every frame.
            if (!font->rasterise(pg.glyph, atlas)) {
                if (!glyphsLost_)
                    world_.log().error("UI: the glyph atlas is full; some letters are not drawn");
                glyphsLost_ = true;
                continue;
            }
            const GlyphInfo& gi = font->info(pg.glyph);
            UiRect r = n.drawFrame.apply(pg.quad);
            r = {r.xMin + offset.x, r.yMin + offset.y, r.xMax + offset.x, r.yMax + offset.y};
            q.screen = q.whole = r;
            float u0 = static_cast<float>(gi.atlasX) * invW;
            float u1 = static_cast<float>(gi.atlasX + gi.atlasW) * invW;
            float vTop = static_cast<float>(gi.atlasY) * invH;
            float vBottom = static_cast<float>(gi.atlasY + gi.atlasH) * invH;
            // Atlas rows run downwards while the screen's y runs upwards, so the quad's lower edge
            // takes the larger v.
            q.uv = {u0, vBottom, u1, vTop};
            batch_.add(q);
        }
        invW = 1.0f / static_cast<float>(atlas.width());
        invH = 1.0f / static_cast<float>(atlas.height());
    };

    float a = n.alpha;
    if (txt.shadowColor.a > 0) {
        Color sc = txt.shadowColor;
        sc.a *= a * txt.color.a;
        // The shadow grows as much as the outline so that it matches the outlined letter. The
        // shader's edge sits at 0.5 minus this value, and the cap of 0.45 keeps it above zero,
        // where the field has run out.
        float grow = txt.outlineColor.a > 0 ? std::min(txt.outlineWidth * perUnit, 0.45f) : 0;
        pass(sc, txt.shadowOffset * unit, grow, 0);
    }
    // Shadow, outline and letters are separate passes over the same glyphs, added in that order so
    // that each covers the one before.
    if (txt.outlineWidth > 0 && txt.outlineColor.a > 0) {
        Color oc = txt.outlineColor;
        oc.a *= a;
        pass(oc, {0, 0}, std::min(txt.outlineWidth * perUnit, 0.45f), 0);
    }
    Color c = txt.color;
    c.a *= a;
    pass(c, {0, 0}, 0, 0);
}

void UiSystem::renderOverlay(World&) {
    // Reset first, so a frame that returns early reports no draw calls and not those of the frame
    // before.
    drawCalls_ = 0;
    // Asking SDL for the context costs more than the rest of a quiet frame's interface work,
    // so a world that draws nothing does not ask.
    if (!drawing_ || rendererFailed_ || !world_.drawsFrames() || !SDL_GL_GetCurrentContext())
        return;
    buildBatch();
    if (batch_.quadCount() == 0)
        return;
    const PlatformState& ps = world_.platform();
    // Made at the first frame with something to draw, when a current GL context is certain.
    if (!renderer_)
        renderer_ = std::make_unique<UiRenderer>(ps.baked);
    std::string err;
    FontLibrary& lib = fonts();
    if (!renderer_->draw(batch_, ps.screenWidth, ps.screenHeight, lib.atlas(), err, ps.viewX,
                         ps.viewY)) {
        world_.log().error("UI: drawing is off: " + err);
        // A failed draw switches the interface's drawing off for good, so the error is logged
        // once; input and layout carry on.
        rendererFailed_ = true;
        return;
    }
    if (std::string note = renderer_->takeNote(); !note.empty())
        world_.log().info("UI: " + note);
    drawCalls_ = renderer_->drawCalls();
}

// --- scenario steps

bool UiSystem::scenarioStep(World&, const Json& step, std::string& error) {
    // Returning true means the step belongs to this service, also when it was malformed and error
    // is set; false leaves it to others. A good step is queued here and carried out by
    // runScripted().
    if (step.contains("click")) {
        const Json& p = step["click"];
        if (!p.is_string()) {
            error = "\"click\" names an entity path";
            return true;
        }
        std::string path = p.get<std::string>();
        Entity* e = world_.find(path);
        if (!e) {
            error = "click: no active entity at '" + path + "'";
            return true;
        }
        if (!e->getComponent<RectTransform>() || !e->getComponent<RectTransform>()->underCanvas()) {
            error = "click: '" + path +
                    "' is not an interface element (no RectTransform under a Canvas)";
            return true;
        }
        Scripted s;
        s.kind = Scripted::Kind::Tap;
        s.target = e;
        scripted_.push_back(s);
        return true;
    }
    if (step.contains("pointer"))
        return scenarioPointer(step["pointer"], error);
    if (step.contains("slider"))
        return scenarioSlider(step["slider"], error);
    return false;
}

bool UiSystem::scenarioPointer(const Json& j, std::string& error) {
    if (!j.is_object() || !j.contains("x") || !j.contains("y") || !j["x"].is_number() ||
        !j["y"].is_number()) {
        error = "\"pointer\" needs {\"x\": pixels, \"y\": pixels, \"down\": true or false}";
        return true;
    }
    // An unknown key is refused, so a misspelt "down" does not quietly turn a press into a move.
    for (auto& [k, v] : j.items())
        if (k != "x" && k != "y" && k != "down" && k != "finger") {
            error = "pointer: unknown key '" + k + "'";
            return true;
        }
    if (j.contains("down") && !j["down"].is_boolean()) {
        error = "pointer: \"down\" is true or false";
        return true;
    }
    Scripted s;
    s.kind = Scripted::Kind::Pointer;
    try {
        // Without a finger the step acts as the mouse. Fingers start at 0, so a script cannot name
        // the negative id used for taps.
        s.id = j.contains("finger") ? jsonInt<int>(j["finger"], 0) : kMouse;
    } catch (const FieldError& e) {
        error = std::string("pointer: \"finger\" is a whole number from 0: ") + e.what();
        return true;
    }
    try {
        s.pos = {jsonFloat(j["x"]), jsonFloat(j["y"])};
    } catch (const FieldError& e) {
        error = std::string("pointer: \"x\" and \"y\": ") + e.what();
        return true;
    }
    // Leaving "down" out means not pressed: a hover, or the release of an earlier press. Its type
    // was checked above, as value() throws on a mismatch.
    s.down = j.value("down", false);
    scripted_.push_back(s);
    return true;
}

bool UiSystem::scenarioSlider(const Json& j, std::string& error) {
    if (!j.is_object() || !j.contains("entity") || !j["entity"].is_string() ||
        !j.contains("value") || !j["value"].is_number()) {
        error = "\"slider\" needs {\"entity\": path, \"value\": number}";
        return true;
    }
    std::string path = j["entity"].get<std::string>();
    Entity* e = world_.find(path);
    if (!e) {
        error = "slider: no active entity at '" + path + "'";
        return true;
    }
    if (!e->getComponent<Slider>()) {
        error = "slider: '" + path + "' has no Slider";
        return true;
    }
    Scripted s;
    s.kind = Scripted::Kind::Slider;
    s.target = e;
    try {
        s.value = jsonFloat(j["value"]);
    } catch (const FieldError& err) {
        error = std::string("slider: \"value\": ") + err.what();
        return true;
    }
    scripted_.push_back(s);
    return true;
}

void UiSystem::runScripted() {
    // Steps queued by the scenario player land in this frame's input phase, after the
    // devices' own input, as the input service's injected events do.
    for (size_t i = 0; i < scripted_.size(); ++i) {
        // A copy, because a handler may queue further steps and move the array. Those are still
        // carried out in this same loop, as the size is read anew each time.
        Scripted s = scripted_[i];
        // The target is looked up again at this point, since the element may have been destroyed
        // or hidden between queueing and running the step.
        Entity* e = s.target.get();
        switch (s.kind) {
        case Scripted::Kind::Tap:
            if (!e || !e->activeInHierarchy())
                world_.log().info(
                    "UI: the element to click is gone or hidden; nothing was clicked");
            else if (std::string err = tap(*e); !err.empty())
                world_.log().info("UI: " + err);
            break;
        case Scripted::Kind::Pointer:
            pointer(s.pos, s.down, s.id);
            break;
        case Scripted::Kind::Slider: {
            Slider* sl = e ? e->getComponent<Slider>() : nullptr;
            if (!sl || !sl->isInteractable())
                world_.log().info("UI: slider '" + (e ? e->path() : std::string("?")) +
                                  "' is gone or not interactable; its value stays");
            else
                sl->setValue(s.value);
            dirty_ = true;
            break;
        }
        }
    }
    scripted_.clear();
}

} // namespace td
