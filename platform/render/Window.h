#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace td {

class World;

struct WindowOptions {
    int width = 1280;
    int height = 720;
    /// Draw into an offscreen surface (SDL's offscreen driver) instead of a desktop window.
    bool headless = true;
    std::string title = "Trap Dash";
};

/// The game's window (or offscreen surface) with its OpenGL ES 3.0 context, frame pacing
/// (vertical sync and the frame limiter) and fullscreen switching.
class Window {
public:
    /// The screen orientations a phone may show the game in (SDL's orientation hint).
    static constexpr const char* kOrientations = "LandscapeLeft LandscapeRight";

    /// Opens the window and makes its context current; null with `error` set on failure.
    static std::unique_ptr<Window> open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool headless() const { return headless_; }
    /// Size of the drawing surface in pixels (larger than the window on high-DPI screens).
    int drawableWidth() const { return drawableW_; }
    int drawableHeight() const { return drawableH_; }
    /// Reads the drawable size again (after a resize).
    void refreshSize();

    /// Resize, F11 (fullscreen) and close requests.
    void handleEvent(World& world, const SDL_Event& event);
    /// Switches between a window and borderless fullscreen on the current display.
    void toggleFullscreen();
    bool fullscreen() const { return fullscreen_; }

    /// Applies a frame-rate cap (-1 for none) and a vertical sync count (0 off) when they
    /// differ from the ones in force. With vertical sync on, the display paces the frames.
    void setPacing(int targetFrameRate, int vSyncCount);
    /// Shows the frame and waits for the next one's turn when a cap is set.
    void present();

    SDL_Window* sdlWindow() const { return window_; }
    /// Makes this window's GL context the current one (several worlds may each have one).
    void makeCurrent();

private:
    Window() = default;
    void waitForFrameSlot();

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool headless_ = true;
    bool fullscreen_ = false;
    int drawableW_ = 0;
    int drawableH_ = 0;
    int targetFrameRate_ = -2; // unset: the first setPacing always applies
    int vSyncCount_ = -2;
    bool vSyncWorks_ = false;
    double capSeconds_ = 0;
    uint64_t nextFrame_ = 0;
};

} // namespace td
