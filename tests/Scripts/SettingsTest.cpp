// The settings window's components: the frame-rate and quality selectors, their label slide,
// the volume sliders and the reset.
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "GameWorld.h"
#include "Scripts/Settings/FPS.h"
#include "Scripts/Settings/Quality.h"
#include "Scripts/Settings/ResetSettings.h"
#include "Scripts/Settings/Sound.h"
#include "Scripts/Sound/GameAudio.h"
#include "platform/audio/Audio.h"
#include "platform/tween/Module.h"
#include "platform/tween/Tween.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"

using namespace gametest;

namespace {

// All four components sit on the one "Settings" entity, so ResetSettings names its own entity for
// its three script references. The sliders reach Sound through their onValueChanged entries, which
// lets a test drive the volume code by moving a slider. The two labels rest at uneven positions,
// such as x 30 and y -40, so a slide that comes back to 0 or to the wrong axis shows up.
constexpr const char* kSettings = R"({"entities": [
  {"name": "Settings", "components": [
    {"type": "FPS", "fpsText": "FpsLabel"},
    {"type": "Quality", "calidadText": "QualityLabel"},
    {"type": "Sound", "slider": "SoundSlider", "sliderMusic": "MusicSlider", "masterMixer": "Master"},
    {"type": "ResetSettings", "fpsScript": "Settings", "qualityScript": "Settings",
     "soundSettingsScript": "Settings"}]},
  {"name": "FpsLabel", "components": [{"type": "RectTransform", "anchoredPosition": [30, -40]},
    {"type": "Text"}, {"type": "CanvasGroup"}]},
  {"name": "QualityLabel", "components": [{"type": "RectTransform", "anchoredPosition": [-12, 7]},
    {"type": "Text"}, {"type": "CanvasGroup"}]},
  {"name": "SoundSlider", "components": [{"type": "Slider", "onValueChanged": [
    {"target": "Settings", "component": "Sound", "method": "SetSfxLevel"}]}]},
  {"name": "MusicSlider", "components": [{"type": "Slider", "onValueChanged": [
    {"target": "Settings", "component": "Sound", "method": "SetMusicLevel"}]}]}
]})";

// The store, the audio service and the tween module are installed by the constructor, before a
// scene is loaded. The world owns the store and the audio service; the two pointers here just
// observe them and must not outlive it.
class SettingsWorld : public GameWorld {
public:
    td::MemoryStore* store = nullptr;
    td::Audio* audio = nullptr;
    SettingsWorld() {
        auto s = std::make_unique<td::MemoryStore>();
        // The pointer is taken before the move, because s is null once the store has been handed
        // to the world.
        store = s.get();
        w.setStore(std::move(s));
        audio = &w.addService(std::make_unique<td::Audio>(gameAudioOptions()));
        td::tween::install(w, testsupport::headlessOptions());
    }
    // The components read the store while they start, in the load and the frame after it. A test
    // that wants stored values must therefore write them before calling this.
    void open() {
        load(kSettings, "Start");
        frames(1);
    }
    FPS& fps() { return get<FPS>("Settings"); }
    Quality& quality() { return get<Quality>("Settings"); }
    Sound& sound() { return get<Sound>("Settings"); }
    std::string text(const char* path) { return get<td::Text>(path).text; }
    float level(const char* name) {
        float v = 0;
        EXPECT_TRUE(audio->getFloat(name, v));
        return v;
    }
    td::Slider& slider(const char* path) { return get<td::Slider>(path); }
};

using FrameRate = Fixture<SettingsWorld>;
using QualityLevel = Fixture<SettingsWorld>;
using Volumes = Fixture<SettingsWorld>;

} // namespace

// The platform starts at -1 and VSync 1, values the test does not expect, so a pass proves that
// the component wrote both.
TEST_F(FrameRate, AnEmptyStoreGivesSixtyWithVSyncOffStoredAndFlushed) {
    w.platform().targetFrameRate = -1;
    w.platform().vSyncCount = 1;
    open();
    EXPECT_EQ(text("FpsLabel"), "FPS: 60");
    EXPECT_EQ(w.platform().targetFrameRate, 60);
    EXPECT_EQ(w.platform().vSyncCount, 0);
    // What is stored is the index into the list 30, 45, 60, 90, 120, not the rate: index 2 is 60.
    // The fallback of -1 keeps a missing key from passing as a stored one.
    EXPECT_EQ(store->getInt("SelectedFPS", -1), 2);
    EXPECT_TRUE(store->hasKey("SelectedQuality"));
    EXPECT_FALSE(store->dirty());
    EXPECT_GE(store->flushCount(), 2); // both selectors store and flush at start
}

// Index 4 is the last choice. A step up wraps 4 to 0 (120 to 30), and a step down from there wraps
// 0 back to 4.
TEST_F(FrameRate, StepsWrapBothWaysAndEachStepIsAppliedAndFlushed) {
    store->setInt("SelectedFPS", 4);
    open();
    EXPECT_EQ(text("FpsLabel"), "FPS: 120");
    // Counted after open(), because starting flushes too; the check below then sees the flush of
    // one step alone.
    int flushes = store->flushCount();
    fps().CambiarFPS(true);
    EXPECT_EQ(text("FpsLabel"), "FPS: 30");
    EXPECT_EQ(w.platform().targetFrameRate, 30);
    EXPECT_EQ(store->getInt("SelectedFPS"), 0);
    EXPECT_EQ(store->flushCount(), flushes + 1);
    fps().CambiarFPS(false);
    EXPECT_EQ(text("FpsLabel"), "FPS: 120");
    EXPECT_EQ(store->getInt("SelectedFPS"), 4);
    // The walk begins at index 4, so its first step wraps to 30 and five steps visit the whole
    // list, ending on 120 again.
    const int up[] = {30, 45, 60, 90, 120};
    for (int want : up) {
        fps().CambiarFPS(true);
        EXPECT_EQ(w.platform().targetFrameRate, want);
        EXPECT_EQ(text("FpsLabel"), "FPS: " + std::to_string(want));
    }
}

// Zero is a real choice (30) and must not be mistaken for "nothing stored", which would give index
// 2.
TEST_F(FrameRate, AStoredZeroStaysZero) {
    store->setInt("SelectedFPS", 0);
    open();
    EXPECT_EQ(text("FpsLabel"), "FPS: 30");
    EXPECT_EQ(store->getInt("SelectedFPS", -1), 0);
}

TEST_F(FrameRate, AStoredIndexPastTheListCountsAsMissingWithOneErrorLine) {
    // 5 is the first index past the list and -1 the last one below it, so both edges of the range
    // 0 to 4 are covered.
    for (int stored : {7, -1, 5}) {
        SCOPED_TRACE(stored);
        SettingsWorld m;
        m.store->setInt("SelectedFPS", stored);
        // The capture has to exist before open(), since the stored index is checked and the error
        // logged during start.
        td::LogCapture log(m.w.log());
        m.open();
        EXPECT_EQ(m.text("FpsLabel"), "FPS: 60");
        EXPECT_EQ(m.w.platform().targetFrameRate, 60);
        EXPECT_EQ(m.store->getInt("SelectedFPS"), 2);
        EXPECT_EQ(log.count("FPS: stored \"SelectedFPS\" " + std::to_string(stored) +
                            " is not a frame-rate choice (0 to 4); using 2"),
                  1);
    }
}

TEST_F(FrameRate, TheLabelSlideLeavesLeftComesBackFromTheRightAndKeepsTheChoice) {
    open();
    auto& rt = get<td::RectTransform>("FpsLabel");
    auto& group = get<td::CanvasGroup>("FpsLabel");
    // The marker text shows when the label is rewritten: it must survive the middle of the slide
    // and be gone at the end.
    get<td::Text>("FpsLabel").setText("stale");
    fps().FPSAnterior();
    // Half a second lands close to the jump from left to right, where the label is almost
    // transparent. The tolerance of 10 allows for the label having already started back from +100.
    seconds(0.5);
    // The first move ends at -100 whatever the resting x; then the label jumps to +100.
    EXPECT_NEAR(rt.anchoredX(), 100.0f, 10.0f);
    EXPECT_FLOAT_EQ(rt.anchoredY(), -40.0f);
    EXPECT_LT(group.alpha, 0.1f);
    EXPECT_EQ(text("FpsLabel"), "stale");
    seconds(0.55);
    // After 1.05 seconds in all, the slide must be over and x back at the scene's own 30, not at
    // 0.
    EXPECT_FLOAT_EQ(rt.anchoredX(), 30.0f);
    EXPECT_FLOAT_EQ(group.alpha, 1.0f);
    EXPECT_EQ(text("FpsLabel"), "FPS: 60"); // rewritten when the animation ends
    EXPECT_EQ(w.platform().targetFrameRate, 60);
}

TEST_F(QualityLevel, NamesTheLevelInUseAndStepsWrapping) {
    // With an empty store the starting level comes from the platform, so 1 gives "Low" and is then
    // stored.
    w.platform().qualityLevel = 1;
    open();
    EXPECT_EQ(text("QualityLabel"), "Calidad: Low");
    EXPECT_EQ(store->getInt("SelectedQuality", -1), 1);
    const char* names[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    quality().CambiarCalidad(false);
    EXPECT_EQ(text("QualityLabel"), "Calidad: Very Low");
    quality().CambiarCalidad(false); // below the first is the last
    EXPECT_EQ(text("QualityLabel"), "Calidad: Ultra");
    EXPECT_EQ(w.platform().qualityLevel, 5);
    // The level is 5 when the loop begins, so the first step wraps to 0 and i matches the level
    // from then on.
    for (int i = 0; i < 6; ++i) {
        quality().CambiarCalidad(true);
        EXPECT_EQ(text("QualityLabel"), std::string("Calidad: ") + names[i]);
        EXPECT_EQ(w.platform().qualityLevel, i);
        EXPECT_EQ(store->getInt("SelectedQuality"), i);
        EXPECT_FALSE(store->dirty());
    }
}

TEST_F(QualityLevel, AStoredLevelPastTheListCountsAsMissing) {
    // The fallback is the platform's current level, unlike the frame rate's fixed index 2: 99 is
    // rejected and 3, "High", is stored in its place.
    w.platform().qualityLevel = 3;
    store->setInt("SelectedQuality", 99);
    td::LogCapture log(w.log());
    open();
    EXPECT_EQ(text("QualityLabel"), "Calidad: High");
    EXPECT_EQ(store->getInt("SelectedQuality"), 3);
    EXPECT_EQ(log.count("Quality: stored \"SelectedQuality\" 99 is not a quality level (0 to 5); "
                        "using 3"),
              1);
}

TEST_F(Volumes, SliderPositionsBecomeDecibelsCappedAtSix) {
    // The expected values follow position * 100 - 80: 0.5 gives -30 and 0.65 gives -15. At 0.86
    // the result reaches 6, and beyond that the cap holds, where 1.0 would otherwise give 20.
    EXPECT_FLOAT_EQ(Sound::levelFor(0), -80);
    EXPECT_FLOAT_EQ(Sound::levelFor(0.5f), -30);
    EXPECT_FLOAT_EQ(Sound::levelFor(0.65f), -15);
    EXPECT_FLOAT_EQ(Sound::levelFor(0.86f), 6);
    EXPECT_FLOAT_EQ(Sound::levelFor(1.0f), 6); // not +20
    open();
    // Nothing is stored, so these are the default positions, 0.5 for effects and 0.65 for music.
    EXPECT_FLOAT_EQ(slider("SoundSlider").value, 0.5f);
    EXPECT_FLOAT_EQ(slider("MusicSlider").value, 0.65f);
    EXPECT_FLOAT_EQ(level("sound"), -30);
    EXPECT_FLOAT_EQ(level("music"), -15);
    // setValue raises onValueChanged, which the scene wires to SetSfxLevel. That one call has to
    // update the mixer, sliderValue and the store.
    slider("SoundSlider").setValue(1.0f); // as a drag would
    EXPECT_FLOAT_EQ(level("sound"), 6);
    EXPECT_FLOAT_EQ(sound().sliderValue, 6);
    EXPECT_FLOAT_EQ(store->getFloat("sound"), 1.0f); // the position, not the decibels
    slider("MusicSlider").setValue(0.2f);
    EXPECT_FLOAT_EQ(level("music"), -60);
    EXPECT_FLOAT_EQ(store->getFloat("music"), 0.2f);
}

TEST_F(Volumes, StoredLevelsAreAppliedAtStartAndBrokenOnesAreClamped) {
    // Numbers outside the range go to the nearer end: 7 and infinity become 1, and -3 becomes 0.
    // NaN has no nearer end, so it takes the default position, 0.65.
    struct Case {
        float stored;
        float position;
    } cases[] = {{1.0f, 1.0f},
                 {0.0f, 0.0f},
                 {7.0f, 1.0f},
                 {-3.0f, 0.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.65f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsWorld m;
        m.store->setFloat("music", c.stored);
        td::LogCapture log(m.w.log());
        m.open();
        EXPECT_FLOAT_EQ(m.slider("MusicSlider").value, c.position);
        EXPECT_FLOAT_EQ(m.level("music"), Sound::levelFor(c.position));
        EXPECT_TRUE(std::isfinite(m.level("music")));
        // The range test is negated as a whole so that NaN counts as broken: both comparisons are
        // false for it, and the negation turns that into true. Asking for "below 0 or above 1"
        // would let NaN through.
        bool broken = !(c.stored >= 0 && c.stored <= 1);
        EXPECT_EQ(log.contains("is not a volume (0 to 1)"), broken);
    }
}

TEST_F(Volumes, ResetRestoresAllFourDefaultsOnStorage) {
    // All four stored values differ from the defaults, so none of the checks after the reset can
    // pass by accident.
    store->setInt("SelectedFPS", 0);
    store->setInt("SelectedQuality", 5);
    store->setFloat("sound", 0.9f);
    store->setFloat("music", 0.1f);
    open();
    // This confirms that the stored values were in use before the reset; without it, a start that
    // ignored the store would look like a working reset.
    ASSERT_EQ(text("FpsLabel"), "FPS: 30");
    get<ResetSettings>("Settings").ResetSetting();
    EXPECT_EQ(text("FpsLabel"), "FPS: 60");
    EXPECT_EQ(text("QualityLabel"), "Calidad: High");
    EXPECT_EQ(w.platform().targetFrameRate, 60);
    EXPECT_EQ(w.platform().qualityLevel, 3);
    EXPECT_FLOAT_EQ(slider("SoundSlider").value, 0.5f);
    EXPECT_FLOAT_EQ(slider("MusicSlider").value, 0.65f);
    EXPECT_FLOAT_EQ(level("sound"), -30);
    EXPECT_FLOAT_EQ(level("music"), -15);
    EXPECT_EQ(store->getInt("SelectedFPS"), 2);
    EXPECT_EQ(store->getInt("SelectedQuality"), 3);
    EXPECT_FLOAT_EQ(store->getFloat("sound"), 0.5f);
    EXPECT_FLOAT_EQ(store->getFloat("music"), 0.65f);
    EXPECT_FALSE(store->dirty()); // the selectors' flushes carried all four writes
}
