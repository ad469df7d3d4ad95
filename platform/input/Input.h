#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/core/World.h"

namespace td {

class InputAction;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

/// One finger on the screen (or the left mouse button held, on a desktop).
struct Touch {
    /// Small id, stable while the finger stays down; the lowest free one is given out.
    int fingerId = -1;
    TouchPhase phase = TouchPhase::Cancelled;
    /// Pixels, x from the left edge and y from the bottom edge.
    Vec2 position;
};

/// What a performed event carries.
struct InputContext {
    InputAction* action = nullptr;
    /// The action's vector when it was performed (zero for button actions).
    Vec2 value;
};

/// A named action fed by keys, controller buttons, sticks and d-pads. Button actions raise
/// `performed` when a bound key or button goes down; vector actions deliver a 2D value (the most
/// deflected source wins) and raise `performed` when it changes.
class InputAction {
public:
    enum class Kind { Button, Vector };
    InputAction(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    /// The current 2D value: x right positive, y up positive, length at most 1. Zero while
    /// disabled.
    Vec2 readVector() const { return enabled_ && !held_ ? value_ : Vec2{}; }
    /// Raised once per press (button actions) or value change (vector actions) while enabled.
    Event<const InputContext&>& performed() { return performed_; }
    void enable() { enabled_ = true; }
    void disable() { enabled_ = false; }
    bool enabled() const { return enabled_; }

    /// Button action: the key performs it. Vector action: use `bindKeys`.
    void bindKey(SDL_Scancode key);
    /// Vector action: four keys for -x, +x, -y and +y (SDL_SCANCODE_UNKNOWN for none).
    void bindKeys(SDL_Scancode left, SDL_Scancode right, SDL_Scancode down, SDL_Scancode up);
    /// Button action: a game controller button performs it.
    void bindButton(SDL_GameControllerButton button);
    /// Vector action: a game controller stick (dead zone 0.2).
    void bindStick(SDL_GameControllerAxis x, SDL_GameControllerAxis y);
    /// Vector action: the game controller d-pad.
    void bindDpad();
    void clearBindings();

private:
    friend class Input;
    struct KeyQuad {
        SDL_Scancode left, right, down, up;
    };
    struct Stick {
        SDL_GameControllerAxis x, y;
    };
    std::string name_;
    Kind kind_;
    bool enabled_ = true;
    bool held_ = false; // the game's input is held (a full-screen advert shows)
    Vec2 value_;
    Vec2 injected_;
    std::vector<SDL_Scancode> keys_;
    std::vector<SDL_GameControllerButton> buttons_;
    std::vector<KeyQuad> keyQuads_;
    std::vector<Stick> sticks_;
    bool dpad_ = false;
    Event<const InputContext&> performed_;
};

/// The input service: the one place that reads SDL's event queue (frame phase 1). It keeps key
/// and touch state, runs the named actions ("movement", "jump" and "attack" exist from the
/// start), re-publishes every SDL event, and turns quit and background events into the world's
/// quit and pause. Injected input (tests, the scenario player) is applied at the next poll, as
/// if it had arrived from the device then.
class Input : public Service {
public:
    /// `openDevices`: start SDL's game controller support so controllers open as they attach.
    explicit Input(bool openDevices = false);
    ~Input() override;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    /// The action with this name, created (unbound, enabled) when missing.
    InputAction& action(std::string_view name);
    /// The action with this name, or null.
    InputAction* findAction(std::string_view name) const;
    /// Names of every action, comma separated (for error messages).
    std::string actionNames() const;

    /// Every SDL event, after the input service has seen it.
    Event<const SDL_Event&>& sdlEvents() { return sdlEvents_; }
    /// Every touch that began, moved, ended or was cancelled, from devices or injection.
    Event<const Touch&>& touchChanged() { return touchChanged_; }

    /// True in the frame the escape key, a controller's back button or the phone's back button
    /// went down.
    bool escapePressed() const { return escape_ && !gameHeld_; }
    /// Forgets this frame's escape press (something above the game used it).
    void consumeEscape() { escape_ = false; }
    /// While on, the game reads no input: keys, escape, touches and actions answer as if
    /// nothing were pressed. SDL events are still published, for what sits above the game.
    void holdGameInput(bool on);
    bool gameInputHeld() const { return gameHeld_; }
    /// Held now.
    bool key(SDL_Scancode k) const;
    /// Went down this frame.
    bool keyDown(SDL_Scancode k) const;

    int touchCount() const { return gameHeld_ ? 0 : static_cast<int>(touches_.size()); }
    /// Touch i in the order the fingers came down; an empty touch (fingerId -1) when out of range.
    const Touch& touch(int i) const;
    /// Whether the finger is over an interface element (asks `pointerOverUi`; false unset).
    bool isPointerOverUi(int fingerId) const { return pointerOverUi && pointerOverUi(fingerId); }
    /// Set by the interface module.
    std::function<bool(int fingerId)> pointerOverUi;

    /// Raises the action's performed event at the next poll.
    void injectPerformed(std::string_view action);
    /// Holds the action's vector at `v` until injected again ((0, 0) lets go).
    void injectVector(std::string_view action, Vec2 v);
    /// A touch event at the next poll; `position` in pixels from the bottom left. Stationary
    /// and moved create the touch when the finger is not down yet.
    void injectTouch(int fingerId, TouchPhase phase, Vec2 position);
    /// A key going down or up at the next poll.
    void injectKey(SDL_Scancode key, bool down);
    /// A key press released at the poll after the next.
    void injectKeyTap(SDL_Scancode key);

    /// Handles one SDL event the way the poll does.
    void handleEvent(World& world, const SDL_Event& e);

    Phases phases() const override { return {Phase::Input}; }
    void pollInput(World& world) override;
    bool scenarioStep(World& world, const Json& step, std::string& error) override;
    void applicationPause(World& world, bool paused) override;

    /// The scancode for a key name ("space", "escape", "left ctrl", "j" ...), or UNKNOWN.
    static SDL_Scancode scancodeFromName(std::string_view name);

private:
    struct TouchSlot {
        Touch touch;
        int64_t source; // SDL finger id, kMouseSource, or the injected finger id
        bool injected;
        bool changed; // got an event this frame
    };
    struct Controller {
        SDL_GameController* handle;
        SDL_JoystickID id;
        std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons;
        std::array<float, SDL_CONTROLLER_AXIS_MAX> axes;
    };
    struct Injected {
        enum class Kind { Performed, Touch, Key } kind;
        InputAction* action;
        int fingerId;
        TouchPhase phase;
        Vec2 position;
        SDL_Scancode key;
        bool down;
        bool tap; // released again at the following poll
    };

    void beginFrame();
    void pressKey(SDL_Scancode k);
    void setTouch(int64_t source, bool injected, TouchPhase phase, Vec2 position);
    int freeFingerId() const;
    void updateVectors();
    void firePerformed();
    Vec2 toPixels(World& world, uint32_t windowId, float x, float y) const;
    void installDefaultActions();

    std::vector<std::unique_ptr<InputAction>> actions_;
    Event<const SDL_Event&> sdlEvents_;
    Event<const Touch&> touchChanged_;
    std::array<bool, SDL_NUM_SCANCODES> held_{};
    std::array<bool, SDL_NUM_SCANCODES> down_{};
    bool escape_ = false;
    std::vector<TouchSlot> touches_;
    std::vector<Controller> controllers_;
    std::vector<Injected> injected_;
    std::vector<SDL_Scancode> tapRelease_;
    std::vector<InputAction*> pendingPerformed_;
    bool gameHeld_ = false;
    bool ownsControllerSubsystem_ = false;
};

} // namespace td
