#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

/// Parses arguments (without argv[0]). Returns an error line naming the bad argument, or
/// nothing on success.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, AppOptions& out);

/// True when a --scene argument is a build index (digits only), stored in `index`. Digits that
/// do not fit an int are not an index: parseOptions refuses them.
bool sceneIndexArg(const std::string& arg, int& index);

/// The text of `trapdash --help`.
std::string usageText();

} // namespace td
