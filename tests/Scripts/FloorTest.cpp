/*
 * Checks floor pieces that slide and wrap round, and a trigger that lays new pieces when the
 * player enters it. The sliding tests step frames and read positions, while the laying test calls
 * the trigger callback directly and counts the entities that appear. Both use small scenes written
 * in place, with no input or physics set up.
 */
#include <utility>
#include <vector>

#include "GameWorld.h"
#include "Scripts/Floor.h"
#include "Scripts/FloorPoly.h"
#include "platform/physics/BoxCollider.h"

using namespace gametest;

namespace {

class FloorWorld : public GameWorld {};
using Floors = Fixture<FloorWorld>;

} // namespace

TEST_F(Floors, APieceSlidesBackAndJumpsToExactlyTwentyOncePastMinusTwenty) {
    struct Case {
        float x, speed;
        float after;
    } cases[] = {
        {-19.9f, 12, 20},   // 0.2 in the frame: -20.1, put at 20
        {-20, 0, -20},      // exactly at -20: not moved back
        {0, 6, -0.1f},      // plain slide
        {-19.95f, 600, 20}, // far past: still exactly 20
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.x);
        // A new world for each case, so that a single frame is all the piece has ever moved.
        FloorWorld f;
        f.load(R"({"entities": [{"name": "Piece", "position": [)" + std::to_string(c.x) +
               R"(, 3, 4], "components": [{"type": "Floor", "scrollSpeed": )" +
               std::to_string(c.speed) + "}]}]}");
        f.frames(1);
        td::Vec3 p = f.at("Piece").transform().position();
        EXPECT_NEAR(p.x, c.after, 1e-4);
        // Height and depth are compared exactly because the slide may touch x alone.
        EXPECT_EQ(p.y, 3);
        EXPECT_EQ(p.z, 4);
    }
}

TEST_F(Floors, AnEndlessFloorStaysWithinItsStretch) {
    load(R"({"entities": [
      {"name": "A", "position": [-20, 0, 0], "components": [{"type": "Floor"}]},
      {"name": "B", "position": [0, 0, 0], "components": [{"type": "Floor"}]},
      {"name": "C", "position": [20, 0, 0], "rotation": [0, 180, 0], "components": [{"type": "Floor"}]}]})");
    for (int i = 0; i < 60 * 30; ++i) {
        frames(1);
        // Checked in every frame, since a piece that overshot -20 and was put back one frame late
        // would look right at the end.
        for (const char* p : {"A", "B"}) {
            float x = at(p).transform().position().x;
            ASSERT_GE(x, -20);
            ASSERT_LE(x, 20);
        }
    }
    // Turned round, the piece's own -x is world +x: it slides away and never wraps.
    EXPECT_GT(at("C").transform().position().x, 100);
}

TEST_F(Floors, FloorPolyLaysAPieceAtTheMarkerForEveryEntryOfThePlayer) {
    load(R"({"entities": [
      {"name": "Player", "tag": "Player", "components": [{"type": "BoxCollider"}]},
      {"name": "Barrel", "components": [{"type": "BoxCollider"}]},
      {"name": "Piece", "active": false, "components": [{"type": "BoxCollider"}]},
      {"name": "Marker", "position": [42, 7, 7]},
      {"name": "Layer", "components": [
        {"type": "BoxCollider", "isTrigger": true},
        {"type": "FloorPoly", "pisoPrefab": {"path": "Piece"}, "nuevaPosicion": "Marker"}]},
      {"name": "Track", "components": [
        {"type": "BoxCollider", "isTrigger": true},
        {"type": "FloorPoly", "pisoPrefab": {"path": "Piece"}, "nuevaPosicion": "Marker",
         "alturaPiso": -0.5, "lateralPiso": 0}]}]})");
    frames(1);
    // Counted after the first frame, with the inactive original included, so that later growth
    // comes from the trigger alone.
    const size_t before = w.liveEntityCount();
    auto& layer = get<FloorPoly>("Layer");
    layer.onTriggerEnter(get<td::BoxCollider>("Barrel"));
    frames(1);
    EXPECT_EQ(w.liveEntityCount(), before);
    // Two entries without an exit in between must give two pieces: the trigger does not switch
    // itself off.
    layer.onTriggerEnter(get<td::BoxCollider>("Player"));
    layer.onTriggerEnter(get<td::BoxCollider>("Player"));
    get<FloorPoly>("Track").onTriggerEnter(get<td::BoxCollider>("Player"));
    frames(1);
    ASSERT_EQ(w.liveEntityCount(), before + 3);
    std::vector<td::Vec3> at_;
    bool original = true;
    // The original is called "Piece" too. The exchange yields true once, which skips the first
    // match, so this relies on roots() listing the original before its copies.
    for (td::Entity* r : w.roots())
        if (r->name() == "Piece" && !std::exchange(original, false)) {
            at_.push_back(r->transform().position());
            EXPECT_EQ(r->transform().rotation(), td::Quat{});
        }
    ASSERT_EQ(at_.size(), 3u);
    // Two at the default height and lateral position, the same place; one on the track.
    EXPECT_EQ(at_[0], (td::Vec3{42, 164.0521f, 381.2718f}));
    EXPECT_EQ(at_[1], at_[0]);
    // Only x comes from the marker. Its 7s are ignored, and height and z come from alturaPiso and
    // lateralPiso.
    EXPECT_EQ(at_[2], (td::Vec3{42, -0.5f, 0}));
}
