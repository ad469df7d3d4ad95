// A run's HUD: 30 labels and 20 images (icons, rounded panels, a radial cooldown) on one
// canvas. Prints the heap allocations of a steady frame and of a frame where a label changes,
// and times a frame with the interface's layout, input and vertex batch (and, when an
// offscreen GL context can be made, with drawing too).
#include <cstdio>
#include <string>

#include <GLES3/gl3.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "platform/core/World.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"
#include "tests/support/AllocCounter.h"

namespace {

// A world with the whole interface in it, built and warmed up by the constructor so that
// benchmarks time only steady frames. `ui` and `labels` point at objects the world holds, so they
// are good only as long as the Hud is.
struct Hud {
    td::World world;
    td::UiSystem* ui = nullptr;
    std::vector<td::Text*> labels;

    Hud() {
        world.log().setEchoToStderr(false);
        auto& r = world.types();
        r.add<td::Canvas>("Canvas");
        r.add<td::RectTransform>("RectTransform");
        r.add<td::Text>("Text");
        r.add<td::Image>("Image");
        r.add<td::Button>("Button");
        ui = &world.addService(std::make_unique<td::UiSystem>(world));
        td::Entity& canvas = world.createEntity("Canvas");
        canvas.addComponent<td::Canvas>();
        const td::ImageSprite sprites[] = {td::ImageSprite::Coin,    td::ImageSprite::Diamond,
                                           td::ImageSprite::Shield,  td::ImageSprite::Heart,
                                           td::ImageSprite::Rounded, td::ImageSprite::Circle};
        for (int i = 0; i < 20; ++i) {
            td::Entity& e = world.createEntity("Image" + std::to_string(i), &canvas);
            auto& rt = e.addComponent<td::RectTransform>();
            rt.anchorMin = rt.anchorMax = {0, 0};
            // Two rows of ten: image 13 is row 1, column 3, at x = 100 + 3 * 170 = 610 and y = 900
            // - 500 = 400.
            const int row = i / 10, col = i % 10;
            rt.anchoredPosition = {100.0f + static_cast<float>(col) * 170,
                                   900.0f - static_cast<float>(row) * 500};
            rt.sizeDelta = {120, 120};
            auto& img = e.addComponent<td::Image>();
            img.sprite = sprites[i % 6];
            // Images 0, 5, 10 and 15 get the radial fill, which takes a different path from a
            // plain quad.
            if (i % 5 == 0) {
                img.fillMethod = td::FillMethod::Radial360;
                img.fillAmount = 0.6f;
            }
            // Five images (0, 4, 8, 12, 16) are buttons, so the input step has something to look
            // at.
            if (i % 4 == 0)
                e.addComponent<td::Button>();
        }
        for (int i = 0; i < 30; ++i) {
            td::Entity& e = world.createEntity("Label" + std::to_string(i), &canvas);
            auto& rt = e.addComponent<td::RectTransform>();
            rt.anchorMin = rt.anchorMax = {0, 0};
            // Five rows of six: label 29 is row 4, column 5, at x = 200 + 5 * 300 = 1700 and y =
            // 200 + 4 * 150 = 800.
            const int row = i / 6, col = i % 6;
            rt.anchoredPosition = {200.0f + static_cast<float>(col) * 300,
                                   200.0f + static_cast<float>(row) * 150};
            rt.sizeDelta = {280, 80};
            auto& t = e.addComponent<td::Text>();
            // Label 0 is the score that BM_HudAllocations rewrites. The others end in a two-byte
            // UTF-8 character, so the text isn't plain ASCII.
            t.text = i == 0 ? "Score: 22" : "Label " + std::to_string(i) + " \xC3\xB1";
            t.fontSize = 40;
            t.bold = i % 3 == 0;
            t.alignment = td::TextAlignment::MiddleCenter;
            if (i % 4 == 0)
                t.shadowColor = {0, 0, 0, 0.5f};
            // The index in `labels` matches the number in the label's name, and labels[0] is the
            // score.
            labels.push_back(&t);
        }
        // Warm up: glyphs rasterised, buffers at their working size.
        for (int i = 0; i < 5; ++i)
            frame();
    }
    // The world's frame runs first, so the batch is built from the state that frame left behind.
    void frame() {
        world.frame(1.0 / 60);
        ui->buildBatch(); // drawing does this; without GL the frame skips it
    }
};

// A hidden window with a GLES 3 context. When any step fails, `context` stays null, and that is
// what callers test.
struct GlContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GlContext() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        // SDL reads these attributes when it creates the window and the context, so they have to
        // be set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        window = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window)
            context = SDL_GL_CreateContext(window);
    }
    // Taken down in reverse order of creation: the context needs its window, and the window needs
    // the video subsystem.
    ~GlContext() {
        if (context)
            SDL_GL_DeleteContext(context);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Runs without a GL context, so it times the CPU side only. The quad count is read after the loop,
// from the last batch built.
void BM_HudFrame(benchmark::State& state) {
    Hud hud;
    for (auto _ : state)
        hud.frame();
    state.counters["quads"] = static_cast<double>(hud.ui->batch().quadCount());
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

void BM_HudFrameDrawn(benchmark::State& state) {
    // Declared before the Hud, so the context exists while the interface is built and is still
    // there when it is destroyed.
    GlContext gl;
    if (!gl.context) {
        state.SkipWithError("no offscreen GLES 3 context");
        return;
    }
    Hud hud;
    for (auto _ : state) {
        // Calls the world directly instead of hud.frame(), because drawing already builds the
        // batch and a second build would be timed too.
        hud.world.frame(1.0 / 60);
        glFinish(); // count the GPU work the frame handed over, too
    }
    state.counters["draw_calls"] = hud.ui->lastDrawCalls();
}
BENCHMARK(BM_HudFrameDrawn)->Unit(benchmark::kMicrosecond);

// Each pass runs two frames, one unchanged and one after a label change, and takes the difference
// of a running allocation count around each. GL is optional here: without a context the counts
// cover layout, input and batch.
void BM_HudAllocations(benchmark::State& state) {
    GlContext gl;
    Hud hud;
    long frames = 0, steady = 0, changed = 0;
    int score = 22;
    std::string text;
    // Room is reserved up front, and the new text is put together between readings b and c, so the
    // benchmark's own string work is in neither count.
    text.reserve(32);
    for (auto _ : state) {
        long a = testsupport::allocations();
        hud.world.frame(1.0 / 60);
        hud.ui->buildBatch();
        long b = testsupport::allocations();
        // The score label changes: a new layout, but its buffers already have room.
        score += 2;
        text = "Score: ";
        // The remainder keeps the number to two digits at most, so the text never gets longer than
        // the starting "Score: 22". It goes 24, 26, up to 98, then 0, and so differs from the one
        // before every time.
        text += std::to_string(score % 100);
        long c = testsupport::allocations();
        // The window from c to d opens before setText, so a copy of the string made there counts
        // as part of the change.
        hud.labels[0]->setText(text);
        hud.world.frame(1.0 / 60);
        hud.ui->buildBatch();
        long d = testsupport::allocations();
        steady += b - a;
        changed += d - c;
        ++frames;
    }
    double perSteady = frames ? static_cast<double>(steady) / static_cast<double>(frames) : 0;
    double perChanged = frames ? static_cast<double>(changed) / static_cast<double>(frames) : 0;
    state.counters["allocs_steady"] = perSteady;
    state.counters["allocs_label_changed"] = perChanged;
    std::printf(
        "HUD of 30 labels and 20 images%s: %.3f heap allocations per steady frame, %.3f when "
        "a label changes\n",
        gl.context ? " (drawn offscreen)" : " (no GL: layout, input and batch)", perSteady,
        perChanged);
}
// The fixed count stops the library from calling the function again with growing iteration counts,
// which would print the summary line several times.
BENCHMARK(BM_HudAllocations)->Iterations(500);

} // namespace

BENCHMARK_MAIN();
