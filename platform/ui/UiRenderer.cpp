#include "platform/ui/UiRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <GLES3/gl3.h>
#include <SDL.h>

#include "platform/gl/GlProgram.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiShaders.h"

namespace td {

UiRenderer::~UiRenderer() {
    release();
}

void UiRenderer::release() {
    // Objects die with their context; only delete them while it is still current.
    if (context_ && SDL_GL_GetCurrentContext() == context_) {
        for (unsigned p : programs_)
            glDeleteProgram(p);
        vbo_.release();
        glDeleteBuffers(1, &ibo_);
        glDeleteVertexArrays(1, &vao_);
        GLuint tex[] = {glyphTex_, spriteTex_};
        glDeleteTextures(2, tex);
    }
    spriteLevel_ = -1;
    context_ = nullptr;
    vbo_.abandon();
    std::fill(std::begin(programs_), std::end(programs_), 0u);
    vao_ = ibo_ = glyphTex_ = spriteTex_ = 0;
    iboQuads_ = 0;
    glyphVersion_ = 0;
    glyphHeight_ = 0;
}

int UiRenderer::programFor(const UiVertex& v) {
    // Boxes and ellipses share a shader: both are a few sums, cheaper than a switch of shader.
    const int shape = std::clamp(static_cast<int>(std::lround(v.shape)), 1, 3) - 1;
    const bool radial = v.fill >= 0 && v.fill < 1;
    return shape * 2 + (radial ? 1 : 0);
}

void UiRenderer::groupRuns(const std::vector<UiVertex>& verts, size_t quads) {
    runs_.clear();
    draws_.clear();
    for (size_t q = 0; q < quads; ++q) {
        const UiVertex* v = &verts[q * 4];
        // A pixel's worth of margin: quads that only touch may share edge pixels.
        UiRect r{std::min(v[0].x, v[2].x) - 1, std::min(v[0].y, v[2].y) - 1,
                 std::max(v[0].x, v[2].x) + 1, std::max(v[0].y, v[2].y) + 1};
        const int key = programFor(*v);
        if (!runs_.empty() && runs_.back().key == key) {
            Run& last = runs_.back();
            last.end = q + 1;
            last.bounds = last.bounds.united(r);
        } else {
            runs_.push_back({key, 0, q, q + 1, r});
        }
    }
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        // It must come after every earlier run it overlaps: the earliest draw of its kind from
        // the last of those on keeps the order wherever it matters.
        int after = 0;
        for (size_t j = 0; j < i; ++j)
            if (runs_[j].draw > after && runs_[j].bounds.overlaps(run.bounds))
                after = runs_[j].draw;
        int chosen = -1;
        for (int d = after; d < static_cast<int>(draws_.size()) && chosen < 0; ++d)
            if (draws_[static_cast<size_t>(d)].key == run.key)
                chosen = d;
        if (chosen < 0) {
            chosen = static_cast<int>(draws_.size());
            draws_.push_back({run.key, 0});
        }
        run.draw = chosen;
        draws_[static_cast<size_t>(chosen)].quads += run.end - run.first;
    }
    ordered_.clear();
    for (size_t d = 0; d < draws_.size(); ++d)
        for (const Run& run : runs_)
            if (run.draw == static_cast<int>(d))
                ordered_.insert(ordered_.end(),
                                verts.begin() + static_cast<ptrdiff_t>(run.first * 4),
                                verts.begin() + static_cast<ptrdiff_t>(run.end * 4));
}

int UiRenderer::sheetLevelFor(const std::vector<UiVertex>& verts, size_t quads) {
    int level = -1;
    for (size_t q = 0; q < quads; ++q) {
        const UiVertex* v = &verts[q * 4];
        if (std::lround(v->shape) != static_cast<long>(UiShape::Sprite))
            continue;
        const float w = std::fabs(v[1].x - v[0].x), h = std::fabs(v[2].y - v[1].y);
        const float du = std::fabs(v[1].u - v[0].u), dv = std::fabs(v[2].v - v[1].v);
        if (w < 1e-3f || h < 1e-3f || du <= 0 || dv <= 0)
            continue; // nothing on screen samples it
        const float texels = std::min(du / w, dv / h) * static_cast<float>(SpriteSheet::kSize);
        // Sampled at 2^k texels a pixel or more, trilinear filtering reads level k and below.
        const int need =
            texels < 1 ? 0 : std::min(static_cast<int>(std::log2(texels)), kSheetLevels - 1);
        level = level < 0 ? need : std::min(level, need);
    }
    return level;
}

void UiRenderer::makeSpriteSheet(int level) {
    // The sheet comes baked with its mip chain: drawing it, and glGenerateMipmap on a
    // software rasteriser, each cost more than a whole start should. Only the levels the
    // icons on screen can reach are kept in the driver: on phone and laptop screens icons are
    // drawn well under their cell's size, and the whole sheet is 5.6 MB.
    std::vector<uint8_t> sprites;
    baked::fetch(baked_, "icon-sheet.bin", SpriteSheet::key(), SpriteSheet::bytesWithMips(),
                 sprites, SpriteSheet::drawWithMips, note_);
    glDeleteTextures(1, &spriteTex_);
    glGenTextures(1, &spriteTex_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, spriteTex_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const int size = SpriteSheet::kSize >> level;
    glTexStorage2D(GL_TEXTURE_2D, kSheetLevels - level, GL_RGBA8, size, size);
    size_t at = 0;
    for (int l = 0, s = SpriteSheet::kSize; l < kSheetLevels; ++l, s /= 2) {
        if (l >= level)
            glTexSubImage2D(GL_TEXTURE_2D, l - level, 0, 0, s, s, GL_RGBA, GL_UNSIGNED_BYTE,
                            sprites.data() + at);
        at += static_cast<size_t>(s) * static_cast<size_t>(s) * 4;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    spriteLevel_ = level;
}

bool UiRenderer::useProgram(int key, float width, float height, std::string& error) {
    unsigned& p = programs_[key];
    if (!p) {
        // Made at first use: most screens need only a few of them.
        std::string source = uishaders::kFragment;
        std::string defines = "#define SHAPE " + std::to_string(key / 2) + "\n";
        if (key % 2)
            defines += "#define RADIAL_FILL\n";
        source.insert(source.find('\n') + 1, defines);
        p = gl::buildProgram(uishaders::kVertex, source.c_str(), "interface", error);
        if (!p)
            return false;
        uScreen_[key] = glGetUniformLocation(p, "uScreen");
        screen_[key][0] = screen_[key][1] = -1;
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "uGlyphs"), 0);
        glUniform1i(glGetUniformLocation(p, "uSprites"), 1);
    }
    glUseProgram(p);
    if (screen_[key][0] != width || screen_[key][1] != height) {
        glUniform2f(uScreen_[key], width, height);
        screen_[key][0] = width;
        screen_[key][1] = height;
    }
    return true;
}

bool UiRenderer::init(std::string& error) {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &ibo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    for (GLuint loc = 0; loc <= 5; ++loc)
        glEnableVertexAttribArray(loc);
    glBindVertexArray(0);

    glGenTextures(1, &glyphTex_);
    context_ = SDL_GL_GetCurrentContext();
    GLenum e = glGetError();
    if (e != GL_NO_ERROR) {
        error = "GL error " + std::to_string(e) + " while making the interface's GL objects";
        return false;
    }
    return true;
}

void UiRenderer::uploadGlyphs(GlyphAtlas& glyphs) {
    if (glyphs.version() == glyphVersion_)
        return;
    glBindTexture(GL_TEXTURE_2D, glyphTex_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (glyphs.height() != glyphHeight_) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, glyphs.width(), glyphs.height(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, glyphs.pixels());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glyphHeight_ = glyphs.height();
    } else {
        // New glyphs land in a few rows; re-sending the whole atlas is still cheap next to
        // rasterising them, and happens only on frames that added glyphs.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, glyphs.width(), glyphs.height(), GL_RED,
                        GL_UNSIGNED_BYTE, glyphs.pixels());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glyphVersion_ = glyphs.version();
}

bool UiRenderer::draw(const UiBatch& batch, int width, int height, GlyphAtlas& glyphs,
                      std::string& error, int x, int y) {
    if (batch.quadCount() == 0 || width <= 0 || height <= 0)
        return true;
    if (context_ != SDL_GL_GetCurrentContext()) {
        // A new context (the window was made again): the old objects went with the old one.
        context_ = nullptr;
        release();
        if (!init(error))
            return false;
    }

    const auto& verts = batch.vertices();
    size_t quads = batch.quadCount();
    // The sheet only grows: an icon that pulses across a level's edge must not make it upload
    // again and again.
    if (const int level = sheetLevelFor(verts, quads);
        level >= 0 && (spriteLevel_ < 0 || level < spriteLevel_))
        makeSpriteSheet(level);
    if (quads > iboQuads_) {
        size_t n = std::max(quads, iboQuads_ * 2);
        n = std::max<size_t>(n, 256);
        indices_.resize(n * 6);
        for (size_t q = 0; q < n; ++q) {
            uint32_t b = static_cast<uint32_t>(q * 4);
            uint32_t* idx = &indices_[q * 6];
            idx[0] = b;
            idx[1] = b + 1;
            idx[2] = b + 2;
            idx[3] = b + 2;
            idx[4] = b + 3;
            idx[5] = b;
        }
        // Into the interface's own vertex array: a buffer given new storage while another one
        // is bound kept its old storage for this one's draws on Mesa.
        glBindVertexArray(vao_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(indices_.size() * sizeof(uint32_t)), indices_.data(),
                     GL_STATIC_DRAW);
        glBindVertexArray(0);
        iboQuads_ = n;
    }

    GLboolean cull = glIsEnabled(GL_CULL_FACE);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glViewport(x, y, width, height);

    glActiveTexture(GL_TEXTURE0);
    uploadGlyphs(glyphs);
    glBindTexture(GL_TEXTURE_2D, glyphTex_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, spriteTex_);

    glBindVertexArray(vao_);
    groupRuns(verts, quads);
    // A copy of the buffer no queued frame reads, so writing never waits for one to finish.
    vbo_.write(GL_ARRAY_BUFFER, ordered_.data(), ordered_.size() * sizeof(UiVertex));
    const GLsizei stride = sizeof(UiVertex);
    auto attr = [&](GLuint loc, GLint n, GLenum type, GLboolean norm, size_t offset) {
        glVertexAttribPointer(loc, n, type, norm, stride, reinterpret_cast<const void*>(offset));
    };
    attr(0, 2, GL_FLOAT, GL_FALSE, offsetof(UiVertex, x));
    attr(1, 2, GL_FLOAT, GL_FALSE, offsetof(UiVertex, u));
    attr(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(UiVertex, r));
    attr(3, 2, GL_FLOAT, GL_FALSE, offsetof(UiVertex, localX));
    attr(4, 4, GL_FLOAT, GL_FALSE, offsetof(UiVertex, halfW));
    attr(5, 4, GL_FLOAT, GL_FALSE, offsetof(UiVertex, shape));
    drawCalls_ = 0;
    bool ok = true;
    size_t first = 0;
    for (const Draw& d : draws_) {
        ok = useProgram(d.key, static_cast<float>(width), static_cast<float>(height), error);
        if (!ok)
            break;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.quads * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(first * 6 * sizeof(uint32_t)));
        ++drawCalls_;
        first += d.quads;
    }
    glBindVertexArray(0);

    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    if (cull)
        glEnable(GL_CULL_FACE);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    return ok;
}

} // namespace td
