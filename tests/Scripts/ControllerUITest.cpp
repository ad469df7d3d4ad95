/*
 * Exercises the run's HUD: clock, score, stock counters, shield, healing and double coins, the
 * cooldown overlay and the game-over panel. HudWorld keeps the scene as editable JSON, so a test
 * first changes the JSON and the store, then calls start() to load the scene and run one frame.
 * After that it calls the HUD's methods or steps time, and compares the component's fields with
 * the labels, the effects and the store. A spent power has to show the same count in field, label
 * and store.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "RunScene.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/GameText.h"
#include "Scripts/Health.h"
#include "platform/core/Reflect.h"
#include "platform/core/Store.h"
#include "platform/render/ParticleSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

using namespace gametest;

namespace {

class HudWorld : public GameWorld {
public:
    // Each world has its own copy, and changes to it count only until start() has loaded it.
    td::Json scene = runScene();

    // The one frame run here already counts as play: it gives the first two points and one step on
    // the clock, which is why some tests take kStep off their waits.
    void start() {
        load(scene.dump());
        frames(1);
    }
    ControllerUI& ui() { return get<ControllerUI>("HUD"); }
    Health& health() { return get<Health>("Player"); }
    std::string label(std::string_view path) { return get<td::Text>(path).text; }
    bool playing(std::string_view path) { return get<td::ParticleSystem>(path).isPlaying(); }
    // Writes to the scene JSON, so it has to come before start(). The shield and the double-coins
    // tests both rely on this one duration.
    void setCooldown(float s) { component(scene, "HUD", "ControllerUI")["cooldownDuration"] = s; }
};

using Hud = Fixture<HudWorld>;

} // namespace

TEST(HudText, NumbersArePlainDecimalAndTheClockHasTwoDigitFields) {
    EXPECT_EQ(decimalText(0).view(), "0");
    EXPECT_EQ(decimalText(-12).view(), "-12");
    EXPECT_EQ(decimalText(1234567).view(), "1234567");
    EXPECT_EQ(decimalText(22, "Score: ").view(), "Score: 22");
    // Seconds are cut, not rounded, so 59.9 stays at 00:59. Minutes have no upper limit: 60000 s
    // is 1000 minutes and the field simply grows wider.
    struct Case {
        float seconds;
        const char* text;
    } cases[] = {{0, "00:00"},       {9.99f, "00:09"}, {59.9f, "00:59"},
                 {60, "01:00"},      {61.5f, "01:01"}, {599, "09:59"},
                 {3599.9f, "59:59"}, {6000, "100:00"}, {60000, "1000:00"}};
    for (auto& c : cases)
        EXPECT_EQ(clockText(c.seconds).view(), c.text) << c.seconds;
}

TEST_F(Hud, TimerLabelAndGameOverPanelUseMinutesAndSeconds) {
    start();
    struct Case {
        float seconds;
        const char* text;
    } cases[] = {{59.9f, "00:59"}, {60.0f, "01:00"}, {6000.0f, "100:00"}};
    for (auto& c : cases) {
        ui().currentTime = c.seconds;
        ui().UpdateTimeUI();
        EXPECT_EQ(label("Canvas/Hud/Time"), c.text);
        ui().UpdateDataDead();
        EXPECT_EQ(label("Canvas/Over/Time"), c.text);
        // Within the same second the clock keeps its text, even over something else's.
        get<td::Text>("Canvas/Hud/Time").setText("--:--");
        // 59.9 becomes 59.95, still second 59, so the text to show has not changed. A check
        // against the last second shown, without a look at the label, would leave the dashes
        // standing.
        ui().currentTime = c.seconds + 0.05f;
        ui().UpdateTimeUI();
        EXPECT_EQ(label("Canvas/Hud/Time"), c.text);
    }
}

TEST_F(Hud, LongRunsShowTheGameClockOnTheLabelAndThePanel) {
    // A float sum of frame steps read "30:02" after half an hour and "99:47" at 100 minutes.
    start();
    const double begin = w.time().time - kStep; // the HUD counted the first frame
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{1800, "30:00"}, {6000, "100:00"}};
    for (auto& c : cases) {
        // The loop below stops on a frame number so that no error builds up in the test itself.
        // Rounding matters because the division may land just under a whole number, and cutting it
        // would stop one frame early.
        auto due = static_cast<uint64_t>(std::llround(c.seconds / kStep));
        // The same run goes on from one case to the next, so the cases must be in rising order.
        while (w.time().frameCount < due)
            frames(1);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(label("Canvas/Hud/Time"), c.text);
        EXPECT_EQ(label("Canvas/Hud/Time"), clockText(w.time().time - begin).view());
        // A float near 6000 moves in steps of about 0.0005, so this tolerance can be met only by a
        // run time kept in double precision.
        EXPECT_NEAR(ui().runTime(), w.time().time - begin, 1e-6);
        ui().UpdateDataDead();
        EXPECT_EQ(label("Canvas/Over/Time"), c.text);
    }
}

TEST_F(Hud, ScoreGrowsByTwoEverySecondStartingAtOnce) {
    start();
    EXPECT_EQ(label("Canvas/Hud/Score"), "Score: 2");
    // With the first frame this makes 10.5 s of play. Points fall at 0, 1, and so on up to 10 s,
    // which is 11 times 2, or 22. The half second keeps the check away from a tick.
    seconds(10.5 - kStep);
    EXPECT_EQ(label("Canvas/Hud/Score"), "Score: 22");
    EXPECT_EQ(label("Canvas/Hud/Time"), "00:10");

    // The game-over panel shows the bare number.
    ui().UpdateDataDead();
    EXPECT_EQ(label("Canvas/Over/Score"), "22");

    // The label has to follow at once, with no frame in between.
    ui().AddScore(5);
    EXPECT_EQ(label("Canvas/Hud/Score"), "Score: 27");
}

TEST_F(Hud, APauseAddsNothingToTimerScoreOrCooldowns) {
    start();
    seconds(2);
    float time = ui().currentTime;
    int score = ui().score;
    float cooldown = ui().cooldownShield;
    w.setTimeScale(0);
    // Far longer than the five-second shield and its cooldown, so a timer that ran on through the
    // pause would have ended both.
    seconds(30);
    EXPECT_EQ(ui().currentTime, time);
    EXPECT_EQ(ui().score, score);
    EXPECT_EQ(ui().cooldownShield, cooldown);
    EXPECT_TRUE(ui().isInvulnerable);
    w.setTimeScale(1);
    // Crosses one whole second of play, so exactly one more pair of points is due.
    seconds(1.01);
    EXPECT_EQ(ui().score, score + 2);
}

TEST_F(Hud, CountersShowTheStoreAtRunStart) {
    // No key is set in the store here, so a missing key has to read as zero.
    start();
    for (auto* path : {"Canvas/Hud/Shields", "Canvas/Hud/Packs", "Canvas/Hud/Doubles",
                       "Canvas/Hud/Coins", "Canvas/Hud/Diamonds"})
        EXPECT_EQ(label(path), "0") << path;
}

TEST_F(Hud, CountersReadEveryPowerKey) {
    w.store().setInt("shields", 4);
    w.store().setInt("healthPacks", 3);
    // The names cross over here: the key "diamonds" is the stock of the double-coins power and
    // shows on Doubles, while "coins2" shows on Diamonds. The five values differ so that a swapped
    // label is noticed.
    w.store().setInt("diamonds", 2);
    w.store().setInt("coins1", 150);
    w.store().setInt("coins2", 7);
    start();
    EXPECT_EQ(label("Canvas/Hud/Shields"), "4");
    EXPECT_EQ(label("Canvas/Hud/Packs"), "3");
    EXPECT_EQ(label("Canvas/Hud/Doubles"), "2");
    EXPECT_EQ(label("Canvas/Hud/Coins"), "150");
    EXPECT_EQ(label("Canvas/Hud/Diamonds"), "7");
}

TEST_F(Hud, EveryRunStartsWithAFreeShieldThatSpendsNothing) {
    w.store().setInt("shields", 2);
    start();
    EXPECT_TRUE(ui().isInvulnerable);
    EXPECT_TRUE(ui().isOnCooldownShield);
    EXPECT_TRUE(playing("Effects/Shield"));
    EXPECT_EQ(ui().playerShields, 2);

    // The shield button does nothing while the free shield lasts.
    ui().UseShield();
    // A refused press must leave both the field and the stored count alone.
    EXPECT_EQ(ui().playerShields, 2);
    EXPECT_EQ(w.store().getInt("shields"), 2);

    seconds(5.0);
    EXPECT_FALSE(ui().isInvulnerable);
    EXPECT_FALSE(playing("Effects/Shield"));
}

TEST_F(Hud, AShieldLastsFiveSecondsAndIsSpentFromLabelAndStore) {
    w.store().setInt("shields", 2);
    start();
    seconds(5.1); // the free shield and its cooldown are over
    ASSERT_FALSE(ui().isOnCooldownShield);
    ui().UseShield();
    EXPECT_EQ(label("Canvas/Hud/Shields"), "1");
    EXPECT_EQ(w.store().getInt("shields"), 1);
    EXPECT_TRUE(ui().isInvulnerable);
    EXPECT_TRUE(playing("Effects/Shield"));
    // Together with the next wait this brackets the end of the shield: still up at 4.9 s, gone at
    // 5.1 s.
    seconds(4.9);
    EXPECT_TRUE(ui().isInvulnerable);
    seconds(0.2);
    EXPECT_FALSE(ui().isInvulnerable);
    EXPECT_FALSE(playing("Effects/Shield"));
}

TEST_F(Hud, ShieldIsRefusedWithoutStockOrDuringItsCooldown) {
    setCooldown(8); // the cooldown outlasts the 5 s shield
    w.store().setInt("shields", 1);
    start();
    // At 6 s the shield has ended but the 8 s cooldown has not, so a refusal here can come only
    // from the cooldown.
    seconds(6);
    ASSERT_FALSE(ui().isInvulnerable);
    ui().UseShield();
    EXPECT_EQ(ui().playerShields, 1) << "still cooling down";
    seconds(2.1);
    ui().UseShield();
    EXPECT_EQ(ui().playerShields, 0);
    // Waits out the second cooldown as well, so that the empty stock is the one reason left to
    // refuse.
    seconds(8.1);
    ui().UseShield();
    EXPECT_EQ(ui().playerShields, 0);
    EXPECT_FALSE(ui().isInvulnerable);
    // The default of -1 tells a stored zero from a key that is missing.
    EXPECT_EQ(w.store().getInt("shields", -1), 0);
}

TEST_F(Hud, HealthPackNeedsAMissingPointAStockAndNoCooldown) {
    w.store().setInt("healthPacks", 2);
    start();
    // A refused pack must not start the cooldown either, or the real use a few lines below would
    // be turned down.
    ui().UseHealth(); // full health
    EXPECT_EQ(ui().playerHealthPacks, 2);
    EXPECT_EQ(w.store().getInt("healthPacks"), 2);
    EXPECT_FALSE(ui().isOnCooldownHealth);
    EXPECT_FALSE(playing("Effects/Heal"));

    health().AddHealth(-1);
    ui().UseHealth();
    EXPECT_EQ(health().currentHealth, 3);
    EXPECT_EQ(ui().playerHealthPacks, 1);
    EXPECT_EQ(w.store().getInt("healthPacks"), 1);
    EXPECT_EQ(label("Canvas/Hud/Packs"), "1");
    EXPECT_TRUE(ui().isOnCooldownHealth);
    EXPECT_TRUE(playing("Effects/Heal"));

    health().AddHealth(-1);
    ui().UseHealth(); // cooling down
    EXPECT_EQ(health().currentHealth, 2);
    EXPECT_EQ(ui().playerHealthPacks, 1);

    seconds(5.1);
    ui().UseHealth();
    EXPECT_EQ(health().currentHealth, 3);
    EXPECT_EQ(ui().playerHealthPacks, 0);

    // The cooldown is over again and a point is missing, so the last refusal tests the empty stock
    // alone.
    seconds(5.1);
    health().AddHealth(-1);
    ui().UseHealth(); // none left
    EXPECT_EQ(health().currentHealth, 2);
    EXPECT_EQ(w.store().getInt("healthPacks", -1), 0);
}

TEST_F(Hud, DoubleCoinsIsRefusedUntilBothEffectAndCooldownEnded) {
    struct Case {
        float cooldown;
        double refusedAt; // seconds after the first use
        double acceptedAt;
    } cases[] = {{5, 6.0, 10.1}, {12, 10.5, 12.1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.cooldown);
        // Each case needs a world of its own, because the cooldown is read from the scene when it
        // loads. The effect lasts ten seconds: with a cooldown of 5 the use at 6.0 s is refused by
        // the effect, with 12 the use at 10.5 s is refused by the cooldown.
        HudWorld run;
        run.setCooldown(c.cooldown);
        run.w.store().setInt("diamonds", 2);
        run.start();
        run.ui().UseDiamond();
        EXPECT_TRUE(run.ui().IsDoubleCoinsActive());
        EXPECT_TRUE(run.playing("Effects/Coins"));
        EXPECT_EQ(run.w.store().getInt("diamonds"), 1);
        EXPECT_EQ(run.label("Canvas/Hud/Doubles"), "1");
        run.seconds(c.refusedAt);
        run.ui().UseDiamond();
        EXPECT_EQ(run.ui().playerDiamonds, 1);
        run.seconds(c.acceptedAt - c.refusedAt);
        EXPECT_FALSE(run.ui().IsDoubleCoinsActive());
        run.ui().UseDiamond();
        EXPECT_EQ(run.ui().playerDiamonds, 0);
        EXPECT_TRUE(run.ui().IsDoubleCoinsActive());
    }
}

TEST_F(Hud, CooldownOverlayCountsDownFiveFourThreeTwoOne) {
    start();
    auto& back = at("Canvas/Hud/ShieldBack");
    auto& fill = get<td::Image>("Canvas/Hud/ShieldBack");
    std::vector<std::string> shown;
    float lastFill = 1.0f;
    // The frame limit makes an overlay that stays up fail the checks below instead of looping for
    // ever.
    for (int i = 0; i < 400 && back.activeSelf(); ++i) {
        std::string text = label("Canvas/Hud/ShieldBack/Left");
        // Records a text only when it changes. The number is rounded up, so "5" covers the first
        // second and "0" must not appear before the overlay hides.
        if (shown.empty() || shown.back() != text)
            shown.push_back(text);
        EXPECT_LE(fill.fillAmount, 1.0f);
        EXPECT_LE(fill.fillAmount, lastFill);
        lastFill = fill.fillAmount;
        frames(1);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    EXPECT_FALSE(back.activeSelf());
    EXPECT_EQ(fill.fillAmount, 0.0f);
    EXPECT_FALSE(ui().isOnCooldownShield);
    EXPECT_NEAR(ui().currentTime, 5.0, 2 * kStep);
}

TEST_F(Hud, ALongCooldownKeepsTheOverlayFullUntilFiveSecondsRemain) {
    setCooldown(8);
    start();
    EXPECT_EQ(label("Canvas/Hud/ShieldBack/Left"), "8");
    auto& fill = get<td::Image>("Canvas/Hud/ShieldBack");
    // The fill is the time left divided by five: 8 / 5 is 1.6 at the start. The raw value may
    // exceed 1, and visibleFill() limits what is drawn.
    EXPECT_GT(fill.fillAmount, 1.5f);
    EXPECT_EQ(fill.visibleFill(), 1.0f);
    // 5.1 s are left here, a fill of about 1.02. After the next 0.2 s it is 4.9 s, about 0.98, and
    // the label rounds that up to 5.
    seconds(2.9);
    EXPECT_GT(fill.fillAmount, 1.0f);
    seconds(0.2);
    EXPECT_LT(fill.fillAmount, 1.0f);
    EXPECT_EQ(label("Canvas/Hud/ShieldBack/Left"), "5");
}

TEST_F(Hud, ATagLessEffectFallsBackToTheSceneReference) {
    // Without its tag the coin effect cannot be found that way. The reference is pointed at the
    // healing effect so that the two routes give different results.
    entityJson(scene, "Effects/Coins")["tag"] = "Untagged";
    component(scene, "HUD", "ControllerUI")["particleCoin"] = "Effects/Heal";
    w.store().setInt("diamonds", 1);
    start();
    ui().UseDiamond();
    EXPECT_TRUE(playing("Effects/Heal"));
    EXPECT_FALSE(playing("Effects/Coins"));
}

TEST_F(Hud, MissingOptionalLabelsAreSkippedAndMissingOthersReported) {
    auto& hud = component(scene, "HUD", "ControllerUI");
    hud.erase("scoreText");
    hud.erase("barTime");
    hud.erase("barShield");
    // Capturing starts before the load so that messages written while the scene starts are not
    // missed.
    td::LogCapture log(w.log());
    start();
    seconds(2);
    ui().UpdateDataDead();
    // Points fell at 0, 1 and 2 s. The score has to keep counting although its own label is not
    // set.
    EXPECT_EQ(label("Canvas/Over/Score"), "6");
    EXPECT_TRUE(log.contains("ControllerUI on 'HUD': not set: barShield"));
}

TEST(HudBest, TheGameOverPanelKeepsTheBestScoreAndMarksANewOne) {
    constexpr int kMax = INT32_MAX;
    struct Case {
        const char* what;
        bool stored;
        int best;
        int score;
        int wantBest;
        bool newBest;
    } cases[] = {
        {"first run ever", false, 0, 14, 14, true},
        {"a first run that scored nothing", false, 0, 0, 0, false},
        {"below the best", true, 30, 12, 30, false},
        {"equal to the best is not a new one", true, 30, 30, 30, false},
        {"one above", true, 30, 31, 31, true},
        {"a damaged negative best counts as none", true, -40, 6, 6, true},
        {"the largest score", true, kMax - 1, kMax, kMax, true},
        {"nothing beats the largest best", true, kMax, kMax, kMax, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HudWorld h;
        auto& over = entityJson(h.scene, "Canvas/Over");
        over["children"].push_back(
            td::Json::parse(R"({"name": "Best", "components": [{"type": "Text"}]})"));
        // Starts inactive, so an active mark afterwards can only have been switched on by the HUD.
        over["children"].push_back(td::Json::parse(R"({"name": "NewBest", "active": false})"));
        auto& hud = component(h.scene, "HUD", "ControllerUI");
        hud["bestDeadText"] = "Canvas/Over/Best";
        hud["newBestMark"] = "Canvas/Over/NewBest";
        auto store = std::make_unique<td::MemoryStore>();
        // Taken before the store is moved into the world, which owns it from then on. The
        // reference must not be used after h is gone.
        td::MemoryStore& mem = *store;
        if (c.stored)
            mem.setInt("bestScore", c.best);
        // Writes out the prepared value first, so that the later checks on flushes and on unsaved
        // changes see only what the panel does.
        mem.flush();
        h.w.setStore(std::move(store));
        h.start();
        // Set after start() because the first frame adds two points, which would spoil the case
        // with a score of 0.
        h.ui().score = c.score;
        const int flushes = mem.flushCount();
        h.ui().UpdateDataDead();
        // A first run that scored nothing must not create the key at all, hence -1. With 30 stored
        // and a score of 12, the 30 has to remain.
        EXPECT_EQ(mem.getInt("bestScore", -1), c.stored || c.newBest ? c.wantBest : -1);
        EXPECT_EQ(h.label("Canvas/Over/Best"), std::to_string(c.wantBest));
        EXPECT_EQ(h.at("Canvas/Over/NewBest").activeSelf(), c.newBest);
        // A new best is on disk at once: a crash on the panel must not lose it.
        EXPECT_EQ(mem.flushCount() - flushes, c.newBest ? 1 : 0);
        EXPECT_FALSE(mem.dirty());
        // Filled again (the panel shown twice), the run is still the new best.
        h.ui().UpdateDataDead();
        // By now the stored best equals the score, so a fresh "greater than" test would say no.
        // The HUD has to remember that this run set the record.
        EXPECT_EQ(h.at("Canvas/Over/NewBest").activeSelf(), c.newBest);
        EXPECT_EQ(mem.getInt("bestScore", -1), c.stored || c.newBest ? c.wantBest : -1);
    }
}

TEST_F(Hud, TheScoreSaturatesInsteadOfOverflowing) {
    start();
    // One below the limit, so the usual two points would overflow a signed int, which C++ leaves
    // undefined.
    ui().score = INT32_MAX - 1;
    ui().IncreaseScore();
    EXPECT_EQ(ui().score, INT32_MAX);
    ui().AddScore(500);
    EXPECT_EQ(ui().score, INT32_MAX);
}
