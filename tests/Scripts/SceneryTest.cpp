/*
 * Checks the moving scenery against figures worked out by hand: a backdrop that follows the
 * player's advance, a line that pulses in width, a scrolling texture, a turning sky and props
 * switched on at random. Most tests load one small shared scene, step it by frames or seconds, and
 * read the outcome through the accessors of the fixture's world. Nothing is loaded for them, so
 * each test must load a scene before it reads anything. The last test builds its own scene and
 * turns a segment pool by hand.
 */
#include <string>

#include "GameWorld.h"
#include "Scripts/ActiveRandom.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/Mountain.h"
#include "Scripts/ScrollTexture.h"
#include "Scripts/SkyManager.h"
#include "Scripts/Traps/MoveTextures.h"
#include "platform/core/Reflect.h"
#include "platform/render/Environment.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/MeshRenderer.h"

using namespace gametest;

namespace {

// Hills hangs under a parent at z 10, so its local and world z differ, which the backdrop test
// relies on. Other has the same mesh as Belt but no MoveTextures, to show whether scrolling leaks
// from one renderer to another.
const char* kScenery = R"({"entities": [
  {"name": "Player", "tag": "Player", "position": [3, 1, 2]},
  {"name": "Backdrop", "position": [0, 0, 10], "children": [{"name": "Hills", "position": [5, 5, 5]}]},
  {"name": "Rig", "components": [{"type": "Mountain", "jugador": "Player", "objetoAControlar": "Backdrop/Hills"}]},
  {"name": "Env", "components": [{"type": "Environment"}, {"type": "SkyManager", "skySpeed": 2}]},
  {"name": "Beam", "components": [{"type": "LineRenderer"}, {"type": "ScrollTexture"}]},
  {"name": "Belt", "components": [
    {"type": "MeshRenderer", "mesh": "box"}, {"type": "MoveTextures", "scrollSpeed": 0.5}]},
  {"name": "Other", "components": [{"type": "MeshRenderer", "mesh": "box"}]}]})";

class SceneryWorld : public GameWorld {
public:
    td::Vec3 hills() { return at("Backdrop/Hills").transform().localPosition(); }
    float width() { return get<td::LineRenderer>("Beam").startWidth; }
    td::Vec2 belt() { return get<td::MeshRenderer>("Belt").material().textureOffset("_MainTex"); }
    float sky() { return get<td::Environment>("Env").skyMaterial().getFloat("_Rotation"); }
};

using Scenery = Fixture<SceneryWorld>;

} // namespace

TEST_F(Scenery, TheBackdropMovesByThePlayersAdvanceAndIsSnappedEveryFrame) {
    load(kScenery);
    frames(1);
    // Standing still: local (0, 0, its world z) = (0, 0, 10 + 5).
    EXPECT_EQ(hills(), (td::Vec3{0, 0, 15}));
    frames(1);
    // Each frame writes the world z back as the local z, so the parent's 10 is added again every
    // time, even with the player still.
    EXPECT_EQ(hills(), (td::Vec3{0, 0, 25})) << "world z again, now 10 + 15";
    // The player runs 2 units along x (its z does not count).
    at("Player").transform().setPosition({5, 1, 9});
    frames(1);
    // World z 10 + 25 = 35, plus the advance from x 3 to x 5, gives 37. The player's move in z
    // from 2 to 9 leaves no trace.
    EXPECT_EQ(hills(), (td::Vec3{0, 0, 37}));
}

TEST_F(Scenery, ALineWidensOverItsPhaseThenRestsAsLong) {
    load(kScenery);
    frames(1);
    // The width grows from 0.8 by 0.2 over a phase of 2 s, so one frame of 1/60 s adds about
    // 0.0017.
    EXPECT_FLOAT_EQ(width(), 0.8f + 0.2f * (1.0f / 60) / 2);
    seconds(1);
    EXPECT_NEAR(width(), 0.9f, 0.005f);
    // About 2.04 s have now passed, just beyond the 2 s phase.
    seconds(1.02);
    EXPECT_FLOAT_EQ(width(), 0.8f) << "resting phase";
    EXPECT_FALSE(get<ScrollTexture>("Beam").isIncreasing);
    seconds(1.5);
    EXPECT_FLOAT_EQ(width(), 0.8f);
    // 1.5 s more was still inside the rest; this step brings the total to about 4.14 s, past its
    // end at 4 s.
    seconds(0.6);
    EXPECT_TRUE(get<ScrollTexture>("Beam").isIncreasing);
    EXPECT_GT(width(), 0.8f);
    // A frame longer than the phase flips it once and restarts the timer at 0: min width.
    auto& s = get<ScrollTexture>("Beam");
    // 0.01 s is shorter than a frame of 1/60 s. Starting from false makes a single flip visible as
    // true.
    s.changeInterval = 0.01f;
    s.isIncreasing = false;
    frames(1);
    EXPECT_TRUE(s.isIncreasing);
    EXPECT_EQ(s.timer, 0);
    EXPECT_FLOAT_EQ(width(), 0.8f);
}

TEST_F(Scenery, TextureAndSkyFollowTheGameClockAndStandStillWhilePaused) {
    load(kScenery);
    seconds(2);
    // The expected values come from the world's own clock, not from a nominal 2 s, so frame
    // rounding does not matter.
    const float clock = static_cast<float>(w.time().time);
    EXPECT_NEAR(belt().y, clock * 0.5f, 1e-4);
    EXPECT_EQ(belt().x, 0);
    EXPECT_NEAR(sky(), clock * 2, 1e-3);
    EXPECT_EQ(get<td::MeshRenderer>("Other").material().textureOffset("_MainTex").y, 0)
        << "only its own material scrolls";
    // Frames still run during the pause, but the game clock stands still.
    w.setTimeScale(0);
    seconds(3);
    EXPECT_NEAR(belt().y, clock * 0.5f, 1e-4);
    EXPECT_NEAR(sky(), clock * 2, 1e-3);
    w.setTimeScale(1);
    frames(1);
    // One frame adds about 0.008. Counting the 3 paused seconds would add 1.5.
    EXPECT_NEAR(belt().y, (clock + 1.0f / 60) * 0.5f, 1e-4) << "no jump on resume";
}

TEST_F(Scenery, ASkyWithNoSpeedDoesNotTurn) {
    load(kScenery);
    get<SkyManager>("Env").skySpeed = 0;
    seconds(1);
    EXPECT_EQ(sky(), 0);
}

TEST_F(Scenery, ActiveRandomKeepsAboutHalfAndDrawsAfreshAtEverySegmentUse) {
    // A segment of 40 props, used over and over by a pool of two copies of it.
    td::Json props = td::Json::array();
    // End comes first and has no ActiveRandom, which is why the pattern loop below starts at child
    // 1.
    props.push_back({{"name", "End"}, {"position", {30, 0, 0}}});
    for (int i = 0; i < 40; ++i)
        props.push_back(
            {{"name", "Prop" + std::to_string(i)}, {"components", {{{"type", "ActiveRandom"}}}}});
    td::Json scene = {
        {"entities",
         {{{"name", "Templates"},
           {"active", false},
           {"children", {{{"name", "Seg"}, {"children", props}}}}},
          {{"name", "Start"}},
          {{"name", "Level"},
           {"components",
            {{{"type", "GenerateLevel"},
              {"levelPrefabs", {{{"path", "Templates/Seg"}}, {{"path", "Templates/Seg"}}}},
              {"generationPoint", "Start"}}}}}}}};
    w.random().seed(11);
    load(scene.dump());
    frames(2);
    auto& gen = get<GenerateLevel>("Level");
    std::string lastPattern;
    int total = 0, uses = 0, changed = 0;
    for (int use = 0; use < 20; ++use) {
        // Looked up afresh at each use, because DisableLevel replaces copies in the pool and an
        // older pointer may be gone.
        td::Entity* seg = gen.levelPool[static_cast<size_t>(gen.currentLevelIndex)].get();
        std::string pattern;
        for (size_t i = 1; i < seg->childCount(); ++i)
            pattern += seg->child(i)->activeSelf() ? '1' : '0';
        for (char c : pattern)
            total += c == '1';
        ++uses;
        // The first pattern is compared with an empty string, so it counts as changed; later ones
        // are compared only with the use just before.
        changed += pattern != lastPattern;
        lastPattern = pattern;
        gen.EnableLevel();
        frames(1);
        gen.DisableLevel();
        frames(1);
    }
    // 40 props over 20 uses make 800 draws, so the bounds allow between 320 and 480 props kept.
    const float kept = static_cast<float>(total) / (40.0f * static_cast<float>(uses));
    EXPECT_GT(kept, 0.4f);
    EXPECT_LT(kept, 0.6f);
    EXPECT_EQ(changed, uses) << "every use draws again";
}
