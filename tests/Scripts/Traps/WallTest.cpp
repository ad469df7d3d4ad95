/*
 * Covers a breakable wall: the intact piece disappears when the player or the axe hits it, and
 * debris and particles take its place for a set time. The tests break it either by calling
 * Active() or by passing a contact to the wall's handler, then step time and look at which
 * entities are active. Other tests check the damage and flight of the debris, first by direct
 * calls and then with physics. Two of them edit the parsed scene before loading it.
 */
#include "Scripts/GameWorld.h"
#include "Scripts/Health.h"
#include "Scripts/Traps/Debris.h"
#include "Scripts/Traps/Wall.h"
#include "Scripts/Traps/WallHandler.h"
#include "Scripts/Traps/WallParts.h"
#include "platform/core/Reflect.h"
#include "platform/physics/BoxCollider.h"

using namespace gametest;

namespace {

// Some tests patch this scene by position: entity 1 is the player, entity 4 is Breakable, and the
// second component of its first child is the Wall. Reordering any of these breaks those tests. The
// wall and its handler refer to each other by path.
const char* kWall = R"({"entities": [
  {"name": "Vars", "components": [{"type": "varValues"}]},
  {"name": "Player", "tag": "Player", "position": [-5, 0, 0], "components": [
    {"type": "BoxCollider"}, {"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Axe", "tag": "PlayerAxe", "position": [-9, 0, 0], "components": [{"type": "BoxCollider"}]},
  {"name": "Arrow", "tag": "Enemy", "position": [-12, 0, 0], "components": [{"type": "BoxCollider"}]},
  {"name": "Breakable", "children": [
    {"name": "Intact", "tag": "wall", "components": [
      {"type": "BoxCollider"}, {"type": "Wall", "scriptObject": "Breakable/Handler"}]},
    {"name": "Handler", "components": [
      {"type": "ParticleSystem"},
      {"type": "WallHandler", "Parts": ["Breakable/Handler/P1", "Breakable/Handler/P2"],
       "ParticleSystem": "Breakable/Handler", "explosionDuration": 1, "wallExplode": "Breakable/Intact"}],
     "children": [
      {"name": "P1", "components": [{"type": "BoxCollider", "isTrigger": true}, {"type": "WallParts"}]},
      {"name": "P2", "position": [0, 0, 2], "components": [
        {"type": "BoxCollider", "isTrigger": true}, {"type": "WallParts"}, {"type": "Debris", "velocity": [4, 0, 0], "gravity": 0}]}]}]}]})";

class WallWorld : public GameWorld {
public:
    Wall& wall() { return get<Wall>("Breakable/Intact"); }
    bool intact() { return at("Breakable/Intact").activeSelf(); }
    // Looks at the first piece only; the second is checked separately where it matters.
    bool debris() { return at("Breakable/Handler/P1").activeSelf(); }
    td::Collision from(std::string_view p) {
        td::Collision c;
        c.collider = &get<td::BoxCollider>(p);
        c.entity = &at(p);
        return c;
    }
    Health& hp() { return get<Health>("Player"); }
};

using Walls = Fixture<WallWorld>;

} // namespace

TEST_F(Walls, StandsIntactWithItsDebrisHiddenUntilTheBodyOrTheAxeHitsIt) {
    load(kWall);
    frames(1);
    EXPECT_TRUE(intact());
    EXPECT_FALSE(debris());
    EXPECT_FALSE(get<td::ParticleSystem>("Breakable/Handler").isPlaying());
    // Enemies, arrows, barrels and a missing collider do not break it.
    wall().onCollisionEnter(from("Arrow"));
    wall().onCollisionEnter(td::Collision{});
    EXPECT_TRUE(intact());

    for (const char* who : {"Player", "Axe"}) {
        SCOPED_TRACE(who);
        // A broken wall does not come back, so each hitter gets a world of its own.
        WallWorld g;
        g.load(kWall);
        g.frames(1);
        g.wall().onCollisionEnter(g.from(who));
        EXPECT_FALSE(g.intact());
        EXPECT_TRUE(g.debris());
        EXPECT_TRUE(g.at("Breakable/Handler/P2").activeSelf());
        EXPECT_TRUE(g.get<td::ParticleSystem>("Breakable/Handler").isPlaying());
        // The debris lasts 1 s: still there at 0.95 s, gone at 1.05 s.
        g.seconds(0.95);
        EXPECT_TRUE(g.debris());
        g.seconds(0.1);
        EXPECT_FALSE(g.debris()) << "gone after the debris time";
        EXPECT_FALSE(g.get<td::ParticleSystem>("Breakable/Handler").isPlaying());
        EXPECT_FALSE(g.intact()) << "and the wall is gone for good";
    }
}

TEST_F(Walls, EachCallBreaksAgainAndTheFirstRoutineToEndHidesTheDebris) {
    load(kWall);
    frames(1);
    wall().Active();
    seconds(0.5);
    wall().Active(); // e.g. the attack in the same swing as the body, or a later hit
    EXPECT_TRUE(debris());
    seconds(0.55);
    EXPECT_FALSE(debris()) << "the first routine ends after 1 s";
    // Now at 1.55 s, past the end of the second routine at 1.5 s. That end must not bring the
    // debris back.
    seconds(0.5);
    EXPECT_FALSE(debris());
}

TEST_F(Walls, AWallWithoutItsHandlerCannotBreak) {
    td::Json scene = td::Json::parse(kWall);
    // Player is a real entity but has no WallHandler, so the lookup finds nothing to break the
    // wall with. Neither a direct call nor a contact may then hide the wall.
    scene["entities"][4]["children"][0]["components"][1]["scriptObject"] = "Player";
    load(scene.dump());
    frames(1);
    wall().Active();
    wall().onCollisionEnter(from("Player"));
    EXPECT_TRUE(intact());
}

TEST_F(Walls, DebrisHurtsThePlayerOncePerEntryAndFliesFromWhereItWasPlaced) {
    load(kWall);
    frames(1);
    auto& p1 = get<WallParts>("Breakable/Handler/P1");
    auto& p2 = get<WallParts>("Breakable/Handler/P2");
    // The wall still stands, so the pieces are hidden and the handler is called by hand. The arrow
    // does not carry the player's tag and costs nothing.
    p1.onTriggerEnter(get<td::BoxCollider>("Arrow"));
    EXPECT_EQ(hp().currentHealth, 3);
    p1.onTriggerEnter(get<td::BoxCollider>("Player"));
    EXPECT_EQ(hp().currentHealth, 2);
    // Two pieces entered together: the second falls in the flash window when there is one.
    p2.onTriggerEnter(get<td::BoxCollider>("Player"));
    EXPECT_EQ(hp().currentHealth, 1);

    wall().Active();
    seconds(0.5);
    // 4 units a second for 0.5 s is 2 units. Gravity is 0 for this piece, so it flies level.
    EXPECT_NEAR(at("Breakable/Handler/P2").transform().localPosition().x, 2, 0.1f);
    // Takes the time to 1.5 s, past the 1 s of debris, so the pieces are hidden before the wall is
    // broken again.
    seconds(1);
    wall().Active(); // shown again: back at its place, flying again
    frames(1);
    // One frame of flight from the starting place, about 0.067. Had the piece gone on from where
    // it was, x would be far larger.
    EXPECT_NEAR(at("Breakable/Handler/P2").transform().localPosition().x, 4.0f / 60, 1e-3);
}

TEST_F(Walls, BreakingWithPhysicsHurtsAPlayerStandingInTheDebris) {
    withPhysics();
    td::Json scene = td::Json::parse(kWall);
    // The shared scene gives the player no body. With gravity off the player stays where the piece
    // will appear.
    scene["entities"][1]["components"].push_back({{"type", "Rigidbody"}, {"useGravity", false}});
    scene["entities"][1]["position"] = {0, 0, 2}; // where the second piece shows
    load(scene.dump());
    // The player already stands in the hidden piece, and these frames show that it does no harm
    // until the wall breaks.
    frames(2);
    EXPECT_EQ(hp().currentHealth, 3);
    wall().Active();
    frames(3);
    // In three frames the piece moves only 0.2 units, so it is still around the player, and the
    // overlap costs a single point: 3 - 1 = 2.
    EXPECT_EQ(hp().currentHealth, 2) << "debris shown around the player counts as an entry";
}
