#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Baked.h"
#include "platform/core/Math.h"

namespace td {

/// Screen, frame pacing, quality and device facts that components read and set.
struct PlatformState {
    /// Size of the game's picture in pixels: the whole drawable, or the landscape band of a
    /// portrait-shaped window (see `placePicture`).
    int screenWidth = 1280;
    int screenHeight = 720;
    /// The whole drawable (window) in pixels (0: the same as the picture), and where the
    /// picture's bottom-left corner lies in it.
    int drawableWidth = 0;
    int drawableHeight = 0;
    int viewX = 0;
    int viewY = 0;
    /// Frames per second the frame limiter aims at; -1 means no limit.
    int targetFrameRate = -1;
    /// 0 off, 1 on: wait for the display's refresh.
    int vSyncCount = 1;
    int qualityLevel = 3;
    std::vector<std::string> qualityNames = {"Very Low", "Low",       "Medium",
                                             "High",     "Very High", "Ultra"};
    /// Requested screen orientation ("LandscapeLeft" ...); the desktop window stays landscape.
    std::string orientation = "LandscapeLeft";
    /// A touch platform: steering reads touches instead of the movement action.
    bool mobile = false;
    /// Running offscreen: no window, no browser.
    bool headless = true;
    /// Where baked data (textures, the icon sheet, cloud layers) is found and kept.
    BakedPlaces baked;
    /// Opens a web address in the system browser (set by the window layer).
    std::function<void(const std::string&)> openUrlHandler;

    /// Lays the picture out in a drawable of `w` x `h`: the whole of it, except that a
    /// landscape game in a window taller than wide gets a centred 16:9 band (letterboxed), so
    /// nothing is ever squashed.
    void placePicture(int w, int h);
    /// A point of the window (SDL window coordinates, y down, window of `windowW` x `windowH`)
    /// in picture pixels from the picture's bottom-left corner.
    Vec2 windowToPicture(float x, float y, int windowW, int windowH) const;
    /// The whole drawable's size.
    int fullWidth() const { return drawableWidth > 0 ? drawableWidth : screenWidth; }
    int fullHeight() const { return drawableHeight > 0 ? drawableHeight : screenHeight; }
};

} // namespace td
