#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Baked.h"
#include "platform/gl/GlStream.h"
#include "platform/ui/UiBatch.h"

namespace td {

class GlyphAtlas;

/// Draws the interface batch with OpenGL ES 3: one vertex buffer, the glyph atlas and the
/// sprite sheet, alpha blending and no depth. Quads are drawn with the shader built for their
/// kind, one draw per kind where order allows: a run of quads moves to an earlier draw of its
/// kind only when nothing drawn in between overlaps it, so the picture is the batch's order's.
/// Needs a current GL context.
class UiRenderer {
public:
    /// `baked`: where the icon sheet is found and kept.
    explicit UiRenderer(BakedPlaces baked = {}) : baked_(std::move(baked)) {}
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    /// Draws the batch over the bound framebuffer of `width` x `height` pixels, then leaves
    /// depth testing on and blending off, as the 3D renderer expects. Returns false (with an
    /// error text) when the GL objects cannot be made.
    /// `x`, `y`: where the picture's bottom-left corner lies in the window.
    bool draw(const UiBatch& batch, int width, int height, GlyphAtlas& glyphs, std::string& error,
              int x = 0, int y = 0);

    /// A line about the baked icon sheet worth logging (a replaced cache file ...), given once.
    std::string takeNote() { return std::move(note_); }
    /// Draw calls of the last `draw`.
    int drawCalls() const { return drawCalls_; }
    /// Pixels on a side of the icon sheet as the driver holds it; 0 until an icon is drawn.
    int spriteSheetSize() const {
        return spriteLevel_ < 0 ? 0 : SpriteSheet::kSize >> spriteLevel_;
    }
    /// The finest mip level of the icon sheet that the batch's icons can sample (each of them
    /// drawn with at least 2^level texels of the full sheet to a pixel); -1 without icons.
    static int sheetLevelFor(const std::vector<UiVertex>& verts, size_t quads);

private:
    /// A shader per kind of quad (shapes, sprites, glyphs), and each again with the radial fill.
    static constexpr int kPrograms = 6;
    static int programFor(const UiVertex& v);
    static constexpr int kSheetLevels = std::bit_width(static_cast<unsigned>(SpriteSheet::kSize));
    /// Puts the icon sheet into a fresh texture from mip level `level` down.
    void makeSpriteSheet(int level);
    /// Sorts the batch's runs into draws (`draws_`) and writes their vertices in draw order.
    void groupRuns(const std::vector<UiVertex>& verts, size_t quads);
    bool init(std::string& error);
    bool useProgram(int key, float width, float height, std::string& error);
    void release();
    void uploadGlyphs(GlyphAtlas& glyphs);

    BakedPlaces baked_;
    std::string note_;
    void* context_ = nullptr;
    unsigned programs_[kPrograms] = {}, vao_ = 0, ibo_ = 0, glyphTex_ = 0, spriteTex_ = 0;
    gl::StreamBuffer vbo_;
    int uScreen_[kPrograms] = {};
    float screen_[kPrograms][2] = {}; // the size each program was last given
    int drawCalls_ = 0;
    uint64_t glyphVersion_ = 0;
    int glyphHeight_ = 0;
    int spriteLevel_ = -1; // the sheet's level held as the texture's first; -1: none yet
    size_t iboQuads_ = 0;
    std::vector<uint32_t> indices_;
    struct Run {
        int key = 0, draw = 0;
        size_t first = 0, end = 0; // quads of the batch
        UiRect bounds;
    };
    struct Draw {
        int key = 0;
        size_t quads = 0;
    };
    std::vector<Run> runs_;
    std::vector<Draw> draws_;
    std::vector<UiVertex> ordered_; // the batch's vertices in draw order
};

} // namespace td
