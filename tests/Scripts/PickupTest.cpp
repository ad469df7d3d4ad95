/*
 * Sends colliders into coins and diamonds placed in a run scene, then checks the stored balances,
 * the labels, the score, the sound and the moment the pickup disappears. The scene is kept as
 * JSON, so store values and scene edits have to be in place before start() loads it. Most tests
 * call the trigger handler directly and need no physics; the last one lets the runner reach the
 * coin by itself. Coins are stored under coins1 and gems under coins2.
 */
#include <limits>
#include <memory>
#include <string>

#include "GameWorld.h"
#include "RunScene.h"
#include "Scripts/Coin.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Diamond.h"
#include "Scripts/Sound/GameAudio.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Reflect.h"
#include "platform/physics/BoxCollider.h"
#include "platform/ui/Text.h"

using namespace gametest;

namespace {

class PickupWorld : public GameWorld {
public:
    td::Json scene = runScene();

    PickupWorld() {
        w.addService(std::make_unique<td::Audio>(gameAudioOptions()));
        auto& list = scene["entities"];
        list.push_back(td::Json::parse(R"({"name": "Coin", "position": [3, 0, 0], "components": [
            {"type": "BoxCollider", "isTrigger": true}, {"type": "AudioSource", "clip": "coin"},
            {"type": "Coin", "barCoin1": "Canvas/Hud/Coins", "audioSource": "Coin"}]})"));
        // Coin2 has no audio source, and at x = 20 it lies beyond the runner's reach in the
        // physics test, which covers about 6.5 units in 1.3 seconds.
        list.push_back(td::Json::parse(R"({"name": "Coin2", "position": [20, 0, 0], "components": [
            {"type": "BoxCollider", "isTrigger": true},
            {"type": "Coin", "barCoin1": "Canvas/Hud/Coins"}]})"));
        list.push_back(td::Json::parse(R"({"name": "Gem", "position": [30, 0, 0], "components": [
            {"type": "BoxCollider", "isTrigger": true}, {"type": "AudioSource", "clip": "diamond"},
            {"type": "Diamond", "barCoin1": "Canvas/Hud/Diamonds", "audioSource": "Gem"}]})"));
        list.push_back(td::Json::parse(R"({"name": "Barrel", "position": [0, 0, 5], "components": [
            {"type": "BoxCollider"}]})"));
    }
    // The extra frame lets the components start before a test calls into them.
    void start() {
        load(scene.dump());
        frames(1);
    }
    td::Collider& collider(std::string_view path) { return get<td::BoxCollider>(path); }
    // Goes through the shared Pickup base, so the same helper serves coins and gems.
    void enter(std::string_view pickup, std::string_view who = "Player") {
        at(pickup).getComponent<Pickup>()->onTriggerEnter(collider(who));
    }
    std::string label(std::string_view path) { return get<td::Text>(path).text; }
    ControllerUI& ui() { return get<ControllerUI>("HUD"); }
};

using PickupTest = Fixture<PickupWorld>;

} // namespace

TEST_F(PickupTest, ACoinAddsOneToTheStoreAndFiveToTheScoreThenLeaves) {
    w.store().setInt("coins1", 10);
    start();
    // Read after the start frame and compared as a difference, so points already scored by then do
    // not matter.
    int score = ui().score;
    enter("Coin");
    EXPECT_EQ(w.store().getInt("coins1"), 11);
    EXPECT_EQ(get<Coin>("Coin").coins1, 11);
    EXPECT_EQ(label("Canvas/Hud/Coins"), "11");
    EXPECT_EQ(ui().score, score + 5);
    EXPECT_EQ(label("Canvas/Hud/Score"), "Score: " + std::to_string(score + 5));
    EXPECT_TRUE(get<td::AudioSource>("Coin").isPlaying());
    // Asking for the key separates a balance never written from one written as zero.
    EXPECT_FALSE(w.store().hasKey("coins2"));
    // The coin is still active after 0.13 seconds and gone by 0.16, which leaves its sound a
    // moment to play.
    seconds(0.13);
    EXPECT_TRUE(at("Coin").activeSelf());
    seconds(0.03);
    EXPECT_FALSE(at("Coin").activeSelf());
}

TEST_F(PickupTest, DoubleCoinsDoublesTheCurrencyButNotTheScore) {
    // The diamonds key is the stock UseDiamond draws on, separate from coins2. With the effect on,
    // the gem takes coins2 from 4 to 6 and the coin takes coins1 from 0 to 2, while the score
    // gains the plain 5 for each.
    w.store().setInt("diamonds", 1);
    w.store().setInt("coins2", 4);
    start();
    ui().UseDiamond();
    int score = ui().score;
    enter("Gem");
    enter("Coin");
    EXPECT_EQ(w.store().getInt("coins2"), 6);
    EXPECT_EQ(label("Canvas/Hud/Diamonds"), "6");
    EXPECT_EQ(w.store().getInt("coins1"), 2);
    EXPECT_EQ(ui().score, score + 10);
    // After the effect, pickups count one again.
    seconds(10.1);
    enter("Coin2");
    EXPECT_EQ(w.store().getInt("coins1"), 3);
}

TEST_F(PickupTest, CountsAndScoreStopAtTheLargestStoredNumber) {
    // Adding past 2,147,483,647 used to wrap to a negative balance.
    constexpr int kMax = std::numeric_limits<int>::max();
    w.store().setInt("coins1", kMax);
    w.store().setInt("coins2", kMax - 1);
    w.store().setInt("diamonds", 1);
    start();
    ui().UseDiamond();
    enter("Coin");
    enter("Gem");
    EXPECT_EQ(w.store().getInt("coins1"), kMax);
    EXPECT_EQ(label("Canvas/Hud/Coins"), std::to_string(kMax));
    EXPECT_EQ(w.store().getInt("coins2"), kMax) << "double coins adds 2 to kMax - 1";
    enter("Coin2");
    EXPECT_EQ(w.store().getInt("coins1"), kMax);

    // Adding 5 to kMax - 3 would land two past the limit, so the score stops at kMax. The later
    // -10 shows that the cap does not hold the score there: it still comes down by the full
    // amount.
    ui().score = kMax - 3;
    ui().AddScore(5);
    EXPECT_EQ(ui().score, kMax);
    ui().IncreaseScore();
    EXPECT_EQ(ui().score, kMax);
    EXPECT_EQ(label("Canvas/Hud/Score"), "Score: " + std::to_string(kMax));
    ui().AddScore(-10);
    EXPECT_EQ(ui().score, kMax - 10);
}

TEST_F(PickupTest, OnlyThePlayerCollects) {
    start();
    int score = ui().score;
    enter("Coin", "Barrel");
    enter("Gem", "Barrel");
    EXPECT_FALSE(w.store().hasKey("coins1"));
    EXPECT_FALSE(w.store().hasKey("coins2"));
    EXPECT_EQ(ui().score, score);
    EXPECT_FALSE(get<td::AudioSource>("Coin").isPlaying());
    seconds(0.5);
    EXPECT_TRUE(at("Coin").activeSelf());
}

TEST_F(PickupTest, ReenteringWithinTheWindowCountsAgainWithoutSound) {
    start();
    auto& sound = get<td::AudioSource>("Coin");
    enter("Coin");
    ASSERT_TRUE(sound.isPlaying());
    // Stopping the sound by hand makes a second play visible. After 0.05 seconds the coin has not
    // yet left, so the new entry counts, taking the total to 2.
    sound.stop();
    seconds(0.05);
    enter("Coin");
    EXPECT_EQ(w.store().getInt("coins1"), 2);
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_TRUE(get<Coin>("Coin").isAudioPlayed);
}

TEST_F(PickupTest, TheLabelShowsTheStoredTotalWhateverChangedItMeanwhile) {
    start();
    enter("Coin");
    // The next pickup must start from the store's 50 and show 51; a count remembered from the
    // first coin would show 2.
    w.store().setInt("coins1", 50);
    enter("Coin2");
    EXPECT_EQ(label("Canvas/Hud/Coins"), "51");
}

TEST_F(PickupTest, WithoutAHudAPickupStillCountsAndLeaves) {
    auto& list = scene["entities"];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]["name"] == "HUD")
            list.erase(i);
    // The player's Health also refers to the HUD, so that reference is dropped along with the
    // entity.
    component(scene, "Player", "Health").erase("controllerUI");
    w.store().setInt("coins1", 1);
    start();
    EXPECT_FALSE(get<Coin>("Coin").controllerUI);
    enter("Coin");
    EXPECT_EQ(w.store().getInt("coins1"), 2);
    EXPECT_EQ(label("Canvas/Hud/Coins"), "2");
    EXPECT_TRUE(get<td::AudioSource>("Coin").isPlaying());
    seconds(0.2);
    EXPECT_FALSE(at("Coin").activeSelf());
}

TEST_F(PickupTest, TheRunnerCollectsACoinItRunsThrough) {
    // Physics and input are added before start() so that the scene loads with both in place.
    withPhysics();
    withInput();
    start();
    seconds(1.0); // at 5 units per second the runner passes x = 3
    EXPECT_EQ(w.store().getInt("coins1"), 1);
    seconds(0.3);
    EXPECT_FALSE(at("Coin").activeSelf());
    // The total is checked again after the coin has left, so passing through it counts once only.
    EXPECT_EQ(w.store().getInt("coins1"), 1);
}
