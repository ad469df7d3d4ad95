#pragma once

#include <future>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <SDL.h>

#include "platform/core/Ref.h"
#include "platform/core/World.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiBatch.h"
#include "platform/ui/UiGeometry.h"

namespace td {

class Canvas;
class CanvasGroup;
class Image;
class RectTransform;
class Selectable;
class Slider;
class Text;
class UiRenderer;
struct Touch;

/// Directions of keyboard and controller navigation.
enum class NavDirection { Up, Down, Left, Right };

/// One laid-out element of a frame, in drawing order.
struct UiNode {
    Entity* entity = nullptr;
    RectTransform* rect = nullptr;
    Image* image = nullptr;
    Text* text = nullptr;
    Selectable* selectable = nullptr;
    int parent = -1;
    int canvas = 0;    // position of its canvas in drawing order
    UiRect local;      // own rectangle
    UiFrame frame;     // own space to screen, for the pointer
    UiFrame drawFrame; // own space to screen as drawn (buttons swell and shrink)
    UiFrame swell;     // the swells of it and its parents, as handed to its children
    float alpha = 1;
    /// The pointer may hit it (no opacity group above is transparent, closed to the pointer
    /// or not interactable).
    bool blocks = true;
    /// No enabled opacity group on it or above it turns interaction off.
    bool groupsInteractable = true;
};

/// The interface service: lays out every active canvas, routes the pointer (mouse and
/// touches), keyboard and controller navigation to buttons and sliders, and draws the
/// canvases over the 3D scene. Positions are screen pixels from the bottom-left corner.
class UiSystem : public Service {
public:
    /// Pointer id of the mouse (touches use their finger ids).
    static constexpr int kMouse = -1;
    /// The rim drawn around the element keyboard or controller navigation is on: its colour
    /// and how far it stands out (canvas units).
    static constexpr Color kFocusColor{1.0f, 0.85f, 0.29f, 1.0f};
    static constexpr float kFocusRing = 10.0f;

    /// Hooks into the world's input service when there is one (add this service after it).
    explicit UiSystem(World& world);
    ~UiSystem() override;

    Phases phases() const override { return {Phase::Input, Phase::RenderOverlay}; }
    void pollInput(World& world) override;
    void renderOverlay(World& world) override;
    void sceneLoaded(World& world) override;
    bool scenarioStep(World& world, const Json& step, std::string& error) override;

    // --- pointer and navigation (also for tests and code; handled at once)
    /// Moves pointer `id` to `px`, pressed or not; a press then a release over the same
    /// button clicks it.
    void pointer(Vec2 px, bool down, int id = kMouse);
    /// Ends a pointer without clicking (a cancelled touch, the mouse leaving the window).
    void pointerLost(int id = kMouse);
    /// Moves the keyboard selection (or steps the selected slider along its track).
    void navigate(NavDirection d);
    /// Clicks the selected button. With nothing selected and `orFirst`, selects and clicks
    /// the element marked `firstSelected` instead (Enter on a menu nobody has moved through).
    void submit(bool orFirst = true);
    /// Taps the middle of a button as a player would. Returns an error text, or empty.
    std::string tap(Entity& e);

    /// True when some element that takes the pointer lies under `px`.
    bool pointerOverUi(Vec2 px);
    /// True when the touch with this finger id is over the interface.
    bool touchOverUi(int fingerId);
    /// The topmost entity that takes the pointer at `px`, or null.
    Entity* hitEntity(Vec2 px);
    /// The button or slider that would take a press at `px`, or null.
    Selectable* selectableAt(Vec2 px);
    /// The element chosen by keyboard or controller navigation, or null.
    Selectable* selected() const;
    /// Chooses an element for navigation (null clears the choice).
    void select(Selectable* s);

    /// Brings the layout up to date: every active canvas is laid out again when something it
    /// depends on changed since the last layout, or only the elements that moved (done before
    /// anything reads the layout: hit tests, navigation, drawing, and at the start of every
    /// frame in which a pointer or event is about; a frame in which nothing changed lays out
    /// nothing).
    void layout();
    /// How many times the canvases were laid out (wholly, or the elements that moved).
    int layoutCount() const { return layoutCount_; }
    /// How many of those laid every canvas out afresh.
    int wholeLayoutCount() const { return wholeLayoutCount_; }
    /// The elements of the last layout, in drawing order (call `layout` first for where they
    /// are now).
    const std::vector<UiNode>& nodes() const { return nodes_; }
    /// Brings the layout up to date and builds its vertex batch (drawing does this, then
    /// submits it).
    void buildBatch();
    /// The vertex batch built last.
    const UiBatch& batch() const { return batch_; }
    /// Skips drawing even when a GL context exists.
    void setDrawingEnabled(bool on) { drawing_ = on; }
    /// Draw calls issued by the last frame (0 when nothing was drawn).
    int lastDrawCalls() const { return drawCalls_; }

    /// The interface faces, loaded on first use.
    FontLibrary& fonts();
    /// Starts loading the fonts and their ready glyphs on a thread of their own, from the
    /// world's asset folder and baked places as they are now. The first `fonts()` takes them,
    /// or loads afresh if those places changed meanwhile.
    void loadFontsAhead();

    // --- used by Canvas
    /// Adds a canvas to draw (when it is enabled).
    void addCanvas(Canvas& c);
    /// Stops drawing a canvas (when it is disabled or destroyed).
    void removeCanvas(Canvas& c);
    /// Room for `n` canvases drawn at once, so that one more being enabled takes no memory.
    void reserveCanvases(size_t n);

private:
    struct PointerState {
        int id = 0;
        bool used = false;
        bool down = false;
        Vec2 pos;
        Ref<Selectable> hover;
        Ref<Selectable> press;
    };
    enum class PointerEvent { Move, Down, Up, Lost };
    /// A scenario step waiting for the next input phase.
    struct Scripted {
        enum class Kind { Tap, Pointer, Slider } kind = Kind::Tap;
        EntityRef target;
        Vec2 pos;
        bool down = false;
        int id = kMouse;
        float value = 0;
    };

    /// What a component is to the layout.
    enum class Part : uint8_t { None, Rect, Image, Text, Selectable, Group, Canvas };
    /// The values an element's place was worked out from, kept to tell whether it still holds:
    /// the bits of its rect's five fields, its local scale and its visual swell.
    struct PlacedFrom {
        uint64_t bits[7] = {};
    };
    struct GroupFrom {
        const CanvasGroup* group = nullptr;
        float alpha = 1;
        bool interactable = true;
        bool blocksRaycasts = true;
        bool operator==(const GroupFrom&) const = default;
    };
    struct CanvasFrom {
        const Canvas* canvas = nullptr;
        float referenceWidth = 0, referenceHeight = 0, match = 0;
        int sortOrder = 0;
        bool operator==(const CanvasFrom&) const = default;
    };
    /// What the last layout saw of an element's entity: its slot's generation, its components
    /// and their enabled flags, and its children (from `firstChild` in `laidChildren_`).
    struct ShapeFrom {
        uint32_t generation = 0;
        uint32_t components = 0;
        uint64_t enabled = 0;
        uint32_t firstChild = 0, children = 0;
    };
    struct ChildFrom {
        const Entity* entity = nullptr;
        bool active = false;
        bool operator==(const ChildFrom&) const = default;
    };
    static ShapeFrom shapeFrom(const Entity& e);
    /// True when every element's entity, components and children are as the last layout saw.
    bool sameShape() const;
    static PlacedFrom placedFrom(const UiNode& n);
    static bool samePlace(const UiNode& n, const PlacedFrom& p);
    static GroupFrom groupFrom(const CanvasGroup& g);
    static CanvasFrom canvasFrom(const Canvas& c);
    /// True when the last layout no longer holds for more than the places of its elements.
    bool layoutStale();
    /// Places again the elements that moved, and everything below them. False when nothing
    /// short of a whole layout will do (a canvas's own element moved).
    bool placeMoved();
    /// Works out an element's place from its parent's, and how it is drawn with the swells.
    void place(UiNode& n, const UiNode* parent);
    void layoutNow();
    /// `layout` but for the places of elements: which elements there are, their opacity and
    /// whether they take the pointer, for the visuals of buttons.
    void layoutShape();
    Part partOf(Component& c);
    void visit(Entity& e, int parent, int canvas, float alpha, bool blocks, bool groupsOk);
    int hitNode(Vec2 px) const;
    Selectable* handlerOf(int node) const;
    PointerState* pointerSlot(int id, bool create);
    void pointerEvent(int id, Vec2 px, PointerEvent ev);
    void setHover(PointerState& s, Selectable* over);
    void refreshHover();
    bool hoveredByOther(const PointerState& s, Selectable* sel) const;
    bool pressedByOther(const PointerState& s, Selectable* sel) const;
    void relayoutIfDirty();
    void hookInput();
    void handleSdlEvents();
    void handleTouches();
    void updateVisuals();
    bool navigable(const UiNode& n) const;
    void emitNode(const UiNode& n);
    void emitFocusRing(const UiNode& n);
    /// The navigable element marked `firstSelected` on the topmost canvas, or null.
    Selectable* firstSelectable() const;
    void emitImage(const UiNode& n, const Image& img);
    void emitText(const UiNode& n, Text& txt);
    bool scenarioPointer(const Json& j, std::string& error);
    bool scenarioSlider(const Json& j, std::string& error);
    void runScripted();

    World& world_;
    std::vector<Canvas*> canvases_;
    std::vector<Canvas*> sorted_;
    std::vector<UiNode> nodes_;
    // What the last layout read, parallel to nodes_ and in visiting order for the groups.
    std::vector<PlacedFrom> placed_;
    std::vector<GroupFrom> groups_;
    std::vector<CanvasFrom> laidCanvases_;
    std::vector<ShapeFrom> shapes_; // parallel to nodes_
    std::vector<ChildFrom> laidChildren_;
    std::vector<uint8_t> laidOpen_; // parallel to sorted_: the canvas was laid out
    std::vector<Slider*> sliders_;
    uint64_t laidStructure_ = 0;
    int laidWidth_ = 0, laidHeight_ = 0;
    int layoutCount_ = 0;
    int wholeLayoutCount_ = 0;
    std::vector<std::pair<const std::type_info*, Part>> parts_;
    // Reserved for more pointers than there are fingers: slots are held by reference while
    // an event is handled.
    std::vector<PointerState> pointers_;
    Ref<Selectable> selected_;
    bool dirty_ = true;
    bool scanned_ = false;
    bool drawing_ = true;
    int drawCalls_ = 0;
    std::unique_ptr<FontLibrary> fonts_;
    struct LoadedFonts {
        std::unique_ptr<FontLibrary> library;
        std::string error, assetDir;
        BakedPlaces baked;
    };
    std::future<LoadedFonts> fontsAhead_;
    UiBatch batch_;
    std::unique_ptr<UiRenderer> renderer_;
    bool rendererFailed_ = false;
    bool glyphsLost_ = false;
    bool inputHooked_ = false;
    std::vector<SDL_Event> sdlQueue_;
    /// Which way each controller stick axis (x, y) last moved the selection (-1, 0 or 1); a
    /// stick moves it once per push and must come back near the middle before the next.
    int stickLatch_[2] = {0, 0};
    std::vector<Touch> touchQueue_;
    std::vector<Scripted> scripted_;
};

} // namespace td
