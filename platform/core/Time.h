#pragma once

#include <cstdint>

namespace td {

/// Game time, frame time, the game clock, real time and the time scale.
struct Time {
    /// Seconds of game time since the previous frame (scaled, capped at `maximumDeltaTime`).
    float deltaTime = 0;
    /// Real seconds since the previous frame (capped, not scaled).
    float unscaledDeltaTime = 0;
    /// Game clock: seconds of game time since the game began.
    double time = 0;
    /// Real seconds since the game began.
    double realTime = 0;
    float timeScale = 1;
    /// Length of one physics step in game seconds.
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    uint64_t frameCount = 0;
    /// Game time of the last physics step.
    double fixedTime = 0;
};

} // namespace td
