#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Baked.h"
#include "platform/ui/UiGeometry.h"

namespace td {

/// Decodes one UTF-8 character at `i` and moves `i` past it. Malformed bytes give U+FFFD.
uint32_t decodeUtf8(std::string_view s, size_t& i);

/// A single-channel texture of signed-distance glyphs, packed in shelves. It only grows.
class GlyphAtlas {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kMaxHeight = 4096;

    GlyphAtlas();
    /// Reserves a w x h area; false when the atlas is full.
    bool allocate(int w, int h, int& x, int& y);
    /// Copies rows of `w` bytes into the reserved area.
    void write(int x, int y, int w, int h, const uint8_t* src);
    int width() const { return kWidth; }
    int height() const { return height_; }
    const uint8_t* pixels() const { return pixels_.data(); }
    /// Bumped at every change, so the texture knows when to upload again.
    uint64_t version() const { return version_; }

private:
    friend class FontLibrary;
    std::vector<uint8_t> pixels_;
    int height_ = 512;
    int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
    uint64_t version_ = 1;
};

/// One glyph of a font, measured at the font's base size. Quads are relative to the pen on
/// the baseline, y up, and include the distance-field padding.
struct GlyphInfo {
    int index = 0; // glyph index in the face; 0 is the face's "missing" box
    uint32_t codepoint = 0;
    float advance = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x0 == x1: nothing to draw (a space)
    int atlasX = -1, atlasY = -1, atlasW = 0, atlasH = 0;
    bool rasterFailed = false;
};

/// A TrueType face (stb_truetype) whose glyphs are rasterised on first use as signed
/// distance fields, so text stays sharp at every size and scale.
class Font {
public:
    /// Pixel height of the face at which glyphs are rasterised.
    static constexpr float kBaseSize = 48;
    /// Distance-field margin around each glyph, in base pixels.
    static constexpr int kPadding = 8;

    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// Reads a .ttf file. Returns an error text, or empty on success.
    std::string load(const std::string& path);
    bool loaded() const { return loaded_; }
    /// The glyph record of a character (measured once, then cached).
    int glyph(uint32_t codepoint);
    const GlyphInfo& info(int record) const { return glyphs_[static_cast<size_t>(record)]; }
    /// Extra advance between two glyph records, in base pixels.
    float kerning(int a, int b) const;
    /// Baseline to the top of the tallest glyphs, in base pixels.
    float ascent() const { return ascent_; }
    /// Baseline to the bottom of the lowest glyphs (negative), in base pixels.
    float descent() const { return descent_; }
    float lineGap() const { return lineGap_; }
    /// Puts a glyph into the atlas if it is not there yet. False when it cannot be drawn.
    bool rasterise(int record, GlyphAtlas& atlas);

private:
    friend class FontLibrary;
    struct Face;
    void unmap();
    std::unique_ptr<Face> face_;
    // The file mapped read-only: the pages the faces' lookups never touch stay on disk.
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    uint64_t hash_ = 0; // of the whole file, for the baked glyphs' key
    bool loaded_ = false;
    float scale_ = 1, ascent_ = 0, descent_ = 0, lineGap_ = 0;
    std::vector<GlyphInfo> glyphs_;
    int ascii_[128];
    std::unordered_map<uint32_t, int> others_;
};

/// The interface's two faces and their shared atlas.
class FontLibrary {
public:
    /// Finds DejaVu Sans (regular and bold) in `assetDir`/fonts or the system font folder.
    /// Returns an error text, or empty when both faces loaded. With `baked` places, the
    /// common characters' glyphs of both faces come ready from a file (made and kept in the
    /// cache when no file serves), so a start does not turn them into distance fields.
    std::string load(const std::string& assetDir, const BakedPlaces& baked = {});
    Font& regular() { return regular_; }
    Font& bold() { return bold_; }
    Font& face(bool isBold) { return isBold && bold_.loaded() ? bold_ : regular_; }
    GlyphAtlas& atlas() { return atlas_; }
    /// A line about the glyph file worth logging (a replaced cache file ...); empty if none.
    const std::string& bakedNote() const { return bakedNote_; }

    /// Name of the file of ready glyphs in the baked places.
    static constexpr const char* kGlyphFile = "glyphs.bin";
    /// Printable ASCII and Latin-1: every letter the interface's texts use, accents included.
    static bool isCommon(uint32_t codepoint);
    /// Key of the ready glyphs for the loaded faces (their bytes, the sizes, the code).
    uint64_t glyphKey() const;
    /// Turns every common character of both faces into the atlas, in a fixed order.
    void rasteriseCommon();
    /// The atlas and both faces' glyph records, as a file keeps them.
    void saveGlyphs(std::vector<uint8_t>& out) const;
    /// Takes back what `saveGlyphs` wrote for the same faces; false (nothing changed) when
    /// the bytes do not hold a whole, consistent set.
    bool restoreGlyphs(const std::vector<uint8_t>& in);

private:
    void prepareGlyphs(const BakedPlaces& baked);
    Font regular_, bold_;
    GlyphAtlas atlas_;
    std::string bakedNote_;
};

/// Where a text block sits in its rectangle.
enum class TextAlignment {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

/// A glyph placed by the layout, in the element's own space.
struct PlacedGlyph {
    UiRect quad;
    int glyph; // record in the layout's font
};

/// The result of laying out a text block.
struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    int lines = 0;
    /// Size of the block in canvas units (widest line, all lines).
    Vec2 size{0, 0};
    /// The font size finally used (smaller than asked when shrunk to fit).
    float fontSize = 0;
};

struct TextStyle {
    float fontSize = 36;
    TextAlignment alignment = TextAlignment::UpperLeft;
    bool wrap = true;
    float lineSpacing = 1;
    /// Shrink the text (down to `minFontSize`) until it fits the rectangle.
    bool autoSize = false;
    float minFontSize = 10;
};

/// Lays out UTF-8 text in `rect` (own space). Reuses `out`'s storage.
void layoutText(Font& font, std::string_view text, const TextStyle& style, const UiRect& rect,
                TextLayout& out);

} // namespace td
