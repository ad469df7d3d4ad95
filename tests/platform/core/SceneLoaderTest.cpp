/*
 * Exercises scene loading end to end: JSON text or files go in through a World, and the checks
 * look at the entities, references, callbacks and error texts that come out. The shared fixture
 * gives a test its own asset folder and world, with the component types already registered under
 * the names the JSON uses. Most tests load a scene, then look entities up by name or path; the
 * failing cases also check that the scene before stays in place. Later tests load a scene plainly,
 * then prepared or read ahead, and compare the results, with text dumps or by changing files
 * between the steps. One test needs no world and checks the numeric JSON readers directly.
 */
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

// Carries the field kinds that the scene texts below set: numbers, a flag, a string, a vector, a
// colour, entity and component references, a list, a template reference and a layer mask. The
// initial values matter to the tests, because a key left out of the JSON must leave them as they
// are: count stays 2 in the first test.
struct Spinner : Component {
    float speed = 5;
    int count = 2;
    bool on = true;
    std::string label = "x";
    Vec3 axis{0, 0, 1};
    Color tint{1, 1, 1, 1};
    EntityRef target;
    Ref<Spinner> buddy;
    std::vector<EntityRef> points;
    TemplateRef prefab;
    LayerMask mask;
    // Reached by its name through callMethod, not by a direct call, so that argument conversion
    // can be tested on an int parameter.
    void setCount(int c) { count = c; }
    // The strings are the keys used in scene JSON and are quoted in error messages, so renaming
    // one breaks both the scene texts and the expected errors.
    static void reflect(TypeBuilder<Spinner>& t) {
        t.field("speed", &Spinner::speed)
            .field("count", &Spinner::count)
            .field("on", &Spinner::on)
            .field("label", &Spinner::label)
            .field("axis", &Spinner::axis)
            .field("tint", &Spinner::tint)
            .field("target", &Spinner::target)
            .field("buddy", &Spinner::buddy)
            .field("points", &Spinner::points)
            .field("prefab", &Spinner::prefab)
            .field("mask", &Spinner::mask)
            .method("setCount", &Spinner::setCount);
    }
};

// Adds no fields; the tests need it just as a second registered type that a scene can name.
struct Keeper : Component {};

/// A throw-away asset folder with scenes/ and templates/.
struct Assets : ::testing::Test {
    fs::path dir;
    // googletest builds a new fixture object for each test, so entities, kept templates and log
    // sinks do not carry over from one test to the next.
    World w;
    void SetUp() override {
        // Process id plus test name keeps the folders apart when several test processes run at the
        // same time.
        dir = fs::temp_directory_path() /
              ("td-assets-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "scenes");
        fs::create_directories(dir / "templates");
        // Must come before a load that reads files, since scene and template names are looked up
        // under this folder.
        w.setAssetDir(dir.string());
        // Many tests provoke load errors on purpose; without this their log lines would clutter
        // the test output.
        w.log().setEchoToStderr(false);
        // A scene's "type" value is matched against this name. An unregistered one fails the load,
        // as the 'Nope' case below shows.
        w.types().add<Spinner>("Spinner");
        w.types().add<Keeper>("Keeper");
    }
    // Runs after a failed ASSERT too, so the folder goes away whatever the outcome.
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next call loads it. An existing file is replaced, which the tests that edit files
    // between loads rely on. The path is relative to the asset folder, and only scenes/ and
    // templates/ exist there.
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(dir / rel) << text;
    }
    // Looks at top-level entities only and returns the first match, or null. Tests use the null to
    // show that a root is gone after a load.
    Entity* root(const std::string& name) {
        for (auto* r : w.roots())
            if (r->name() == name)
                return r;
        return nullptr;
    }
};

} // namespace

TEST_F(Assets, FieldsReferencesAndDefaultsLoad) {
    // A refers to "B/C" and "B", which come later in the text, so references can be resolved only
    // once the entities they name exist.
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
      {"name": "A", "tag": "Player", "layer": 3, "position": [1, 2, 3], "rotation": [0, 90, 0],
       "components": [{"type": "Spinner", "speed": 7, "label": "hola", "tint": "#ff000080",
                       "target": "B/C", "buddy": "B", "points": ["B", "B/C"], "mask": [0, 8]}]},
      {"name": "B", "components": [{"type": "Spinner"}], "children": [{"name": "C"}]}
    ]})",
                                    "S"));
    Entity* a = root("A");
    ASSERT_NE(a, nullptr);
    // The text leaves out "count", "on", "axis" and "prefab" to show that missing keys are not
    // errors.
    auto* s = a->getComponent<Spinner>();
    EXPECT_FLOAT_EQ(s->speed, 7);
    EXPECT_EQ(s->count, 2); // code default kept
    EXPECT_EQ(s->label, "hola");
    // The last two hex digits of "#ff000080" are alpha: 0x80 is 128, so 128/255, about 0.502.
    EXPECT_NEAR(s->tint.a, 128 / 255.0f, 1e-6);
    // The same kind of path gives different results by field type: an EntityRef yields the entity,
    // while a Ref<Spinner> yields the component on it.
    EXPECT_EQ(s->target.get(), root("B")->child(0));
    EXPECT_EQ(s->buddy.get(), root("B")->getComponent<Spinner>());
    ASSERT_EQ(s->points.size(), 2u);
    // The list [0, 8] holds layer numbers, not raw bits, so layer 8 is in the mask and layer 1 is
    // not.
    EXPECT_TRUE(s->mask.contains(8) && !s->mask.contains(1));
    EXPECT_EQ(a->layer(), 3);
    // The tolerance leaves room for rounding between the angle in the text and the one read back.
    EXPECT_NEAR(a->transform().eulerAngles().y, 90, 1e-3);
    EXPECT_EQ(w.activeSceneName(), "S");
}

TEST_F(Assets, BadDataNamesFileEntityAndFieldAndKeepsTheCurrentScene) {
    // A good scene goes first, so that each failing load below has something it must leave
    // untouched.
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [{"name": "Keep"}]})", "Good"));
    // Each text has a single mistake. The two reference cases differ on purpose: 'P/Gone' leads to
    // no entity, while "F" exists but lacks the component the field needs.
    struct Case {
        const char* json;
        // Part of the message, not the whole, so the loader may add more around it.
        const char* mustSay;
    } cases[] = {
        {R"({"entities": [{"name": "E", "components": [{"type": "Nope"}]}]})",
         "entity 'E': component 'Nope': unknown component type"},
        {R"({"entities": [{"name": "E", "components": [{"type": "Spinner", "sped": 1}]}]})",
         "component 'Spinner': field 'sped': unknown field"},
        {R"({"entities": [{"name": "E", "components": [{"type": "Spinner", "speed": "fast"}]}]})",
         "field 'speed': expected a number"},
        {R"({"entities": [{"name": "E", "components": [{"type": "Spinner", "count": 1.5}]}]})",
         "field 'count': expected an integer"},
        {R"({"entities": [{"name": "P", "children": [{"name": "E", "components": [{"type": "Spinner", "target": "P/Gone"}]}]}]})",
         "entity 'P/E': component 'Spinner': field 'target': no entity at path 'P/Gone'"},
        {R"({"entities": [{"name": "E", "components": [{"type": "Spinner", "buddy": "F"}]}, {"name": "F"}]})",
         "has no Spinner"},
        {R"({"entities": [{"name": "E", "colour": 1}]})", "unknown key 'colour'"},
        {"{\"entities\": [\n  {\"name\": \"E\",}\n]}", "malformed JSON at line 2"},
        {R"({"entities": [{"name": "E", "template": "../../etc/passwd"}]})", "bad template name"},
        {R"({"entities": [{"name": "E", "layer": 40}]})",
         "'layer' must be a whole number from 0 to 31"},
    };
    for (auto& c : cases) {
        // Made anew for each case, so a line logged by an earlier case cannot satisfy the check
        // below.
        LogCapture cap(w.log());
        // The last argument is the source name that must turn up in the error, in place of a real
        // file path.
        EXPECT_FALSE(w.loadSceneFromText(c.json, "Bad", -1, "bad.json")) << c.json;
        EXPECT_NE(w.lastLoadError().find(c.mustSay), std::string::npos)
            << "error was: " << w.lastLoadError();
        EXPECT_NE(w.lastLoadError().find("bad.json"), std::string::npos) << w.lastLoadError();
        EXPECT_TRUE(cap.contains("Scene load failed"));
        EXPECT_EQ(w.activeSceneName(), "Good");
        EXPECT_NE(root("Keep"), nullptr);
        // Just "Keep" is live. In the 'P/E' case the parent is valid and the fault lies in its
        // child, so entities made on the way there must not be left behind.
        EXPECT_EQ(w.liveEntityCount(), 1u);
    }
}

TEST_F(Assets, PlacedTemplatesResolveOwnPathsAndScenePaths) {
    // "End" has no leading slash and is found inside the placed template; "/Hud" starts at the
    // scene's roots, outside it.
    write("templates/seg.json", R"({"name": "Seg", "children": [
        {"name": "End", "position": [10, 0, 0]},
        {"name": "Spike", "components": [{"type": "Spinner", "target": "End", "buddy": "/Hud"}]}]})");
    // The placement's own name and position win over the template's, and "set" then changes one
    // field of an inner component: speed goes to 9, while target and buddy keep what the template
    // gave them.
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Hud", "components": [{"type": "Spinner"}]},
        {"name": "Templates", "active": false, "children": [
            {"name": "SegA", "template": "seg", "position": [0, 0, 5],
             "set": [{"path": "Spike", "type": "Spinner", "values": {"speed": 9}}]}]}
    ]})",
                                    "S"))
        << w.lastLoadError();
    // The parent is inactive, which must not stop references inside it from being resolved.
    Entity* segA = root("Templates")->child(0);
    EXPECT_EQ(segA->name(), "SegA");
    EXPECT_FLOAT_EQ(segA->transform().localPosition().z, 5);
    auto* spin = segA->find("Spike")->getComponent<Spinner>();
    // Compared with the End under this very placement, so a reference into some other copy of the
    // template would fail.
    EXPECT_EQ(spin->target.get(), segA->find("End"));
    EXPECT_EQ(spin->buddy.get(), root("Hud")->getComponent<Spinner>());
    EXPECT_FLOAT_EQ(spin->speed, 9);
}

TEST_F(Assets, InstantiateRemapsInnerReferencesAndKeepsOuterOnes) {
    // The target is a path inside the template, so each copy made from it needs its own Tip.
    write("templates/arrow.json", R"({"name": "Arrow", "children": [{"name": "Tip"}],
        "components": [{"type": "Spinner", "target": "Tip"}]})");
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Launcher", "components": [{"type": "Spinner", "prefab": "arrow"}]}]})",
                                    "S"))
        << w.lastLoadError();
    // "prefab" names a template file without folder or extension: "arrow" stands for
    // templates/arrow.json.
    auto* launcher = root("Launcher")->getComponent<Spinner>();
    ASSERT_TRUE(launcher->prefab);
    // The template itself is never alive.
    EXPECT_EQ(w.liveEntityCount(), 1u);
    // Copies from the template the field refers to; the y of 2 checked below comes from the
    // position passed here.
    Entity& a = w.instantiate(*launcher->prefab.get(), Vec3{1, 2, 3}, Quat::identity());
    auto* s = a.getComponent<Spinner>();
    EXPECT_EQ(s->target.get(), a.find("Tip"));
    EXPECT_NEAR(a.transform().position().y, 2, 1e-5);
    // Points outside the arrow's own tree, unlike target, so the next copy has one reference of
    // each kind.
    s->buddy = launcher;
    // The source is now a live entity instead of a template. The copy's target must move to its
    // own Tip, while buddy still points at the launcher.
    Entity& b = w.instantiate(a);
    EXPECT_EQ(b.getComponent<Spinner>()->target.get(), b.find("Tip"));
    EXPECT_EQ(b.getComponent<Spinner>()->buddy.get(), launcher);
    // One launcher, plus an arrow and a tip for each of the two copies: 1 + 2 + 2 = 5.
    EXPECT_EQ(w.liveEntityCount(), 5u);
}

TEST_F(Assets, PersistentEntitiesSurviveLoadsAndBuildListLoadsByIndexAndName) {
    // Menu and Music start out as equals in the same scene; only the call on Music below makes the
    // difference when the next scene loads.
    write(
        "scenes/Start.json",
        R"({"entities": [{"name": "Menu"}, {"name": "Music", "components": [{"type": "Keeper"}]}]})");
    write("scenes/1.json", R"({"entities": [{"name": "Run"}]})");
    // The position in this list is the scene's index. The second scene is named "1" and also has
    // index 1, so the listener below checks both the string and the number.
    w.setBuildScenes({{"Start", "Start.json"}, {"1", "1.json"}});
    ASSERT_TRUE(w.loadSceneNow(0));
    // Must be called before the next load, which would otherwise drop Music along with Menu.
    w.dontDestroyOnLoad(*root("Music"));
    int loads = 0;
    // Added after the first load, so the counter sees just the switch to scene "1".
    w.sceneLoaded().add([&](const std::string& name, int index) {
        ++loads;
        EXPECT_EQ(name, "1");
        EXPECT_EQ(index, 1);
    });
    w.loadScene("1");
    EXPECT_EQ(w.activeSceneIndex(), 0); // deferred to the end of the frame
    // One frame is enough to carry out the requested load and to tell the listener.
    w.frame(1.0 / 60);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(w.activeSceneName(), "1");
    EXPECT_NE(root("Music"), nullptr);
    EXPECT_EQ(root("Menu"), nullptr);
    EXPECT_NE(root("Run"), nullptr);
    // Index 7 is past the two-entry list and the name is not in it. Both calls return false and
    // leave the active scene alone.
    EXPECT_FALSE(w.loadSceneNow(7));
    EXPECT_FALSE(w.loadSceneNow("Nowhere"));
    EXPECT_EQ(w.activeSceneName(), "1");
}

TEST_F(Assets, SceneLoadFlushesTheStore) {
    // An unsaved change, so there is something for the load to flush; the assertion after it makes
    // sure of that.
    w.store().setInt("coins1", 3);
    ASSERT_TRUE(w.store().dirty());
    // An empty entity list is a valid scene, so the flush does not depend on there being anything
    // to build.
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": []})", "S"));
    EXPECT_FALSE(w.store().dirty());
}

namespace {

/// `levels` entities, each the only child of the one before, named L0, L1 ...
std::string nestedEntities(int levels, const std::string& innermost = "") {
    // The opening text grows at its end and the closing text at its front, so brackets match from
    // the inside out. With two levels and nothing innermost, the closing text goes from "]}" to
    // "}]}".
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "{\"name\": \"L" + std::to_string(i) + "\"";
        // The last level gets a children list only when there is something to put in it; the
        // closing text must test the same condition, or the brackets would not match.
        if (i + 1 < levels || !innermost.empty())
            open += ", \"children\": [";
        close = (i + 1 < levels || !innermost.empty() ? "]}" : "}") + close;
    }
    return open + innermost + close;
}

} // namespace

TEST_F(Assets, NumbersOutOfRangeAreErrorsNamingFileEntityAndField) {
    // Several values are picked to look valid after being cut to 32 bits: 4294967299 is 2^32 + 3
    // and would become layer 3, and 4294967296 would become empty mask bits. The range must
    // therefore be checked before narrowing. Others sit one step outside int, such as 2147483648,
    // or beyond float's largest value of about 3.4e38, such as 1e39. The number 1e400 does not
    // even fit a double, so the parser itself refuses it.
    struct Case {
        const char* entity;
        const char* mustSay;
    } cases[] = {
        {R"({"name": "E", "layer": 4294967299})",
         "entity 'E': 'layer' must be a whole number from 0 to 31"},
        {R"({"name": "E", "layer": -1})", "'layer' must be a whole number from 0 to 31"},
        {R"({"name": "E", "layer": 3.0})", "'layer' must be a whole number"},
        {R"({"name": "E", "components": [{"type": "Spinner", "count": 99999999999}]})",
         "field 'count': expected an integer from -2147483648 to 2147483647, not 99999999999"},
        {R"({"name": "E", "components": [{"type": "Spinner", "count": 2147483648}]})",
         "field 'count': expected an integer from"},
        {R"({"name": "E", "components": [{"type": "Spinner", "count": -2147483649}]})",
         "field 'count': expected an integer from"},
        {R"({"name": "E", "components": [{"type": "Spinner", "count": 18446744073709551615}]})",
         "field 'count': expected an integer from"},
        {R"({"name": "E", "components": [{"type": "Spinner", "speed": 1e39}]})",
         "field 'speed': expected a number from"},
        {R"({"name": "E", "components": [{"type": "Spinner", "speed": -1e300}]})",
         "field 'speed': expected a number from"},
        {R"({"name": "E", "components": [{"type": "Spinner", "axis": [0, 0, 1e300]}]})",
         "field 'axis': item 2: expected a number from"},
        {R"({"name": "E", "components": [{"type": "Spinner", "tint": [1, 1e39, 1]}]})",
         "field 'tint': item 1: expected a number from"},
        {R"({"name": "E", "components": [{"type": "Spinner", "mask": [4294967299]}]})",
         "field 'mask': layer 0: expected an integer from 0 to 31"},
        {R"({"name": "E", "components": [{"type": "Spinner", "mask": [1, 32]}]})",
         "field 'mask': layer 1: expected an integer from 0 to 31"},
        {R"({"name": "E", "components": [{"type": "Spinner", "mask": {"bits": 4294967296}}]})",
         "field 'mask': 'bits': expected an integer from 0 to 4294967295"},
        {R"({"name": "E", "components": [{"type": "Spinner", "mask": {"bits": -1}}]})",
         "field 'mask': 'bits': expected an integer"},
        {R"({"name": "E", "position": [1, 1e39, 0]})",
         "entity 'E': 'position': item 1: expected a number from"},
        {R"({"name": "E", "scale": 1e39})", "entity 'E': 'scale': expected a number from"},
        {R"({"name": "E", "rotation": [0, 0, -1e300]})", "'rotation': item 2"},
        {R"({"name": "E", "components": [{"type": "Spinner", "speed": 1e400}]})",
         "malformed JSON: number overflow"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.entity);
        // The table holds single entities, so each is wrapped in a scene here.
        std::string scene = std::string(R"({"entities": [)") + c.entity + "]}";
        EXPECT_FALSE(w.loadSceneFromText(scene, "Bad", -1, "bad.json"));
        EXPECT_NE(w.lastLoadError().find(c.mustSay), std::string::npos) << w.lastLoadError();
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the source name.
        EXPECT_EQ(w.lastLoadError().rfind("bad.json", 0), 0u) << w.lastLoadError();
        // No good scene was loaded first, so nothing at all may be live.
        EXPECT_EQ(w.liveEntityCount(), 0u);
    }
    // The edges of the ranges still load.
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [{"name": "E", "layer": 31,
        "components": [{"type": "Spinner", "count": -2147483648, "speed": -3.4e38,
                        "mask": {"bits": 4294967295}}]}]})",
                                    "Edges"))
        << w.lastLoadError();
    auto* s = root("E")->getComponent<Spinner>();
    // The lowest int has no positive counterpart in int, so reading the digits first and negating
    // them afterwards in int would overflow.
    EXPECT_EQ(s->count, std::numeric_limits<int>::min());
    // 4294967295 is 2^32 - 1, all 32 bits set, and one less than the value refused above.
    EXPECT_EQ(s->mask.bits, 0xffffffffu);
    EXPECT_EQ(root("E")->layer(), 31);
}

TEST_F(Assets, EveryLoadErrorNamesFileEntityAndField) {
    // The template's own component refers back to the template, so following prefabs without
    // noticing the circle would not end.
    write("templates/loop.json",
          R"({"name": "Loop", "components": [{"type": "Spinner", "prefab": "loop"}]})");
    struct Case {
        const char* scene;
        // All of these must appear. For the loop, that means both the place in the scene that
        // asked for the template and the template file where the circle closes.
        std::vector<const char*> mustSay;
    } cases[] = {
        {R"({"entities": [{"name": 5}]})", {"bad.json: entity under '': 'name' must be a string"}},
        {R"({"entities": [{"name": "P", "children": [{"name": [1]}]}]})",
         {"bad.json: entity under 'P': 'name' must be a string"}},
        {R"({"entities": [{"name": "E", "components": [{"type": "Spinner", "prefab": "loop"}]}]})",
         {"bad.json: entity 'E': component 'Spinner': field 'prefab'", "loop.json",
          "template 'loop' refers to itself"}},
        {R"({"entities": [{"name": "E", "children": [{"name": "F"}],
             "set": [{"path": 5, "type": "Spinner", "values": {}}]}]})",
         {"bad.json: entity 'E'", "\"path\" must be a string"}},
    };
    // An entity whose name is not a string cannot be named, so its error gives the parent's path
    // instead, which is empty at the top level.
    for (auto& c : cases) {
        SCOPED_TRACE(c.scene);
        EXPECT_FALSE(w.loadSceneFromText(c.scene, "Bad", -1, "bad.json"));
        for (const char* say : c.mustSay)
            EXPECT_NE(w.lastLoadError().find(say), std::string::npos) << w.lastLoadError();
        EXPECT_EQ(w.liveEntityCount(), 0u);
    }
}

TEST_F(Assets, DeepNestingIsAnErrorNotACrash) {
    // 60 entities in a template placed under 50 in the scene: too deep together.
    write("templates/deep.json", nestedEntities(60));
    // Two limits are at work: 256 levels of brackets in the text and 100 levels of entities. An
    // entity with children opens an object and a list, so 101 entities nest 2 + 101 + 100 = 203
    // brackets deep, pass the first limit and fail the second. With 2000 entities the text limit
    // is hit first. The template case passes both limits in each file, but the template's root
    // takes the place of T at level 51, giving 50 + 60 = 110 levels in all.
    struct Case {
        // Owns its text, because these scenes are put together at run time.
        std::string scene;
        const char* mustSay;
    } cases[] = {
        {"{\"entities\": [" + nestedEntities(101) + "]}",
         "bad.json: entity under 'L0/L1/L2/L3/L4/L5/L6/L7/L8/L9/L10/"},
        {"{\"entities\": [" + nestedEntities(2000) + "]}",
         "bad.json: lists and objects nest deeper than 256 levels at line 1"},
        {"{\"entities\": [" + nestedEntities(20000) + "]}", "nest deeper than 256 levels"},
        {std::string(100000, '[') + std::string(100000, ']'), "nest deeper than 256 levels"},
        {"{\"entities\": [" + nestedEntities(50, R"({"name": "T", "template": "deep"})") + "]}",
         "entities nest deeper than 100 levels"},
    };
    for (auto& c : cases) {
        // Cut short, since the longest texts here run to hundreds of thousands of characters.
        SCOPED_TRACE(c.scene.substr(0, 60));
        EXPECT_FALSE(w.loadSceneFromText(c.scene, "Bad", -1, "bad.json"));
        EXPECT_NE(w.lastLoadError().find(c.mustSay), std::string::npos) << w.lastLoadError();
        EXPECT_EQ(w.liveEntityCount(), 0u);
    }
    // A hundred levels load, and brackets inside strings and comments do not count.
    std::string brackets(300, '[');
    // 99 levels plus the innermost entity make exactly 100. The 300 brackets would pass the 256
    // limit if they were counted. The name begins with an escaped quote, so a scan that took it
    // for the end of the string would go on to count the brackets after it.
    std::string deepOk = "{\"entities\": [" +
                         nestedEntities(99, "{\"name\": \"\\\"" + brackets + "\"}") + "]} // " +
                         brackets + "\n/* " + brackets + " */";
    EXPECT_TRUE(w.loadSceneFromText(deepOk, "Deep", -1, "deep.json")) << w.lastLoadError();
    EXPECT_EQ(w.liveEntityCount(), 100u);
}

TEST_F(Assets, OperationArgumentsMustFitTheParameter) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [{"name": "E",
        "components": [{"type": "Spinner"}]}]})",
                                    "S"));
    auto* s = root("E")->getComponent<Spinner>();
    // The cases share one component and their order matters: the true case leaves count at 1, and
    // the refused calls after it must leave that 1 untouched.
    struct Case {
        // 8.0f is accepted because it is whole, and 2.5f is not. 2147483648.0f is 2^31, one more
        // than the largest int; it is whole, yet converting it to int would be undefined.
        Value arg;
        const char* mustSay; // empty: accepted
        int count;
    } cases[] = {
        {Value(7), "", 7},
        {Value(8.0f), "", 8},
        {Value(true), "", 1},
        {Value(1e30f), "takes an integer", 1},
        {Value(-1e30f), "takes an integer", 1},
        {Value(2147483648.0f), "takes an integer", 1},
        {Value(2.5f), "takes an integer", 1},
        {Value(std::numeric_limits<float>::quiet_NaN()), "takes an integer", 1},
        {Value(std::string("x")), "takes a number", 1},
    };
    for (auto& c : cases) {
        // Built from the expected results, as the argument itself is not printed.
        SCOPED_TRACE(std::string(c.mustSay) + " " + std::to_string(c.count));
        // Returns the error as text; an empty string means the method was called.
        std::string err = callMethod(*s, "setCount", c.arg);
        // A first character of zero marks an empty string, that is, a case that must be accepted.
        if (*c.mustSay)
            EXPECT_NE(err.find(c.mustSay), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        EXPECT_EQ(s->count, c.count);
    }
}

TEST(JsonNumbers, ChecksWholenessTypeAndRange) {
    // Both the form of the number and its size count: "1.0" is whole but written as a fraction, so
    // the integer readers refuse it. "256" and "-1" fit int but not uint8_t, and "1e39" is too
    // large for a float. Strings, booleans and null are not numbers for any of the three readers.
    struct Case {
        const char* json;
        bool asInt, asUint8, asFloat;
    } cases[] = {
        {"0", true, true, true},
        {"255", true, true, true},
        {"256", true, false, true},
        {"-1", true, false, true},
        {"2147483647", true, false, true},
        {"2147483648", false, false, true},
        {"-2147483648", true, false, true},
        {"18446744073709551615", false, false, true},
        {"1.0", false, false, true},
        {"1e38", false, false, true},
        {"1e39", false, false, false},
        {"-1e39", false, false, false},
        {"\"1\"", false, false, false},
        {"true", false, false, false},
        {"null", false, false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json j = Json::parse(c.json);
        // Turns a throw into false so the three readers can share one table. Only FieldError is
        // caught; another exception would escape and fail the test.
        auto ok = [&](auto read) {
            try {
                read();
                return true;
            } catch (const FieldError&) {
                return false;
            }
        };
        EXPECT_EQ(ok([&] { return jsonInt<int>(j); }), c.asInt);
        EXPECT_EQ(ok([&] { return jsonInt<uint8_t>(j); }), c.asUint8);
        EXPECT_EQ(ok([&] { return jsonFloat(j); }), c.asFloat);
    }
    // The largest unsigned 64-bit value has to arrive exactly. Reading it through a double would
    // round it up to 2^64.
    EXPECT_EQ(jsonInt<uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
    // JSON text has no way to write infinity, so the value is built directly.
    EXPECT_THROW(jsonDouble(Json(std::numeric_limits<double>::infinity())), FieldError);
    // The two extra arguments are the allowed range; 2.0 lies above 1.
    EXPECT_THROW(jsonDouble(Json(2.0), 0, 1), FieldError);
    // The lower edge is included, since -2^31 is a valid int, while 2^31 on the next line is one
    // too many.
    EXPECT_TRUE(fitsInteger<int>(-2147483648.0));
    EXPECT_FALSE(fitsInteger<int>(2147483648.0));
    // This is 2^63, one past the largest int64_t. That largest value has no exact double and
    // rounds to 2^63, so comparing with it using "not greater than" would wrongly accept this
    // number.
    EXPECT_FALSE(fitsInteger<int64_t>(9223372036854775808.0));
    EXPECT_TRUE(fitsInteger<int64_t>(-9223372036854775808.0));
}

TEST_F(Assets, PlacedTemplatesAreParsedOnceAndReadAgainWhenTheFileChanges) {
    // The kept templates are looked up by full path, so this must be the same string the loader
    // builds from the asset folder.
    const std::string seg = (dir / "templates/seg.json").string();
    write("templates/seg.json", R"({"name": "Seg", "children": [{"name": "A"}]})");
    // The template is placed twice, so that the count of kept documents below can show it was kept
    // once and not per placement.
    write("scenes/1.json", R"({"entities": [{"name": "S1", "template": "seg"},
                                             {"name": "S2", "template": "seg"}]})");
    w.setBuildScenes({{"1", "1.json"}});
    ASSERT_TRUE(w.loadSceneNow(0)) << w.lastLoadError();
    EXPECT_TRUE(w.templateDocs().holds(seg));
    EXPECT_EQ(w.templateDocs().count(), 1u);
    EXPECT_NE(root("S2")->find("A"), nullptr);

    // Edited between loads, to the same length and within one tick of the file clock: the
    // new text is used.
    write("templates/seg.json", R"({"name": "Seg", "children": [{"name": "B"}]})");
    // Loading the scene that is already active builds it again, which is what makes an edited
    // template show up.
    ASSERT_TRUE(w.loadSceneNow(0)) << w.lastLoadError();
    EXPECT_EQ(root("S1")->find("A"), nullptr);
    EXPECT_NE(root("S1")->find("B"), nullptr);
    // This edit also changes the length of the file, unlike the one before.
    write("templates/seg.json", R"({"name": "Seg", "children": [{"name": "Bee"}]})");
    ASSERT_TRUE(w.loadSceneNow(0)) << w.lastLoadError();
    EXPECT_NE(root("S1")->find("Bee"), nullptr);

    // Broken, then gone: the load fails as it would without the kept copy.
    write("templates/seg.json", R"({"name": "Seg", "children": [{"name": "C"},]})");
    // The comma before the closing bracket makes the text invalid JSON.
    EXPECT_FALSE(w.loadSceneNow(0));
    EXPECT_NE(w.lastLoadError().find("seg.json: malformed JSON"), std::string::npos)
        << w.lastLoadError();
    EXPECT_NE(root("S1")->find("Bee"), nullptr) << "the scene before is kept";
    fs::remove(seg);
    EXPECT_FALSE(w.loadSceneNow(0));
    EXPECT_NE(w.lastLoadError().find("cannot read template file"), std::string::npos)
        << w.lastLoadError();
    // The failed read must also drop the kept copy, so no later load can use the text of a file
    // that is gone.
    EXPECT_FALSE(w.templateDocs().holds(seg));
}

namespace {

/// Counts the callbacks a component gets, to see that building ahead runs none.
struct Noisy : Component {
    // Shared by all instances, so the test sets it back to zero before the stretch it measures.
    static inline int calls = 0;
    void onCreate() override { ++calls; }
    void onEnable() override { ++calls; }
    void start() override { ++calls; }
};

/// The live scene as text: every entity's path, state, pose and components, with what the
/// test components' fields hold (references as the paths they point at).
std::string dumpScene(World& w) {
    // Walks depth first with its own stack. Whatever is pushed last comes out first, so roots and
    // children are pushed in reverse to appear in their real order; two dumps are equal only if
    // the order matches too.
    std::string out;
    // References are written as paths, since pointers differ from load to load; a null one becomes
    // "-".
    auto pathOf = [](const Entity* e) { return e ? e->path() : std::string("-"); };
    const std::vector<Entity*> roots = w.roots();
    std::vector<const Entity*> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const Entity* e = stack.back();
        stack.pop_back();
        const Vec3 p = e->transform().localPosition();
        out += e->path() + " tag=" + e->tag() + (e->activeSelf() ? " on" : " off") + " at " +
               std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
        for (const auto& c : e->components()) {
            out += " [" + c->typeInfo().name;
            // Other components show up by type name alone. Of a Spinner's fields, speed, label,
            // target, buddy and points are written, so a difference in another field, such as
            // mask, does not show in the dump.
            if (auto* s = dynamic_cast<const Spinner*>(c.get())) {
                out += " speed=" + std::to_string(s->speed) + " label=" + s->label +
                       " target=" + pathOf(s->target.get()) +
                       " buddy=" + pathOf(s->buddy ? &s->buddy->entity() : nullptr);
                for (const auto& r : s->points)
                    out += " point=" + pathOf(r.get());
            }
            out += "]";
        }
        out += "\n";
        for (auto it = e->children().rbegin(); it != e->children().rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

} // namespace

TEST_F(Assets, APreparedSceneLoadsExactlyAsAFreshOneAndNothingShowsWhileItIsBuilt) {
    // Registered here and not in the fixture, because the other tests do not use it. It must be
    // known before the first load that names it.
    w.types().add<Noisy>("Noisy");
    write("templates/coin.json", R"({"name": "Coin", "components": [{"type": "Noisy"},
        {"type": "Spinner", "target": "Shine", "label": "coin"}], "children": [{"name": "Shine"}]})");
    write("templates/seg.json", R"({"name": "Seg", "children": [
        {"name": "A", "template": "coin", "position": [1, 0, 0]},
        {"name": "B", "template": "coin", "position": [2, 0, 0]},
        {"name": "Far", "components": [{"type": "Spinner", "target": "/Game/Point", "buddy": "A"}]}]})");
    write("scenes/Start.json", R"({"entities": [{"name": "Menu"}]})");
    // Mixes what could go wrong when building ahead: references with and without a leading slash,
    // paths into placed templates, an inactive parent, a template inside a template, and overrides
    // through "set".
    write("scenes/1.json", R"({"entities": [
        {"name": "Sun", "components": [{"type": "Noisy"}]},
        {"name": "Game", "tag": "Player", "components": [{"type": "Spinner", "target": "Game/Point",
            "points": ["/Pool/One", "/Pool/Two/Far", "Game/Point"]}],
         "children": [{"name": "Point", "position": [0, 5, 0], "components": [{"type": "Spinner"}]}],
         "set": [{"path": "Point", "type": "Spinner", "values": {"label": "set"}}]},
        {"name": "Pool", "active": false, "children": [
            {"name": "One", "template": "seg"},
            {"name": "Two", "template": "seg", "position": [0, 0, 9],
             "set": [{"path": "A", "type": "Spinner", "values": {"speed": 3}}]}]},
        {"name": "Coin", "template": "coin", "components": [{"type": "Spinner", "buddy": "/Game"}]}]})");
    w.setBuildScenes({{"Start", "Start.json"}, {"1", "1.json"}});
    // The plain load comes first; its dump and callback count are what the prepared load is
    // measured against.
    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    const std::string fresh = dumpScene(w);
    // Read straight after the load with no frame in between, just as at the comparison further
    // down. A frame could run more callbacks.
    const int freshCalls = Noisy::calls;
    ASSERT_GT(freshCalls, 0);

    ASSERT_TRUE(w.loadSceneNow(0));
    // The live count of the Start scene, which must hold steady while the other scene is being
    // built.
    const size_t live = w.liveEntityCount();
    Noisy::calls = 0;
    w.prepareScene(1);
    // Preparing moves forward as frames run. The cap of 200 lets a build that does not finish fail
    // at the check after the loop instead of hanging the test.
    for (int i = 0; i < 200 && !w.scenePrepared(); ++i) {
        w.frame(1.0 / 60);
        EXPECT_EQ(w.liveEntityCount(), live) << "nothing of the scene being built is live";
        EXPECT_EQ(w.findAny("Game"), nullptr);
        EXPECT_EQ(w.findWithTag("Player"), nullptr);
    }
    EXPECT_TRUE(w.scenePrepared());
    EXPECT_EQ(Noisy::calls, 0) << "building ahead runs no callback";
    EXPECT_EQ(w.activeSceneName(), "Start");
    w.prepareScene(1); // asking again keeps what is built
    EXPECT_TRUE(w.scenePrepared());

    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    EXPECT_EQ(dumpScene(w), fresh);
    EXPECT_EQ(Noisy::calls, freshCalls) << "the same callbacks as a fresh load, at the load";
    EXPECT_EQ(w.activeSceneName(), "1");

    // Loading it half built finishes the build first; the result is the same. (A scene's
    // first frame builds nothing ahead, so the second one starts it.)
    ASSERT_TRUE(w.loadSceneNow(0));
    w.prepareScene(1);
    w.frame(1.0 / 60);
    w.frame(1.0 / 60);
    // Two frames may leave the build unfinished, and the test does not wait for it: the load has
    // to do whatever is left.
    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    EXPECT_EQ(dumpScene(w), fresh);

    // Loading another scene leaves nothing of a prepared one behind, nor does the world's end.
    ASSERT_TRUE(w.loadSceneNow(0));
    w.prepareScene(1);
    for (int i = 0; i < 200 && !w.scenePrepared(); ++i)
        w.frame(1.0 / 60);
    // Scene 1 is fully built by now but not wanted; after this load just the entities of Start may
    // be live.
    ASSERT_TRUE(w.loadSceneNow(0));
    EXPECT_EQ(w.liveEntityCount(), live);
}

TEST_F(Assets, APreparedSceneWhoseFilesChangedIsBuiltAfreshFromTheNewFiles) {
    write("templates/seg.json", R"({"name": "Seg", "children": [{"name": "Old"}]})");
    write("scenes/Start.json", R"({"entities": [{"name": "Menu"}]})");
    write("scenes/1.json", R"({"entities": [{"name": "S", "template": "seg"}]})");
    w.setBuildScenes({{"Start", "Start.json"}, {"1", "1.json"}});
    // Goes back to Start and prepares scene 1 until it is ready. A failing ASSERT in here leaves
    // only the lambda, not the test around it.
    auto prepared = [&] {
        ASSERT_TRUE(w.loadSceneNow(0));
        w.prepareScene(1);
        for (int i = 0; i < 200 && !w.scenePrepared(); ++i)
            w.frame(1.0 / 60);
        ASSERT_TRUE(w.scenePrepared());
    };

    prepared();
    // Written after the scene was built from the old text, so the prepared entities are out of
    // date and must not be used.
    write("templates/seg.json", R"({"name": "Seg", "children": [{"name": "New"}]})");
    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    EXPECT_NE(root("S")->find("New"), nullptr);
    EXPECT_EQ(root("S")->find("Old"), nullptr);

    // From here the template gives "New"; this round changes the scene file itself instead.
    prepared();
    write("scenes/1.json", R"({"entities": [{"name": "T", "template": "seg"}]})");
    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    EXPECT_EQ(root("S"), nullptr);
    EXPECT_NE(root("T"), nullptr);

    // Broken after it was prepared: the load fails as a fresh one would and keeps the menu.
    prepared();
    write("templates/seg.json", R"({"name": )");
    EXPECT_FALSE(w.loadSceneNow(1));
    EXPECT_NE(w.lastLoadError().find("malformed JSON"), std::string::npos) << w.lastLoadError();
    EXPECT_EQ(w.activeSceneName(), "Start");
    EXPECT_NE(root("Menu"), nullptr);
}

TEST_F(Assets, PreparingASceneParsesItsFilesAndLeavesItsErrorsToTheLoad) {
    write("templates/inner.json", R"({"name": "Inner"})");
    write("templates/outer.json",
          R"({"name": "Outer", "children": [{"name": "In", "template": "inner"}]})");
    write("templates/broken.json", R"({"name": )");
    write("scenes/Start.json", R"({"entities": [{"name": "Menu"}]})");
    // The entity under P has no name of its own and takes the template's, which is why it is found
    // below as "Outer/In".
    write("scenes/1.json", R"({"entities": [{"name": "O", "template": "outer"},
                                             {"name": "P", "children": [{"template": "outer"}]}]})");
    // Three ways a placement can be unusable: the file does not exist, its text is broken, or the
    // name leads out of the template folder.
    write("scenes/2.json", R"({"entities": [{"name": "X", "template": "missing"},
                                             {"name": "Y", "template": "broken"},
                                             {"name": "Z", "template": "../outside"}]})");
    // Here the missing template is named by a component field and not by a placement, which gives
    // a different error text below.
    write("scenes/3.json", R"({"entities": [{"name": "Q", "components": [
                                  {"type": "Spinner", "prefab": "missing"}]}]})");
    w.setBuildScenes({{"Start", "Start.json"}, {"1", "1.json"}, {"2", "2.json"}, {"3", "3.json"}});
    ASSERT_TRUE(w.loadSceneNow(0));
    std::vector<std::string> lines;
    // Added after Start has loaded, so the lines of that load are not collected.
    w.log().addSink([&](LogLevel, std::string_view t) { lines.emplace_back(t); });

    w.prepareScene(1);
    for (int i = 0; i < 200 && !w.scenePrepared(); ++i)
        w.frame(1.0 / 60);
    EXPECT_TRUE(w.scenePrepared());
    EXPECT_TRUE(w.templateDocs().holds((dir / "templates/outer.json").string()));
    // The scene does not name "inner"; it is reached through "outer", so preparing must follow
    // templates inside templates.
    EXPECT_TRUE(w.templateDocs().holds((dir / "templates/inner.json").string()));
    EXPECT_EQ(w.activeSceneName(), "Start") << "preparing loads nothing";
    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    EXPECT_NE(root("O")->find("In"), nullptr);
    EXPECT_NE(root("P")->find("Outer/In"), nullptr);

    // Files that cannot be used are passed over quietly; the load says what is wrong, once.
    for (int scene : {2, 3}) {
        SCOPED_TRACE(scene);
        lines.clear();
        // Kept so the check below can tell that preparing left the last error as it was.
        const std::string before = w.lastLoadError();
        w.prepareScene(scene);
        for (int i = 0; i < 200 && !w.scenePrepared(); ++i)
            w.frame(1.0 / 60);
        EXPECT_TRUE(w.scenePrepared());
        // The message is put together only when the check fails, and then there is at least one
        // line, so front() is valid.
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_EQ(w.lastLoadError(), before);
        EXPECT_FALSE(w.loadSceneNow(scene));
        EXPECT_NE(w.lastLoadError().find(scene == 2 ? "cannot read template file"
                                                    : "templates/missing.json"),
                  std::string::npos)
            << w.lastLoadError();
        EXPECT_EQ(w.activeSceneName(), "1");
        size_t failed = 0;
        // Adds one for each line that reports a failure, as a comparison counts as 0 or 1. Exactly
        // one is expected, so preparing and loading must not both report.
        for (const auto& l : lines)
            failed += l.find("load failed") != std::string::npos;
        EXPECT_EQ(failed, 1u);
    }

    // There is nothing to build for an unknown index, so it counts as prepared at once and a loop
    // waiting for it ends.
    w.prepareScene(9); // not in the build list
    EXPECT_TRUE(w.scenePrepared());
}

TEST_F(Assets, ASceneReadAheadLoadsExactlyAsAFreshOneAndAnyOtherLoadDropsIt) {
    write("templates/coin.json", R"({"name": "Coin", "components": [
        {"type": "Spinner", "target": "Shine", "label": "coin"}], "children": [{"name": "Shine"}]})");
    write("templates/seg.json", R"({"name": "Seg", "children": [
        {"name": "A", "template": "coin", "position": [1, 0, 0]},
        {"name": "Far", "components": [{"type": "Spinner", "target": "/Game", "buddy": "A"}]}]})");
    write("scenes/Start.json", R"({"entities": [{"name": "Menu"}]})");
    write("scenes/1.json",
          R"({"entities": [{"name": "Game", "tag": "Player", "components": [{"type": "Spinner"}]},
        {"name": "Pool", "children": [{"name": "One", "template": "seg"},
                                      {"name": "Two", "template": "seg", "position": [0, 0, 9]}]},
        {"name": "Coin", "template": "coin", "components": [{"type": "Spinner", "buddy": "/Game"}]}]})");
    // Shared by the worlds below, so an index means the same scene in each of them.
    const std::vector<SceneInfo> scenes{{"Start", "Start.json"}, {"1", "1.json"}};
    w.setBuildScenes(scenes);
    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    // Dumps hold paths and no addresses, so this one can be compared with that of another world.
    const std::string fresh = dumpScene(w);

    // A world that starts with the scene read ahead: the same scene, and the templates it
    // placed kept parsed as a load would have kept them.
    auto starting = [&](World& other) {
        // Repeats the fixture's set-up for a second world on the same folder. This has to happen
        // before reading ahead, which needs the folder and the scene list.
        other.setAssetDir(dir.string());
        other.log().setEchoToStderr(false);
        other.types().add<Spinner>("Spinner");
        other.types().add<Keeper>("Keeper");
        other.setBuildScenes(scenes);
    };
    World ahead;
    starting(ahead);
    ahead.readSceneAhead(1);
    ASSERT_TRUE(ahead.loadSceneNow(1)) << ahead.lastLoadError();
    EXPECT_EQ(dumpScene(ahead), fresh);
    EXPECT_TRUE(ahead.templateDocs().holds((dir / "templates/seg.json").string()));
    // The scene places "coin" both by itself and inside "seg".
    EXPECT_TRUE(ahead.templateDocs().holds((dir / "templates/coin.json").string()));

    // Another scene loaded first drops what was read; the scene loads later as usual.
    World other;
    starting(other);
    other.readSceneAhead(1);
    other.readSceneAhead(7); // not in the build list: nothing
    ASSERT_TRUE(other.loadSceneNow(0)) << other.lastLoadError();
    // Changed after it was read ahead and after another scene was loaded, so finding "Changed"
    // shows that the load took the file as it is now.
    write("scenes/1.json", R"({"entities": [{"name": "Changed"}]})");
    ASSERT_TRUE(other.loadSceneNow(1)) << other.lastLoadError();
    EXPECT_NE(other.findAny("Changed"), nullptr);
}

TEST_F(Assets, FilesChangedOrBrokenAfterTheyWereReadAheadLoadAsTheyAreNow) {
    const std::string scene = (dir / "scenes/1.json").string();
    const std::string templates = (dir / "templates/").string();
    // One row is a pair of file states: the texts present while reading ahead and the texts
    // present at the load.
    struct Case {
        const char* what;
        const char* sceneBefore;
        const char* sceneNow; // the text the load reads
        const char* segBefore;
        // The template is compared separately from the scene: when only the template changed, the
        // read-ahead scene still counts as used, but the new template must show in the result.
        const char* segNow;
        // False whenever the scene text differs between reading and loading, even if the earlier
        // text was broken and the present one is fine.
        bool used;          // the read-ahead scene stands in for the file
        const char* entity; // found after a load that works
        const char* error;  // part of the load's error otherwise
    };
    const char* plain = R"({"entities": [{"name": "S", "template": "seg"}]})";
    const char* seg = R"({"name": "Seg", "children": [{"name": "Old"}]})";
    const Case cases[] = {
        {"unchanged", plain, plain, seg, seg, true, "S/Old", nullptr},
        {"scene changed", plain, R"({"entities": [{"name": "T", "template": "seg"}]})", seg, seg,
         false, "T/Old", nullptr},
        {"scene broken when read, mended since", R"({"entities": [)", plain, seg, seg, false,
         "S/Old", nullptr},
        {"scene broken since", plain, R"({"entities": [)", seg, seg, false, nullptr,
         "malformed JSON"},
        {"template changed", plain, plain, seg, R"({"name": "Seg", "children": [{"name": "New"}]})",
         true, "S/New", nullptr},
        {"template broken since", plain, plain, seg, R"({"name": )", true, nullptr,
         "seg.json: malformed JSON"},
        {"template gone since", plain, plain, seg, nullptr, true, nullptr,
         "cannot read template file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world per case, so no template kept by one case can help the next. No component
        // types are registered, as these scenes have none.
        World world;
        world.setAssetDir(dir.string());
        world.log().setEchoToStderr(false);
        write("scenes/1.json", c.sceneBefore);
        write("templates/seg.json", c.segBefore);
        // Reads the files as they stand, so it must be created after both "before" texts are
        // written.
        SceneReadAhead ahead(scene, templates);
        // The files are replaced next; without waiting, reading could pick up the new texts and
        // the case would test nothing.
        ahead.wait();
        write("scenes/1.json", c.sceneNow);
        // A null text stands for a deleted file.
        if (c.segNow)
            write("templates/seg.json", c.segNow);
        else
            fs::remove(dir / "templates/seg.json");

        std::string error;
        bool used = false;
        // Gets the scene text as it is now, next to what was read earlier, and reports through the
        // last argument whether the earlier reading could stand in for it.
        std::vector<Entity*> roots =
            SceneLoader::buildReadAhead(world, ahead, c.sceneNow, error, used);
        EXPECT_EQ(used, c.used);
        // When the earlier reading does not count, the scene is built from the present text, and
        // the checks below apply to that result in the same way.
        if (!used)
            roots = SceneLoader::buildScene(world, c.sceneNow, scene, error);
        if (c.error) {
            EXPECT_TRUE(roots.empty());
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(error, "");
        ASSERT_EQ(roots.size(), 1u);
        const std::string path = c.entity;
        // "S/Old" splits into the root name "S" and the path "Old" below it. The fixed positions 0
        // to 1 and 2 onwards work only for root names of one letter.
        EXPECT_EQ(roots[0]->name(), path.substr(0, 1));
        EXPECT_NE(roots[0]->find(path.substr(2)), nullptr);
        // These roots were built but not put into the world as its scene, so the test has to free
        // them itself while the world still exists.
        for (Entity* r : roots)
            SceneLoader::freeStaged(world, *r);
    }
}
