// The interface fed by the real input service: touches (and the mouse's left button, which
// the input service turns into a touch), mouse hover and keys.
#include "UiFixture.h"
#include "platform/input/Input.h"

using namespace td;
namespace {

// A whole world with the real Input and UiSystem services, one canvas and one button. A test
// injects touches, keys or SDL events, calls step() so that a frame carries them from the input
// service to the interface, then reads the button's state and the list of calls the probe
// recorded.
class InputRoutingTest : public ::testing::Test {
protected:
    InputRoutingTest() {
        // Built the way the game does: input first, then the interface.
        w2.log().setEchoToStderr(false);
        uitest::registerUiTypes(w2.types());
        input = &w2.addService(std::make_unique<Input>());
        ui2 = &w2.addService(std::make_unique<UiSystem>(w2));
        // At this size the canvas scale is 1, so one canvas unit is one pixel and the touch
        // positions in the tests can be read straight against the button's rectangle.
        w2.platform().screenWidth = 1920;
        w2.platform().screenHeight = 1080;
        Entity& c = w2.createEntity("Canvas");
        c.addComponent<Canvas>();
        Entity& b = w2.createEntity("Play", &c);
        auto& rt = b.addComponent<RectTransform>();
        rt.anchorMin = rt.anchorMax = {0, 0};
        rt.anchoredPosition = {300, 300}; // 200..400 x 250..350
        rt.sizeDelta = {200, 100};
        b.addComponent<Image>();
        // The probe sits on an entity outside the canvas: a button's handlers name the entity,
        // component and method to call, so the target need not be part of the interface.
        probeHolder = &w2.createEntity("Logic");
        probe2 = &probeHolder->addComponent<uitest::Probe>();
        button2 = &b.addComponent<Button>();
        button2->onClick.push_back({probeHolder, "Probe", "Hit", Value{}});
        button2->onPointerEnter.push_back(
            {probeHolder, "Probe", "Say", Value{std::string("enter")}});
    }
    // Injected input has no effect on the button until a frame runs, so each check has to come
    // after a step.
    void step() { w2.frame(1.0 / 60); }
    // Raises a raw SDL motion event, so y here counts down from the top of the window, unlike
    // injectTouch, whose y counts up.
    void mouseMove(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        input->sdlEvents().raise(e);
    }

    World w2;
    Input* input = nullptr;
    UiSystem* ui2 = nullptr;
    Entity* probeHolder = nullptr;
    uitest::Probe* probe2 = nullptr;
    Button* button2 = nullptr;
};

using Calls = std::vector<std::string>;

} // namespace

// Press and release fall in separate frames, so the held state can be seen between them. The
// finger lifts at (302, 298), a little off where it landed but still inside the button, and that
// counts as a click.
TEST_F(InputRoutingTest, ATapOnAButtonClicksIt) {
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    step();
    EXPECT_TRUE(button2->pressed());
    EXPECT_EQ(probe2->calls, (Calls{"say enter"}));
    input->injectTouch(0, TouchPhase::Ended, {302, 298});
    step();
    EXPECT_EQ(probe2->calls, (Calls{"say enter", "hit"}));
    EXPECT_FALSE(button2->hovered()) << "a lifted finger hovers nothing";
}

// Both phases wait for the same frame. An interface that looked only at which fingers are down at
// the end of the frame would miss this tap, so the phases have to be handled one after the other.
TEST_F(InputRoutingTest, APressAndReleaseInOneFrameStillClicks) {
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    input->injectTouch(0, TouchPhase::Ended, {300, 300});
    step();
    EXPECT_EQ(probe2->calls, (Calls{"say enter", "hit"}));
}

// The touch ends right on the button, so only the phase tells this from a click.
TEST_F(InputRoutingTest, ACancelledTouchDoesNotClick) {
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    step();
    input->injectTouch(0, TouchPhase::Cancelled, {300, 300});
    step();
    EXPECT_EQ(probe2->calls, (Calls{"say enter"}));
    EXPECT_FALSE(button2->pressed());
}

TEST_F(InputRoutingTest, TheInputServiceAsksWhetherAFingerIsOverTheInterface) {
    // Finger 0 lands on the button; finger 1 at x = 1500 is far right of its edge at 400. An id
    // that never touched must answer false as well.
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    input->injectTouch(1, TouchPhase::Began, {1500, 300});
    step();
    EXPECT_TRUE(input->isPointerOverUi(0));
    EXPECT_FALSE(input->isPointerOverUi(1)) << "this finger steers the runner";
    EXPECT_FALSE(input->isPointerOverUi(7)) << "no such finger";
}

TEST_F(InputRoutingTest, TheMouseHoversWithoutPressing) {
    // Canvas y 300 is 780 from the top, so this points at the middle of the button.
    mouseMove(300, 1080 - 300); // SDL counts y from the top
    step();
    EXPECT_TRUE(button2->hovered());
    EXPECT_FALSE(button2->pressed());
    EXPECT_EQ(probe2->calls, (Calls{"say enter"}));
    // The left button arrives as a touch at the same spot: no second enter, one click.
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    step();
    input->injectTouch(0, TouchPhase::Ended, {300, 300});
    step();
    EXPECT_EQ(probe2->calls, (Calls{"say enter", "hit"}));
    // Unlike a lone finger in the tap test, lifting this touch leaves the mouse position to hover
    // with.
    EXPECT_TRUE(button2->hovered()) << "the mouse is still there";
    mouseMove(1500, 100);
    step();
    EXPECT_FALSE(button2->hovered());
}

// The first Down only selects, as nothing was selected before. The recorded calls hold no "say
// enter": selecting by key does not run the pointer-enter handlers. Return and Space then each
// click once.
TEST_F(InputRoutingTest, KeysNavigateAndSubmit) {
    input->injectKeyTap(SDL_SCANCODE_DOWN);
    step();
    EXPECT_EQ(ui2->selected(), button2);
    input->injectKeyTap(SDL_SCANCODE_RETURN);
    step();
    EXPECT_EQ(probe2->calls, (Calls{"hit"}));
    input->injectKeyTap(SDL_SCANCODE_SPACE);
    step();
    EXPECT_EQ(probe2->calls, (Calls{"hit", "hit"}));
}

TEST_F(InputRoutingTest, MovementKeysLeaveInGameButtonsAlone) {
    // With navigation off, Left cannot select the button, and so Space finds nothing selected to
    // press.
    button2->navigation = false;
    input->injectKeyTap(SDL_SCANCODE_LEFT);
    input->injectKeyTap(SDL_SCANCODE_SPACE);
    step();
    step();
    EXPECT_EQ(ui2->selected(), nullptr);
    EXPECT_TRUE(probe2->calls.empty()) << "jumping with space never presses a power button";
}

TEST_F(InputRoutingTest, ArrowKeysAndTheDpadMoveTheSelectionTheWayTheyPoint) {
    // A cross of buttons round the "Play" button (300, 300): screen up is canvas +y.
    Entity& c = *w2.find("Canvas");
    auto add = [&](const char* name, Vec2 pos) {
        Entity& e = w2.createEntity(name, &c);
        auto& rt = e.addComponent<RectTransform>();
        rt.anchorMin = rt.anchorMax = {0, 0};
        rt.anchoredPosition = pos;
        rt.sizeDelta = {200, 100};
        e.addComponent<Image>();
        return &e.addComponent<Button>();
    };
    Button* up = add("Up", {300, 600});
    // Left reaches from x = -50 to 150, partly off the screen, and must still be reachable.
    Button* down = add("Down", {300, 100});
    Button* left = add("Left", {50, 300});
    Button* right = add("Right", {650, 300});
    step();
    // SDL's stick y grows downward while canvas y grows upward, which is why up is paired with
    // -32000.
    struct Case {
        SDL_Scancode key;
        SDL_GameControllerButton pad;
        SDL_GameControllerAxis stick;
        Sint16 push;
        Button* to;
        const char* name;
    } cases[] = {
        {SDL_SCANCODE_UP, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_AXIS_LEFTY, -32000, up,
         "up"},
        {SDL_SCANCODE_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_AXIS_LEFTY, 32000, down,
         "down"},
        {SDL_SCANCODE_LEFT, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_AXIS_LEFTX, -32000,
         left, "left"},
        {SDL_SCANCODE_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_AXIS_LEFTX, 32000,
         right, "right"},
    };
    // Sends one axis value and runs a frame. The stick then counts as held there until another
    // value is sent.
    auto stick = [&](SDL_GameControllerAxis axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = static_cast<Uint8>(axis);
        e.caxis.value = value;
        input->sdlEvents().raise(e);
        step();
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        ui2->select(button2);
        input->injectKeyTap(k.key);
        step();
        step();
        EXPECT_EQ(ui2->selected(), k.to)
            << (ui2->selected() ? ui2->selected()->entity().name() : "none");
        ui2->select(button2);
        // No release is sent; each case uses a different pad button, so none has to go down twice.
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = static_cast<Uint8>(k.pad);
        input->sdlEvents().raise(e);
        step();
        EXPECT_EQ(ui2->selected(), k.to) << "d-pad";

        // The left stick: a push moves once however long it is held or how it wobbles at the
        // end of its travel; a small drift from the middle moves nothing.
        ui2->select(button2);
        // 32000 / 8 = 4000, about an eighth of the full travel of 32767.
        stick(k.stick, static_cast<Sint16>(k.push / 8));
        EXPECT_EQ(ui2->selected(), button2) << "stick drift";
        stick(k.stick, k.push);
        EXPECT_EQ(ui2->selected(), k.to) << "stick";
        ui2->select(button2);
        // The stick has not been back to the middle since the last push, so going to 24000 and out
        // to 32000 is still the same push. Selecting "Play" again first makes any extra move
        // visible.
        stick(k.stick, static_cast<Sint16>(k.push * 3 / 4));
        stick(k.stick, k.push);
        EXPECT_EQ(ui2->selected(), button2) << "a held stick moved the selection again";
        // Passing through the middle ends the push and lets the next one move the selection.
        stick(k.stick, 0);
        stick(k.stick, k.push);
        EXPECT_EQ(ui2->selected(), k.to) << "stick pushed again after it came back";
        // Up and down share one axis, and so do left and right; centring it keeps this push from
        // running into the next case.
        stick(k.stick, 0);
    }
}
