#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Baked.h"
#include "platform/gl/GlStream.h"
#include "platform/ui/UiBatch.h"

namespace td {

class GlyphAtlas;

/// Draws the interface batch with OpenGL ES 3: one shader, one vertex buffer, the glyph
/// atlas and the sprite sheet, alpha blending and no depth. Needs a current GL context.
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

private:
    bool init(std::string& error);
    void release();
    void uploadGlyphs(GlyphAtlas& glyphs);

    BakedPlaces baked_;
    std::string note_;
    void* context_ = nullptr;
    unsigned program_ = 0, vao_ = 0, ibo_ = 0, glyphTex_ = 0, spriteTex_ = 0;
    gl::StreamBuffer vbo_;
    int uScreen_ = -1;
    uint64_t glyphVersion_ = 0;
    int glyphHeight_ = 0;
    size_t iboQuads_ = 0;
    std::vector<uint32_t> indices_;
};

} // namespace td
