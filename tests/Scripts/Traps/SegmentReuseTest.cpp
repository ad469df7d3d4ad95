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

TEST_F(SegmentReuse, ManyUsesOfASegmentKeepTheEntityCountFlat) {
    load(scene(kSegment));
    frames(1);
    const size_t idle = w.liveEntityCount();
    for (int use = 0; use < 40; ++use) {
        td::Entity& seg = w.instantiate(at("Templates/Segment"));
        seg.setActive(true);
        frames(1);
        seg.find("Bomb")->getComponent<BombHandler>()->Inicio();
        seconds(1.5); // arrows out, more than ten barrels out, one bomb gone off
        w.destroy(seg);
        frames(1);
        seconds(0.6); // the explosion has played
        ASSERT_EQ(w.liveEntityCount(), idle) << "use " << use;
    }
    EXPECT_EQ(errors(), 0);
}
