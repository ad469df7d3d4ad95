/*
 * Turns quads into vertices, four each, that carry both a drawn corner and the whole shape's
 * measurements, and finds an icon's cell in the sprite sheet.
 */
#include "platform/ui/UiBatch.h"

#include <cmath>

namespace td {

namespace {
uint8_t toByte(float v) {
    // Clamping first keeps the result within 0..255; 0.5 becomes 127.5 and rounds to 128.
    return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f));
}
} // namespace

void UiBatch::add(const Quad& q) {
    Vec2 c = q.whole.center();
    float hw = q.whole.width() * 0.5f, hh = q.whole.height() * 0.5f;
    uint8_t r = toByte(q.color.r), g = toByte(q.color.g), b = toByte(q.color.b),
            a = toByte(q.color.a);
    auto vert = [&](float x, float y, float u, float v) {
        vertices_.push_back({x, y, u, v, r, g, b, a, x - c.x, y - c.y, hw, hh, q.radius, q.softness,
                             static_cast<float>(q.shape), q.fill, q.fillStart, q.fillSign});
    };
    // Corners run from the bottom left through bottom right and top right; the renderer's indices
    // and bounds rely on this order.
    vert(q.screen.xMin, q.screen.yMin, q.uv.xMin, q.uv.yMin);
    vert(q.screen.xMax, q.screen.yMin, q.uv.xMax, q.uv.yMin);
    vert(q.screen.xMax, q.screen.yMax, q.uv.xMax, q.uv.yMax);
    vert(q.screen.xMin, q.screen.yMax, q.uv.xMin, q.uv.yMax);
}

UiRect SpriteSheet::uv(ImageSprite s) {
    int i = static_cast<int>(s) - static_cast<int>(ImageSprite::Coin);
    if (i < 0)
        return {0, 0, 0, 0};
    int cx = i % kColumns, cy = i / kColumns;
    float inv = 1.0f / static_cast<float>(kSize);
    float x0 = static_cast<float>(cx * kCell) * inv,
          x1 = static_cast<float>((cx + 1) * kCell) * inv;
    float top = static_cast<float>(cy * kCell) * inv,
          bottom = static_cast<float>((cy + 1) * kCell) * inv;
    // Rows count from the top, so v grows downwards: index 5 is column 1, row 1 and gives {0.25,
    // 0.5, 0.5, 0.25}.
    return {x0, bottom, x1, top};
}

} // namespace td
