// The input service: bindings, the movement vector, touch phases, escape, background events,
// injection for scenarios, and the action reference field.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/input/ActionRef.h"
#include "platform/input/Input.h"

using namespace td;

namespace {

// The event is zeroed first, so the fields a test does not set hold no stray values. A non-zero
// repeat marks the automatic repeats SDL sends while a key is held.
SDL_Event keyEvent(SDL_Scancode sc, bool down, int repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = static_cast<Uint8>(repeat);
    return e;
}

// The default pad id is the same here and in axisEvent, so buttons and sticks appear to come from
// one controller.
SDL_Event buttonEvent(SDL_GameControllerButton b, bool down, SDL_JoystickID pad = 7) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = pad;
    e.cbutton.button = static_cast<Uint8>(b);
    return e;
}

// Takes a deflection from -1 to 1 and scales it to SDL's signed 16-bit range: -0.6 becomes -19660.
// Scaling by 32767 keeps both ends in range, since +32768 would not fit.
SDL_Event axisEvent(SDL_GameControllerAxis a, float v, SDL_JoystickID pad = 7) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = pad;
    e.caxis.axis = static_cast<Uint8>(a);
    e.caxis.value = static_cast<Sint16>(v * 32767);
    return e;
}

// SDL gives finger positions as fractions of the window, 0 to 1 from the top left, so x and y are
// not pixels here.
SDL_Event fingerEvent(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// Unlike finger events, x and y are whole pixels, counted from the top. A which of 0 stands for a
// real mouse; SDL_TOUCH_MOUSEID marks the events SDL derives from touches.
SDL_Event mouseButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

/// Events go through SDL's own queue, so the poll meets them exactly as it meets real ones.
class InputTest : public ::testing::Test {
protected:
    // The initialisers run in member order: SDL's event system starts first, then the world is
    // built, then the input service is added to it. Moving the members would change that order.
    InputTest()
        : sdl(SDL_InitSubSystem(SDL_INIT_EVENTS)),
          input(world.addService(std::make_unique<Input>())) {
        // SDL's queue belongs to the whole process, so events left by an earlier test would
        // otherwise show up in this one's first frame.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        world.log().setEchoToStderr(false);
        // The two sides differ, so a mix-up of width and height shows in the expected touch
        // positions.
        world.platform().screenWidth = 1000;
        world.platform().screenHeight = 500;
        for (const char* name : {"movement", "jump", "attack"})
            input.action(name).performed().add([this, name](const InputContext& c) {
                performed.push_back({name, c.value});
            });
    }
    // SDL counts the starts of each subsystem, so every start in the constructor needs this
    // matching quit.
    ~InputTest() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // SDL copies the event into its queue, so passing a local is fine. It returns 1 when the event
    // was queued, 0 when a filter dropped it and a negative number on error.
    void send(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void frame() { world.frame(1.0 / 60); }
    int count(const std::string& name) const {
        int n = 0;
        for (auto& p : performed)
            n += p.first == name;
        return n;
    }

    int sdl;
    World world;
    Input& input;
    // What the actions reported, in order, each with the value it carried. Tests clear it before
    // the part they want to measure.
    std::vector<std::pair<std::string, Vec2>> performed;
};

} // namespace

TEST_F(InputTest, KeysAndButtonsPerformTheirActions) {
    struct Case {
        SDL_Event press;
        const char* action;
    } cases[] = {
        {keyEvent(SDL_SCANCODE_SPACE, true), "jump"},
        {keyEvent(SDL_SCANCODE_W, true), "jump"},
        {keyEvent(SDL_SCANCODE_UP, true), "jump"},
        {buttonEvent(SDL_CONTROLLER_BUTTON_A, true), "jump"},
        {keyEvent(SDL_SCANCODE_J, true), "attack"},
        {keyEvent(SDL_SCANCODE_K, true), "attack"},
        {keyEvent(SDL_SCANCODE_LCTRL, true), "attack"},
        {buttonEvent(SDL_CONTROLLER_BUTTON_X, true), "attack"},
    };
    // Nothing is released between cases, so Space is still held when W is pressed. Each new press
    // must perform the action by itself, whatever else bound to it is down.
    for (auto& c : cases) {
        performed.clear();
        send(c.press);
        frame();
        // Exactly one entry also shows that the press set off no second action; W and Up, for
        // instance, must not move the player as well.
        ASSERT_EQ(performed.size(), 1u) << c.action;
        EXPECT_EQ(performed[0].first, c.action);
    }
    // Other keys and buttons perform nothing; a held key repeating performs no more.
    performed.clear();
    send(keyEvent(SDL_SCANCODE_Q, true));
    send(buttonEvent(SDL_CONTROLLER_BUTTON_B, true));
    send(keyEvent(SDL_SCANCODE_SPACE, true, 1));
    frame();
    EXPECT_TRUE(performed.empty());
}

TEST_F(InputTest, KeyStateIsHeldUntilReleasedAndDownForOneFrame) {
    send(keyEvent(SDL_SCANCODE_Q, true));
    frame();
    EXPECT_TRUE(input.key(SDL_SCANCODE_Q));
    EXPECT_TRUE(input.keyDown(SDL_SCANCODE_Q));
    frame();
    EXPECT_TRUE(input.key(SDL_SCANCODE_Q));
    EXPECT_FALSE(input.keyDown(SDL_SCANCODE_Q));
    send(keyEvent(SDL_SCANCODE_Q, false));
    frame();
    EXPECT_FALSE(input.key(SDL_SCANCODE_Q));
    // Codes outside the table read as not held (a negative one is not a valid enum value).
    EXPECT_FALSE(input.key(SDL_NUM_SCANCODES));
    EXPECT_FALSE(input.key(SDL_SCANCODE_UNKNOWN));
}

TEST_F(InputTest, MovementTakesTheMostDeflectedSource) {
    auto move = [&] { return input.action("movement").readVector(); };
    // The steps build on each other: a key or stick keeps its state until a later step changes it.
    // That is why the third step, which only releases Left, expects movement to the right: Right
    // is still held from the second.
    struct Step {
        std::vector<SDL_Event> events;
        Vec2 expect;
    } steps[] = {
        {{keyEvent(SDL_SCANCODE_LEFT, true)}, {-1, 0}},
        {{keyEvent(SDL_SCANCODE_RIGHT, true)}, {0, 0}}, // both arrows cancel out
        {{keyEvent(SDL_SCANCODE_LEFT, false)}, {1, 0}},
        {{keyEvent(SDL_SCANCODE_RIGHT, false), keyEvent(SDL_SCANCODE_A, true)}, {-1, 0}},
        {{keyEvent(SDL_SCANCODE_A, false), axisEvent(SDL_CONTROLLER_AXIS_LEFTX, 0.15f)}, {0, 0}},
        {{axisEvent(SDL_CONTROLLER_AXIS_LEFTX, -0.6f)}, {-0.5f, 0}}, // past the dead zone, rescaled
        {{axisEvent(SDL_CONTROLLER_AXIS_LEFTX, 0), axisEvent(SDL_CONTROLLER_AXIS_LEFTY, -1)},
         {0, 1}},
        {{axisEvent(SDL_CONTROLLER_AXIS_LEFTY, 0),
          buttonEvent(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true)},
         {1, 0}},
        {{buttonEvent(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false)}, {0, 0}},
    };
    int i = 0;
    for (auto& s : steps) {
        for (auto& e : s.events)
            send(e);
        frame();
        // The tolerance covers the rounding to 16 bits. The stick values fit a dead zone of 0.2:
        // 0.15 lies inside it and reads 0, while 0.6 gives (0.6 - 0.2) / (1 - 0.2) = 0.5.
        EXPECT_NEAR(move().x, s.expect.x, 1e-3f) << "step " << i;
        // SDL's vertical stick axis grows downwards and the action's grows upwards, so the raw -1
        // is expected as +1.
        EXPECT_NEAR(move().y, s.expect.y, 1e-3f) << "step " << i;
        ++i;
    }
    // The vector performs whenever it changes, carrying the new value.
    performed.clear();
    input.injectVector("movement", {0.25f, 0});
    frame();
    // The second frame brings no change, so the count below must stay at 1.
    frame();
    ASSERT_EQ(count("movement"), 1);
    EXPECT_EQ(performed[0].second, (Vec2{0.25f, 0}));
    EXPECT_EQ(move(), (Vec2{0.25f, 0})); // held until changed
    send(keyEvent(SDL_SCANCODE_LEFT, true));
    frame();
    // A key counts as full deflection, so its 1 beats the injected 0.25, which is still in force.
    EXPECT_EQ(move(), (Vec2{-1, 0}));
    send(keyEvent(SDL_SCANCODE_LEFT, false));
    // The injected vector has to be cleared as well; with only the key released, 0.25 would be the
    // most deflected source again.
    input.injectVector("movement", {});
    frame();
    EXPECT_EQ(move(), (Vec2{0, 0}));
}

TEST_F(InputTest, DisabledActionsNeitherPerformNorRead) {
    InputAction& jump = input.action("jump");
    InputAction& move = input.action("movement");
    jump.disable();
    move.disable();
    send(keyEvent(SDL_SCANCODE_SPACE, true));
    send(keyEvent(SDL_SCANCODE_LEFT, true));
    frame();
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(move.readVector(), (Vec2{0, 0}));
    move.enable();
    jump.enable();
    // Left was pressed while the action was off and is still held. It reads at once after
    // enabling, with no new event or frame, so key state is tracked even for disabled actions.
    EXPECT_EQ(move.readVector(), (Vec2{-1, 0}));
    input.injectPerformed("jump");
    frame();
    // Only the injected jump counts: the Space press made while the action was off is not
    // performed later, although the key is still down.
    EXPECT_EQ(count("jump"), 1);
}

TEST_F(InputTest, TouchPhasesFollowTheFinger) {
    auto phase = [&](int i) { return input.touch(i).phase; };
    send(fingerEvent(SDL_FINGERDOWN, 42, 0.25f, 0.25f));
    frame();
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(phase(0), TouchPhase::Began);
    // SDL's finger id 42 is replaced by a small id of the service's own, starting at 0.
    EXPECT_EQ(input.touch(0).fingerId, 0);
    // Pixels from the bottom left of a 1000 x 500 screen.
    EXPECT_EQ(input.touch(0).position, (Vec2{250, 375}));
    frame();
    EXPECT_EQ(phase(0), TouchPhase::Stationary);

    send(fingerEvent(SDL_FINGERDOWN, 43, 0.75f, 0.5f));
    send(fingerEvent(SDL_FINGERMOTION, 42, 0.3f, 0.25f));
    frame();
    ASSERT_EQ(input.touchCount(), 2);
    EXPECT_EQ(phase(0), TouchPhase::Moved);
    EXPECT_EQ(input.touch(0).position.x, 300);
    EXPECT_EQ(phase(1), TouchPhase::Began);
    EXPECT_EQ(input.touch(1).fingerId, 1);
    frame();
    EXPECT_EQ(phase(0), TouchPhase::Stationary);
    EXPECT_EQ(phase(1), TouchPhase::Stationary);

    send(fingerEvent(SDL_FINGERUP, 42, 0.3f, 0.25f));
    frame();
    EXPECT_EQ(phase(0), TouchPhase::Ended); // reported for its frame
    frame();
    ASSERT_EQ(input.touchCount(), 1); // then gone; the second finger is first now
    EXPECT_EQ(input.touch(0).fingerId, 1);
    // The index and the finger id now part ways: finger 43 sits at index 0 with id 1, while the
    // new finger goes to index 1 and takes the freed id 0.
    send(fingerEvent(SDL_FINGERDOWN, 44, 0.5f, 0.5f));
    frame();
    EXPECT_EQ(input.touch(1).fingerId, 0); // the lowest free id
    // An index past the last touch gives a touch with id -1, so callers can tell it from a real
    // one.
    EXPECT_EQ(input.touch(5).fingerId, -1);

    // A touch that begins and slides within one frame still reads as began.
    send(fingerEvent(SDL_FINGERDOWN, 45, 0.1f, 0.1f));
    send(fingerEvent(SDL_FINGERMOTION, 45, 0.2f, 0.1f));
    frame();
    EXPECT_EQ(phase(2), TouchPhase::Began);
    EXPECT_EQ(input.touch(2).position.x, 200);
    // A lift of a finger never seen is ignored.
    send(fingerEvent(SDL_FINGERUP, 99, 0.1f, 0.1f));
    frame();
    // Fingers 43, 44 and 45 are still down; the unknown lift neither added nor removed a touch.
    EXPECT_EQ(input.touchCount(), 3);
}

TEST_F(InputTest, LeftMouseButtonIsATouch) {
    send(mouseButton(true, 100, 50));
    frame();
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.touch(0).phase, TouchPhase::Began);
    // The mouse's y is flipped as well: 500 - 50 = 450.
    EXPECT_EQ(input.touch(0).position, (Vec2{100, 450}));
    SDL_Event drag{};
    drag.type = SDL_MOUSEMOTION;
    // Marks the left button as held during the motion, which makes this a drag and not a plain
    // pointer move.
    drag.motion.state = SDL_BUTTON_LMASK;
    drag.motion.x = 120;
    drag.motion.y = 50;
    send(drag);
    frame();
    EXPECT_EQ(input.touch(0).phase, TouchPhase::Moved);
    send(mouseButton(false, 120, 50));
    frame();
    EXPECT_EQ(input.touch(0).phase, TouchPhase::Ended);
    // Mouse events that SDL makes from real touches are not a second touch.
    SDL_Event fromTouch = mouseButton(true, 5, 5);
    fromTouch.button.which = SDL_TOUCH_MOUSEID;
    send(fromTouch);
    frame();
    // Zero shows two things: the touch that ended in the last frame is gone, and the derived press
    // added none.
    EXPECT_EQ(input.touchCount(), 0);
}

TEST_F(InputTest, EscapeComesFromTheKeyTheBackButtonAndControllers) {
    SDL_Event presses[] = {keyEvent(SDL_SCANCODE_ESCAPE, true),
                           keyEvent(SDL_SCANCODE_AC_BACK, true),
                           buttonEvent(SDL_CONTROLLER_BUTTON_BACK, true)};
    // No press is released, so the second frame shows that escapePressed reports the moment of the
    // press and not the held key.
    for (auto& p : presses) {
        send(p);
        frame();
        EXPECT_TRUE(input.escapePressed());
        frame();
        EXPECT_FALSE(input.escapePressed());
    }
}

namespace {
// Keeps each pause call in order, so a test can check both how many came and whether they meant
// pause or resume.
struct PauseRecorder : Service {
    std::vector<bool> calls;
    void applicationPause(World&, bool paused) override { calls.push_back(paused); }
};
} // namespace

TEST_F(InputTest, QuitAndBackgroundEventsReachTheWorld) {
    auto& rec = world.addService(std::make_unique<PauseRecorder>());
    auto& store = static_cast<MemoryStore&>(world.store());
    // Later flushes are measured against this count, so any made before the test do not matter.
    int flushes = store.flushCount();
    // A finger is put down first, so there is a live touch for the trip to the background to
    // cancel.
    send(fingerEvent(SDL_FINGERDOWN, 1, 0.5f, 0.5f));
    frame();
    SDL_Event e{};
    e.type = SDL_APP_WILLENTERBACKGROUND;
    send(e);
    // The second event of the pair arrives while the world is already paused, so it must cause
    // neither another pause call nor another flush.
    e.type = SDL_APP_DIDENTERBACKGROUND;
    send(e);
    frame();
    EXPECT_EQ(rec.calls, std::vector<bool>{true}); // once for the whole trip
    EXPECT_EQ(store.flushCount(), flushes + 1);
    EXPECT_EQ(input.touch(0).phase, TouchPhase::Cancelled);
    e.type = SDL_APP_DIDENTERFOREGROUND;
    send(e);
    frame();
    EXPECT_EQ(rec.calls, (std::vector<bool>{true, false}));

    // Losing window focus pauses only on a phone.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    send(focus);
    frame();
    EXPECT_EQ(rec.calls.size(), 2u);
    world.platform().mobile = true;
    // The same event as before; only the mobile flag has changed.
    send(focus);
    frame();
    EXPECT_EQ(rec.calls, (std::vector<bool>{true, false, true}));

    EXPECT_FALSE(world.quitRequested());
    e.type = SDL_QUIT;
    send(e);
    frame();
    EXPECT_TRUE(world.quitRequested());
}

TEST(InputPoll, ReadsSdlsQueueAndRepublishesEveryEvent) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    {
        // The inner block destroys the world and its input service before SDL's event system is
        // shut down below.
        World world;
        Input& input = world.addService(std::make_unique<Input>());
        int jumps = 0;
        std::vector<Uint32> seen;
        input.action("jump").performed().add([&](const InputContext&) { ++jumps; });
        input.sdlEvents().add([&](const SDL_Event& e) { seen.push_back(e.type); });
        SDL_Event e = keyEvent(SDL_SCANCODE_SPACE, true);
        SDL_PushEvent(&e);
        // Press and release fall within one frame. The jump must still be performed, although the
        // key already reads as up when the frame is over.
        e = keyEvent(SDL_SCANCODE_SPACE, false);
        SDL_PushEvent(&e);
        world.frame(1.0 / 60);
        EXPECT_EQ(jumps, 1);
        // Looks for the type instead of comparing the whole list, because this test does not flush
        // the queue and other events may be in it.
        EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<Uint32>(SDL_KEYDOWN)),
                  seen.end());
        EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<Uint32>(SDL_KEYUP)), seen.end());
        EXPECT_FALSE(input.key(SDL_SCANCODE_SPACE));
        // Injected keys are published too, with their scancode.
        seen.clear();
        // A tap spans two frames: the key goes down in the first and up in the second, so it reads
        // as held for exactly one.
        input.injectKeyTap(SDL_SCANCODE_J);
        world.frame(1.0 / 60);
        EXPECT_TRUE(input.key(SDL_SCANCODE_J));
        world.frame(1.0 / 60);
        EXPECT_FALSE(input.key(SDL_SCANCODE_J));
        EXPECT_EQ(seen, (std::vector<Uint32>{SDL_KEYDOWN, SDL_KEYUP}));
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(InputTest, ScenarioStepsInjectInput) {
    std::string err;
    // The result says whether the step was meant for the input service, not whether it worked.
    // Problems are reported through err, which is cleared on each call so that a message cannot
    // carry over.
    auto step = [&](const char* json) {
        err.clear();
        return input.scenarioStep(world, Json::parse(json), err);
    };
    EXPECT_TRUE(step(R"({"action": "jump"})"));
    EXPECT_TRUE(step(R"({"action": "attack"})"));
    EXPECT_TRUE(step(R"({"action": "movement", "vector": [-1, 0]})"));
    // Scenario touches are given in the service's own pixels from the bottom left, so 200 comes
    // back as 200 and is not flipped.
    EXPECT_TRUE(step(R"({"touch": {"id": 0, "phase": "began", "x": 100, "y": 200}})"));
    EXPECT_TRUE(step(R"({"touch": {"id": 3, "phase": "stationary", "x": 700, "y": 20}})"));
    EXPECT_TRUE(step(R"({"key": "escape", "down": true})"));
    // Without "down" the key is tapped; the tap performs the attack bound to K.
    EXPECT_TRUE(step(R"({"key": "k"})"));
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_FALSE(step(R"({"frames": 3})")); // not ours
    frame();
    EXPECT_EQ(count("jump"), 1);
    EXPECT_EQ(count("attack"), 2); // the injected one and the K key
    EXPECT_EQ(input.action("movement").readVector(), (Vec2{-1, 0}));
    ASSERT_EQ(input.touchCount(), 2);
    EXPECT_EQ(input.touch(0).position, (Vec2{100, 200}));
    // The id in the step is kept as it is, even though this is only the second touch and lower ids
    // are free.
    EXPECT_EQ(input.touch(1).fingerId, 3);
    EXPECT_EQ(input.touch(1).phase, TouchPhase::Stationary);
    EXPECT_TRUE(input.escapePressed());
    EXPECT_TRUE(input.key(SDL_SCANCODE_ESCAPE));
    // A moved or ended step without coordinates keeps the finger where it is.
    step(R"({"touch": {"id": 0, "phase": "ended"}})");
    frame();
    EXPECT_EQ(input.touch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(input.touch(0).position, (Vec2{100, 200}));

    // Each entry pairs a faulty step with a part of the message it must give; the text is searched
    // for, not compared whole.
    struct Bad {
        const char* json;
        const char* says;
    } bad[] = {
        {R"({"action": "fly"})", "unknown input action 'fly' (known: movement, jump, attack)"},
        {R"({"action": 3})", "\"action\" names an input action"},
        {R"({"action": "movement", "vector": [1]})", "\"vector\" is a list of 2 numbers"},
        {R"({"touch": {"phase": "tapped", "x": 1, "y": 2}})", "touch \"phase\" is one of"},
        {R"({"touch": {"phase": "began"}})", "a touch that begins needs \"x\" and \"y\""},
        {R"({"touch": {"phase": "moved", "x": 4}})", "given together"},
        {R"({"touch": {"id": -1, "phase": "ended"}})", "touch \"id\" is a whole number"},
        {R"({"touch": [1, 2]})", "\"touch\" is an object"},
        {R"({"key": "hyperspace"})", "unknown key 'hyperspace'"},
        {R"({"key": "space", "down": "yes"})", "\"down\" is true or false"},
    };
    for (auto& b : bad) {
        // Even a faulty step returns true, because its key marks it as an input step; the fault
        // shows only in err.
        EXPECT_TRUE(step(b.json)) << b.json;
        EXPECT_NE(err.find(b.says), std::string::npos) << b.json << " said: " << err;
    }
}

// Capitals do not matter, and short names such as "esc" and "back" stand beside the longer ones.
TEST(InputKeys, NamesMapToScancodes) {
    EXPECT_EQ(Input::scancodeFromName("space"), SDL_SCANCODE_SPACE);
    EXPECT_EQ(Input::scancodeFromName("Escape"), SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(Input::scancodeFromName("esc"), SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(Input::scancodeFromName("left ctrl"), SDL_SCANCODE_LCTRL);
    EXPECT_EQ(Input::scancodeFromName("j"), SDL_SCANCODE_J);
    EXPECT_EQ(Input::scancodeFromName("Up"), SDL_SCANCODE_UP);
    EXPECT_EQ(Input::scancodeFromName("back"), SDL_SCANCODE_AC_BACK);
    EXPECT_EQ(Input::scancodeFromName(""), SDL_SCANCODE_UNKNOWN);
}

TEST_F(InputTest, PointerOverUiAsksTheInterface) {
    // With no callback set, no pointer counts as being over the interface.
    EXPECT_FALSE(input.isPointerOverUi(0));
    input.pointerOverUi = [](int finger) { return finger == 2; };
    EXPECT_TRUE(input.isPointerOverUi(2));
    EXPECT_FALSE(input.isPointerOverUi(0));
}

namespace {
struct Listener : Component {
    ActionRef jump;
    static void reflect(TypeBuilder<Listener>& t) { t.field("jump", &Listener::jump); }
};
} // namespace

TEST_F(InputTest, ActionReferencesLoadByNameAndRejectUnknownNames) {
    // The type has to be registered first, as the scene text refers to it by name.
    world.types().add<Listener>("Listener");
    ASSERT_TRUE(world.loadSceneFromText(
        R"({"entities": [{"name": "L", "components": [{"type": "Listener", "jump": "jump"}]},
                         {"name": "N", "components": [{"type": "Listener", "jump": null}]}]})",
        "Test"));
    auto* l = world.find("L")->getComponent<Listener>();
    // The reference stores a name and looks the action up through the world, giving the very
    // object the service holds. A null in the scene leads to a null pointer.
    EXPECT_EQ(l->jump.get(world), &input.action("jump"));
    EXPECT_EQ(world.types().find("Listener")->field("jump")->write(*l), "jump");
    EXPECT_EQ(world.find("N")->getComponent<Listener>()->jump.get(world), nullptr);
    // A copy keeps the name.
    Entity& copy = world.instantiate(*world.find("L"));
    EXPECT_EQ(copy.getComponent<Listener>()->jump.name, "jump");

    EXPECT_FALSE(world.loadSceneFromText(
        R"({"entities": [{"name": "L", "components": [{"type": "Listener", "jump": "jupm"}]}]})",
        "Test", -1, "bad.json"));
    // A misspelt name makes the whole load fail, and the message says which field and which name
    // are at fault.
    EXPECT_NE(world.lastLoadError().find("field 'jump': no input action named 'jupm'"),
              std::string::npos)
        << world.lastLoadError();
    EXPECT_FALSE(world.loadSceneFromText(
        R"({"entities": [{"name": "L", "components": [{"type": "Listener", "jump": 5}]}]})",
        "Test"));
    EXPECT_NE(world.lastLoadError().find("expected an input action name"), std::string::npos);
}
