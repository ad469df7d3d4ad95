/*
 * Works out where the game's picture sits in the drawable and maps window points into it, using
 * the sizes and offsets that `placePicture` last stored.
 */
#include "platform/core/PlatformState.h"

#include <algorithm>
#include <cmath>

namespace td {

void PlatformState::placePicture(int w, int h) {
    drawableWidth = w;
    drawableHeight = h;
    viewX = 0;
    viewY = 0;
    screenWidth = w;
    screenHeight = h;
    const bool landscape = orientation.rfind("Landscape", 0) == 0;
    if (landscape && w > 0 && h > w) {
        // For 1080 x 1920, 607.5 rounds to 608 and the band starts at 656.
        screenHeight = std::max(1, static_cast<int>(std::lround(w * 9.0 / 16.0)));
        viewY = (h - screenHeight) / 2;
    }
}

Vec2 PlatformState::windowToPicture(float x, float y, int windowW, int windowH) const {
    const float fw = static_cast<float>(fullWidth()), fh = static_cast<float>(fullHeight());
    float sx = windowW > 0 ? fw / static_cast<float>(windowW) : 1;
    float sy = windowH > 0 ? fh / static_cast<float>(windowH) : 1;
    // Window y runs down and picture y up, hence the flip; points on the bars fall outside the
    // picture's range.
    return {x * sx - static_cast<float>(viewX), fh - y * sy - static_cast<float>(viewY)};
}

} // namespace td
