#pragma once

#include <functional>
#include <string>
#include <vector>

namespace td {

/// Screen, frame pacing, quality and device facts that components read and set.
struct PlatformState {
    int screenWidth = 1280;
    int screenHeight = 720;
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
    /// Opens a web address in the system browser (set by the window layer).
    std::function<void(const std::string&)> openUrlHandler;
};

} // namespace td
