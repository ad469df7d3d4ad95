#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/app/Options.h"
#include "platform/audio/AudioCatalogue.h"
#include "platform/core/Baked.h"
#include "platform/core/World.h"

namespace td {

/// What the game adds to the platform.
struct GameHooks {
    /// Registers the game's component types.
    std::function<void(TypeRegistry&)> registerTypes;
    /// A headless run without a scenario; returns the exit status. Default: play --seconds.
    std::function<int(class App&)> headlessRun;
    /// The clips and songs the game makes in code.
    AudioCatalogue audio;
};

/// The application: a world with every platform service, the settings store in the data
/// folder, the build list, and the main loop (window or offscreen).
class App {
public:
    App(AppOptions options, GameHooks hooks);
    ~App();

    /// Builds the world and loads the first scene. Returns an error text on failure.
    std::string init();
    World& world() { return *world_; }
    const AppOptions& options() const { return options_; }
    /// Sets the headless frame step in seconds.
    void setStep(double s) { options_.step = s; }
    bool headless() const { return headless_; }

    /// Runs one frame (fixed step headless, measured time in a window).
    void frame(double seconds);
    /// Plays headless for `seconds` of game time (or until quit). Returns false when stopped
    /// by a signal or a quit request.
    bool runHeadless(double seconds, const std::function<void()>& afterFrame = {});
    /// Saves the store (normal quit, background, signals).
    void save();
    /// True once SIGINT or SIGTERM arrived.
    static bool signalled();
    /// Writes the last frame to a PNG file when a renderer exists. Returns an error or empty.
    std::string screenshot(const std::string& file);

    /// Runs everything the options ask for; returns the exit status.
    int run();

    /// The folder the settings store and the log live in.
    static std::string dataDirFor(const AppOptions& o);
    /// The per-user cache folder for baked data: inside an explicit data folder, else
    /// $XDG_CACHE_HOME/trapdash or ~/.cache/trapdash.
    static std::string cacheDirFor(const AppOptions& o);
    /// The folder of data baked with the build: beside the executable, else the build tree's.
    static std::string bakedDirFor();
    /// The asset folder: --asset-dir, else next to the executable, else the source tree.
    static std::string assetDirFor(const AppOptions& o);

private:
    int runWindowed();
    void runFrame(double seconds);
    AppOptions options_;
    GameHooks hooks_;
    // Declared before the world, which keeps using them.
    Log storeLog_;
    std::unique_ptr<baked::Prefetch> prefetch_;
    std::unique_ptr<World> world_;
    bool headless_ = true;
    std::string dataDir_;
    std::FILE* logFile_ = nullptr;
};

/// Registers the component types of every platform module.
void registerPlatformTypes(TypeRegistry& reg);
/// Adds every platform service to a world (physics, input, audio, rendering ...).
void installPlatformServices(World& world, const AppOptions& options, bool headless,
                             const AudioCatalogue& audio = {});

/// Plays a scenario (JSON) on an initialised app and prints JSON lines to `out`.
/// Returns 0, or 2 for a bad scenario (the error is printed as a JSON line too).
int runScenario(App& app, const Json& scenario, std::ostream& out);
/// Parses a scenario file's text (`label` names it in errors) and plays it. A text that does
/// not parse is one line on `err` and status 2.
int runScenarioText(App& app, std::string_view text, const std::string& label, std::ostream& out,
                    std::ostream& err);

/// `main` of the game executable.
int runMain(int argc, char** argv, GameHooks hooks);

} // namespace td
