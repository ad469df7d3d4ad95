#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiGeometry.h"

namespace td {

/// How the interface shader fills a quad.
enum class UiShape {
    Box,     // a rectangle with rounded corners (radius 0: square corners)
    Ellipse, // the ellipse inside the rectangle
    Sprite,  // an icon from the sprite sheet
    Glyph,   // a letter from the glyph atlas (a distance field)
};

/// One vertex of the interface batch. Positions are screen pixels; `local` is the offset
/// from the centre of the whole shape, which the shader needs for corners, circles and pie
/// fills even when only part of the shape is drawn.
struct UiVertex {
    float x, y;
    float u, v;
    uint8_t r, g, b, a;
    float localX, localY;
    float halfW, halfH; // half the whole shape's size, pixels
    float radius;       // corner radius; for glyphs, how far to grow the letters (outlines)
    float softness;     // edge blur in pixels (1 = crisp); for glyphs, extra blur
    float shape;        // UiShape
    float fill;         // radial fill share 0..1, or -1 for none
    float fillStart;    // radial fill start angle, radians
    float fillSign;     // +1 counter-clockwise, -1 clockwise
};

/// The interface's vertices for one frame: four per quad, drawn in order with one draw call.
class UiBatch {
public:
    struct Quad {
        UiRect screen; // the part drawn, pixels
        UiRect whole;  // the whole shape, pixels
        UiRect uv;     // texture coordinates of `screen`'s corners (yMin: bottom edge)
        Color color;
        UiShape shape = UiShape::Box;
        float radius = 0;
        float softness = 1;
        float fill = -1;
        float fillStart = 0;
        float fillSign = -1;
    };

    void clear() { vertices_.clear(); }
    void add(const Quad& q);
    const std::vector<UiVertex>& vertices() const { return vertices_; }
    size_t quadCount() const { return vertices_.size() / 4; }

private:
    std::vector<UiVertex> vertices_;
};

/// The icons of `ImageSprite`, drawn in code into one RGBA sheet of square cells.
class SpriteSheet {
public:
    static constexpr int kCell = 256;
    static constexpr int kColumns = 4;
    static constexpr int kSize = kCell * kColumns;

    /// True for the sprites that come from the sheet (not shapes).
    static bool isIcon(ImageSprite s) {
        return static_cast<int>(s) >= static_cast<int>(ImageSprite::Coin);
    }
    /// Texture coordinates of an icon's cell (yMin is the bottom edge).
    static UiRect uv(ImageSprite s);
    /// Draws every icon; `rgba` becomes kSize x kSize x 4 bytes, the top row first.
    static void draw(std::vector<uint8_t>& rgba);
    /// Bytes of the sheet with its mip chain (see `drawWithMips`).
    static size_t bytesWithMips();
    /// Key of the baked sheet (see `baked::key`).
    static uint64_t key();
    /// Draws the sheet and appends its smaller mip levels, down to 1x1, ready to upload.
    static void drawWithMips(std::vector<uint8_t>& rgba);
};

} // namespace td
