/*
 * Runs the game binary as a separate process and judges it by its exit status and printed lines.
 * Most tests write a small JSON script into a temporary directory, run it against the test assets,
 * and look up printed values by label or search the error text. Saved state passes between runs
 * through the data directory, so a second run on the same directory shows what the first one left
 * on disk. Refused scripts and arguments are expected to exit with 2, and where standard error is
 * captured, to give exactly one line.
 */
#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "support/Process.h"

using testsupport::runBinary;
using testsupport::TempDir;
using testsupport::valueOf;

namespace {

// Scenes made for these tests. A run without this directory on its command line, as in the last
// test, uses the game's own scenes.
std::string assets() {
    return std::string(TD_TEST_DATA_DIR) + "/assets";
}

} // namespace

// One script covers the main steps in order, and each print captures the state at that point. The
// rate is 12 until the `set` step, which finds the entity by tag while the prints find it by name,
// and 30 after it. Hidden/Inner is never switched itself: it turns active because its parent does.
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
    // 50 frames of 0.02 s make 1.0 s. The later one-second step does not count, as the print comes
    // before it. The tolerance allows for rounding in the repeated addition.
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
    // The second script sets no presets, so the 10 can come only from what the first run saved in
    // the shared data directory.
    auto r2 = runBinary("--scenario " + again + " --asset-dir " + assets() + " --data-dir " +
                        data.path.string());
    EXPECT_EQ(valueOf(r2, "c"), 10);
}

// Steps are numbered from 1 in the messages, so the fault in the second step of the first case is
// reported as step 2. Faults in top-level keys and in the scene's own data are matched by key or
// field name instead.
TEST(Scenario, BadScenariosAndScenesReportTheStepAndExitWithTwo) {
    TempDir data("scenario-bad");
    struct Case {
        const char* json;
        const char* says;
        // Appended straight after the data directory, so a value must start with a space. The
        // default of an empty string lets the other cases leave it out.
        const char* args = "";
    } cases[] = {
        {R"({"scene": "Basic", "steps": [{"frames": 1}, {"wobble": true}]})",
         "step 2: unknown step"},
        {R"({"scene": "Basic", "steps": [{"call": {"entity": "Nobody", "component": "X", "method": "Y"}}]})",
         "no entity 'Nobody'"},
        {R"({"scene": "Broken"})", "field 'rate': expected a number"},
        {R"({"scene": "Basic", "sped": 3})", "unknown key 'sped'"},
        {R"({"scene": "Basic", "step": 0})", "\"step\" is a frame length"},
        {R"({"scene": "Basic", "steps": [{"screenshot": "shot.png"}]})",
         "step 1: a \"screenshot\" step needs the picture drawn", " --no-render"},
    };
    for (auto& c : cases) {
        std::string file = data.file("bad.json", c.json);
        auto r = runBinary("--scenario " + file + " --asset-dir " + assets() + " --data-dir " +
                           data.path.string() + c.args);
        EXPECT_EQ(r.status, 2) << c.json;
        // Errors in these runs arrive as JSON lines of type "error". One line containing the
        // expected text is enough, whatever else was printed.
        bool found = false;
        for (auto& l : r.lines)
            if (l.value("type", "") == "error" &&
                l.value("text", "").find(c.says) != std::string::npos)
                found = true;
        EXPECT_TRUE(found) << c.json << "\n" << r.out;
    }
}

TEST(Scenario, NumbersOutOfRangeAreErrorsNamingTheStep) {
    TempDir data("scenario-range");
    // The values sit just past a limit or far beyond it. 4294967296 is 2^32, which would become
    // scene 0 if cut to 32 bits, and -2147483649 would wrap round to the largest int. 1e39 is an
    // ordinary double but exceeds a float's maximum of about 3.4e38, so it must be refused before
    // narrowing. 86401 is one second over the limit of 86400.
    struct Case {
        const char* json;
        const char* says;
    } cases[] = {
        {R"({"scene": "Basic", "steps": [{"frames": 1}, {"seconds": 1e300}]})",
         "step 2: \"seconds\": expected a number from 0 to 86400, not 1e+300"},
        {R"({"scene": "Basic", "steps": [{"seconds": 1e17}]})", "step 1: \"seconds\""},
        {R"({"scene": "Basic", "steps": [{"seconds": 86401}]})", "step 1: \"seconds\""},
        {R"({"scene": "Basic", "steps": [{"seconds": -1}]})", "step 1: \"seconds\""},
        {R"({"scene": "Basic", "steps": [{"frames": 99999999999}]})",
         "step 1: \"frames\": expected an integer from 0 to 10000000"},
        {R"({"scene": "Basic", "steps": [{"frames": 1e30}]})",
         "step 1: \"frames\": expected an integer, not 1e+30"},
        {R"({"scene": "Basic", "step": 1e-300})",
         "\"step\" is a frame length in seconds: expected a number from 0.0001 to 1"},
        {R"({"scene": "Basic", "step": 2})", "\"step\" is a frame length"},
        {R"({"scene": "Basic", "store": {"coins1": 99999999999}})",
         "store key 'coins1': expected an integer from -2147483648 to 2147483647"},
        {R"({"scene": "Basic", "store": {"music": 1e39}})", "store key 'music': expected a number"},
        {R"({"scene": "Basic", "store": {"music": {"float": 1e39}}})", "store key 'music'"},
        {R"({"scene": "Basic", "steps": [{"store": {"coins1": -2147483649}}]})",
         "step 1: store key 'coins1'"},
        {R"({"scene": "Basic", "seed": -1})", "\"seed\": expected an integer from 0"},
        {R"({"scene": 99999999999})", "\"scene\": expected an integer from 0 to 2147483647"},
        {R"({"scene": "Basic", "steps": [{"load": 4294967296}]})", "step 1: \"scene\""},
        {R"({"scene": "Basic", "steps": [{"timeScale": 1e39}]})",
         "step 1: \"timeScale\": expected a number from 0 to 100"},
        {R"({"scene": "Basic", "steps": [{"call": {"entity": "Fx", "component": "ParticleSystem", "method": "Emit", "arg": 1e30}}]})",
         "step 1: operation 'Emit' takes an integer"},
        {R"({"scene": "Basic", "steps": [{"call": {"entity": "Fx", "component": "ParticleSystem", "method": "Emit", "arg": 3000000000}}]})",
         "step 1: \"arg\": expected an integer from"},
        {R"({"scene": "Basic", "steps": [{"call": {"entity": "Fx", "component": "ParticleSystem", "method": "Emit", "arg": 1e39}}]})",
         "step 1: \"arg\": expected a number from"},
        {R"({"scene": "Basic", "steps": [{"set": {"entity": "Fx", "component": "ParticleSystem", "field": "rate", "value": 1e39}}]})",
         "step 1: field 'rate': expected a number from"},
        {R"({"scene": "Basic", "steps": [{"print": {"store": 5}}]})",
         "step 1: \"store\" is a string"},
        {R"({"scene": "Basic", "steps": [{"activate": {"entity": "Hidden", "value": "yes"}}]})",
         "step 1: \"value\" is true or false"},
    };
    // The checks inside are non-fatal, so one failing case does not hide the rest. The same file
    // name is written again for each case, and the trace names the script at fault.
    for (auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string file = data.file("bad.json", c.json);
        auto r = runBinary("--scenario " + file + " --asset-dir " + assets() + " --data-dir " +
                           data.path.string());
        EXPECT_EQ(r.status, 2);
        bool found = false;
        for (auto& l : r.lines)
            if (l.value("type", "") == "error" &&
                l.value("text", "").find(c.says) != std::string::npos)
                found = true;
        EXPECT_TRUE(found) << r.out;
    }
    // A bad store preset writes none of its keys.
    std::string file = data.file("bad.json", R"({"scene": "Basic", "steps": [
        {"store": {"a": 1, "b": 1e39}}]})");
    // Key "a" is valid and "b" is not. Writing keys one at a time would store "a" before "b" was
    // refused, so the whole step has to be checked before the first write. This run's own result
    // is not looked at; the next run, on the same data directory, shows what was kept.
    runBinary("--scenario " + file + " --asset-dir " + assets() + " --data-dir " +
              data.path.string());
    std::string check = data.file("check.json", R"({"scene": "Basic", "steps": [
        {"print": {"store": "a"}, "label": "a"}]})");
    auto r = runBinary("--scenario " + check + " --asset-dir " + assets() + " --data-dir " +
                       data.path.string());
    // Null, and not 1, shows that "a" did not reach the store.
    EXPECT_TRUE(valueOf(r, "a").is_null()) << r.out;
}

namespace {

/// Runs the game with these arguments; exit status and everything it printed.
std::pair<int, std::string> runWithStderr(const std::string& args) {
    std::string cmd = std::string(TD_BINARY) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    // Reads to the end of the output before pclose, so the game cannot be left blocked on a full
    // pipe while this process waits for it.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    // A game ended by a signal gives -1, which cannot be mistaken for the deliberate exit status
    // of 2.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

} // namespace

// These scripts fail while the text is being parsed, before there are steps to number, so the
// message names the file instead. 1e400 is too large even for a double, unlike the 1e300 of the
// range test, which parses and is then refused by its step. With 20000 opening brackets the 257th
// is the first beyond 256 levels, hence column 257. In the last case the outer object and the
// steps array already use two levels, so the 255th inner brace goes over.
TEST(Scenario, UnreadableNumbersAndDeepNestingFailWithOneLine) {
    TempDir data("scenario-deep");
    struct Case {
        std::string json;
        const char* says;
    } cases[] = {
        {R"({"scene": "Basic", "steps": [{"seconds": 1e400}]})",
         "malformed JSON: [json.exception.out_of_range.406] number overflow"},
        {R"({"scene": "Basic", "store": {"x": -1e400}})", "number overflow"},
        {std::string(20000, '[') + std::string(20000, ']'),
         "nest deeper than 256 levels at line 1, column 257"},
        {R"({"scene": "Basic", "steps": [)" + std::string(300, '{') + std::string(300, '}') + "]}",
         "nest deeper than 256 levels"},
    };
    for (auto& c : cases) {
        // Shortened because one of the scripts is 40000 characters long.
        SCOPED_TRACE(c.json.substr(0, 60));
        std::string file = data.file("bad.json", c.json);
        auto [status, out] = runWithStderr("--scenario " + file + " --asset-dir " + assets() +
                                           " --data-dir " + data.path.string());
        EXPECT_EQ(status, 2);
        EXPECT_NE(out.find("trapdash: --scenario: " + file + ": "), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // Exactly one newline: the message may not spill over several lines, and nothing else may
        // be printed beside it.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

// Many of these would pass a plain C number conversion: strtod accepts "nan", "inf", "0x10" and a
// leading space, and stops quietly at the "s" of "5s". The whole argument must be a plain number
// in range. 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, and
// 2147483648 is one more than a 32-bit int holds. 10x10 has the right form, so it is refused for
// its size.
TEST(CommandLine, BadArgumentsGetOneLineAndStatusTwo) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--seed x", "--seed needs a whole number"},
        {"--seed -1", "--seed needs a whole number"},
        {"--seed 18446744073709551616", "--seed needs a whole number"},
        {"--seed 12abc", "--seed needs a whole number"},
        {"--seed ' 12'", "--seed needs a whole number"},
        {"--seconds -3", "--seconds needs a number"},
        {"--seconds 0", "--seconds needs a number"},
        {"--seconds nan", "--seconds needs a number"},
        {"--seconds inf", "--seconds needs a number"},
        {"--seconds 1e400", "--seconds needs a number"},
        {"--seconds 1e17", "--seconds needs a number"},
        {"--seconds 86401", "--seconds needs a number"},
        {"--seconds 5s", "--seconds needs a number"},
        {"--seconds ' 5'", "--seconds needs a number"},
        {"--seconds 0x10", "--seconds needs a number"},
        {"--scene", "--scene needs a build index"},
        {"--scene 99999999999999999999", "--scene: build index '99999999999999999999' is out"},
        {"--scene 2147483648", "--scene: build index"},
        {"--frobnicate", "unknown argument"},
        {"--size 10x10", "--size needs WIDTHxHEIGHT"},
        {"--size 99999999999999999999x720", "--size needs WIDTHxHEIGHT"},
        {"--size 1280x720x3", "--size needs WIDTHxHEIGHT"},
        {"--size -1280x720", "--size needs WIDTHxHEIGHT"},
        {"--size 1280x", "--size needs WIDTHxHEIGHT"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The arguments pass through a shell, so the quotes in "' 12'" are removed there and the
        // program receives the leading space.
        auto [status, out] = runWithStderr(c.args);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" check; the rest of the message is left free.
        EXPECT_EQ(out.rfind(std::string("trapdash: ") + c.says, 0), 0u) << out;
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
        {"print": "frame", "label": "ready"}, {"seconds": 86400}]})");
    std::string out = (data.path / "out.txt").string();
    // The game runs in the background with its output in a file, which the loop searches every 0.1
    // s, up to 600 times or about a minute. The closing `wait` holds the shell until the game has
    // gone, so the check below does not open the store while it is still being saved.
    std::string cmd = std::string(TD_BINARY) + " --scenario " + file + " --asset-dir " + assets() +
                      " --data-dir " + data.path.string() + " >" + out + " 2>/dev/null & pid=$!; " +
                      "for i in $(seq 1 600); do grep -q ready " + out +
                      " && break; sleep 0.1; done; " + "kill -TERM $pid; wait $pid";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st));
    std::string check =
        data.file("check.json",
                  R"({"scene": "Basic", "steps": [{"print": {"store": "coins1"}, "label": "c"}]})");
    // A new process on the same data directory has to read 77 from disk, as nothing in its own
    // script sets the key.
    auto r = runBinary("--scenario " + check + " --asset-dir " + assets() + " --data-dir " +
                       data.path.string());
    EXPECT_EQ(valueOf(r, "c"), 77);
}

// Runs one script twice with the same seed, once drawn and once not, and compares the printed
// poses. The prints fall after 100 frames and again after 7 more, so a pose worked out once and
// then kept would show up as a difference in the second group.
TEST(Scenario, PrintsShowPartsAndTheCameraWhereTheDrawnGameHasThemWhenNothingIsDrawn) {
    // Without drawing, the runner's limbs and the camera are not posed each frame; a print
    // still sees them posed, mid-stride and mid-sway, to the last bit.
    TempDir data("scenario-undrawn");
    std::string file = data.file("s.json", R"({"scene": 1, "seed": 5, "steps": [
        {"frames": 100},
        {"print": {"entity": "Knight/Body", "what": "rotation"}, "label": "body"},
        {"print": {"entity": "Knight/Body/ArmR", "what": "rotation"}, "label": "arm"},
        {"print": {"entity": "Main Camera", "what": "position"}, "label": "camera"},
        {"frames": 7},
        {"print": {"entity": "Knight/Body", "what": "position"}, "label": "body2"},
        {"print": {"entity": "Main Camera", "what": "rotation"}, "label": "camera2"}
    ]})");
    auto drawn = runBinary("--scenario " + file + " --data-dir " + data.path.string() + "/a");
    // The runs have separate data directories, so what the first one saves cannot change how the
    // second one plays.
    auto bare =
        runBinary("--scenario " + file + " --no-render --data-dir " + data.path.string() + "/b");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    ASSERT_EQ(bare.status, 0) << bare.out;
    // The values are compared exactly, with no tolerance, so even a small rounding difference
    // between the two ways of posing fails.
    for (const char* label : {"body", "arm", "camera", "body2", "camera2"})
        EXPECT_EQ(valueOf(bare, label), valueOf(drawn, label)) << label;
}
