// The trigger under the track: a player who drops into it is finished, the game-over panel
// follows after a moment and the character goes; nothing else it touches matters.
#include "GameWorld.h"
#include "RunScene.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/FallZone.h"
#include "Scripts/Health.h"
#include "Scripts/PlayerAttack.h"
#include "Scripts/Player_running.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Text.h"

using namespace gametest;

namespace {

class FallWorld : public GameWorld {
public:
    FallWorld() {
        withInput();
        withPhysics();
    }
    /// The compact run scene with a fall zone under the character; `zone` adds fields.
    void build(const std::string& zone = "") {
        td::Json scene = runScene();
        // The health component switches the runner off as well, as the run's characters do.
        component(scene, "Player", "Health")["components"].push_back(
            {{"entity", "Player"}, {"type", "Player_running"}});
        std::string fields = zone.empty() ? "" : ", " + zone;
        scene["entities"].push_back(
            td::Json::parse(R"({"name": "Pit", "position": [0, -6, 0], "components": [
            {"type": "BoxCollider", "isTrigger": true, "size": [40, 2, 40]}, {"type": "FallZone")" +
                            fields + "}]}"));
        scene["entities"].push_back(
            td::Json::parse(R"({"name": "Barrel", "position": [6, 0, 0], "components": [
            {"type": "Rigidbody"}, {"type": "BoxCollider"}]})"));
        load(scene.dump());
    }
    Health& health() { return get<Health>("Player"); }
    /// Drops the character (and the barrel) into the pit.
    void drop(const char* path) {
        auto& body = get<td::Rigidbody>(path);
        body.useGravity = true;
        at(path).transform().setPosition({at(path).transform().position().x, -5.5f, 0});
    }
};

using FallZones = Fixture<FallWorld>;

} // namespace

TEST_F(FallZones, AFallEndsTheRunShowsTheGameOverPanelAndRemovesTheCharacter) {
    build(R"("delay": 0.5)");
    frames(2);
    // The start-of-run shield does not save anyone from a fall.
    ASSERT_TRUE(get<ControllerUI>("HUD").isInvulnerable);
    drop("Player");
    frames(2);
    EXPECT_TRUE(health().dead);
    EXPECT_EQ(health().currentHealth, 3) << "a fall takes no health";
    EXPECT_FALSE(static_cast<td::Component&>(get<Player_running>("Player")).enabled());
    EXPECT_FALSE(get<PlayerAttack>("Player").enabled());
    EXPECT_FALSE(at("Canvas/Over").activeSelf()) << "the panel waits for the delay";
    seconds(0.55);
    EXPECT_TRUE(at("Canvas/Over").activeSelf());
    EXPECT_FALSE(at("Canvas/Hud").activeSelf());
    EXPECT_FALSE(get<td::Text>("Canvas/Over/Score").text.empty()) << "with the run's score";
    frames(1);
    EXPECT_EQ(w.findAny("Player"), nullptr) << "the character is gone, so the camera stops";
}

TEST_F(FallZones, KeepsTheCharacterWhenAskedTo) {
    build(R"("delay": 0.2, "removePlayer": false)");
    frames(2);
    drop("Player");
    seconds(0.4);
    EXPECT_TRUE(at("Canvas/Over").activeSelf());
    EXPECT_NE(w.findAny("Player"), nullptr);
}

TEST_F(FallZones, IgnoresEverythingButALivingPlayer) {
    build(R"("delay": 0.1)");
    frames(2);
    drop("Barrel");
    seconds(0.3);
    EXPECT_FALSE(health().dead);
    EXPECT_FALSE(at("Canvas/Over").activeSelf());

    // Already dead from a hit: its own death animation ends the run, not the pit.
    get<ControllerUI>("HUD").isInvulnerable = false;
    health().TakeDamage(10);
    ASSERT_TRUE(health().dead);
    drop("Player");
    seconds(0.3);
    EXPECT_FALSE(at("Canvas/Over").activeSelf());
    EXPECT_NE(w.findAny("Player"), nullptr);
}
