// Bakes, at build time, the data the game would otherwise make at every start: the surface
// textures, the icon sheet, the cloud layer of every scene's sky at the default quality, and
// the interface font's glyphs of the common characters as distance fields.
// The game reads these files from the baked folder beside it; a file that is missing or made
// for other inputs is baked at start instead (and kept in the player's cache).
//
//     td_bake OUT_DIR [ASSET_DIR]
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Baked.h"
#include "platform/core/PlatformState.h"
#include "platform/render/Environment.h"
#include "platform/render/RenderQuality.h"
#include "platform/render/Textures.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiBatch.h"

namespace {

bool put(const std::string& dir, const std::string& name, uint64_t key,
         const std::vector<uint8_t>& data) {
    std::string error;
    if (!td::baked::write(dir + "/" + name, key, data, error)) {
        std::fprintf(stderr, "td_bake: %s\n", error.c_str());
        return false;
    }
    return true;
}

/// Every "cloudiness" a scene file sets, as the scene loader reads it.
void collectCloudiness(const nlohmann::json& j, std::set<float>& out) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key() == "cloudiness" && it->is_number())
                out.insert(std::clamp(it->get<float>(), 0.0f, 1.0f));
            else
                collectCloudiness(*it, out);
        }
    } else if (j.is_array()) {
        for (const auto& e : j)
            collectCloudiness(e, out);
    }
}

} // namespace

static int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: td_bake OUT_DIR [ASSET_DIR]\n");
        return 2;
    }
    const std::string out = argv[1];
    std::vector<uint8_t> data;

    td::bakeSurfaceTextures(data);
    if (!put(out, "surface-textures.bin", td::surfaceTexturesKey(), data))
        return 1;
    td::SpriteSheet::drawWithMips(data);
    if (!put(out, "icon-sheet.bin", td::SpriteSheet::key(), data))
        return 1;

    std::set<float> cloudiness = {std::clamp(td::Environment{}.cloudiness, 0.0f, 1.0f)};
    if (argc > 2) {
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(argv[2]) + "/scenes", ec)) {
            if (entry.path().extension() != ".json")
                continue;
            std::ifstream in(entry.path());
            // Scene files may hold comments, as the scene loader allows.
            nlohmann::json j = nlohmann::json::parse(in, nullptr, false, true);
            if (!j.is_discarded())
                collectCloudiness(j, cloudiness);
        }
    }
    const td::RenderQuality q = td::renderQuality(td::PlatformState{}.qualityLevel);
    for (float c : cloudiness) {
        td::bakeClouds(q.skyWidth, c, q.skyOctaves, td::kCloudSeed, data);
        if (!put(out, td::cloudsFileName(q.skyWidth, q.skyOctaves, c),
                 td::cloudsKey(q.skyWidth, c, q.skyOctaves, td::kCloudSeed), data))
            return 1;
    }

    // Without the fonts (not installed where the game looks) the game makes its glyphs itself.
    td::FontLibrary fonts;
    std::string fontError = fonts.load(argc > 2 ? argv[2] : ".");
    if (fonts.regular().loaded()) {
        fonts.rasteriseCommon();
        fonts.saveGlyphs(data);
        if (!put(out, td::FontLibrary::kGlyphFile, fonts.glyphKey(), data))
            return 1;
    }
    if (!fontError.empty())
        std::fprintf(stderr, "td_bake: %s\n", fontError.c_str());
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "td_bake: %s\n", e.what());
        return 1;
    }
}
