#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace td {

/// What the command line asks for.
struct AppOptions {
    bool help = false;
    bool headless = false;
    bool touch = false;
    std::optional<std::string> scene; // build index or name
    std::optional<uint64_t> seed;
    double seconds = 60.0;
    bool secondsSet = false;
    std::string scenario;
    std::string screenshot;
    std::string dataDir;
    std::string assetDir;
    double step = 1.0 / 60.0;
    int width = 1280;
    int height = 720;
    bool noRender = false;
    /// How the house advert network answers ("nofill,frames=5"; also TRAPDASH_ADS).
    std::string ads;
};

} // namespace td
