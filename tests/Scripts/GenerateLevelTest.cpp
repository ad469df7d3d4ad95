/*
 * Checks how GenerateLevel keeps a track going from a pool of segment instances. A test edits
 * `layouts` first and then calls start(), which loads the scene built from it and steps one frame
 * to fill the pool. Many tests then drive the track by hand: middle() places the next segment and
 * makes it current, enterNew() retires the one before it, and a frame carries out the requested
 * destruction. currentLevelIndex and previousIndex are the state that links these steps. One test
 * lets a moving player hit the triggers through physics instead.
 */
#include <set>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/TriggerMddle.h"
#include "Scripts/TriggerStart.h"
#include "platform/core/Reflect.h"
#include "platform/physics/BoxCollider.h"
#include "support/Process.h"

using namespace gametest;

namespace {

/// A segment template: its end marker (child 0) `length` ahead, a start trigger near its
/// beginning and a middle trigger halfway.
td::Json segment(const std::string& name, float length, float scale = 1) {
    // The template sits away from the origin, so an instance that kept its template's position
    // would fail the position checks. End has its own y and z (5 and 3) because placement must
    // take only x from it. Tests rely on the child order End, In, Mid and on the trigger script
    // being component 1.
    return td::Json{{"name", name},
                    {"position", {100, 40, 40}},
                    {"scale", scale},
                    {"children",
                     {{{"name", "End"}, {"position", {length, 5, 3}}},
                      {{"name", "In"},
                       {"position", {1, 0, 0}},
                       {"components",
                        {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {0.5, 4, 8}}},
                         {{"type", "TriggerStart"}, {"scriptObject", "Level"}}}}},
                      {{"name", "Mid"},
                       {"position", {length / 2, 0, 0}},
                       {"components",
                        {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {0.5, 4, 8}}},
                         {{"type", "TriggerMddle"}, {"scriptObject", "Level"}}}}}}}};
}

// `length` is in the template's local units, so the world length is length times scale: SegC's
// 12.5 at scale 2 spans 25.
struct SegmentLayout {
    const char* name;
    float length;
    float scale;
};

td::Json levelScene(const std::vector<SegmentLayout>& layouts) {
    td::Json templates = td::Json::array();
    td::Json prefabs = td::Json::array();
    for (auto& s : layouts) {
        templates.push_back(segment(s.name, s.length, s.scale));
        prefabs.push_back({{"path", std::string("Templates/") + s.name}});
    }
    // Some tests patch this JSON by position: entities[0] is the player, [3] the templates and [4]
    // the level. Reordering entities means updating those indices.
    return td::Json{
        {"entities",
         {{{"name", "Player"},
           {"tag", "Player"},
           {"position", {3.5, 2, -1}}, // past every start trigger of the first segment
           {"components", {{{"type", "BoxCollider"}}}}},
          {{"name", "Enemy"}, {"tag", "Enemy"}, {"components", {{{"type", "BoxCollider"}}}}},
          {{"name", "Start"}, {"position", {0, 2, -1}}},
          {{"name", "Templates"}, {"active", false}, {"children", templates}},
          {{"name", "Level"},
           {"components",
            {{{"type", "GenerateLevel"},
              {"levelPrefabs", prefabs},
              {"generationPoint", "Start"}}}}}}}};
}

class LevelWorld : public GameWorld {
public:
    // Change this before start(), which builds the scene from it; expectPoolShape() compares the
    // pool with it too. The world lengths 20, 30 and 25 differ, so following the wrong segment
    // shows up in the next position.
    std::vector<SegmentLayout> layouts{{"SegA", 20, 1}, {"SegB", 30, 1}, {"SegC", 12.5f, 2}};

    void start() {
        load(levelScene(layouts).dump());
        frames(1);
    }
    GenerateLevel& gen() { return get<GenerateLevel>("Level"); }
    // at() throws on an index outside the pool; a negative one becomes a huge size_t and throws
    // too. The reference is to the instance held now, and enterNew() puts a different one in the
    // retired slot.
    td::Entity& entry(int i) { return *gen().levelPool.at(static_cast<size_t>(i)).get(); }
    // World x of the End marker, where the next segment must begin.
    float endX(int i) { return entry(i).child(0)->transform().position().x; }
    int activeCount() {
        int n = 0;
        for (auto& e : gen().levelPool)
            n += e.get() && e->activeInHierarchy();
        return n;
    }
    /// The pool holds one live instance of every template, in template order, all outside the
    /// templates themselves.
    void expectPoolShape() {
        // ASSERT_ macros return from this helper only, not from the calling test, so a caller that
        // must stop has to check HasFatalFailure() itself.
        ASSERT_EQ(gen().levelPool.size(), layouts.size());
        for (size_t i = 0; i < layouts.size(); ++i) {
            td::Entity* e = gen().levelPool[i].get();
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(e->name(), layouts[i].name);
            EXPECT_EQ(e->parent(), nullptr);
            EXPECT_NE(e, gen().levelPrefabs[i].get());
            EXPECT_FALSE(e->destroyRequested());
        }
        // Two are active between middle() and enterNew(), while the old segment is still shown
        // behind the new one.
        EXPECT_LE(activeCount(), 2);
    }
    // Calls the trigger's handler directly, so no physics service is needed. currentLevelIndex has
    // moved on when this returns, so save the old index or end position beforehand.
    void middle() {
        auto& seg = entry(gen().currentLevelIndex);
        seg.find("Mid")->getComponent<TriggerMddle>()->onTriggerEnter(
            get<td::BoxCollider>("Player"));
    }
    // Follows middle() when the trigger of the newly placed segment is wanted. What gets replaced
    // is the entry at previousIndex, not the segment whose trigger fires.
    void enterNew() {
        auto& seg = entry(gen().currentLevelIndex);
        seg.find("In")->getComponent<TriggerStart>()->onTriggerEnter(
            get<td::BoxCollider>("Player"));
    }
};

using LevelTest = Fixture<LevelWorld>;

} // namespace

TEST_F(LevelTest, StartShowsOneSegmentAtTheGenerationPoint) {
    w.random().seed(7);
    start();
    expectPoolShape();
    EXPECT_EQ(activeCount(), 1);
    auto& first = entry(gen().currentLevelIndex);
    EXPECT_TRUE(first.activeInHierarchy());
    EXPECT_EQ(first.transform().position(), td::Vec3(0, 2, -1));
    // This is 0 whichever segment is on show, which decides what a start trigger replaces before
    // any middle one has fired.
    EXPECT_EQ(gen().previousIndex, 0);
    // Instances keep the template's scale.
    EXPECT_EQ(entry(2).transform().localScale(), td::Vec3(2, 2, 2));
}

TEST_F(LevelTest, ThePoolKeepsItsShapeOverManyCycles) {
    w.random().seed(11);
    start();
    size_t live = 0;
    std::set<int> drawn;
    for (int cycle = 0; cycle < 300; ++cycle) {
        SCOPED_TRACE(cycle);
        int here = gen().currentLevelIndex;
        float end = endX(here);
        middle();
        int next = gen().currentLevelIndex;
        drawn.insert(next);
        ASSERT_NE(next, here);
        EXPECT_EQ(gen().previousIndex, here);
        // Placing only moves and activates a pooled instance.
        EXPECT_EQ(entry(next).transform().position(), td::Vec3(end, 2, -1));
        EXPECT_EQ(activeCount(), 2);
        frames(1);

        // enterNew() swaps another instance into this entry, so the old one is kept by pointer.
        // Read it only before the next frame, which destroys it.
        td::Entity* left = &entry(here);
        enterNew();
        EXPECT_TRUE(left->destroyRequested());
        EXPECT_FALSE(entry(here).activeSelf());
        EXPECT_EQ(gen().currentLevelIndex, next);
        EXPECT_EQ(gen().previousIndex, here);
        frames(1);
        expectPoolShape();
        EXPECT_EQ(activeCount(), 1);
        // One instance made and one destroyed per segment entered.
        if (cycle == 0)
            live = w.liveEntityCount();
        // The count from cycle 0 is the baseline for the other 299; growth would mean that
        // replaced instances pile up.
        EXPECT_EQ(w.liveEntityCount(), live);
    }
    EXPECT_EQ(drawn.size(), layouts.size());
}

// With the current entry excluded only one choice is left, so the next index is 1 - last whatever
// the seed. Positions add up the lengths left behind: starting on SegA gives 20, 50, 70, and 40
// cycles end at 1000.
TEST_F(LevelTest, TwoTemplatesStrictlyAlternate) {
    layouts = {{"SegA", 20, 1}, {"SegB", 30, 1}};
    start();
    int last = gen().currentLevelIndex;
    float x = 0;
    for (int i = 0; i < 40; ++i) {
        x += last == 0 ? 20.0f : 30.0f;
        middle();
        ASSERT_EQ(gen().currentLevelIndex, 1 - last);
        EXPECT_FLOAT_EQ(entry(gen().currentLevelIndex).transform().position().x, x);
        enterNew();
        frames(1);
        last = gen().currentLevelIndex;
    }
}

TEST_F(LevelTest, OnlyThePlayerMovesTheTrack) {
    start();
    int here = gen().currentLevelIndex;
    auto& seg = entry(here);
    seg.find("Mid")->getComponent<TriggerMddle>()->onTriggerEnter(get<td::BoxCollider>("Enemy"));
    seg.find("In")->getComponent<TriggerStart>()->onTriggerEnter(get<td::BoxCollider>("Enemy"));
    frames(1);
    EXPECT_EQ(gen().currentLevelIndex, here);
    EXPECT_EQ(&entry(here), &seg);
    EXPECT_EQ(activeCount(), 1);
}

// previousIndex is still 0 here, so entry 0 is replaced by an inactive instance even if it is the
// segment on show. That is why no active count of one is expected.
TEST_F(LevelTest, AStartTriggerBeforeAnyMiddleReplacesEntryZero) {
    start();
    td::Entity* zero = &entry(0);
    enterNew();
    EXPECT_TRUE(zero->destroyRequested());
    frames(1);
    expectPoolShape();
    EXPECT_FALSE(entry(0).activeSelf());
    // A second start trigger replaces the same entry again.
    td::Entity* fresh = &entry(0);
    gen().DisableLevel();
    EXPECT_TRUE(fresh->destroyRequested());
    frames(1);
    expectPoolShape();
}

TEST_F(LevelTest, IndicesOutsideThePoolAreReportedAndTouchNothing) {
    // Both indices can be set from a scene file or the scenario player; an entry outside the
    // pool used to be written, corrupting the heap.
    struct Case {
        const char* field;
        // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
        // in an int.
        int value;
        const char* line;
    } cases[] = {
        {"previousIndex", 3, "previousIndex 3 is outside the pool (0 to 2)"},
        {"previousIndex", -1, "previousIndex -1 is outside the pool (0 to 2)"},
        {"previousIndex", 1 << 30, "previousIndex 1073741824 is outside the pool"},
        {"currentLevelIndex", 7, "currentLevelIndex 7 is outside the pool (0 to 2)"},
        {"currentLevelIndex", -2147483647 - 1, "currentLevelIndex -2147483648 is outside"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        LevelWorld lw;
        lw.start();
        std::vector<td::Entity*> before;
        for (auto& e : lw.gen().levelPool)
            before.push_back(e.get());
        td::LogCapture log(lw.w.log());
        // DisableLevel() works on previousIndex and EnableLevel() on currentLevelIndex, so each
        // bad value is paired with the call that uses it.
        if (std::string(c.field) == "previousIndex") {
            lw.gen().previousIndex = c.value;
            lw.gen().DisableLevel();
        } else {
            lw.gen().currentLevelIndex = c.value;
            lw.gen().EnableLevel();
        }
        lw.frames(1);
        EXPECT_TRUE(log.contains(c.line));
        lw.expectPoolShape();
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(lw.gen().levelPool[i].get(), before[i]) << "entry " << i;
    }

    // From the scene file: the first start trigger replaces the entry the file names.
    td::Json scene = levelScene(layouts);
    scene["entities"][4]["components"][0]["previousIndex"] = 5;
    load(scene.dump());
    frames(1);
    td::LogCapture log(w.log());
    enterNew();
    frames(1);
    EXPECT_TRUE(log.contains("previousIndex 5 is outside the pool (0 to 2)"));
    expectPoolShape();
}

TEST_F(LevelTest, TemplateFilesFindTheScenePoolByThemselves) {
    // Without a scriptObject, a trigger uses the scene's GenerateLevel.
    td::Json scene = levelScene(layouts);
    for (auto& t : scene["entities"][3]["children"])
        for (size_t c = 1; c < 3; ++c)
            t["children"][c]["components"][1].erase("scriptObject");
    load(scene.dump());
    frames(1);
    int here = gen().currentLevelIndex;
    middle();
    EXPECT_NE(gen().currentLevelIndex, here);
}

TEST_F(LevelTest, TooFewTemplatesAreReportedAndPlaceNothing) {
    layouts = {{"SegA", 20, 1}};
    td::LogCapture log(w.log());
    start();
    EXPECT_TRUE(log.contains("needs at least two segment templates, has 1"));
    EXPECT_TRUE(gen().levelPool.empty());
    // With the pool empty, both calls have to return without reaching for an entry; the test
    // passes by getting through them and the next frame.
    gen().EnableLevel();
    gen().DisableLevel();
    frames(1);
}

TEST_F(LevelTest, TheRunnerStreamsSegmentsThroughRealTriggers) {
    withPhysics();
    withInput();
    td::Json scene = levelScene(layouts);
    scene["entities"][0]["components"] = td::Json::parse(R"([
        {"type": "Rigidbody", "useGravity": false},
        {"type": "BoxCollider"},
        {"type": "Animator"},
        {"type": "Player_running", "moveSpeed": 25, "movement": "movement", "jump": "jump"}])");
    load(scene.dump());
    frames(1);
    std::vector<int> visited{gen().currentLevelIndex};
    // 600 frames at 1/60 s make 10 s. Even a track alternating its two longest segments, 30 and
    // 25, averages 27.5 and so passes about nine in 250 units, which leaves the bound of 8 some
    // slack.
    for (int i = 0; i < 600; ++i) {
        frames(1);
        if (gen().currentLevelIndex != visited.back())
            visited.push_back(gen().currentLevelIndex);
        // Trigger events now arrive while a frame runs, and the pool must be whole again by the
        // end of it.
        expectPoolShape();
        if (HasFatalFailure())
            return;
    }
    // 10 s at 25 units per second is 250 units: about a dozen segments.
    EXPECT_GE(visited.size(), 8u);
    for (size_t i = 1; i < visited.size(); ++i)
        EXPECT_NE(visited[i], visited[i - 1]);
    // The runner stands in an active segment.
    float x = at("Player").transform().position().x;
    bool inside = false;
    for (size_t i = 0; i < layouts.size(); ++i) {
        auto& e = entry(static_cast<int>(i));
        float from = e.transform().position().x;
        if (e.activeInHierarchy() && x >= from && x <= endX(static_cast<int>(i)))
            inside = true;
    }
    EXPECT_TRUE(inside) << x;
}

TEST_F(LevelTest, TheSameSeedLaysTheSameTrack) {
    auto track = [this](uint64_t seed) {
        // Each run has its own world, seeded before start() so that draws made during start-up
        // repeat too. The result holds 51 indices: the starting one and one per cycle.
        LevelWorld run;
        run.layouts = layouts;
        run.w.random().seed(seed);
        run.start();
        std::vector<int> order{run.gen().currentLevelIndex};
        for (int i = 0; i < 50; ++i) {
            run.middle();
            run.enterNew();
            run.frames(1);
            order.push_back(run.gen().currentLevelIndex);
        }
        return order;
    };
    EXPECT_EQ(track(3), track(3));
    EXPECT_NE(track(3), track(4));
}

TEST_F(LevelTest, TemplateFilesWorkLikeSceneTemplates) {
    testsupport::TempDir assets("level-templates");
    std::filesystem::create_directories(assets.path / "templates/segments");
    for (auto& l : layouts) {
        td::Json t = segment(l.name, l.length, l.scale);
        // A file cannot name the scene's pool; its triggers find it by themselves.
        for (size_t c = 1; c < 3; ++c)
            t["children"][c]["components"][1].erase("scriptObject");
        assets.file(std::string("templates/segments/") + l.name + ".json", t.dump());
    }
    w.setAssetDir(assets.path.string());
    td::Json scene = levelScene(layouts);
    auto& prefabs = scene["entities"][4]["components"][0]["levelPrefabs"];
    // A plain string names a template file, without the templates folder or the .json ending,
    // where an object with a path names a scene entity.
    for (size_t i = 0; i < layouts.size(); ++i)
        prefabs[i] = std::string("segments/") + layouts[i].name;
    load(scene.dump());
    frames(1);
    expectPoolShape();
    for (int cycle = 0; cycle < 20; ++cycle) {
        int here = gen().currentLevelIndex;
        float end = endX(here);
        middle();
        EXPECT_EQ(entry(gen().currentLevelIndex).transform().position(), td::Vec3(end, 2, -1));
        // No frame between: the new segment's start trigger fires before it has started.
        enterNew();
        frames(1);
        expectPoolShape();
        EXPECT_EQ(activeCount(), 1);
    }
}
