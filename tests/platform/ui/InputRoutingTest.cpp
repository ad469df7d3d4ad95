// The interface fed by the real input service: touches (and the mouse's left button, which
// the input service turns into a touch), mouse hover and keys.
#include "UiFixture.h"
#include "platform/input/Input.h"

using namespace td;
namespace {

class InputRoutingTest : public ::testing::Test {
protected:
    InputRoutingTest() {
        // Built the way the game does: input first, then the interface.
        w2.log().setEchoToStderr(false);
        uitest::registerUiTypes(w2.types());
        input = &w2.addService(std::make_unique<Input>());
        ui2 = &w2.addService(std::make_unique<UiSystem>(w2));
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
        probeHolder = &w2.createEntity("Logic");
        probe2 = &probeHolder->addComponent<uitest::Probe>();
        button2 = &b.addComponent<Button>();
        button2->onClick.push_back({probeHolder, "Probe", "Hit", Value{}});
        button2->onPointerEnter.push_back(
            {probeHolder, "Probe", "Say", Value{std::string("enter")}});
    }
    void step() { w2.frame(1.0 / 60); }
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

TEST_F(InputRoutingTest, APressAndReleaseInOneFrameStillClicks) {
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    input->injectTouch(0, TouchPhase::Ended, {300, 300});
    step();
    EXPECT_EQ(probe2->calls, (Calls{"say enter", "hit"}));
}

TEST_F(InputRoutingTest, ACancelledTouchDoesNotClick) {
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    step();
    input->injectTouch(0, TouchPhase::Cancelled, {300, 300});
    step();
    EXPECT_EQ(probe2->calls, (Calls{"say enter"}));
    EXPECT_FALSE(button2->pressed());
}

TEST_F(InputRoutingTest, TheInputServiceAsksWhetherAFingerIsOverTheInterface) {
    input->injectTouch(0, TouchPhase::Began, {300, 300});
    input->injectTouch(1, TouchPhase::Began, {1500, 300});
    step();
    EXPECT_TRUE(input->isPointerOverUi(0));
    EXPECT_FALSE(input->isPointerOverUi(1)) << "this finger steers the runner";
    EXPECT_FALSE(input->isPointerOverUi(7)) << "no such finger";
}

TEST_F(InputRoutingTest, TheMouseHoversWithoutPressing) {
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
    EXPECT_TRUE(button2->hovered()) << "the mouse is still there";
    mouseMove(1500, 100);
    step();
    EXPECT_FALSE(button2->hovered());
}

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
    button2->navigation = false;
    input->injectKeyTap(SDL_SCANCODE_LEFT);
    input->injectKeyTap(SDL_SCANCODE_SPACE);
    step();
    step();
    EXPECT_EQ(ui2->selected(), nullptr);
    EXPECT_TRUE(probe2->calls.empty()) << "jumping with space never presses a power button";
}
