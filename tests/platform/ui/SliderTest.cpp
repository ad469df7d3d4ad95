/*
 * Checks how a slider turns pointer positions, code calls, arrow keys and scene data into a value,
 * and how it reports that value. The fixture builds a track with a fill and a handle and connects
 * a listener by component and method name. Pointer tests press, move and release in screen pixels,
 * then compare the slider's value with the list the listener kept. Places are read only after a
 * layout or a frame, since the fill and the handle follow the value there.
 */
#include "UiFixture.h"
#include "platform/core/Reflect.h"

using namespace td;
using uitest::UiTest;

namespace {

/// Records the values a slider reports.
struct Volume : Component {
    // Every reported value in order, so a missing or repeated event shows up in the comparison.
    std::vector<float> values;
    int plainCalls = 0;
    void set(float v) { values.push_back(v); }
    void changed() { ++plainCalls; }
    // Listener entries look methods up by these strings, so they must match the names used in
    // onValueChanged and in the scene text.
    static void reflect(TypeBuilder<Volume>& t) {
        t.method("Set", &Volume::set).method("Changed", &Volume::changed);
    }
};

class SliderTest : public UiTest {
protected:
    SliderTest() {
        // Has to come before the scene test, whose text names the component type.
        w.types().add<Volume>("Volume");
        setScreen(1920, 1080); // one canvas unit per pixel keeps the arithmetic readable
        // A 400-wide track from x 100 to 500, with a fill area and a handle area inside it.
        Entity& root = element("Music", {300, 500}, {400, 40});
        root.addComponent<Image>().color = {0.2f, 0.2f, 0.2f, 1};
        Entity& fillArea = element("Fill Area", {0, 0}, {0, 0}, &root);
        fillArea.getComponent<RectTransform>()->stretchToParent();
        fill = &element("Fill", {0, 0}, {0, 0}, &fillArea);
        fill->getComponent<RectTransform>()->stretchToParent();
        // Keeps the fill from catching the pointer in place of the track below it.
        fill->addComponent<Image>().raycastTarget = false;
        Entity& handleArea = element("Handle Area", {0, 0}, {0, 0}, &root);
        handleArea.getComponent<RectTransform>()->stretchToParent();
        handle = &element("Handle", {0, 0}, {40, 60}, &handleArea);
        handle->getComponent<RectTransform>()->anchorMin = {0, 0};
        // Stretches the handle over the track's height and leaves its x to the slider. With the
        // 40-high track, a sizeDelta of 20 makes it 60 high.
        handle->getComponent<RectTransform>()->anchorMax = {0, 1};
        handle->getComponent<RectTransform>()->sizeDelta = {40, 20};
        handle->addComponent<Image>();
        slider = &root.addComponent<Slider>();
        slider->fillRect = fill;
        slider->handleRect = handle;
        listener = &probeEntity().addComponent<Volume>();
        // The empty argument lets the slider pass its new value. An entry with an argument of its
        // own keeps that instead.
        slider->onValueChanged.push_back({&probeEntity(), "Volume", "Set", Value{}});
    }

    Slider* slider = nullptr;
    Entity* handle = nullptr;
    Entity* fill = nullptr;
    Volume* listener = nullptr;
};

} // namespace

// The press at x 200 gives (200 - 100) / 400 = 0.25, and the fill then ends at 100 + 0.25 * 400 =
// 200. Releasing at the same place must not report a second time.
TEST_F(SliderTest, ClickingTheTrackJumpsThereAndReportsTheNewValue) {
    ui->pointer({200, 500}, true); // a quarter of the way along
    EXPECT_NEAR(slider->value, 0.25f, 1e-4f);
    ui->pointer({200, 500}, false);
    ASSERT_EQ(listener->values.size(), 1u);
    EXPECT_NEAR(listener->values[0], 0.25f, 1e-4f);
    // The fill stretches to the value and the handle sits on it.
    ui->layout();
    EXPECT_NEAR(fill->getComponent<RectTransform>()->screenRect().xMax, 200, 0.01f);
    EXPECT_NEAR(handle->getComponent<RectTransform>()->screenRect().center().x, 200, 0.01f);
}

// Only x counts on this slider: 300 gives 0.5 and 400 gives 0.75 although y changed. At -50 the
// share is -0.375, which clamps to 0.
TEST_F(SliderTest, DraggingFollowsThePointerAndClampsAtTheEnds) {
    ui->pointer({300, 500}, true);
    ui->pointer({400, 520}, true);
    EXPECT_NEAR(slider->value, 0.75f, 1e-4f);
    ui->pointer({900, 900}, true); // far outside: the drag keeps going, clamped
    EXPECT_FLOAT_EQ(slider->value, 1.0f);
    ui->pointer({-50, 500}, true);
    EXPECT_FLOAT_EQ(slider->value, 0.0f);
    ui->pointer({-50, 500}, false);
    ui->pointer({400, 500}, false); // released: moving no longer drags
    EXPECT_FLOAT_EQ(slider->value, 0.0f);
    // One entry per change; neither the release nor the move after it adds another.
    EXPECT_EQ(listener->values, (std::vector<float>{0.5f, 0.75f, 1.0f, 0.0f}));
}

// The handle covers x 280 to 320, so a press at 310 takes hold of it 10 to the right of its
// centre. That distance is kept: at 350 the centre goes to 340, and (340 - 100) / 400 = 0.6.
TEST_F(SliderTest, GrabbingTheHandleDoesNotJump) {
    slider->setValueWithoutNotify(0.5f); // handle centred at x 300
    ui->pointer({310, 500}, true);       // grab it right of its centre
    EXPECT_FLOAT_EQ(slider->value, 0.5f);
    EXPECT_TRUE(listener->values.empty());
    ui->pointer({350, 500}, true);
    EXPECT_NEAR(slider->value, 0.6f, 1e-4f);
}

TEST_F(SliderTest, SettingFromCodeNotifiesOnlyWhenAsked) {
    slider->setValueWithoutNotify(0.3f);
    EXPECT_TRUE(listener->values.empty());
    slider->setValue(0.65f);
    slider->setValue(0.65f); // no change, no event
    slider->setValue(7.0f);  // clamped to the range
    EXPECT_EQ(listener->values, (std::vector<float>{0.65f, 1.0f}));
    EXPECT_FLOAT_EQ(slider->value, 1.0f);
}

// The fixture's entry receives 0.4 and the added one its own 9, in the order they were listed.
TEST_F(SliderTest, EntriesWithTheirOwnArgumentKeepIt) {
    slider->onValueChanged.push_back({&probeEntity(), "Volume", "Set", Value{9.0f}});
    slider->onValueChanged.push_back({&probeEntity(), "Volume", "Changed", Value{}});
    slider->setValue(0.4f);
    EXPECT_EQ(listener->values, (std::vector<float>{0.4f, 9.0f}));
    EXPECT_EQ(listener->plainCalls, 1) << "an operation without argument ignores the value";
}

TEST_F(SliderTest, RangeWholeNumbersAndDirection) {
    slider->minValue = 30;
    slider->maxValue = 120;
    slider->wholeNumbers = true;
    // 30 + 0.25 * (120 - 30) = 52.5 before rounding.
    ui->pointer({200, 500}, true); // a quarter: 52.5 rounds to 53 (half away from zero)
    EXPECT_FLOAT_EQ(slider->value, 53);
    ui->pointer({200, 500}, false);
    slider->direction = SliderDirection::RightToLeft;
    ui->pointer({200, 500}, true);
    EXPECT_FLOAT_EQ(slider->value, 98); // three quarters from the right end: 97.5 -> 98
    ui->pointer({200, 500}, false);
    ui->layout();
    auto* fr = fill->getComponent<RectTransform>();
    EXPECT_NEAR(fr->anchorMax.x, 1.0f, 1e-5f);
    // The fill now grows from the right edge, so its left anchor moves. The value 98 is 68 / 90 of
    // the range, about 0.756, which puts the anchor near 0.244.
    EXPECT_NEAR(fr->anchorMin.x, 1 - slider->normalizedValue(), 1e-5f);
}

TEST_F(SliderTest, ANonInteractableSliderDoesNotMove) {
    slider->interactable = false;
    // On an active slider this press would give 0.875.
    ui->pointer({450, 500}, true);
    ui->pointer({450, 500}, false);
    EXPECT_FLOAT_EQ(slider->value, 0);
    EXPECT_TRUE(listener->values.empty());
    EXPECT_EQ(handle->getComponent<Image>()->tint(), (Color{1, 1, 1, 1}))
        << "not tinted before a frame";
    frame();
    EXPECT_EQ(handle->getComponent<Image>()->tint(), slider->disabledColor)
        << "the handle shows the state";
}

// Each key press moves the value by a tenth of the range from 0 to 1 and reports it, so three
// presses make three events.
TEST_F(SliderTest, ArrowKeysStepTheSelectedSlider) {
    ui->select(slider);
    ui->navigate(NavDirection::Right);
    ui->navigate(NavDirection::Right);
    EXPECT_NEAR(slider->value, 0.2f, 1e-5f);
    ui->navigate(NavDirection::Left);
    EXPECT_NEAR(slider->value, 0.1f, 1e-5f);
    EXPECT_EQ(listener->values.size(), 3u);
}

// The graphic is looked up from the present handle, so it changes at once without a frame. With no
// handle it falls back to the slider's own image.
TEST_F(SliderTest, TheTintFollowsTheHandleWhenTheSliderIsGivenAnother) {
    frame();
    EXPECT_EQ(slider->graphic(), handle->getComponent<Image>());
    Entity& knob = element("Knob", {0, 0}, {40, 60}, handle->parent());
    Image& knobImage = knob.addComponent<Image>();
    frame();
    slider->handleRect = &knob;
    EXPECT_EQ(slider->graphic(), &knobImage);
    slider->handleRect = {};
    EXPECT_EQ(slider->graphic(), slider->getComponent<Image>());
}

// The slider names its fill and knob by path although they come later in the text, so these
// references must resolve once the entities exist. The track runs from x 100 to 500: 0.5 puts the
// knob at 300, and a press at 400 misses the knob and jumps to 0.75.
TEST_F(SliderTest, SceneDataBuildsAWorkingSlider) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Logic", "components": [{"type": "Volume"}]},
        {"name": "UI", "components": [{"type": "Canvas"}], "children": [
          {"name": "Sfx", "components": [
             {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "anchoredPosition": [300, 200],
              "sizeDelta": [400, 40]},
             {"type": "Image"},
             {"type": "Slider", "value": 0.5, "fillRect": "UI/Sfx/Fill", "handleRect": "UI/Sfx/Area/Knob",
              "onValueChanged": [{"target": "Logic", "component": "Volume", "method": "Set"}]}],
           "children": [
             {"name": "Fill", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                               "sizeDelta": [0, 0]}, {"type": "Image"}]},
             {"name": "Area", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                               "sizeDelta": [0, 0]}],
              "children": [{"name": "Knob", "components": [{"type": "RectTransform", "sizeDelta": [40, 60]},
                                                            {"type": "Image", "sprite": "circle"}]}]}]}]}
    ]})",
                                    "S"))
        << w.lastLoadError();
    frame();
    auto* s = w.find("UI/Sfx")->getComponent<Slider>();
    EXPECT_NEAR(w.find("UI/Sfx/Area/Knob")->getComponent<RectTransform>()->screenRect().center().x,
                300, 0.01f);
    ui->pointer({400, 200}, true);
    ui->pointer({400, 200}, false);
    EXPECT_NEAR(s->value, 0.75f, 1e-5f);
    EXPECT_EQ(w.find("Logic")->getComponent<Volume>()->values, (std::vector<float>{0.75f}));
}
