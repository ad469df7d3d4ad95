// Every example script in docs/scenario.md runs, exits 0 and prints what the page says it
// prints, so the page cannot drift from the game.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "support/Process.h"

using testsupport::runBinary;
using testsupport::TempDir;
using Json = nlohmann::json;

namespace {

struct Example {
    int line = 0;            // where the script starts in the page
    std::string script;      // a ```json block that starts with {"scene"
    std::vector<Json> shows; // the lines of the ```output block that follows it, if any
};

/// The example scripts of a page, each with the output block written after it.
std::vector<Example> examples(const std::string& path) {
    std::ifstream in(path);
    std::vector<Example> out;
    std::string line, fence, block;
    int n = 0, blockLine = 0;
    while (std::getline(in, line)) {
        ++n;
        if (fence.empty()) {
            if (line.rfind("```", 0) == 0) {
                fence = line.substr(3);
                block.clear();
                blockLine = n + 1;
            }
            continue;
        }
        if (line.rfind("```", 0) != 0) {
            block += line + "\n";
            continue;
        }
        if (fence == "json" && block.rfind("{\"scene\"", 0) == 0) {
            out.push_back({blockLine, block, {}});
        } else if (fence == "output" && !out.empty() && out.back().shows.empty()) {
            std::istringstream lines(block);
            std::string l;
            while (std::getline(lines, l))
                if (!l.empty())
                    out.back().shows.push_back(Json::parse(l));
        }
        fence.clear();
    }
    return out;
}

/// True when `line` has every field of `want` with the same value (frame and time vary).
bool matches(const Json& line, const Json& want) {
    for (auto& [k, v] : want.items()) {
        if (!line.contains(k))
            return false;
        if (v.is_number_float() && line[k].is_number()) {
            if (std::abs(line[k].get<double>() - v.get<double>()) > 1e-3)
                return false;
        } else if (line[k] != v) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(DocsScenario, EveryExampleRunsAndPrintsWhatThePageShows) {
    if (!std::filesystem::exists(TD_BINARY))
        GTEST_SKIP() << "the game binary is not built";
    auto list = examples(std::string(TD_SOURCE_DIR) + "/docs/scenario.md");
    ASSERT_GE(list.size(), 3u) << "the page lost its examples";
    for (auto& ex : list) {
        SCOPED_TRACE("docs/scenario.md:" + std::to_string(ex.line));
        ASSERT_FALSE(Json::parse(ex.script, nullptr, false).is_discarded()) << ex.script;
        TempDir dir("docs-scenario");
        std::string file = dir.file("example.json", ex.script);
        auto r =
            runBinary("--scenario " + file + " --data-dir " + dir.path.string() + " --size 320x180",
                      dir.path.string());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(ex.shows.empty()) << "an example without an output block tests nothing";
        for (auto& want : ex.shows) {
            bool found = false;
            for (auto& l : r.lines)
                found = found || matches(l, want);
            EXPECT_TRUE(found) << "no output line matches " << want.dump() << "\n" << r.out;
        }
    }
}
