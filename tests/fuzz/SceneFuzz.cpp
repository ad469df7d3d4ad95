// Fuzzes the scene and template loader. The input is the text of a data file, loaded three
// ways: as a scene, as a template placed in a scene, and as a template on its own (the kind a
// field names). The game's real templates sit beside it, so inputs can place those too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Scripts/Game.h"
#include "platform/app/App.h"
#include "platform/core/World.h"

namespace fs = std::filesystem;

namespace {

fs::path gAssets;

void removeAssets() {
    std::error_code ec;
    fs::remove_all(gAssets, ec);
}

/// A private asset folder: links to the game's own asset folders, and a templates folder of
/// links to the game's templates where the input is written as "fuzz.json".
void makeAssets() {
    char pattern[] = "/tmp/td-fuzz-scene-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    gAssets = pattern;
    std::atexit(removeAssets);
    fs::path real = TD_ASSET_DIR;
    for (auto& e : fs::directory_iterator(real))
        if (e.path().filename() != "templates")
            fs::create_directory_symlink(e.path(), gAssets / e.path().filename());
    fs::create_directory(gAssets / "templates");
    for (auto& e : fs::directory_iterator(real / "templates"))
        fs::create_symlink(e.path(), gAssets / "templates" / e.path().filename());
}

void setUp(td::World& w) {
    w.log().setEchoToStderr(false);
    w.setAssetDir(gAssets.string());
    td::registerPlatformTypes(w.types());
    registerGameTypes(w.types());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeAssets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        td::World w;
        setUp(w);
        w.loadSceneFromText(text, "Fuzz", -1, "fuzz.json");
    }
    std::ofstream(gAssets / "templates" / "fuzz.json", std::ios::binary | std::ios::trunc) << text;
    {
        td::World w;
        setUp(w);
        w.loadSceneFromText(R"({"entities": [{"name": "Placed", "template": "fuzz"}]})", "Placed");
    }
    {
        td::World w;
        setUp(w);
        w.loadTemplate("fuzz");
    }
    return 0;
}
