// The run scene rendered offscreen at 1280x720 on the software rasteriser, against its floor:
// a bare GLES loop drawing the same draw list (bench/floor/RenderFloor.h). Each side runs in a
// process of its own, so resident memory and CPU time are each side's alone; they alternate,
// three rounds each, and the figures are the medians over the rounds.
//
// Per side: frames per second, the frame time's 99th percentile over its median (how even the
// frames are), CPU time of the whole process per frame (the rasteriser's threads included),
// resident memory and the heap in use after the frames. The game's side records its last
// frame's draw list, which the floor then replays.
//
//   build/release/bench/bench_rendered            both sides, three rounds
//   build/release/bench/bench_rendered game F     one round of the game (records to F)
//   build/release/bench/bench_rendered floor F    one round of the floor (replays F)
// TD_SHOT=file.png writes the last frame of a side as a picture, TD_FRAME_TRACE=file.txt its
// frame times, in frame order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <malloc.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <unistd.h>

#include "BenchStats.h"
#include "Scripts/Game.h"
#include "Scripts/Traps/Fan.h"
#include "Scripts/Traps/Trampoline.h"
#include "floor/RenderFloor.h"
#include "platform/app/App.h"
#include "platform/core/Reflect.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "platform/ui/UiSystem.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 900;
constexpr int kRounds = 3;

/// What one round of one side measured.
struct Figures {
    double fps = 0, median = 0, p99 = 0, cpuMs = 0, rssMb = 0, heapMb = 0;
    int drawCalls = 0, interfaceDraws = 0;
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double residentMb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double heapMb() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

/// Runs `frame` kFrames times and measures it.
template <class F> Figures measure(F&& frame) {
    std::vector<double> ms;
    ms.reserve(kFrames);
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        const auto t0 = Clock::now();
        frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (const char* trace = std::getenv("TD_FRAME_TRACE")) {
        FILE* t = std::fopen(trace, "w");
        for (double x : ms)
            std::fprintf(t, "%.3f\n", x);
        std::fclose(t);
    }
    Figures f;
    f.cpuMs = (cpuSeconds() - cpu0) * 1000.0 / kFrames;
    std::sort(ms.begin(), ms.end());
    f.fps = kFrames / seconds;
    f.median = ms[ms.size() / 2];
    f.p99 = ms[ms.size() * 99 / 100];
    f.rssMb = residentMb();
    f.heapMb = heapMb();
    return f;
}

void print(const Figures& f) {
    std::printf("RESULT %f %f %f %f %f %f %d %d\n", f.fps, f.median, f.p99, f.cpuMs, f.rssMb,
                f.heapMb, f.drawCalls, f.interfaceDraws);
}

// ---------------------------------------------------------------- a record on disk

template <class T> void putVec(std::ofstream& out, const std::vector<T>& v) {
    const size_t n = v.size();
    out.write(reinterpret_cast<const char*>(&n), sizeof n);
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
}
template <class T> void getVec(std::ifstream& in, std::vector<T>& v) {
    size_t n = 0;
    in.read(reinterpret_cast<char*>(&n), sizeof n);
    v.resize(n);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
}

// The record's plain fields run from `width` to `cloudLight`, a view's from `viewProj` to `sky`.
char* plainStart(td::FrameRecord& r) {
    return reinterpret_cast<char*>(&r.width);
}
std::streamsize plainBytes(td::FrameRecord& r) {
    return reinterpret_cast<char*>(&r.cloudLight + 1) - plainStart(r);
}
char* plainStart(td::FrameRecord::View& v) {
    return reinterpret_cast<char*>(v.viewProj);
}
std::streamsize plainBytes(td::FrameRecord::View& v) {
    return reinterpret_cast<char*>(&v.sky + 1) - plainStart(v);
}

void save(td::FrameRecord& r, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out.write(plainStart(r), plainBytes(r));
    putVec(out, r.particles);
    out.write(reinterpret_cast<const char*>(&r.alphaParticles), sizeof r.alphaParticles);
    const size_t views = r.views.size();
    out.write(reinterpret_cast<const char*>(&views), sizeof views);
    for (auto& v : r.views) {
        out.write(plainStart(v), plainBytes(v));
        putVec(out, v.shadowModels);
        putVec(out, v.instances);
        putVec(out, v.lineVertices);
        putVec(out, v.lineIndices);
        putVec(out, v.shadowDraws);
        putVec(out, v.opaque);
        putVec(out, v.blended);
    }
}

bool load(td::FrameRecord& r, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.read(plainStart(r), plainBytes(r));
    getVec(in, r.particles);
    in.read(reinterpret_cast<char*>(&r.alphaParticles), sizeof r.alphaParticles);
    size_t views = 0;
    in.read(reinterpret_cast<char*>(&views), sizeof views);
    r.views.resize(views);
    for (auto& v : r.views) {
        in.read(plainStart(v), plainBytes(v));
        getVec(in, v.shadowModels);
        getVec(in, v.instances);
        getVec(in, v.lineVertices);
        getVec(in, v.lineIndices);
        getVec(in, v.shadowDraws);
        getVec(in, v.opaque);
        getVec(in, v.blended);
    }
    return static_cast<bool>(in);
}

// ---------------------------------------------------------------- the game's side

template <class F> void eachBelow(td::Entity& e, F&& f) {
    f(e);
    for (size_t i = 0; i < e.childCount(); ++i)
        eachBelow(*e.child(i), f);
}

/// The run scene with every template in the pool from the start and an unbeatable runner (as
/// in bench_run), rendered offscreen at 1280x720 at the default quality.
int gameSide(const std::string& recordFile) {
    const std::string dataDir =
        (std::filesystem::temp_directory_path() / ("td-bench-rendered-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(dataDir);
    td::AppOptions o;
    o.headless = true;
    o.width = 1280;
    o.height = 720;
    o.assetDir = TD_ASSET_DIR;
    o.dataDir = dataDir;
    o.seed = 7;
    auto app = std::make_unique<td::App>(o, game::hooks());
    std::string err = app->init();
    td::World& w = app->world();
    w.log().setEchoToStderr(false);
    std::ifstream in(std::string(TD_ASSET_DIR) + "/scenes/1.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    td::Json scene = td::Json::parse(text, nullptr, true, true);
    for (auto& e : scene["entities"])
        if (e.value("name", "") == "Game")
            for (auto& c : e["components"])
                if (c["type"] == "LevelTiers")
                    c["tier1Distance"] = c["tier2Distance"] = c["tier3Distance"] = 0;
    if (!err.empty() || !w.loadSceneFromText(scene.dump(), "1", 1, "scenes/1.json")) {
        std::fprintf(stderr, "the run scene does not load: %s%s\n", err.c_str(),
                     w.lastLoadError().c_str());
        return 1;
    }
    constexpr int kPlayerLayer = 8, kHazardLayer = 13;
    w.service<td::PhysicsWorld>()->setLayerCollision(kPlayerLayer, kHazardLayer, false);
    if (td::Entity* player = w.findWithTag("Player"))
        player->getComponent<td::Rigidbody>()->useGravity = false;
    for (td::Entity* root : w.roots())
        eachBelow(*root, [](td::Entity& e) {
            if (auto* pad = e.getComponent<Trampoline>())
                pad->jumpForce = 0;
            if (auto* fan = e.getComponent<Fan>())
                fan->fuerzaVentilador = 0;
        });
    for (int i = 0; i < 300; ++i)
        app->frame(1.0 / 60);
    Figures f = measure([&] { app->frame(1.0 / 60); });
    auto* renderer = w.service<td::Renderer>();
    f.drawCalls = renderer->drawCalls();
    if (auto* ui = w.service<td::UiSystem>())
        f.interfaceDraws = ui->lastDrawCalls();
    td::FrameRecord record;
    renderer->recordLastFrame(record);
    save(record, recordFile);
    if (const char* shot = std::getenv("TD_SHOT"))
        renderer->screenshot(w, shot);
    print(f);
    app.reset();
    std::filesystem::remove_all(dataDir);
    return 0;
}

// ---------------------------------------------------------------- the floor's side

int floorSide(const std::string& recordFile) {
    td::FrameRecord record;
    if (!load(record, recordFile)) {
        std::fprintf(stderr, "cannot read the draw list '%s'\n", recordFile.c_str());
        return 1;
    }
    // The same surface as the game's: SDL's offscreen driver, GLES 3.0, depth and stencil.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window =
        SDL_CreateWindow("floor", 0, 0, record.width, record.height, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    Figures f;
    {
        RenderFloor floor(record);
        // Paced like a swap chain of two: at most one frame in flight.
        GLsync inFlight = nullptr;
        auto frame = [&] {
            f.drawCalls = floor.draw();
            GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            glFlush();
            SDL_GL_SwapWindow(window);
            if (inFlight) {
                glClientWaitSync(inFlight, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
                glDeleteSync(inFlight);
            }
            inFlight = done;
        };
        for (int i = 0; i < 60; ++i)
            frame();
        f = measure(frame);
        glFinish();
        glDeleteSync(inFlight);
        f.drawCalls = floor.draw();
        if (const char* shot = std::getenv("TD_SHOT")) {
            std::vector<uint8_t> rgba(static_cast<size_t>(record.width) * record.height * 4);
            glReadPixels(0, 0, record.width, record.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            stbi_flip_vertically_on_write(1);
            stbi_write_png(shot, record.width, record.height, 4, rgba.data(), record.width * 4);
        }
    }
    print(f);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// ---------------------------------------------------------------- both, alternating

bool runSide(const char* side, const std::string& file, Figures& f) {
    // The shell popen starts is /proc/self/exe to itself: name this program by its path.
    std::error_code ec;
    std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe", ec).string() + "' ";
    command += side;
    command += " '" + file + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    char line[512];
    bool got = false;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "RESULT %lf %lf %lf %lf %lf %lf %d %d", &f.fps, &f.median, &f.p99,
                        &f.cpuMs, &f.rssMb, &f.heapMb, &f.drawCalls, &f.interfaceDraws) == 8)
            got = true;
    return pclose(p) == 0 && got;
}

using benchstats::median;

int both() {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("td-draw-list-" + std::to_string(getpid())))
            .string();
    std::vector<Figures> game, floor;
    for (int round = 0; round < kRounds; ++round)
        for (const char* side : {"game", "floor"}) {
            Figures f;
            if (!runSide(side, file, f)) {
                std::fprintf(stderr, "the %s side failed\n", side);
                std::filesystem::remove(file);
                return 1;
            }
            (side[1] == 'a' ? game : floor).push_back(f);
        }
    std::filesystem::remove(file);
    auto col = [](const std::vector<Figures>& v, double Figures::*m) {
        std::vector<double> x;
        for (const Figures& f : v)
            x.push_back(f.*m);
        return median(x);
    };
    auto ratios = [&](double Figures::*m, bool over) {
        std::vector<double> x;
        for (size_t i = 0; i < game.size(); ++i)
            x.push_back(over ? game[i].*m / floor[i].*m : floor[i].*m / game[i].*m);
        return median(x);
    };
    auto evenness = [](const std::vector<Figures>& v) {
        std::vector<double> x;
        for (const Figures& f : v)
            x.push_back(f.p99 / f.median);
        return median(x);
    };
    std::printf("run scene rendered offscreen at 1280x720, quality \"High\", %d frames x %d rounds "
                "(medians; ratio: how many times the floor's figure the game's costs)\n",
                kFrames, kRounds);
    std::printf("  %-34s %10s %10s %8s\n", "", "game", "floor", "ratio");
    std::printf("  %-34s %10.1f %10.1f %7.2fx\n", "frames per second", col(game, &Figures::fps),
                col(floor, &Figures::fps), ratios(&Figures::fps, false));
    std::printf("  %-34s %10.2f %10.2f\n", "frame time median, ms", col(game, &Figures::median),
                col(floor, &Figures::median));
    std::printf("  %-34s %10.2f %10.2f   (goal under 1.5)\n", "frame time p99 / median",
                evenness(game), evenness(floor));
    std::printf("  %-34s %10.2f %10.2f %7.2fx (goal within 1.3x)\n",
                "CPU per frame, whole process, ms", col(game, &Figures::cpuMs),
                col(floor, &Figures::cpuMs), ratios(&Figures::cpuMs, true));
    std::printf("  %-34s %10.1f %10.1f %7.2fx (goal within 1.3x)\n", "resident memory, MB",
                col(game, &Figures::rssMb), col(floor, &Figures::rssMb),
                ratios(&Figures::rssMb, true));
    std::printf("  %-34s %10.1f %10.1f\n", "heap in use, MB", col(game, &Figures::heapMb),
                col(floor, &Figures::heapMb));
    std::printf("  %-34s %10d %10d\n", "draw calls (scene)", game.back().drawCalls,
                floor.back().drawCalls);
    std::printf("  %-34s %10d %10s\n", "draw calls (interface)", game.back().interfaceDraws, "-");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Both sides draw with the same number of rasteriser threads, whatever the machine's load
    // makes of llvmpipe's default (one per core): set before the first GL call of either.
    setenv("LP_NUM_THREADS", "4", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    try {
        if (argc == 3 && std::strcmp(argv[1], "game") == 0)
            return gameSide(argv[2]);
        if (argc == 3 && std::strcmp(argv[1], "floor") == 0)
            return floorSide(argv[2]);
        if (argc == 1)
            return both();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_rendered: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s [game FILE | floor FILE]\n", argv[0]);
    return 2;
}
