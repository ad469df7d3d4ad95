/*
 * Drives the interface through JSON scenario steps and checks clicks, pointer moves, slider values
 * and error texts. Each step goes to the interface's scenarioStep(), which says whether the step
 * was its own and fills in an error if it was malformed. A click is only queued, so it needs a
 * following frame before the button's listener is called. The run() helper joins the two halves,
 * while the first test keeps them apart to show the delay.
 */
#include "UiFixture.h"
#include "platform/core/Reflect.h"

using namespace td;
using uitest::UiTest;

namespace {

/// Runs a step as the scenario player does, then the frame in which it takes effect.
std::string run(UiSystem& ui, World& w, const char* json, bool* handled = nullptr) {
    // Returns the step's error, empty when it was accepted. The frame runs only for a step that
    // was handled without error, so a rejected one does not advance the world.
    std::string err;
    bool h = ui.scenarioStep(w, Json::parse(json), err);
    if (handled)
        *handled = h;
    if (h && err.empty())
        w.frame(1.0 / 60);
    return err;
}

} // namespace

TEST_F(UiTest, ClickStepTapsTheButtonInTheNextInputPhase) {
    button("Play", {300, 300});
    std::string err;
    ASSERT_TRUE(ui->scenarioStep(w, Json::parse(R"({"click": "Canvas/Play"})"), err));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(probe().calls.empty()) << "like injected input, it waits for the frame";
    frame();
    EXPECT_EQ(probe().calls, (std::vector<std::string>{"hit"}));
    // A second frame shows that the tap is used up and not repeated.
    frame();
    EXPECT_EQ(probe().calls.size(), 1u);
}

TEST_F(UiTest, ClickStepOnACoveredOrDisabledButtonLogsWhyNothingHappened) {
    LogCapture log(w.log());
    Button& b = button("Play", {300, 300});
    b.interactable = false;
    // A blocked tap is no error in the step, so the error stays empty and the reason goes to the
    // log.
    EXPECT_EQ(run(*ui, w, R"({"click": "Canvas/Play"})"), "");
    EXPECT_TRUE(log.contains("'Canvas/Play' is not interactable"));
    b.interactable = true;
    // Made after the button and centred on the same point, so it lies on top and receives the tap.
    Entity& cover = element("Cover", {300, 300}, {500, 500});
    cover.addComponent<Image>();
    EXPECT_EQ(run(*ui, w, R"({"click": "Canvas/Play"})"), "");
    EXPECT_TRUE(log.contains("a tap on 'Canvas/Play' landed on 'Canvas/Cover'"));
    EXPECT_TRUE(probe().calls.empty());
}

TEST_F(UiTest, PointerAndSliderSteps) {
    setScreen(1920, 1080);
    Button& b = button("Play", {300, 300});
    EXPECT_EQ(run(*ui, w, R"({"pointer": {"x": 300, "y": 300, "down": true}})"), "");
    EXPECT_TRUE(b.pressed());
    // Leaving out "down" means released, so this ends the press and makes the first click.
    EXPECT_EQ(run(*ui, w, R"({"pointer": {"x": 300, "y": 300}})"), "");
    EXPECT_EQ(probe().calls.size(), 1u);
    // The same press and release again, now with a numbered finger, for a second click.
    EXPECT_EQ(run(*ui, w, R"({"pointer": {"x": 300, "y": 300, "down": true, "finger": 0}})"), "");
    EXPECT_EQ(run(*ui, w, R"({"pointer": {"x": 300, "y": 300, "down": false, "finger": 0}})"), "");
    EXPECT_EQ(probe().calls.size(), 2u);

    Entity& s = element("Volume", {800, 300}, {400, 40});
    s.addComponent<Image>();
    auto& slider = s.addComponent<Slider>();
    EXPECT_EQ(run(*ui, w, R"({"slider": {"entity": "Canvas/Volume", "value": 0.3}})"), "");
    EXPECT_FLOAT_EQ(slider.value, 0.3f);
}

TEST_F(UiTest, BadStepsGiveClearErrors) {
    button("Play", {300, 300});
    element("Plain", {800, 300}, {40, 40});
    struct Case {
        const char* step;
        const char* error;
    } cases[] = {
        {R"({"click": 3})", "\"click\" names an entity path"},
        {R"({"click": "Canvas/Nope"})", "click: no active entity at 'Canvas/Nope'"},
        {R"({"click": "ProbeHolder"})", "click: 'ProbeHolder' is not an interface element"},
        {R"({"pointer": {"x": 1}})", "\"pointer\" needs"},
        {R"({"pointer": {"x": 1, "y": 2, "down": 1}})", "\"down\" is true or false"},
        {R"({"pointer": {"x": 1, "y": 2, "press": true}})", "unknown key 'press'"},
        {R"({"pointer": {"x": 1, "y": 2, "finger": -3}})", "\"finger\" is a whole number"},
        {R"({"slider": {"entity": "Canvas/Play"}})", "\"slider\" needs"},
        {R"({"slider": {"entity": "Canvas/Plain", "value": 1}})", "'Canvas/Plain' has no Slider"},
        {R"({"slider": {"entity": "Nope", "value": 1}})", "no active entity at 'Nope'"},
    };
    // Called only so that the entity exists: the ProbeHolder case needs one that is found but is
    // no element.
    probeEntity();
    for (auto& c : cases) {
        SCOPED_TRACE(c.step);
        bool handled = false;
        std::string err = run(*ui, w, c.step, &handled);
        EXPECT_TRUE(handled);
        // Looks for a part of the message, so the rest of the wording may change freely.
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
    // Starts at the opposite of the expected answer, so the step must really clear it.
    bool handled = true;
    EXPECT_EQ(run(*ui, w, R"({"frames": 2})", &handled), "");
    EXPECT_FALSE(handled) << "other steps are left to other services";
}
