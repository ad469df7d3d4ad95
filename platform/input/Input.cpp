/*
 * Gathers key, mouse, finger and controller events, plus injected ones, into per-frame state and
 * named actions. pollInput drives a frame: it ages the last frame's state, replays injected input,
 * drains SDL's queue through handleEvent, then works out the vector actions and raises the
 * performed callbacks. Event handling only queues actions in pendingPerformed_, so their callbacks
 * run once the frame's input is complete, while touchChanged_ and sdlEvents_ are raised on the
 * spot. scenarioStep turns JSON steps into the same inject calls, which take effect at the next
 * poll.
 */
#include "platform/input/Input.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/core/Reflect.h"

namespace td {

namespace {

// The mouse shares the touch list with SDL's 64-bit finger ids, so it takes a source at the far
// end of their range.
constexpr int64_t kMouseSource = INT64_MIN;
// Measured on the length of the stick's vector, not on each axis, as a fraction of full
// deflection.
constexpr float kStickDeadZone = 0.2f;
// touch() returns a reference, so the answer for a bad index needs storage that outlives the call.
const Touch kNoTouch{};

// Guards the indexing of held_ and down_. It also turns away SDL_SCANCODE_UNKNOWN, which is how an
// unbound direction of a key quad reads as not held.
bool validKey(SDL_Scancode k) {
    return k > SDL_SCANCODE_UNKNOWN && k < SDL_NUM_SCANCODES;
}

// Keeps the direction and cuts the length to 1: (1, 1) becomes about (0.71, 0.71). Shorter
// vectors, zero included, pass unchanged, so there is no division by zero.
Vec2 clampLength(Vec2 v) {
    float l = v.length();
    return l > 1.0f ? v * (1.0f / l) : v;
}

SDL_Keycode keycodeFor(SDL_Scancode sc) {
    // Without SDL's keyboard running the keymap is empty; letters still map by name.
    if (SDL_Keycode k = SDL_GetKeyFromScancode(sc))
        return k;
    if (SDL_Keycode k = SDL_GetKeyFromName(SDL_GetScancodeName(sc)))
        return k;
    // For keys without a name-based keycode: the scancode with SDL's mask bit set, which is never
    // 0.
    return SDL_SCANCODE_TO_KEYCODE(sc);
}

// The match is exact and case-sensitive; on false, out is left unwritten.
bool parsePhase(const std::string& s, TouchPhase& out) {
    static constexpr std::pair<const char*, TouchPhase> names[] = {
        {"began", TouchPhase::Began},           {"moved", TouchPhase::Moved},
        {"stationary", TouchPhase::Stationary}, {"ended", TouchPhase::Ended},
        {"cancelled", TouchPhase::Cancelled},
    };
    for (auto& [n, p] : names)
        if (s == n) {
            out = p;
            return true;
        }
    return false;
}

} // namespace

// ---------------------------------------------------------------- InputAction

void InputAction::bindKey(SDL_Scancode key) {
    keys_.push_back(key);
}

// A direction may be SDL_SCANCODE_UNKNOWN to leave it unbound. Quads are weighed one by one in
// updateVectors, so holding the same direction on two of them does not add up.
void InputAction::bindKeys(SDL_Scancode left, SDL_Scancode right, SDL_Scancode down,
                           SDL_Scancode up) {
    keyQuads_.push_back({left, right, down, up});
}

void InputAction::bindButton(SDL_GameControllerButton button) {
    buttons_.push_back(button);
}

void InputAction::bindStick(SDL_GameControllerAxis x, SDL_GameControllerAxis y) {
    sticks_.push_back({x, y});
}

void InputAction::bindDpad() {
    dpad_ = true;
}

void InputAction::clearBindings() {
    keys_.clear();
    buttons_.clear();
    keyQuads_.clear();
    sticks_.clear();
    dpad_ = false;
}

// ---------------------------------------------------------------- Input

Input::Input(bool openDevices) {
    // SDL counts the inits of a subsystem, so the destructor may quit it only if this call
    // succeeded.
    if (openDevices && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        ownsControllerSubsystem_ = true;
    touches_.reserve(16);
    controllers_.reserve(4);
    injected_.reserve(64);
    tapRelease_.reserve(16);
    pendingPerformed_.reserve(32);
    installDefaultActions();
}

Input::~Input() {
    // Entries created from the events of a device that was not opened here have no handle. The
    // handles are closed before the subsystem that owns them is quit.
    for (auto& c : controllers_)
        if (c.handle)
            SDL_GameControllerClose(c.handle);
    if (ownsControllerSubsystem_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Input::installDefaultActions() {
    auto add = [this](const char* name, InputAction::Kind kind) -> InputAction& {
        actions_.push_back(std::make_unique<InputAction>(name, kind));
        return *actions_.back();
    };
    // Both key quads leave down and up unbound, so the keys give only x; the stick and the d-pad
    // give y as well. W and the up arrow belong to jump instead.
    InputAction& move = add("movement", InputAction::Kind::Vector);
    move.bindKeys(SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UNKNOWN,
                  SDL_SCANCODE_UNKNOWN);
    move.bindKeys(SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_UNKNOWN);
    move.bindStick(SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY);
    move.bindDpad();

    InputAction& jump = add("jump", InputAction::Kind::Button);
    jump.bindKey(SDL_SCANCODE_SPACE);
    jump.bindKey(SDL_SCANCODE_W);
    jump.bindKey(SDL_SCANCODE_UP);
    jump.bindButton(SDL_CONTROLLER_BUTTON_A);

    InputAction& attack = add("attack", InputAction::Kind::Button);
    attack.bindKey(SDL_SCANCODE_J);
    attack.bindKey(SDL_SCANCODE_K);
    attack.bindKey(SDL_SCANCODE_LCTRL);
    attack.bindButton(SDL_CONTROLLER_BUTTON_X);
}

// Finds or creates. A new action is a button without bindings, so until it is bound only
// injectPerformed can fire it. The reference survives later additions, because actions_ holds
// pointers and only those move when it grows.
InputAction& Input::action(std::string_view name) {
    if (InputAction* a = findAction(name))
        return *a;
    actions_.push_back(std::make_unique<InputAction>(std::string(name), InputAction::Kind::Button));
    // An action first asked for during a hold must start held, or it would fire through it.
    actions_.back()->held_ = gameHeld_;
    return *actions_.back();
}

InputAction* Input::findAction(std::string_view name) const {
    for (auto& a : actions_)
        if (a->name() == name)
            return a.get();
    return nullptr;
}

std::string Input::actionNames() const {
    std::string out;
    for (auto& a : actions_)
        out += (out.empty() ? "" : ", ") + a->name();
    return out;
}

// The hold only hides the state: held_ is still updated, so a key that stays down until the hold
// ends reads as held again at once.
bool Input::key(SDL_Scancode k) const {
    return !gameHeld_ && validKey(k) && held_[static_cast<size_t>(k)];
}
bool Input::keyDown(SDL_Scancode k) const {
    return !gameHeld_ && validKey(k) && down_[static_cast<size_t>(k)];
}

// Presses made during a hold are lost, not postponed: firePerformed skips held actions and then
// empties its queue.
void Input::holdGameInput(bool on) {
    gameHeld_ = on;
    for (auto& a : actions_)
        a->held_ = on;
}

const Touch& Input::touch(int i) const {
    if (i < 0 || i >= touchCount())
        return kNoTouch;
    return touches_[static_cast<size_t>(i)].touch;
}

// ---------------------------------------------------------------- injection

void Input::injectPerformed(std::string_view name) {
    Injected in{};
    in.kind = Injected::Kind::Performed;
    // The name is resolved now, creating a button action if there is none, and the queue keeps
    // only the pointer.
    in.action = &action(name);
    injected_.push_back(in);
}

// Bypasses the queue and stays in force until the next call for this action, so a zero vector is
// needed to let go. It competes with the devices in updateVectors rather than overriding them.
void Input::injectVector(std::string_view name, Vec2 v) {
    action(name).injected_ = v;
}

// A NaN x means no position is given: setTouch then leaves the finger where it was.
void Input::injectTouch(int fingerId, TouchPhase phase, Vec2 position) {
    Injected in{};
    in.kind = Injected::Kind::Touch;
    in.fingerId = fingerId;
    in.phase = phase;
    in.position = position;
    injected_.push_back(in);
}

void Input::injectKey(SDL_Scancode key, bool down) {
    Injected in{};
    in.kind = Injected::Kind::Key;
    in.key = key;
    in.down = down;
    injected_.push_back(in);
}

// The press is replayed by the next poll and the release by the one after, so the key reads as
// held for one whole frame.
void Input::injectKeyTap(SDL_Scancode key) {
    Injected in{};
    in.kind = Injected::Kind::Key;
    in.key = key;
    in.down = true;
    in.tap = true;
    injected_.push_back(in);
}

// ---------------------------------------------------------------- the poll

void Input::beginFrame() {
    // Presses and finished touches are visible for one frame only. A finger put down in frame 1
    // reads as began, in frame 2 as stationary if it rests, in frame 3 as ended if it lifts, and
    // is erased at the start of frame 4.
    down_.fill(false);
    escape_ = false;
    std::erase_if(touches_, [](const TouchSlot& t) {
        return t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Cancelled;
    });
    for (auto& t : touches_) {
        if (t.touch.phase == TouchPhase::Began || t.touch.phase == TouchPhase::Moved)
            t.touch.phase = TouchPhase::Stationary;
        t.changed = false;
    }
}

void Input::pollInput(World& world) {
    beginFrame();
    // Injected keys take the route of real ones: first this class's own state, then the sdlEvents_
    // listeners, which therefore see the state already updated.
    auto sendKey = [&](SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = keycodeFor(sc);
        handleEvent(world, e);
        sdlEvents_.raise(e);
    };
    // The last poll's taps are released before new input is replayed. If a key is tapped in two
    // frames running, the second frame gets up, then down; the other way round the second tap
    // would be released as soon as it was pressed.
    for (size_t i = 0; i < tapRelease_.size(); ++i)
        sendKey(tapRelease_[i], false);
    tapRelease_.clear();
    for (size_t i = 0; i < injected_.size(); ++i) {
        // Copied, and looped by index, because the listeners raised below may inject more input
        // and make the vector reallocate. Whatever they add is handled in this same pass.
        Injected in = injected_[i];
        switch (in.kind) {
        case Injected::Kind::Performed:
            pendingPerformed_.push_back(in.action);
            break;
        case Injected::Kind::Touch:
            setTouch(in.fingerId, true, in.phase, in.position);
            break;
        case Injected::Kind::Key:
            sendKey(in.key, in.down);
            if (in.tap)
                tapRelease_.push_back(in.key);
            break;
        }
    }
    injected_.clear();
    // Without SDL's event subsystem only injected input is processed.
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            handleEvent(world, e);
            sdlEvents_.raise(e);
        }
    }
    // Vectors are computed once all events are in, so several changes within a frame give one
    // value and at most one callback per vector action.
    updateVectors();
    firePerformed();
}

// Runs for first presses only, as handleEvent filters out key repeats. Each press queues a bound
// button action once, so two of its keys going down in one frame fire it twice.
void Input::pressKey(SDL_Scancode k) {
    if (!validKey(k))
        return;
    held_[static_cast<size_t>(k)] = true;
    down_[static_cast<size_t>(k)] = true;
    if (k == SDL_SCANCODE_ESCAPE || k == SDL_SCANCODE_AC_BACK)
        escape_ = true;
    for (auto& a : actions_)
        if (a->kind_ == InputAction::Kind::Button &&
            std::find(a->keys_.begin(), a->keys_.end(), k) != a->keys_.end())
            pendingPerformed_.push_back(a.get());
}

// The smallest id not in the list: with 0 and 2 taken it gives 1. Touches that ended this frame
// still count, so an id is not reused before the next beginFrame.
int Input::freeFingerId() const {
    for (int id = 0;; ++id) {
        bool used = false;
        for (auto& t : touches_)
            used = used || t.touch.fingerId == id;
        if (!used)
            return id;
    }
}

// A touch is identified by its source together with the injected flag, so injected finger 0 and
// SDL's finger 0 stay apart. Finished touches are passed over, which gives a finger that lifts and
// lands again within one frame a second slot.
void Input::setTouch(int64_t source, bool injected, TouchPhase phase, Vec2 position) {
    TouchSlot* slot = nullptr;
    for (auto& t : touches_)
        if (t.source == source && t.injected == injected && t.touch.phase != TouchPhase::Ended &&
            t.touch.phase != TouchPhase::Cancelled)
            slot = &t;
    if (!slot) {
        // Only a new finger starts a touch; a stray move or lift of an unknown one is dropped.
        // Injected touches may also start as moved or stationary.
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled ||
            (phase != TouchPhase::Began && !injected))
            return;
        // Injected touches keep the id the caller chose; real ones get a small number in place of
        // SDL's 64-bit id.
        int id = injected ? static_cast<int>(source) : freeFingerId();
        touches_.push_back({Touch{id, phase, std::isnan(position.x) ? Vec2{} : position}, source,
                            injected, false});
        slot = &touches_.back();
    } else if (!(phase == TouchPhase::Moved && slot->changed &&
                 slot->touch.phase == TouchPhase::Began)) {
        // A touch that began this frame still reads as began when it also moved.
        slot->touch.phase = phase;
    }
    // NaN stands for an unknown position, so the last one is kept.
    if (!std::isnan(position.x))
        slot->touch.position = position;
    slot->changed = true;
    // Listeners get a copy, independent of the slot in touches_. They hear of each change: for a
    // tap that falls within one frame they get began and then ended, while the list shows only
    // ended afterwards.
    Touch copy = slot->touch;
    touchChanged_.raise(copy);
}

Vec2 Input::toPixels(World& world, uint32_t windowId, float x, float y) const {
    const PlatformState& ps = world.platform();
    // The size stays 0 by 0 when video is not running or the window id is unknown.
    int ww = 0, wh = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        if (SDL_Window* w = SDL_GetWindowFromID(windowId))
            SDL_GetWindowSize(w, &ww, &wh);
    return ps.windowToPicture(x, y, ww, wh);
}

void Input::handleEvent(World& world, const SDL_Event& e) {
    const PlatformState& ps = world.platform();
    switch (e.type) {
    case SDL_QUIT:
        world.quit();
        break;
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
        world.setApplicationPaused(true);
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        world.setApplicationPaused(false);
        break;
    case SDL_WINDOWEVENT:
        // A phone that loses focus is on its way to the background.
        if (ps.mobile && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            world.setApplicationPaused(true);
        else if (ps.mobile && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            world.setApplicationPaused(false);
        break;
    case SDL_KEYDOWN:
        if (e.key.repeat == 0)
            pressKey(e.key.keysym.scancode);
        break;
    case SDL_KEYUP:
        // Only held_ is cleared. down_ keeps its mark until the next frame, so a press and release
        // within one frame still shows in keyDown.
        if (validKey(e.key.keysym.scancode))
            held_[static_cast<size_t>(e.key.keysym.scancode)] = false;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // For an added device, which is a device index; the removal, button and axis events carry
        // the instance id. Hence the lookup of the instance id, the key of controllers_.
        if (SDL_GameController* gc = SDL_GameControllerOpen(e.cdevice.which)) {
            SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
            auto it = std::find_if(controllers_.begin(), controllers_.end(),
                                   [id](const Controller& c) { return c.id == id; });
            // The entry may already exist without a handle if a button or axis event for this id
            // came first; it then takes the new handle and keeps its state.
            if (it == controllers_.end())
                controllers_.push_back({gc, id, {}, {}});
            else if (it->handle)
                SDL_GameControllerClose(gc); // already open: drop the extra reference
            else
                it->handle = gc;
        }
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        std::erase_if(controllers_, [&](Controller& c) {
            if (c.id != e.cdevice.which)
                return false;
            if (c.handle)
                SDL_GameControllerClose(c.handle);
            // Dropping the entry drops its pressed buttons and axes too, so the next updateVectors
            // no longer counts them.
            return true;
        });
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        auto b = static_cast<SDL_GameControllerButton>(e.cbutton.button);
        if (b < 0 || b >= SDL_CONTROLLER_BUTTON_MAX)
            break;
        auto it = std::find_if(controllers_.begin(), controllers_.end(),
                               [&](const Controller& c) { return c.id == e.cbutton.which; });
        // A device without an entry gets one with no handle, so its input counts even though it
        // was not opened here.
        if (it == controllers_.end()) {
            controllers_.push_back({nullptr, e.cbutton.which, {}, {}});
            it = controllers_.end() - 1;
        }
        it->buttons[static_cast<size_t>(b)] = down;
        // A release only updates the state; actions fire on the press.
        if (!down)
            break;
        if (b == SDL_CONTROLLER_BUTTON_BACK)
            escape_ = true;
        for (auto& a : actions_)
            if (a->kind_ == InputAction::Kind::Button &&
                std::find(a->buttons_.begin(), a->buttons_.end(), b) != a->buttons_.end())
                pendingPerformed_.push_back(a.get());
        break;
    }
    case SDL_CONTROLLERAXISMOTION: {
        auto ax = static_cast<SDL_GameControllerAxis>(e.caxis.axis);
        if (ax < 0 || ax >= SDL_CONTROLLER_AXIS_MAX)
            break;
        auto it = std::find_if(controllers_.begin(), controllers_.end(),
                               [&](const Controller& c) { return c.id == e.caxis.which; });
        if (it == controllers_.end()) {
            controllers_.push_back({nullptr, e.caxis.which, {}, {}});
            it = controllers_.end() - 1;
        }
        // SDL's axes run from -32768 to 32767, so the lowest value divides to slightly under -1
        // and needs the clamp.
        it->axes[static_cast<size_t>(ax)] =
            std::clamp(static_cast<float>(e.caxis.value) / 32767.0f, -1.0f, 1.0f);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Touches SDL makes up from the mouse would double the mouse's own touch.
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID)
            break;
        // SDL gives finger positions as fractions from the top left. They are scaled to the full
        // surface, y is flipped to grow upward, and the view's offset is taken off: with a full
        // height of 1000 and viewY 100, a y of 0.25 becomes 0.75 * 1000 - 100 = 650.
        Vec2 p{e.tfinger.x * static_cast<float>(ps.fullWidth()) - static_cast<float>(ps.viewX),
               (1.0f - e.tfinger.y) * static_cast<float>(ps.fullHeight()) -
                   static_cast<float>(ps.viewY)};
        TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                           : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                    : TouchPhase::Moved;
        setTouch(e.tfinger.fingerId, false, phase, p);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // The left button is the first touch on a desktop; mouse events SDL makes from real
        // touches are already touches.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
            break;
        setTouch(kMouseSource, false,
                 e.type == SDL_MOUSEBUTTONDOWN ? TouchPhase::Began : TouchPhase::Ended,
                 toPixels(world, e.button.windowID, static_cast<float>(e.button.x),
                          static_cast<float>(e.button.y)));
        break;
    case SDL_MOUSEMOTION:
        // The mouse is a touch only while its left button is down, so plain hovering is dropped.
        if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK))
            break;
        setTouch(kMouseSource, false, TouchPhase::Moved,
                 toPixels(world, e.motion.windowID, static_cast<float>(e.motion.x),
                          static_cast<float>(e.motion.y)));
        break;
    default:
        break;
    }
}

// Sources are not added up: the longest vector wins, and on a tie the earlier one stays, in the
// order injected, key quads, controllers. With a key giving (1, 0) and a stick giving (0, 0.5),
// the result is (1, 0).
void Input::updateVectors() {
    auto consider = [](Vec2& best, float& bestLen, Vec2 v) {
        float l = v.length();
        if (l > bestLen) {
            best = v;
            bestLen = l;
        }
    };
    auto held = [this](SDL_Scancode k) {
        return validKey(k) && held_[static_cast<size_t>(k)] ? 1.0f : 0.0f;
    };
    for (auto& ap : actions_) {
        InputAction& a = *ap;
        if (a.kind_ != InputAction::Kind::Vector)
            continue;
        Vec2 best = a.injected_;
        float bestLen = best.length();
        // Opposite keys cancel out to 0. Two keys on a diagonal give a length of about 1.41, which
        // clampLength below brings back to 1.
        for (auto& q : a.keyQuads_)
            consider(best, bestLen, {held(q.right) - held(q.left), held(q.up) - held(q.down)});
        for (auto& c : controllers_) {
            auto btn = [&c](SDL_GameControllerButton b) {
                return c.buttons[static_cast<size_t>(b)] ? 1.0f : 0.0f;
            };
            if (a.dpad_)
                consider(
                    best, bestLen,
                    {btn(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) - btn(SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                     btn(SDL_CONTROLLER_BUTTON_DPAD_UP) - btn(SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
            for (auto& s : a.sticks_) {
                // SDL's stick y grows downward.
                Vec2 v{c.axes[static_cast<size_t>(s.x)], -c.axes[static_cast<size_t>(s.y)]};
                float l = v.length();
                // Past the dead zone the length is rescaled to start from 0, so there is no jump
                // at its edge: 0.2 gives 0, 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and 1 stays 1. A
                // centred stick takes the first branch, which also avoids dividing by a zero
                // length.
                v = l < kStickDeadZone ? Vec2{}
                                       : v * ((l - kStickDeadZone) / (1 - kStickDeadZone) / l);
                consider(best, bestLen, v);
            }
        }
        best = clampLength(best);
        // Fires on change only, the return to zero included; a direction held steady does not fire
        // again each frame.
        if (!(best == a.value_)) {
            a.value_ = best;
            pendingPerformed_.push_back(&a);
        }
    }
}

void Input::firePerformed() {
    for (size_t i = 0; i < pendingPerformed_.size(); ++i) {
        InputAction* a = pendingPerformed_[i];
        // Checked right before each callback, so a callback that holds the game input also stops
        // the actions still waiting in the queue.
        if (!a->enabled_ || a->held_)
            continue;
        // Button actions carry a zero vector.
        InputContext ctx{a, a->kind_ == InputAction::Kind::Vector ? a->value_ : Vec2{}};
        a->performed_.raise(ctx);
    }
    pendingPerformed_.clear();
}

void Input::applicationPause(World&, bool paused) {
    if (!paused)
        return;
    // Nothing stays held across a trip to the background.
    held_.fill(false);
    for (auto& c : controllers_) {
        c.buttons.fill(false);
        c.axes.fill(0.0f);
    }
    for (auto& t : touches_)
        if (t.touch.phase != TouchPhase::Ended && t.touch.phase != TouchPhase::Cancelled) {
            // Cancelled touches stay listed until the next beginFrame erases them. A late lift of
            // such a finger finds no live slot, and setTouch ignores it.
            t.touch.phase = TouchPhase::Cancelled;
            t.changed = true;
            Touch copy = t.touch;
            touchChanged_.raise(copy);
        }
}

// ---------------------------------------------------------------- scenario steps

SDL_Scancode Input::scancodeFromName(std::string_view name) {
    // Aliases are compared in lower case and come before SDL's own key names, which get the name
    // as it was written.
    static constexpr std::pair<const char*, SDL_Scancode> aliases[] = {
        {"esc", SDL_SCANCODE_ESCAPE},  {"back", SDL_SCANCODE_AC_BACK},
        {"ctrl", SDL_SCANCODE_LCTRL},  {"leftctrl", SDL_SCANCODE_LCTRL},
        {"lctrl", SDL_SCANCODE_LCTRL}, {"enter", SDL_SCANCODE_RETURN},
    };
    std::string n(name);
    std::string lower = n;
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto& [a, sc] : aliases)
        if (lower == a)
            return sc;
    return n.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(n.c_str());
}

// The result tells whether the step was an input step, not whether it worked: a malformed one
// returns true with error set, and false means that none of the three keys is present. They are
// tried in the order action, touch, key, and the first one found decides.
bool Input::scenarioStep(World&, const Json& s, std::string& error) {
    if (s.contains("action")) {
        if (!s["action"].is_string()) {
            error = "\"action\" names an input action";
            return true;
        }
        std::string name = s["action"].get<std::string>();
        // Checked before injecting, because injectPerformed would quietly create an action for a
        // misspelt name.
        if (!findAction(name)) {
            error = "unknown input action '" + name + "' (known: " + actionNames() + ")";
            return true;
        }
        if (s.contains("vector")) {
            const Json& v = s["vector"];
            if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
                error = "\"vector\" is a list of 2 numbers";
                return true;
            }
            try {
                // jsonFloat can refuse a number by throwing FieldError, which becomes the step's
                // error here.
                injectVector(name, {jsonFloat(v[0]), jsonFloat(v[1])});
            } catch (const FieldError& e) {
                error = std::string("\"vector\": ") + e.what();
                return true;
            }
        } else {
            injectPerformed(name);
        }
        return true;
    }
    if (s.contains("touch")) {
        const Json& t = s["touch"];
        if (!t.is_object()) {
            error = "\"touch\" is an object with \"id\", \"phase\", \"x\" and \"y\"";
            return true;
        }
        // A step without an id drives finger 0, which is enough for single-touch scenarios.
        int id = 0;
        if (t.contains("id")) {
            try {
                id = jsonInt<int>(t["id"], 0, 1000);
            } catch (const FieldError&) {
                error = "touch \"id\" is a whole number from 0 to 1000";
                return true;
            }
        }
        TouchPhase phase;
        if (!t.contains("phase") || !t["phase"].is_string() ||
            !parsePhase(t["phase"].get<std::string>(), phase)) {
            error = "touch \"phase\" is one of began, moved, stationary, ended, cancelled";
            return true;
        }
        // Stays NaN when the step gives no position, which setTouch takes as leaving the finger in
        // place.
        Vec2 p{std::nanf(""), std::nanf("")};
        bool hasX = t.contains("x"), hasY = t.contains("y");
        // One coordinate alone is refused; both may be left out, except for a touch that begins.
        if (hasX != hasY || (hasX && (!t["x"].is_number() || !t["y"].is_number()))) {
            error =
                "touch \"x\" and \"y\" are numbers (pixels from the bottom left), given together";
            return true;
        }
        if (hasX) {
            try {
                p = {jsonFloat(t["x"]), jsonFloat(t["y"])};
            } catch (const FieldError& e) {
                error = std::string("touch \"x\" and \"y\": ") + e.what();
                return true;
            }
        } else if (phase == TouchPhase::Began) {
            error = "a touch that begins needs \"x\" and \"y\"";
            return true;
        }
        injectTouch(id, phase, p);
        return true;
    }
    if (s.contains("key")) {
        if (!s["key"].is_string()) {
            error = "\"key\" is a key name such as \"space\" or \"escape\"";
            return true;
        }
        std::string name = s["key"].get<std::string>();
        SDL_Scancode sc = scancodeFromName(name);
        if (sc == SDL_SCANCODE_UNKNOWN) {
            error = "unknown key '" + name + "'";
            return true;
        }
        // With "down" the key keeps that state until a later step changes it, which allows holding
        // it over several frames; without it the key is tapped.
        if (s.contains("down")) {
            if (!s["down"].is_boolean()) {
                error = "\"down\" is true or false";
                return true;
            }
            injectKey(sc, s["down"].get<bool>());
        } else {
            injectKeyTap(sc);
        }
        return true;
    }
    return false;
}

} // namespace td
