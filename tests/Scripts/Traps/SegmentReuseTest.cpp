// A level segment with every kind of launcher, used again and again as the segment pool does:
// each use is a fresh copy that runs a while and is destroyed. Nothing it made may stay behind.
#include "EnemyWorld.h"
#include "Scripts/Traps/BombHandler.h"

using namespace enemytest;

namespace {

const char* kSegment = R"(
  {"name": "Templates", "active": false, "children": [
    {"name": "Flecha", "components": [{"type": "Rigidbody", "useGravity": false},
      {"type": "BoxCollider", "size": [0.1, 0.6, 0.1]}, {"type": "ArrowMovement"}]},
    {"name": "Barrel", "components": [{"type": "Rigidbody", "useGravity": false},
      {"type": "SphereCollider"}, {"type": "Barril"}]},
    {"name": "Boom", "components": [{"type": "BoxCollider", "isTrigger": true},
      {"type": "AOEDamage"}, {"type": "Lifetime", "seconds": 0.5}]},
    {"name": "Segment", "children": [
      {"name": "Spawn", "position": [0, 1, 0], "rotation": [0, 0, -90]},
      {"name": "Chute", "position": [0, 1, 30]},
      {"name": "Launcher", "components": [{"type": "Arrow", "flechaPrefab": {"path": "Templates/Flecha"},
        "spawnPoint": "Templates/Segment/Spawn", "generacionIntervalo": 0.2}]},
      {"name": "Archer", "components": [{"type": "EnemyShooting", "flechaPrefab": {"path": "Templates/Flecha"},
        "spawnPoint": "Templates/Segment/Spawn", "generacionIntervalo": 0.2, "tiempoDeDisparo": 0}]},
      {"name": "Thrower", "components": [{"type": "SkeletonBarril", "barrelPrefab": {"path": "Templates/Barrel"},
        "barrelSpawnPoint": "Templates/Segment/Chute", "timeBetweenBarrels": 0.1}]},
      {"name": "Bomb", "components": [{"type": "BombHandler", "tiempoInicial": 1,
        "explosionPrefab": {"path": "Templates/Boom"}}]},
      {"name": "Spare", "components": [{"type": "BombHandler",
        "explosionPrefab": {"path": "Templates/Boom"}}]}]}]})";

class ReuseWorld : public EnemyWorld {
public:
    ReuseWorld() { withPhysics(); }
};

using SegmentReuse = Fixture<ReuseWorld>;

} // namespace

// Each use of the segment in `json`: nothing it made stays behind and nothing is logged.
void useManyTimes(SegmentReuse& t, const std::string& json) {
    auto& w = t.w;
    t.load(scene(json));
    t.frames(1);
    const size_t idle = w.liveEntityCount();
    for (int use = 0; use < 40; ++use) {
        td::Entity& seg = w.instantiate(t.at("Templates/Segment"));
        seg.setActive(true);
        t.frames(1);
        seg.find("Bomb")->getComponent<BombHandler>()->Inicio();
        t.seconds(1.5); // arrows out, more than ten barrels out, one bomb gone off
        w.destroy(seg);
        t.frames(1);
        t.seconds(0.6); // the explosion has played
        ASSERT_EQ(w.liveEntityCount(), idle) << "use " << use;
    }
    EXPECT_EQ(t.errors(), 0);
}

TEST_F(SegmentReuse, ManyUsesOfASegmentKeepTheEntityCountFlat) {
    useManyTimes(*this, kSegment);
}

// Arrows spawn inside the barrels and hit them while the segment comes and goes.
TEST_F(SegmentReuse, ArrowsAndBarrelsFromOneSpawnPointSurviveManyUses) {
    std::string json = kSegment;
    const std::string chute = "\"barrelSpawnPoint\": \"Templates/Segment/Chute\"";
    json.replace(json.find(chute), chute.size(),
                 "\"barrelSpawnPoint\": \"Templates/Segment/Spawn\"");
    useManyTimes(*this, json);
}
