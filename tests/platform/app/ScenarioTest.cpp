#include <gtest/gtest.h>

#include "support/Process.h"

using testsupport::runBinary;
using testsupport::TempDir;
using testsupport::valueOf;

namespace {

std::string assets() {
    return std::string(TD_TEST_DATA_DIR) + "/assets";
}

} // namespace

TEST(Scenario, PresetsStoreStepsFramesAndPrintsValuesAsJsonLines) {
    TempDir data("scenario");
    std::string file = data.file("s.json", R"({
        "scene": "Basic", "seed": 3, "step": 0.02,
        "store": {"coins1": 10, "music": 0.25},
        "steps": [
            {"frames": 50},
            {"print": "time"},
            {"print": {"store": "coins1"}, "label": "coins"},
            {"print": {"store": "music"}, "label": "music"},
            {"print": {"entity": "Fx", "component": "ParticleSystem", "field": "rate"}, "label": "rate"},
            {"set": {"entity": "tag:Effects", "component": "ParticleSystem", "field": "rate", "value": 30}},
            {"print": {"entity": "Fx", "component": "ParticleSystem", "field": "rate"}, "label": "rate2"},
            {"print": {"entity": "Hidden/Inner", "what": "active"}, "label": "inner"},
            {"activate": {"entity": "Hidden", "value": true}},
            {"print": {"entity": "Hidden/Inner", "what": "active"}, "label": "inner2"},
            {"seconds": 1},
            {"print": "scene"}
        ]})");
    auto r = runBinary("--scenario " + file + " --asset-dir " + assets() + " --data-dir " +
                       data.path.string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NEAR(valueOf(r, "time").get<double>(), 1.0, 1e-4);
    EXPECT_EQ(valueOf(r, "coins"), 10);
    EXPECT_FLOAT_EQ(valueOf(r, "music").get<float>(), 0.25f);
    EXPECT_EQ(valueOf(r, "rate"), 12);
    EXPECT_EQ(valueOf(r, "rate2"), 30);
    EXPECT_EQ(valueOf(r, "inner"), false);
    EXPECT_EQ(valueOf(r, "inner2"), true);
    EXPECT_EQ(valueOf(r, "scene")["name"], "Basic");
    EXPECT_EQ(r.lines.back()["type"], "end");

    // The preset keys were saved when the player quit.
    std::string again = data.file(
        "t.json", R"({"scene": 0, "steps": [{"print": {"store": "coins1"}, "label": "c"}]})");
    auto r2 = runBinary("--scenario " + again + " --asset-dir " + assets() + " --data-dir " +
                        data.path.string());
    EXPECT_EQ(valueOf(r2, "c"), 10);
}

TEST(Scenario, BadScenariosAndScenesReportTheStepAndExitWithTwo) {
    TempDir data("scenario-bad");
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
        {R"({"scene": "Basic", "steps": [{"frames": 1}, {"wobble": true}]})",
         "step 2: unknown step"},
        {R"({"scene": "Basic", "steps": [{"call": {"entity": "Nobody", "component": "X", "method": "Y"}}]})",
         "no entity 'Nobody'"},
        {R"({"scene": "Broken"})", "field 'rate': expected a number"},
        {R"({"scene": "Basic", "sped": 3})", "unknown key 'sped'"},
        {R"({"scene": "Basic", "step": 0})", "\"step\" is a frame length"},
    };
    for (auto& c : cases) {
        std::string file = data.file("bad.json", c.json);
        auto r = runBinary("--scenario " + file + " --asset-dir " + assets() + " --data-dir " +
                           data.path.string());
        EXPECT_EQ(r.status, 2) << c.json;
        bool found = false;
        for (auto& l : r.lines)
            if (l.value("type", "") == "error" &&
                l.value("text", "").find(c.says) != std::string::npos)
                found = true;
        EXPECT_TRUE(found) << c.json << "\n" << r.out;
    }
}

TEST(CommandLine, BadArgumentsGetOneLineAndStatusTwo) {
    const char* bad[] = {"--seed x", "--seconds -3", "--scene", "--frobnicate", "--size 10x10"};
    for (auto* a : bad) {
        std::string cmd = std::string(TD_BINARY) + " " + a + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[512] = {0};
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        int st = pclose(p);
        std::string out(buf, n);
        EXPECT_EQ(WEXITSTATUS(st), 2) << a;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find("trapdash: "), std::string::npos) << out;
    }
    auto r = runBinary("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--scenario FILE"), std::string::npos);
}

TEST(Quit, SigtermSavesPendingStoreWrites) {
    TempDir data("sigterm");
    // A long scenario: the signal arrives while it plays, after the write was made.
    std::string file = data.file(
        "long.json", R"({"scene": "Basic", "steps": [{"frames": 1}, {"store": {"coins1": 77}},
        {"print": "frame", "label": "ready"}, {"seconds": 100000}]})");
    std::string out = (data.path / "out.txt").string();
    std::string cmd = std::string(TD_BINARY) + " --scenario " + file + " --asset-dir " + assets() +
                      " --data-dir " + data.path.string() + " >" + out + " 2>/dev/null & pid=$!; " +
                      "for i in $(seq 1 600); do grep -q ready " + out +
                      " && break; sleep 0.1; done; " + "kill -TERM $pid; wait $pid";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st));
    std::string check =
        data.file("check.json",
                  R"({"scene": "Basic", "steps": [{"print": {"store": "coins1"}, "label": "c"}]})");
    auto r = runBinary("--scenario " + check + " --asset-dir " + assets() + " --data-dir " +
                       data.path.string());
    EXPECT_EQ(valueOf(r, "c"), 77);
}
