/*
 * Runs the Showcase scene for 200 frames on an offscreen video driver and prints CPU time, frame
 * rate and draw calls. Arguments switch parts of the scene off before timing, so two runs show
 * what a part costs.
 */
#include <GLES3/gl3.h>
#include <chrono>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include "platform/app/App.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Renderer.h"
using Clock = std::chrono::steady_clock;
int main(int argc, char** argv) {
    // The final 0 keeps a driver the caller has already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto w = std::make_unique<td::World>();
    w->log().setEchoToStderr(false);
    w->setAssetDir(TD_ASSET_DIR);
    w->setBuildScenes({{"Showcase", "Showcase.json"}});
    td::registerPlatformTypes(w->types());
    td::AppOptions opts;
    td::installPlatformServices(*w, opts, true);
    w->loadSceneNow("Showcase");
    for (int a = 1; a < argc; ++a) {
        std::string s = argv[a];
        // Tested in order: two fixed words, then a leading q with a number ("q2" sets level 2),
        // then an entity name to deactivate. A name not found is ignored.
        if (s == "noshadow") w->find("Sun")->getComponent<td::Light>()->shadows = false;
        else if (s == "nosky") w->find("Main Camera")->getComponent<td::Camera>()->useSky = false;
        else if (s.rfind("q", 0) == 0) w->platform().qualityLevel = std::atoi(s.c_str() + 1);
        else if (auto* e = w->find(s)) e->setActive(false);
    }
    // Warm-up frames, drained by glFinish so their GPU work stays out of the timing.
    for (int i = 0; i < 30; ++i) w->frame(1.0 / 60);
    glFinish();
    auto mainCpu = [] { rusage u; getrusage(RUSAGE_THREAD, &u); return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6; };
    double m0 = mainCpu();
    auto cpu = [] { rusage u; getrusage(RUSAGE_SELF, &u); return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6; };
    double c0 = cpu();
    auto t0 = Clock::now();
    double renderMs = 0;
    for (int i = 0; i < 200; ++i) {
        w->frame(1.0 / 60);
        auto r0 = Clock::now();
        if (getenv("FINISH")) glFinish();
        renderMs += std::chrono::duration<double, std::milli>(Clock::now() - r0).count();
    }
    // Waits for the GPU before the clock is read, so the frame rate covers finished frames.
    glFinish();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    double c1 = cpu();
    std::printf("cpu %.2f ms/frame (main %.2f), ", (c1 - c0) * 1000 / 200, (mainCpu() - m0) * 1000 / 200);
    std::printf("%.1f fps, finish wait %.2f ms/frame, draws %d\n", 200 / s, renderMs / 200, w->service<td::Renderer>()->drawCalls());
}
