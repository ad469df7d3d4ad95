// Fuzzes the scenario player: the input is the text of a scenario file, played headless with
// no drawing against the game's own assets, with its settings store in a private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Scripts/Game.h"
#include "platform/app/App.h"
#include "platform/core/JsonText.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace fs = std::filesystem;

namespace {

fs::path gData;

void removeData() {
    std::error_code ec;
    fs::remove_all(gData, ec);
}

/// Stops a scenario after a few hundred frames, so that one input cannot take minutes.
class FrameBudget : public td::Service {
public:
    void pollInput(td::World& w) override {
        if (++frames_ > 300)
            w.quit();
    }

private:
    int frames_ = 0;
};

/// Steps that write files where the input says (audio exports, screenshots) are left out.
bool writesFiles(const td::Json& j) {
    std::vector<const td::Json*> todo{&j};
    while (!todo.empty()) {
        const td::Json* v = todo.back();
        todo.pop_back();
        if (v->is_object()) {
            for (auto& [k, x] : v->items()) {
                if (k == "export" || k == "screenshot")
                    return true;
                todo.push_back(&x);
            }
        } else if (v->is_array()) {
            for (auto& x : *v)
                todo.push_back(&x);
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char pattern[] = "/tmp/td-fuzz-scenario-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    gData = pattern;
    std::atexit(removeData);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (td::nestingError(text).empty()) {
        td::Json doc = td::Json::parse(text, nullptr, false, true);
        if (!doc.is_discarded() && writesFiles(doc))
            return -1;
    }
    // A fresh store for every input.
    std::error_code ec;
    fs::remove_all(gData, ec);
    fs::create_directories(gData);

    td::AppOptions o;
    o.headless = true;
    o.noRender = true;
    o.scenario = "fuzz.json";
    o.dataDir = gData.string();
    o.assetDir = TD_ASSET_DIR;
    o.seed = 1;
    td::App app(o, game::hooks());
    if (!app.init().empty())
        std::abort();
    app.world().log().setEchoToStderr(false);
    app.world().addService(std::make_unique<FrameBudget>());
    std::ostringstream out, err;
    td::runScenarioText(app, text, "fuzz.json", out, err);
    return 0;
}
