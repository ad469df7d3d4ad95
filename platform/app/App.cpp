/*
 * Starts the game, drives its frames and shuts it down. runMain parses the options, builds an App
 * and calls init and then run; init creates the world that run, save and the frame methods
 * dereference, so it has to come first. To shorten the start, init opens the settings store and
 * reads files ahead in the background while services and window come up. run then plays a
 * scenario, a headless stretch or the windowed loop, and saves at the end. Signals merely set a
 * flag, which the loops poll between frames.
 */
#include "platform/app/App.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

#include <SDL.h>

#include "platform/app/DisplayWatch.h"
#include "platform/core/JsonText.h"
#include "platform/core/Reflect.h"
#include "platform/render/Renderer.h"
#include "platform/store/SqliteStore.h"

namespace td {

namespace {

std::atomic<bool> gSignalled{false};

// Does no more than set the atomic flag, because saving or logging is not allowed inside a signal
// handler. The frame loops notice it and leave the normal way.
extern "C" void onSignal(int) {
    gSignalled = true;
}

bool displayAvailable() {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (d && *d) || (w && *w);
}

// Success is told by `err` staying empty, not by the list, which may be empty in a valid file. A
// missing "scenes" or an entry that is not a string throws and ends up in `err`. List order
// matters, as init looks scenes up by index.
std::vector<SceneInfo> readBuildList(const std::string& assetDir, std::string& err) {
    std::string file = assetDir + "/scenes/build.json";
    std::ifstream in(file);
    if (!in) {
        err = "cannot read the build list " + file;
        return {};
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<SceneInfo> out;
    try {
        Json j = Json::parse(ss.str(), nullptr, true, true);
        for (auto& s : j.at("scenes")) {
            std::string name = s.get<std::string>();
            out.push_back({name, name + ".json"});
        }
    } catch (const std::exception& e) {
        err = file + ": " + e.what();
        return {};
    }
    return out;
}

} // namespace

App::App(AppOptions options, GameHooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)) {}

App::~App() {
    // The world must go before the file is closed: its log sink holds the raw FILE pointer, and
    // services may still write while they are torn down.
    world_.reset();
    if (logFile_)
        std::fclose(logFile_);
}

bool App::signalled() {
    return gSignalled;
}

// The first source that is not empty wins: the option, TRAPDASH_DATA_DIR, XDG_DATA_HOME, HOME,
// then a folder in the working directory. With just HOME=/home/me the result is
// /home/me/.local/share/trapdash.
std::string App::dataDirFor(const AppOptions& o) {
    if (!o.dataDir.empty())
        return o.dataDir;
    if (const char* d = std::getenv("TRAPDASH_DATA_DIR"); d && *d)
        return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/trapdash";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/share/trapdash";
    return ".trapdash";
}

std::string App::cacheDirFor(const AppOptions& o) {
    // A data folder given on purpose (tests, a second profile) keeps its cache inside it.
    if (!o.dataDir.empty())
        return o.dataDir + "/cache";
    if (const char* d = std::getenv("TRAPDASH_DATA_DIR"); d && *d)
        return std::string(d) + "/cache";
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x)
        return std::string(x) + "/trapdash";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.cache/trapdash";
    // Reached without a cache variable or HOME; if XDG_DATA_HOME is missing too, this gives
    // ".trapdash/cache".
    return dataDirFor(o) + "/cache";
}

std::string App::bakedDirFor() {
    // SDL's path ends with a separator, so the name is appended directly. The string belongs to
    // the caller and is copied before SDL_free releases it.
    if (char* base = SDL_GetBasePath()) {
        std::string dir = std::string(base) + "baked";
        SDL_free(base);
        if (std::filesystem::is_directory(dir))
            return dir;
    }
#ifdef TD_BAKED_DIR
    return TD_BAKED_DIR;
#else
    // An empty result means there is no shipped data, and init then skips the prefetch.
    return {};
#endif
}

std::string App::assetDirFor(const AppOptions& o) {
    if (!o.assetDir.empty())
        return o.assetDir;
    if (char* base = SDL_GetBasePath()) {
        std::string dir = std::string(base) + "assets";
        SDL_free(base);
        // Looks for the build list and not just the folder, so an unrelated "assets" beside the
        // program is passed over.
        if (std::filesystem::exists(dir + "/scenes/build.json"))
            return dir;
    }
#ifdef TD_ASSET_DIR
    return TD_ASSET_DIR;
#else
    return "assets";
#endif
}

std::string App::init() {
    // A scenario run or a missing display turns the window off even when --headless was not given.
    headless_ = options_.headless || !options_.scenario.empty() || !displayAvailable();
    world_ = std::make_unique<World>();
    World& w = *world_;

    dataDir_ = dataDirFor(options_);
    std::error_code ec;
    // A failure here does not stop the start: if the folder cannot be used, fopen below returns
    // null and the game runs without a log file.
    std::filesystem::create_directories(dataDir_, ec);
    // The log file is bounded: one previous run is kept beside it.
    std::string logPath = dataDir_ + "/trapdash.log";
    // Size is tested at start only. A log above 1 MiB (1 << 20 bytes) is renamed and replaces an
    // older ".1"; a smaller one is appended to.
    if (std::filesystem::exists(logPath, ec) &&
        std::filesystem::file_size(logPath, ec) > (1u << 20))
        std::filesystem::rename(logPath, logPath + ".1", ec);
    logFile_ = std::fopen(logPath.c_str(), "a");
    if (logFile_) {
        std::FILE* f = logFile_;
        w.log().addSink([f](LogLevel lv, std::string_view t) {
            // The precision argument is needed because a string_view has no terminating zero. The
            // flush after each line keeps the file current if the process ends abruptly.
            std::fprintf(f, "%s %.*s\n", lv == LogLevel::Error ? "[error]" : "[info]",
                         static_cast<int>(t.size()), t.data());
            std::fflush(f);
        });
    }

    // The store opens on a thread of its own while the window, the graphics driver and the
    // services start (a first start makes its file and syncs it to disk). Its lines wait for
    // it and then go to the game's log in the order they came.
    auto held = std::make_shared<std::vector<std::pair<LogLevel, std::string>>>();
    // Shared pointers, because the sink keeps using these after init has returned.
    auto holding = std::make_shared<bool>(true);
    storeLog_.setEchoToStderr(false);
    storeLog_.addSink([held, holding, &w](LogLevel lv, std::string_view t) {
        if (*holding)
            held->emplace_back(lv, std::string(t));
        else
            w.log().write(lv, t);
    });
    // launch::async forces a thread; a deferred task would do the work only when its result is
    // asked for. The path is copied into the task.
    std::future<std::unique_ptr<SqliteStore>> opening =
        std::async(std::launch::async, [path = dataDir_ + "/settings.db", this] {
            return std::make_unique<SqliteStore>(path, storeLog_);
        });
    auto storeOpen = [&] {
        if (!opening.valid())
            return;
        // Waits for the thread, so `held` and `holding` are no longer in use there when they are
        // changed below. get() also leaves the future invalid, which makes a second call return
        // early.
        std::unique_ptr<SqliteStore> store = opening.get();
        *holding = false;
        for (const auto& [lv, t] : *held)
            w.log().write(lv, t);
        held->clear();
        w.setStore(std::move(store));
    };
    w.setAssetDir(assetDirFor(options_));
    std::string err;
    auto scenes = readBuildList(w.assetDir(), err);
    if (!err.empty()) {
        // Done on this failure path too, so that the store's held lines reach the log before init
        // gives up.
        storeOpen();
        return err;
    }
    w.setBuildScenes(std::move(scenes));
    // The first scene's files are read and parsed on a thread while the window and the
    // graphics driver open.
    if (options_.scenario.empty()) {
        // Same default and same index-or-name rule as in run, so the scene read ahead is the one
        // loaded later. A name that is not in the list leaves the index at -1.
        const std::string scene = options_.scene.value_or("0");
        int index = -1;
        if (!sceneIndexArg(scene, index))
            for (size_t i = 0; i < w.buildScenes().size(); ++i)
                if (w.buildScenes()[i].name == scene)
                    index = static_cast<int>(i);
        w.readSceneAhead(index);
    }

    // Without a given seed the clock's tick count is used, so runs differ; pass one to repeat a
    // run.
    uint64_t seed =
        options_.seed
            ? *options_.seed
            : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    w.random().seed(seed);

    w.platform().baked = {bakedDirFor(), cacheDirFor(options_)};
    // The renderer's and the interface's data files are read while the window and the driver
    // open, in the order the start asks for them.
    if (!options_.noRender && !w.platform().baked.shipped.empty()) {
        std::vector<std::string> files;
        for (const char* name : {"surface-textures.bin", "glyphs.bin", "icon-sheet.bin"})
            files.push_back(w.platform().baked.shipped + "/" + name);
        prefetch_ = std::make_unique<baked::Prefetch>(std::move(files));
    }
    registerPlatformTypes(w.types());
    if (hooks_.registerTypes)
        hooks_.registerTypes(w.types());
    installPlatformServices(w, options_, headless_, hooks_.audio);
    // Has to come before the window check, whose message sends the reader to the log: the held
    // lines are in it by then.
    storeOpen();
    if (!headless_ && !options_.noRender && !w.service<Renderer>())
        return "cannot open the game window (the log says why); try --headless";
    if (!headless_)
        if (Renderer* r = w.service<Renderer>())
            watchDisplay(w, r->window().sdlWindow());

    // Installed last, so a Ctrl+C during the start still ends the process in the default way
    // instead of setting a flag that no loop reads yet.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return {};
}

void App::frame(double seconds) {
    runFrame(seconds);
}

void App::runFrame(double seconds) {
    world_->frame(seconds);
    // The first frame has asked for every file read ahead; what is left goes.
    prefetch_.reset();
}

// Runs fixed steps and returns false when a signal or a quit request cuts them short. `afterFrame`
// is called before that test, so it sees the last frame too. The step must be above zero, as it
// divides the time.
bool App::runHeadless(double seconds, const std::function<void()>& afterFrame) {
    double step = options_.step;
    // Part of a step counts as a whole frame, so 2.5 steps give 3. The small subtraction stops
    // rounding from adding one: 3.0000000000000004 gives 3, not 4.
    long frames = static_cast<long>(std::ceil(seconds / step - 1e-9));
    for (long i = 0; i < frames; ++i) {
        runFrame(step);
        if (afterFrame)
            afterFrame();
        if (gSignalled || world_->quitRequested())
            return false;
    }
    return true;
}

void App::save() {
    world_->store().flush();
}

std::string App::screenshot(const std::string& file) {
    if (Renderer* renderer = world_->service<Renderer>())
        return renderer->screenshot(*world_, file);
    return "screenshots need the renderer, which is not running";
}

// Returns 2 when the scenario file or the scene cannot be loaded, otherwise the code of the
// scenario, the headless hook or the windowed loop.
int App::run() {
    World& w = *world_;
    if (!options_.scenario.empty()) {
        std::ifstream in(options_.scenario);
        if (!in) {
            std::cerr << "trapdash: --scenario: cannot read " << options_.scenario << "\n";
            return 2;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        // A scenario returns from this branch, so the scene and screenshot options below play no
        // part in it.
        int rc = runScenarioText(*this, ss.str(), options_.scenario, std::cout, std::cerr);
        save();
        return rc;
    }

    std::string scene = options_.scene.value_or("0");
    int index = 0;
    bool ok = sceneIndexArg(scene, index) ? w.loadSceneNow(index) : w.loadSceneNow(scene);
    if (!ok) {
        std::cerr << "trapdash: --scene: " << w.lastLoadError() << "\n";
        return 2;
    }

    int rc = 0;
    if (headless_) {
        // The game's hook replaces the plain timed run and supplies the exit code.
        if (hooks_.headlessRun)
            rc = hooks_.headlessRun(*this);
        else
            runHeadless(options_.seconds);
    } else {
        rc = runWindowed();
    }
    if (!options_.screenshot.empty()) {
        std::string err = screenshot(options_.screenshot);
        if (!err.empty()) {
            std::cerr << "trapdash: --screenshot: " << err << "\n";
            // A failed screenshot turns 0 into 1 but does not hide an earlier error code.
            rc = rc ? rc : 1;
        }
    }
    save();
    unwatchDisplay();
    return rc;
}

int App::runWindowed() {
    // Real-time loop: the window service paces frames (vertical sync and the frame limiter).
    auto last = std::chrono::steady_clock::now();
    while (!gSignalled && !world_->quitRequested()) {
        // Tested before the frame, so nothing is drawn into a window already known to be gone.
        if (windowLost()) {
            // Tearing down SDL's window now would only raise more X errors about a window that
            // is gone: save and leave.
            world_->log().error("window: the game window was destroyed from outside; progress "
                                "saved, quitting");
            save();
            // _Exit runs no destructors and need not flush open streams, so buffered output is
            // pushed out first.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        auto now = std::chrono::steady_clock::now();
        // Runs from the top of one pass to the top of the next, so time spent waiting for frame
        // pacing is included.
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        runFrame(dt);
    }
    return 0;
}

// Nesting depth is checked on the raw text before a tree is built from it. Unusable text returns
// 2; otherwise the result is runScenario's.
int runScenarioText(App& app, std::string_view text, const std::string& label, std::ostream& out,
                    std::ostream& err) {
    if (std::string deep = nestingError(text); !deep.empty()) {
        err << "trapdash: --scenario: " << label << ": " << deep << "\n";
        return 2;
    }
    Json doc;
    try {
        doc = Json::parse(text, nullptr, true, true);
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers too big for a double.
        err << "trapdash: --scenario: " << label << ": malformed JSON: " << e.what() << "\n";
        return 2;
    }
    return runScenario(app, doc, out);
}

// Exit codes are 2 for bad options and 1 for a failed start; beyond that run decides. Help is
// printed before an App exists, so asking for it opens no window and creates no data folder.
int runMain(int argc, char** argv, GameHooks hooks) {
    std::vector<std::string> args(argv + 1, argv + argc);
    AppOptions opts;
    if (auto err = parseOptions(args, opts)) {
        std::cerr << "trapdash: " << *err << "\n";
        return 2;
    }
    if (opts.help) {
        std::cout << usageText();
        return 0;
    }
    App app(opts, std::move(hooks));
    std::string err = app.init();
    if (!err.empty()) {
        std::cerr << "trapdash: " << err << "\n";
        return 1;
    }
    return app.run();
}

} // namespace td
