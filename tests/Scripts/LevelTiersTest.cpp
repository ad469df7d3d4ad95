/*
 * Builds a small scene in JSON where one entity carries both GenerateLevel and LevelTiers, then
 * checks how templates C and D join a pool that opens with A and B as the player moves along x.
 * The fixture's helpers move the player and turn the pool into a string of names, so "ABC" states
 * both its contents and its order. Segments change only when a test calls EnableLevel to bring in
 * the next one and DisableLevel to drop the one left behind, with a frame after each call so that
 * the scripts can react.
 */
#include <set>
#include <string>

#include "GameWorld.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/LevelTiers.h"
#include "platform/core/Reflect.h"

using namespace gametest;

namespace {

// A template is bare apart from its End child at x = 30, so the tests tell templates apart by name
// alone.
td::Json segment(const std::string& name) {
    return td::Json{{"name", name}, {"children", {{{"name", "End"}, {"position", {30, 0, 0}}}}}};
}

/// Two gentle templates in the pool itself, one in each later tier.
td::Json tierScene(const std::string& tier2 = "[{\"path\": \"Templates/D\"}]") {
    // One-letter names matter, since poolNames() joins them without a separator.
    td::Json templates = td::Json::array();
    for (const char* n : {"A", "B", "C", "D"})
        templates.push_back(segment(n));
    // The order here is relied on elsewhere: a test below reaches LevelTiers as entity 3,
    // component 1. Start lies at x = 2 and distance counts from there, so a player at 52.5 has
    // gone 50.5.
    return td::Json{{"entities",
                     {{{"name", "Player"}, {"tag", "Player"}, {"position", {5, 1, 0}}},
                      {{"name", "Start"}, {"position", {2, 0, 0}}},
                      {{"name", "Templates"}, {"active", false}, {"children", templates}},
                      {{"name", "Level"},
                       {"components",
                        {{{"type", "GenerateLevel"},
                          {"levelPrefabs", {{{"path", "Templates/A"}}, {{"path", "Templates/B"}}}},
                          {"generationPoint", "Start"}},
                         {{"type", "LevelTiers"},
                          {"level", "Level"},
                          {"tier1", {{{"path", "Templates/C"}}}},
                          {"tier1Distance", 50},
                          {"tier2", td::Json::parse(tier2)},
                          {"tier2Distance", 100}}}}}}}};
}

class TierWorld : public GameWorld {
public:
    GenerateLevel& gen() { return get<GenerateLevel>("Level"); }
    LevelTiers& tiers() { return get<LevelTiers>("Level"); }
    // The player jumps rather than travels, and one frame is enough for the tiers to see the new
    // position.
    void runTo(float x) {
        at("Player").transform().setPosition({x, 1, 0});
        frames(1);
    }
    // Needs a current segment: a negative index would become a huge slot number in the cast.
    std::string inPlay() {
        return gen().levelPool[static_cast<size_t>(gen().currentLevelIndex)]->name();
    }
    // A slot whose entity is gone gives "-", so a dead reference shows up as a wrong string
    // instead of a crash.
    std::string poolNames() {
        std::string s;
        for (auto& e : gen().levelPool)
            s += e.get() ? e->name() : "-";
        return s;
    }
};

using Tiers = Fixture<TierWorld>;

} // namespace

TEST_F(Tiers, TheRunOpensOnAGentleTemplateAndLaterTiersJoinByDistance) {
    load(tierScene().dump());
    frames(1);
    EXPECT_EQ(poolNames(), "AB");
    EXPECT_EQ(tiers().tier, 0);
    // Counted after the first frame, so copies made at start are already included.
    const size_t entities = w.liveEntityCount();

    runTo(51); // 49 past the generation point
    EXPECT_EQ(poolNames(), "AB");
    runTo(52.5f);
    EXPECT_EQ(tiers().tier, 1);
    EXPECT_FLOAT_EQ(tiers().distance, 50.5f);
    EXPECT_EQ(poolNames(), "ABC");
    EXPECT_EQ(gen().levelPrefabs.size(), 3u);
    // The joined copies were made at start: nothing is created in the frame a tier joins.
    EXPECT_EQ(w.liveEntityCount(), entities);
    EXPECT_FALSE(gen().levelPool[2]->activeSelf());

    runTo(500); // past both: the second joins in the same frame
    EXPECT_EQ(tiers().tier, 2);
    EXPECT_EQ(poolNames(), "ABCD");
}

TEST_F(Tiers, NewcomersAreDrawnFirstThenEveryTemplateIsDrawnAndReplaced) {
    // A fixed seed makes the draws repeatable.
    w.random().seed(7);
    load(tierScene().dump());
    frames(1);
    // At 998 past Start both tiers are in before the first draw is made by hand.
    runTo(1000);
    const size_t entities = w.liveEntityCount();
    // The opening segment counts as met, so three more draws must cover the other three of the
    // four templates.
    std::set<std::string> met{inPlay()};
    // Until each template has been on the track once, the draw can only pick one not met yet.
    for (int i = 0; i < 3; ++i) {
        gen().EnableLevel();
        EXPECT_TRUE(met.insert(inPlay()).second) << inPlay() << " again before all were met";
        frames(1);
        gen().DisableLevel();
        frames(1);
        ASSERT_GE(gen().levelPool.size(), 2u);
        // The two lists run in parallel: slot k of the pool must be a copy of prefab k, or a
        // replacement would be made from the wrong template.
        ASSERT_EQ(gen().levelPool.size(), gen().levelPrefabs.size());
        for (size_t k = 0; k < gen().levelPool.size(); ++k)
            EXPECT_EQ(gen().levelPool[k]->name(), gen().levelPrefabs[k].get()->name());
        // Entries out of the pool are kept, not destroyed; the one left is swapped as always.
        EXPECT_EQ(w.liveEntityCount(), entities);
    }
    // With every template met, nothing waits outside and the pool is back in its full order.
    EXPECT_EQ(poolNames(), "ABCD");
    EXPECT_EQ(tiers().unplaced, 0);
    std::set<int> drawn;
    for (int i = 0; i < 200; ++i) {
        int before = gen().currentLevelIndex;
        gen().EnableLevel();
        ASSERT_NE(gen().currentLevelIndex, before) << "never twice in a row";
        drawn.insert(gen().currentLevelIndex);
        frames(1);
        gen().DisableLevel();
        frames(1);
        ASSERT_EQ(poolNames(), "ABCD");
    }
    // The set holds slot indices, so four means that no template starves over 200 draws.
    EXPECT_EQ(drawn.size(), 4u);
}

TEST_F(Tiers, ThePoolIsRearrangedOnlyWhenOneSegmentIsOnTheTrack) {
    // Several seeds vary which gentle segment is behind and which is ahead.
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TierWorld t;
        t.w.random().seed(seed);
        t.load(tierScene().dump());
        t.frames(1);
        t.gen().EnableLevel();
        t.frames(1);
        // References to the entities are kept because the slots themselves are rearranged later.
        // After EnableLevel, previousIndex is the segment being left and currentLevelIndex the one
        // ahead.
        td::EntityRef left = t.gen().levelPool[static_cast<size_t>(t.gen().previousIndex)];
        td::EntityRef ahead = t.gen().levelPool[static_cast<size_t>(t.gen().currentLevelIndex)];
        // Both tiers join while two segments are on the track: the pool waits.
        t.runTo(1000);
        EXPECT_EQ(t.poolNames(), "AB");
        t.gen().DisableLevel();
        t.frames(1);
        EXPECT_EQ(left.get(), nullptr) << "the segment left is swapped as always";
        // Now the segment ahead and the two newcomers; the fresh gentle copy waits outside.
        ASSERT_EQ(t.gen().levelPool.size(), 3u);
        EXPECT_EQ(t.gen().levelPool[static_cast<size_t>(t.gen().currentLevelIndex)].get(),
                  ahead.get());
        EXPECT_TRUE(ahead->activeSelf());
        EXPECT_NE(t.gen().previousIndex, t.gen().currentLevelIndex);
        EXPECT_FALSE(t.gen().levelPool[static_cast<size_t>(t.gen().previousIndex)]->activeSelf());
        // The newcomers sit side by side in tier order, so "ACD" and "BCD" both pass.
        EXPECT_NE(t.poolNames().find("CD"), std::string::npos) << t.poolNames();
    }
}

TEST_F(Tiers, EveryRunOpensOnAGentleSegment) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        TierWorld t;
        t.w.random().seed(seed);
        t.load(tierScene().dump());
        t.frames(2);
        int first = t.gen().currentLevelIndex;
        // Slots 0 and 1 hold A and B, the only templates in the pool at the start.
        EXPECT_TRUE(first == 0 || first == 1) << "seed " << seed;
        EXPECT_TRUE(t.gen().levelPool[static_cast<size_t>(first)]->activeSelf());
    }
}

TEST_F(Tiers, AnEmptyTierJoinsNothingAndAMissingPoolIsReported) {
    load(tierScene("[]").dump());
    frames(1);
    runTo(500);
    // The tier number still advances when a tier has no templates; only the pool stays at "ABC".
    EXPECT_EQ(tiers().tier, 2);
    EXPECT_EQ(poolNames(), "ABC");

    TierWorld other;
    // Capturing starts before the load, so a report made while the scripts start is caught.
    td::LogCapture log(other.w.log());
    td::Json scene = tierScene();
    scene["entities"][3]["components"][1]["level"] = nullptr;
    other.load(scene.dump());
    other.frames(2);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines()[0].text.find("'level' is not set"), std::string::npos);
    EXPECT_EQ(other.poolNames(), "AB");
}
