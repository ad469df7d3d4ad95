#include "platform/render/RenderQuality.h"

#include <algorithm>
#include <iterator>

namespace td {

namespace {

// Chosen so that "High" (the default) holds well over 120 frames per second on a software
// rasteriser at 1280x720, and the top two levels spend the rest on smoother edges.
constexpr RenderQuality kLevels[] = {
    // scale, msaa, shadow map, taps, shadow distance, particles, sky width, sky octaves
    {0.5f, 0, 0, 1, 25, 0.25f, 256, 3},    // Very Low
    {0.75f, 0, 0, 1, 30, 0.5f, 512, 3},    // Low
    {1.0f, 0, 1024, 1, 30, 0.75f, 512, 4}, // Medium
    {1.0f, 0, 1024, 1, 40, 1.0f, 1024, 5}, // High
    {1.0f, 4, 2048, 4, 55, 1.0f, 1024, 5}, // Very High
    {1.0f, 4, 4096, 4, 80, 1.0f, 2048, 6}, // Ultra
};

} // namespace

RenderQuality renderQuality(int level) {
    int last = static_cast<int>(std::size(kLevels)) - 1;
    return kLevels[std::clamp(level, 0, last)];
}

} // namespace td
