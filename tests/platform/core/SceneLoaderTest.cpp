#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/World.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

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
            .field("mask", &Spinner::mask);
    }
};

struct Keeper : Component {};

/// A throw-away asset folder with scenes/ and templates/.
struct Assets : ::testing::Test {
    fs::path dir;
    World w;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("td-assets-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "scenes");
        fs::create_directories(dir / "templates");
        w.setAssetDir(dir.string());
        w.log().setEchoToStderr(false);
        w.types().add<Spinner>("Spinner");
        w.types().add<Keeper>("Keeper");
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(dir / rel) << text;
    }
    Entity* root(const std::string& name) {
        for (auto* r : w.roots())
            if (r->name() == name)
                return r;
        return nullptr;
    }
};

} // namespace

TEST_F(Assets, FieldsReferencesAndDefaultsLoad) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
      {"name": "A", "tag": "Player", "layer": 3, "position": [1, 2, 3], "rotation": [0, 90, 0],
       "components": [{"type": "Spinner", "speed": 7, "label": "hola", "tint": "#ff000080",
                       "target": "B/C", "buddy": "B", "points": ["B", "B/C"], "mask": [0, 8]}]},
      {"name": "B", "components": [{"type": "Spinner"}], "children": [{"name": "C"}]}
    ]})",
                                    "S"));
    Entity* a = root("A");
    ASSERT_NE(a, nullptr);
    auto* s = a->getComponent<Spinner>();
    EXPECT_FLOAT_EQ(s->speed, 7);
    EXPECT_EQ(s->count, 2); // code default kept
    EXPECT_EQ(s->label, "hola");
    EXPECT_NEAR(s->tint.a, 128 / 255.0f, 1e-6);
    EXPECT_EQ(s->target.get(), root("B")->child(0));
    EXPECT_EQ(s->buddy.get(), root("B")->getComponent<Spinner>());
    ASSERT_EQ(s->points.size(), 2u);
    EXPECT_TRUE(s->mask.contains(8) && !s->mask.contains(1));
    EXPECT_EQ(a->layer(), 3);
    EXPECT_NEAR(a->transform().eulerAngles().y, 90, 1e-3);
    EXPECT_EQ(w.activeSceneName(), "S");
}

TEST_F(Assets, BadDataNamesFileEntityAndFieldAndKeepsTheCurrentScene) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [{"name": "Keep"}]})", "Good"));
    struct Case {
        const char* json;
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
        LogCapture cap(w.log());
        EXPECT_FALSE(w.loadSceneFromText(c.json, "Bad", -1, "bad.json")) << c.json;
        EXPECT_NE(w.lastLoadError().find(c.mustSay), std::string::npos)
            << "error was: " << w.lastLoadError();
        EXPECT_NE(w.lastLoadError().find("bad.json"), std::string::npos) << w.lastLoadError();
        EXPECT_TRUE(cap.contains("Scene load failed"));
        EXPECT_EQ(w.activeSceneName(), "Good");
        EXPECT_NE(root("Keep"), nullptr);
        EXPECT_EQ(w.liveEntityCount(), 1u);
    }
}

TEST_F(Assets, PlacedTemplatesResolveOwnPathsAndScenePaths) {
    write("templates/seg.json", R"({"name": "Seg", "children": [
        {"name": "End", "position": [10, 0, 0]},
        {"name": "Spike", "components": [{"type": "Spinner", "target": "End", "buddy": "/Hud"}]}]})");
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Hud", "components": [{"type": "Spinner"}]},
        {"name": "Templates", "active": false, "children": [
            {"name": "SegA", "template": "seg", "position": [0, 0, 5],
             "set": [{"path": "Spike", "type": "Spinner", "values": {"speed": 9}}]}]}
    ]})",
                                    "S"))
        << w.lastLoadError();
    Entity* segA = root("Templates")->child(0);
    EXPECT_EQ(segA->name(), "SegA");
    EXPECT_FLOAT_EQ(segA->transform().localPosition().z, 5);
    auto* spin = segA->find("Spike")->getComponent<Spinner>();
    EXPECT_EQ(spin->target.get(), segA->find("End"));
    EXPECT_EQ(spin->buddy.get(), root("Hud")->getComponent<Spinner>());
    EXPECT_FLOAT_EQ(spin->speed, 9);
}

TEST_F(Assets, InstantiateRemapsInnerReferencesAndKeepsOuterOnes) {
    write("templates/arrow.json", R"({"name": "Arrow", "children": [{"name": "Tip"}],
        "components": [{"type": "Spinner", "target": "Tip"}]})");
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Launcher", "components": [{"type": "Spinner", "prefab": "arrow"}]}]})",
                                    "S"))
        << w.lastLoadError();
    auto* launcher = root("Launcher")->getComponent<Spinner>();
    ASSERT_TRUE(launcher->prefab);
    // The template itself is never alive.
    EXPECT_EQ(w.liveEntityCount(), 1u);
    Entity& a = w.instantiate(*launcher->prefab.get(), Vec3{1, 2, 3}, Quat::identity());
    auto* s = a.getComponent<Spinner>();
    EXPECT_EQ(s->target.get(), a.find("Tip"));
    EXPECT_NEAR(a.transform().position().y, 2, 1e-5);
    s->buddy = launcher;
    Entity& b = w.instantiate(a);
    EXPECT_EQ(b.getComponent<Spinner>()->target.get(), b.find("Tip"));
    EXPECT_EQ(b.getComponent<Spinner>()->buddy.get(), launcher);
    EXPECT_EQ(w.liveEntityCount(), 5u);
}

TEST_F(Assets, PersistentEntitiesSurviveLoadsAndBuildListLoadsByIndexAndName) {
    write(
        "scenes/Start.json",
        R"({"entities": [{"name": "Menu"}, {"name": "Music", "components": [{"type": "Keeper"}]}]})");
    write("scenes/1.json", R"({"entities": [{"name": "Run"}]})");
    w.setBuildScenes({{"Start", "Start.json"}, {"1", "1.json"}});
    ASSERT_TRUE(w.loadSceneNow(0));
    w.dontDestroyOnLoad(*root("Music"));
    int loads = 0;
    w.sceneLoaded().add([&](const std::string& name, int index) {
        ++loads;
        EXPECT_EQ(name, "1");
        EXPECT_EQ(index, 1);
    });
    w.loadScene("1");
    EXPECT_EQ(w.activeSceneIndex(), 0); // deferred to the end of the frame
    w.frame(1.0 / 60);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(w.activeSceneName(), "1");
    EXPECT_NE(root("Music"), nullptr);
    EXPECT_EQ(root("Menu"), nullptr);
    EXPECT_NE(root("Run"), nullptr);
    EXPECT_FALSE(w.loadSceneNow(7));
    EXPECT_FALSE(w.loadSceneNow("Nowhere"));
    EXPECT_EQ(w.activeSceneName(), "1");
}

TEST_F(Assets, SceneLoadFlushesTheStore) {
    w.store().setInt("coins1", 3);
    ASSERT_TRUE(w.store().dirty());
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": []})", "S"));
    EXPECT_FALSE(w.store().dirty());
}
