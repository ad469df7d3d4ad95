#include "platform/render/Window.h"

#include <SDL.h>

#include "platform/core/World.h"
#include "platform/render/GlUtil.h"

namespace td {

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string& error) {
    gl::GlDriverAllocations driver;
    if (options.headless) {
        // Offscreen means offscreen, whatever the environment asks for.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<Window> w(new Window());
    w->headless_ = options.headless;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Anti-aliasing happens in the renderer's own targets, so quality can change at run time.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);

    // A phone holds the game in landscape, either way up; SDL reads this when the window opens.
    SDL_SetHint(SDL_HINT_ORIENTATIONS, kOrientations);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!options.headless)
        flags |= SDL_WINDOW_RESIZABLE;
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!w->window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    if (!options.headless)
        SDL_SetWindowMinimumSize(w->window_, 320, 180);
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
        error = std::string("cannot create an OpenGL ES 3.0 context: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(w->window_, w->context_);
    w->refreshSize();
    return w;
}

Window::~Window() {
    if (context_)
        SDL_GL_DeleteContext(context_);
    if (window_)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::makeCurrent() {
    SDL_GL_MakeCurrent(window_, context_);
}

void Window::refreshSize() {
    SDL_GL_GetDrawableSize(window_, &drawableW_, &drawableH_);
    if (drawableW_ <= 0 || drawableH_ <= 0)
        SDL_GetWindowSize(window_, &drawableW_, &drawableH_);
    drawableW_ = std::max(drawableW_, 1);
    drawableH_ = std::max(drawableH_, 1);
}

void Window::handleEvent(World& world, const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (e.window.windowID != SDL_GetWindowID(window_))
            break;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESIZED)
            refreshSize();
        else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            world.quit();
        break;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat && !headless_) {
            toggleFullscreen();
            world.log().info(fullscreen_ ? "window: fullscreen" : "window: windowed");
        }
        break;
    case SDL_QUIT:
        world.quit();
        break;
    default:
        break;
    }
}

void Window::toggleFullscreen() {
    if (headless_)
        return;
    bool on = !fullscreen_;
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
        fullscreen_ = on;
    refreshSize();
}

void Window::setPacing(int targetFrameRate, int vSyncCount) {
    if (targetFrameRate == targetFrameRate_ && vSyncCount == vSyncCount_)
        return;
    targetFrameRate_ = targetFrameRate;
    vSyncCount_ = vSyncCount;
    capSeconds_ = 0;
    nextFrame_ = 0;
    if (headless_) {
        // Offscreen frames are stepped as fast as the game runs: nothing to wait for.
        SDL_GL_SetSwapInterval(0);
        vSyncWorks_ = false;
        return;
    }
    int interval = vSyncCount > 0 ? std::min(vSyncCount, 4) : 0;
    vSyncWorks_ = SDL_GL_SetSwapInterval(interval) == 0 && interval > 0;
    if (vSyncCount > 0 && !vSyncWorks_) {
        // No vertical sync on this driver: cap at the display's rate instead of spinning.
        SDL_DisplayMode mode;
        int hz = SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
                         mode.refresh_rate > 0
                     ? mode.refresh_rate
                     : 60;
        capSeconds_ = static_cast<double>(vSyncCount) / hz;
    } else if (vSyncCount <= 0 && targetFrameRate > 0) {
        capSeconds_ = 1.0 / targetFrameRate;
    }
}

void Window::present() {
    SDL_GL_SwapWindow(window_);
    if (headless_)
        return;
    if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
        // Nothing is shown; do not burn a core redrawing it.
        SDL_Delay(16);
        return;
    }
    if (capSeconds_ > 0)
        waitForFrameSlot();
}

void Window::waitForFrameSlot() {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const auto period = static_cast<uint64_t>(capSeconds_ * static_cast<double>(freq));
    uint64_t now = SDL_GetPerformanceCounter();
    // Frame slots sit on a fixed grid so small oversleeps do not add up; after a long stall
    // the grid restarts from now rather than rushing to catch up.
    if (nextFrame_ == 0 || now > nextFrame_ + period)
        nextFrame_ = now;
    nextFrame_ += period;
    // Sleep most of the wait, then spin the last stretch: sleeps overshoot by a millisecond
    // or more, which would show as uneven frames.
    const uint64_t spin = freq / 500; // 2 ms
    while (true) {
        now = SDL_GetPerformanceCounter();
        if (now >= nextFrame_)
            break;
        uint64_t left = nextFrame_ - now;
        if (left > spin)
            SDL_Delay(static_cast<Uint32>((left - spin) * 1000 / freq));
    }
}

} // namespace td
