/*
 * Turns UTF-8 text into positioned glyph quads and glyph outlines into distance-field bitmaps
 * packed in one atlas. `FontLibrary::load` maps the font files, then restores the common glyphs
 * from a baked file or rasterises them. `layoutText` decodes the text and asks `Font::glyph` for a
 * record per character, which holds metrics only; `Font::rasterise` adds the bitmap and its atlas
 * position separately. Records are known by their index in `glyphs_`, which the lookup tables, the
 * layouts and the baked file all rely on. Metrics are kept in pixels at `kBaseSize` and scaled
 * during layout.
 */
#include "platform/ui/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
// Static, so no other module's copy of stb_truetype can clash with ours.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace td {

// Decodes the character at `i` and moves `i` past it. The first byte is read without a bounds
// check, so `i` must be below `s.size()`. At least one byte is consumed even on bad input, so a
// loop over a text always ends. The bytes E2 82 AC start as 0x2, grow to 0x82 and end as 0x20AC.
uint32_t decodeUtf8(std::string_view s, size_t& i) {
    constexpr uint32_t kBad = 0xFFFD;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i++);
    if (c < 0x80)
        return c;
    int extra = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        // A continuation byte with no lead byte before it, or a byte from F8 up, which starts no
        // valid sequence.
        return kBad;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80)
            return kBad; // a truncated sequence: resume at the byte that broke it
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The pair C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and is refused.
    if (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return kBad;
    return cp;
}

// --- atlas

GlyphAtlas::GlyphAtlas() {
    pixels_.assign(static_cast<size_t>(kWidth) * static_cast<size_t>(height_), 0);
}

// Packs boxes left to right on shelves. A box that does not fit in the rest of the row closes the
// shelf, and the next one starts below the tallest box of the closed one. The atlas doubles in
// height as needed up to `kMaxHeight`; false means the box is too wide or the atlas is full.
bool GlyphAtlas::allocate(int w, int h, int& x, int& y) {
    constexpr int kGap = 1; // keeps linear filtering from reading a neighbour
    if (w + kGap > kWidth)
        return false;
    if (shelfX_ + w + kGap > kWidth) {
        shelfY_ += shelfH_ + kGap;
        shelfX_ = 0;
        shelfH_ = 0;
    }
    while (shelfY_ + h + kGap > height_) {
        if (height_ * 2 > kMaxHeight)
            return false;
        height_ *= 2;
        // The width is fixed, so growing only appends rows: pixels already written and positions
        // already handed out stay valid.
        pixels_.resize(static_cast<size_t>(kWidth) * static_cast<size_t>(height_), 0);
    }
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + kGap;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

// `src` holds `h` rows of `w` bytes with no padding between them. Nothing is checked against the
// atlas size, so the rectangle must come from `allocate`.
void GlyphAtlas::write(int x, int y, int w, int h, const uint8_t* src) {
    for (int r = 0; r < h; ++r)
        std::memcpy(&pixels_[static_cast<size_t>(y + r) * kWidth + static_cast<size_t>(x)],
                    src + static_cast<size_t>(r) * static_cast<size_t>(w), static_cast<size_t>(w));
    ++version_;
}

// --- font

struct Font::Face {
    // Keeps a pointer into the mapped file, so it is usable only while the mapping lives.
    stbtt_fontinfo info;
};

Font::Font() : face_(std::make_unique<Face>()) {
    std::fill(std::begin(ascii_), std::end(ascii_), -1);
}
// Defined here, where `Face` is complete, because the `unique_ptr` has to be able to delete it.
Font::~Font() {
    unmap();
}

void Font::unmap() {
    if (data_)
        munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    loaded_ = false;
}

// Returns an empty string on success, else the reason. The previous mapping is dropped first, so
// after a failure the font is unloaded rather than still showing the old face.
std::string Font::load(const std::string& path) {
    unmap();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot read font file " + path;
    struct stat st {};
    void* map = MAP_FAILED;
    // Mapping zero bytes fails, so an empty file is left out here and is reported below as not
    // being a font.
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map != MAP_FAILED) {
        data_ = static_cast<const unsigned char*>(map);
        size_ = static_cast<size_t>(st.st_size);
        hash_ = baked::hash(data_, size_);
        // Hashing read every page; let go of them, the lookups bring back the few they use.
        madvise(map, size_, MADV_DONTNEED);
    }
    // The -1 sends a file that could not be mapped through the same cleanup and message as one
    // that is not a font.
    int offset = data_ ? stbtt_GetFontOffsetForIndex(data_, 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&face_->info, data_, offset)) {
        unmap();
        return "not a TrueType font: " + path;
    }
    // This scale makes ascent minus descent equal `kBaseSize`. Descent is normally negative, which
    // is why line heights subtract it.
    scale_ = stbtt_ScaleForPixelHeight(&face_->info, kBaseSize);
    int a = 0, d = 0, g = 0;
    stbtt_GetFontVMetrics(&face_->info, &a, &d, &g);
    ascent_ = static_cast<float>(a) * scale_;
    descent_ = static_cast<float>(d) * scale_;
    lineGap_ = static_cast<float>(g) * scale_;
    loaded_ = true;
    return {};
}

// Finds the record of a character, making it on first use; -1 in `ascii_` means none yet. An
// unloaded font still gets a record, without metrics, so the returned index is usable either way.
int Font::glyph(uint32_t codepoint) {
    if (codepoint < 128 && ascii_[codepoint] >= 0)
        return ascii_[codepoint];
    if (codepoint >= 128) {
        auto it = others_.find(codepoint);
        if (it != others_.end())
            return it->second;
    }
    GlyphInfo g;
    g.codepoint = codepoint;
    if (loaded_) {
        // Characters the font lacks get index 0, its missing-glyph shape, and each still has a
        // record of its own.
        g.index = stbtt_FindGlyphIndex(&face_->info, static_cast<int>(codepoint));
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&face_->info, g.index, &adv, &lsb);
        g.advance = static_cast<float>(adv) * scale_;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&face_->info, g.index, scale_, scale_, &x0, &y0, &x1, &y1);
        // A space has an advance but an empty box; the box fields then keep their defaults, and
        // layout and rasterising skip the glyph.
        if (x1 > x0 && y1 > y0) {
            // The same box the distance-field rasteriser produces: padded, y flipped to up.
            g.x0 = static_cast<float>(x0 - kPadding);
            g.x1 = static_cast<float>(x1 + kPadding);
            // With a padding of 4, a box from -30 to 0 in downward y becomes y0 = -4 and y1 = 34.
            g.y0 = static_cast<float>(-(y1 + kPadding));
            g.y1 = static_cast<float>(-(y0 - kPadding));
        }
    }
    // Adding a record may move the others in memory, so the index is what callers can hold on to.
    int record = static_cast<int>(glyphs_.size());
    glyphs_.push_back(g);
    if (codepoint < 128)
        ascii_[codepoint] = record;
    else
        others_[codepoint] = record;
    return record;
}

// Takes record indices, not characters, and returns pixels at `kBaseSize`; layout scales the
// result to the text size.
float Font::kerning(int a, int b) const {
    if (!loaded_)
        return 0;
    return static_cast<float>(stbtt_GetGlyphKernAdvance(&face_->info,
                                                        glyphs_[static_cast<size_t>(a)].index,
                                                        glyphs_[static_cast<size_t>(b)].index)) *
           scale_;
}

// Puts the glyph's bitmap in the atlas once; `atlasX` of 0 or more marks it as placed, so repeated
// calls are cheap. False means there is nothing to draw from the atlas.
bool Font::rasterise(int record, GlyphAtlas& atlas) {
    GlyphInfo& g = glyphs_[static_cast<size_t>(record)];
    if (g.atlasX >= 0)
        return true;
    if (g.rasterFailed || !loaded_ || g.x1 <= g.x0)
        return false;
    constexpr unsigned char kOnEdge = 128;
    // The outline is stored as 128; a point half the padding outside it gets 128 - 64 = 64, and
    // one a full padding outside gets 0.
    constexpr float kDistScale = 128.0f / kPadding; // the full padding spans half the range
    int w = 0, h = 0, xo = 0, yo = 0;
    unsigned char* sdf = stbtt_GetGlyphSDF(&face_->info, scale_, g.index, kPadding, kOnEdge,
                                           kDistScale, &w, &h, &xo, &yo);
    int x = 0, y = 0;
    if (!sdf || !atlas.allocate(w, h, x, y)) {
        if (sdf)
            stbtt_FreeSDF(sdf, nullptr);
        // Remembered, so a glyph that cannot be made or does not fit is not rasterised again on
        // every request. The flag is saved with the record too.
        g.rasterFailed = true;
        return false;
    }
    atlas.write(x, y, w, h, sdf);
    stbtt_FreeSDF(sdf, nullptr);
    g.atlasX = x;
    g.atlasY = y;
    g.atlasW = w;
    g.atlasH = h;
    // Keep the quad exactly on the bitmap that was produced.
    g.x0 = static_cast<float>(xo);
    g.x1 = static_cast<float>(xo + w);
    g.y1 = static_cast<float>(-yo);
    g.y0 = static_cast<float>(-(yo + h));
    return true;
}

// A missing or unreadable regular face ends the load. Trouble with the bold face does not: glyphs
// are still prepared and the message is returned, so a non-empty result can come with a usable
// regular font.
std::string FontLibrary::load(const std::string& assetDir, const BakedPlaces& baked) {
    namespace fs = std::filesystem;
    const std::string dirs[] = {assetDir + "/fonts", "/usr/share/fonts/truetype/dejavu",
                                "/usr/share/fonts/TTF", "/usr/local/share/fonts"};
    auto find = [&](const char* file) -> std::string {
        // The error code form of `exists` reports an unreadable directory as not found instead of
        // throwing.
        std::error_code ec;
        for (auto& d : dirs)
            if (fs::exists(d + "/" + file, ec))
                return d + "/" + file;
        return {};
    };
    std::string regularPath = find("DejaVuSans.ttf");
    if (regularPath.empty())
        return "the interface font DejaVuSans.ttf is in neither " + dirs[0] + " nor " + dirs[1] +
               " (install fonts-dejavu-core)";
    std::string err = regular_.load(regularPath);
    if (!err.empty())
        return err;
    std::string boldPath = find("DejaVuSans-Bold.ttf");
    if (boldPath.empty())
        err = "the bold interface font DejaVuSans-Bold.ttf is missing; bold text uses the "
              "regular face";
    else
        err = bold_.load(boldPath);
    prepareGlyphs(baked);
    return err;
}

// --- ready glyphs

bool FontLibrary::isCommon(uint32_t codepoint) {
    // That is 95 printable ASCII characters and the 96 from 0xA0 to 0xFF, 191 per face; the
    // control codes between them have no shape.
    return (codepoint >= 0x20 && codepoint < 0x7F) || (codepoint >= 0xA0 && codepoint <= 0xFF);
}

// Names everything listed here that shapes the baked data: sizes, atlas width, two source strings
// and the hash of each loaded face. A baked file is looked up by this key, so a new input that
// affects the glyph records, the bitmaps or the saved layout belongs in the recipe.
uint64_t FontLibrary::glyphKey() const {
    std::string recipe = std::string("glyphs ") + std::to_string(Font::kBaseSize) + " " +
                         std::to_string(Font::kPadding) + " " + std::to_string(GlyphAtlas::kWidth) +
                         " " + TD_FONT_SOURCE + " " + TD_STB_TRUETYPE_SOURCE;
    for (const Font* f : {&regular_, &bold_}) {
        recipe += f->loaded_ ? " face " : " none";
        if (f->loaded_)
            recipe += std::to_string(f->hash_);
    }
    return baked::key(recipe);
}

void FontLibrary::rasteriseCommon() {
    for (Font* f : {&regular_, &bold_}) {
        if (!f->loaded_)
            continue;
        for (uint32_t cp = 0; cp <= 0xFF; ++cp)
            if (isCommon(cp))
                f->rasterise(f->glyph(cp), atlas_);
    }
}

namespace {

// Copies the value's bytes in the machine's own order, so `T` must be trivially copyable and the
// reader must use the same types in the same order.
template <typename T> void put(std::vector<uint8_t>& out, T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

/// Reads what `put` wrote; once anything runs past the end, every later read fails too.
struct Reader {
    const std::vector<uint8_t>& in;
    size_t at = 0;
    bool ok = true;
    template <typename T> T get() {
        T v{};
        // `at` never passes the end, so the subtraction cannot wrap around.
        if (!ok || in.size() - at < sizeof v) {
            ok = false;
            return v;
        }
        std::memcpy(&v, in.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
};

} // namespace

// Writes four atlas numbers, then for each face a count and its records, then the pixels. Fields
// go out one at a time, so no struct padding gets in and a record takes 45 bytes. `restoreGlyphs`
// reads the same sequence; the two must change together.
void FontLibrary::saveGlyphs(std::vector<uint8_t>& out) const {
    out.clear();
    const GlyphAtlas& a = atlas_;
    for (int v : {a.height_, a.shelfX_, a.shelfY_, a.shelfH_})
        put<int32_t>(out, v);
    for (const Font* f : {&regular_, &bold_}) {
        put<uint32_t>(out, static_cast<uint32_t>(f->glyphs_.size()));
        for (const GlyphInfo& g : f->glyphs_) {
            put<int32_t>(out, g.index);
            put<uint32_t>(out, g.codepoint);
            for (float v : {g.advance, g.x0, g.y0, g.x1, g.y1})
                put<float>(out, v);
            for (int v : {g.atlasX, g.atlasY, g.atlasW, g.atlasH})
                put<int32_t>(out, v);
            put<uint8_t>(out, g.rasterFailed ? 1 : 0);
        }
    }
    // No length is stored: the width is fixed and the height is in the header, so the reader can
    // work it out.
    out.insert(out.end(), a.pixels_.begin(), a.pixels_.end());
}

// Reads and checks everything into locals before it touches the atlas or the fonts, so on false
// both are as they were and the caller can still rasterise from scratch.
bool FontLibrary::restoreGlyphs(const std::vector<uint8_t>& in) {
    Reader r{in};
    const int height = r.get<int32_t>(), shelfX = r.get<int32_t>(), shelfY = r.get<int32_t>(),
              shelfH = r.get<int32_t>();
    bool heightOk = false;
    // Only the heights that doubling from 512 can reach are accepted.
    for (int h = 512; h <= GlyphAtlas::kMaxHeight; h *= 2)
        heightOk = heightOk || h == height;
    if (!r.ok || !heightOk || shelfX < 0 || shelfX > GlyphAtlas::kWidth || shelfY < 0 ||
        shelfH < 0 || shelfY + shelfH > height)
        return false;
    std::vector<GlyphInfo> faces[2];
    for (int face = 0; face < 2; ++face) {
        const auto count = r.get<uint32_t>();
        const Font& f = face == 0 ? regular_ : bold_;
        // A face that is not loaded may have no records, since their glyph indices would refer to
        // no font.
        if (!r.ok || count > 0x10000 || (count > 0 && !f.loaded_))
            return false;
        for (uint32_t i = 0; i < count && r.ok; ++i) {
            GlyphInfo g;
            g.index = r.get<int32_t>();
            g.codepoint = r.get<uint32_t>();
            for (float* v : {&g.advance, &g.x0, &g.y0, &g.x1, &g.y1})
                *v = r.get<float>();
            for (int* v : {&g.atlasX, &g.atlasY, &g.atlasW, &g.atlasH})
                *v = r.get<int32_t>();
            g.rasterFailed = r.get<uint8_t>() != 0;
            // Spaces and failed glyphs have no place in the atlas, so there is no rectangle to
            // check.
            bool placed = g.atlasX >= 0;
            if (g.codepoint > 0x10FFFF ||
                (placed &&
                 (g.atlasY < 0 || g.atlasW <= 0 || g.atlasH <= 0 ||
                  g.atlasX + g.atlasW > GlyphAtlas::kWidth || g.atlasY + g.atlasH > height)))
                return false;
            faces[face].push_back(g);
        }
    }
    const size_t pixels = static_cast<size_t>(GlyphAtlas::kWidth) * static_cast<size_t>(height);
    // The remaining bytes must be exactly the pixels; too few or too many mean the records were
    // not read as they were written.
    if (!r.ok || in.size() - r.at != pixels)
        return false;
    // Each character once per face, or lookups would disagree with the records.
    for (auto& glyphs : faces) {
        std::vector<uint32_t> cps;
        for (const GlyphInfo& g : glyphs)
            cps.push_back(g.codepoint);
        std::sort(cps.begin(), cps.end());
        if (std::adjacent_find(cps.begin(), cps.end()) != cps.end())
            return false;
    }

    atlas_.pixels_.assign(in.begin() + static_cast<std::ptrdiff_t>(r.at), in.end());
    atlas_.height_ = height;
    atlas_.shelfX_ = shelfX;
    atlas_.shelfY_ = shelfY;
    atlas_.shelfH_ = shelfH;
    // Counted up rather than restored, so anyone comparing versions sees that the pixels changed.
    ++atlas_.version_;
    for (int face = 0; face < 2; ++face) {
        Font& f = face == 0 ? regular_ : bold_;
        f.glyphs_ = std::move(faces[face]);
        // The lookup tables are not saved; they follow from the position of each record.
        std::fill(std::begin(f.ascii_), std::end(f.ascii_), -1);
        f.others_.clear();
        for (size_t i = 0; i < f.glyphs_.size(); ++i) {
            uint32_t cp = f.glyphs_[i].codepoint;
            if (cp < 128)
                f.ascii_[cp] = static_cast<int>(i);
            else
                f.others_[cp] = static_cast<int>(i);
        }
    }
    return true;
}

void FontLibrary::prepareGlyphs(const BakedPlaces& baked) {
    bakedNote_.clear();
    if (baked.shipped.empty() && baked.cache.empty())
        return; // nowhere to keep them: glyphs are made as texts first need them
    std::vector<uint8_t> data;
    bool made = false;
    baked::fetch(
        baked, kGlyphFile, glyphKey(), baked::kAnySize, data,
        [&](std::vector<uint8_t>& out) {
            rasteriseCommon();
            saveGlyphs(out);
            // The glyphs are then already in the atlas and the fonts, so restoring them from
            // `data` would be wasted work.
            made = true;
        },
        bakedNote_);
    if (!made && !restoreGlyphs(data))
        rasteriseCommon(); // an intact file of the right key that still does not fit
}

// --- layout

namespace {

bool isSpace(uint32_t cp) {
    return cp == ' ' || cp == '\t' || cp == 0xA0;
}

struct LineInfo {
    size_t first, end; // glyph range in the output
    // Leaves out trailing spaces, so they do not shift a centred or right-aligned line.
    float width;
};

} // namespace

// Places glyphs with x from the start of their line and y from its baseline, breaks lines on the
// way, then shifts each line to its aligned position in `rect`. With `autoSize` a first pass that
// does not fit is followed by one more at a smaller size. An unloaded font or a size of 0 gives an
// empty layout with 0 lines.
void layoutText(Font& font, std::string_view text, const TextStyle& style, const UiRect& rect,
                TextLayout& out) {
    float size = std::max(style.fontSize, 0.0f);
    out.glyphs.clear();
    out.lines = 0;
    out.size = {0, 0};
    out.fontSize = size;
    if (!font.loaded() || size <= 0)
        return;

    // A small fixed buffer of lines: text blocks of the interface are a few lines long; the
    // rare longer one lays out again with its lines counted on the fly.
    constexpr size_t kMaxLines = 64;
    LineInfo lines[kMaxLines];

    for (int attempt = 0; attempt < 2; ++attempt) {
        out.glyphs.clear();
        float s = size / Font::kBaseSize;
        float lineHeight =
            (font.ascent() - font.descent() + font.lineGap()) * s * style.lineSpacing;
        // 0 turns wrapping off, so a rectangle without width does not wrap either.
        float maxWidth = style.wrap ? rect.width() : 0;
        size_t lineCount = 0;
        float pen = 0;
        size_t lineStart = 0;
        int prev = -1;
        // The last break opportunity on the current line: glyph index after a space, and
        // the pen and the line width at that point.
        size_t breakGlyph = 0;
        float breakPen = 0, breakWidth = 0;
        bool haveBreak = false;
        float lineWidth = 0; // up to the end of the last non-space glyph

        auto finishLine = [&](size_t end, float width) {
            if (lineCount < kMaxLines)
                lines[lineCount] = {lineStart, end, width};
            ++lineCount;
        };
        auto glyphsOnLine = [&](size_t from) { return out.glyphs.size() - from; };

        size_t i = 0;
        for (;;) {
            if (i >= text.size()) {
                // Runs for an empty text too, which therefore counts as one line; a text ending in
                // a newline gets an empty last line.
                finishLine(out.glyphs.size(), lineWidth);
                break;
            }
            uint32_t cp = decodeUtf8(text, i);
            // Skipped without ending the line, so CR LF counts as one line break.
            if (cp == '\r')
                continue;
            if (cp == '\n') {
                finishLine(out.glyphs.size(), lineWidth);
                lineStart = out.glyphs.size();
                pen = 0;
                lineWidth = 0;
                prev = -1;
                haveBreak = false;
                continue;
            }
            // A tab is as wide as one space; there are no tab stops.
            int g = font.glyph(cp == '\t' ? ' ' : cp);
            const GlyphInfo& gi = font.info(g);
            float kern = prev >= 0 ? font.kerning(prev, g) * s : 0;
            float x = pen + kern;
            float right = x + gi.advance * s;
            // Spaces never cause a wrap and may hang past the edge. The 0.01 absorbs rounding, and
            // a line keeps at least one glyph, so a character wider than the box is placed anyway
            // instead of wrapping without end.
            if (maxWidth > 0 && !isSpace(cp) && right > maxWidth + 0.01f &&
                glyphsOnLine(lineStart) > 0) {
                // Wrap: at the last space when there is one, else inside the word.
                size_t cut = haveBreak ? breakGlyph : out.glyphs.size();
                // Take "aaa bbb" with glyphs 10 wide and a width of 50. The second b would end at
                // 60, so the line is cut after the space, at pen 40, with width 30. The first b
                // moves from 40 to 0, the pen from 50 to 10, and the second b lands at 10.
                float cutPen = haveBreak ? breakPen : pen;
                finishLine(cut, haveBreak ? breakWidth : lineWidth);
                // Move the glyphs after the cut to the start of the new line.
                for (size_t k = cut; k < out.glyphs.size(); ++k) {
                    out.glyphs[k].quad.xMin -= cutPen;
                    out.glyphs[k].quad.xMax -= cutPen;
                }
                lineStart = cut;
                pen -= cutPen;
                // Right after a space the last drawn glyph ends before the cut, which would give a
                // negative width.
                lineWidth = std::max(0.0f, lineWidth - cutPen);
                haveBreak = false;
                x = pen; // no kerning across a line break
                right = x + gi.advance * s;
            }
            // Spaces take room but leave nothing to draw; they are still recorded so the
            // wrap can cut after them.
            PlacedGlyph pg;
            pg.glyph = g;
            pg.quad = {x + gi.x0 * s, gi.y0 * s, x + gi.x1 * s, gi.y1 * s};
            out.glyphs.push_back(pg);
            pen = right;
            if (isSpace(cp)) {
                haveBreak = true;
                breakGlyph = out.glyphs.size();
                breakPen = pen;
                // The width stops before the space while `breakPen` lies after it, so the space
                // belongs to neither the old line's width nor the new line's start.
                breakWidth = lineWidth;
            } else {
                lineWidth = right;
            }
            prev = g;
        }

        if (lineCount > kMaxLines)
            lineCount = kMaxLines; // lines past the buffer stay on the last kept line

        float widest = 0;
        for (size_t l = 0; l < lineCount; ++l)
            widest = std::max(widest, lines[l].width);
        // The spacing counts only between lines: at size 20 with a line height of 24, three lines
        // are 20 + 2 * 24 = 68 high.
        float textHeight = (font.ascent() - font.descent()) * s +
                           static_cast<float>(lineCount > 0 ? lineCount - 1 : 0) * lineHeight;

        // Only the first pass may shrink the text, so the loop ends with the second one whether or
        // not the text then fits.
        if (style.autoSize && attempt == 0 && size > style.minFontSize) {
            float fit = 1;
            if (!style.wrap && widest > rect.width() && widest > 0)
                fit = std::min(fit, rect.width() / widest);
            if (textHeight > rect.height() && textHeight > 0)
                fit = std::min(fit, rect.height() / textHeight);
            if (fit < 0.999f) {
                // Size 32 with a widest line of 300 in a box of 200 gives 21.33, rounded down to
                // 21.3 so that rounding does not make it too wide again. The minimum size wins
                // over fitting.
                size = std::max(style.minFontSize, std::floor(size * fit * 10) / 10);
                continue;
            }
        }

        // Align the block, then each line inside it.
        int col = static_cast<int>(style.alignment) % 3;
        // Alignments are numbered in rows of three from the top left: 5 is column 2, row 1, so
        // right and middle.
        int row = static_cast<int>(style.alignment) / 3;
        float top = row == 0   ? rect.yMax
                    : row == 1 ? rect.center().y + textHeight * 0.5f
                               : rect.yMin + textHeight;
        for (size_t l = 0; l < lineCount; ++l) {
            // y grows upwards, so each further line lies lower by one line height.
            float baseline = top - font.ascent() * s - static_cast<float>(l) * lineHeight;
            float x0 = col == 0   ? rect.xMin
                       : col == 1 ? rect.center().x - lines[l].width * 0.5f
                                  : rect.xMax - lines[l].width;
            size_t end = l + 1 == lineCount ? out.glyphs.size() : lines[l].end;
            for (size_t k = lines[l].first; k < end; ++k) {
                UiRect& q = out.glyphs[k].quad;
                q.xMin += x0;
                q.xMax += x0;
                q.yMin += baseline;
                q.yMax += baseline;
            }
        }
        // Drop what is not drawn: spaces, and anything without a box.
        size_t w = 0;
        // Has to follow the alignment, because removing glyphs makes the ranges in `lines`
        // invalid. `w` never overtakes `k`, so the list can be packed in place.
        for (size_t k = 0; k < out.glyphs.size(); ++k) {
            const GlyphInfo& gi = font.info(out.glyphs[k].glyph);
            if (gi.x1 > gi.x0)
                out.glyphs[w++] = out.glyphs[k];
        }
        out.glyphs.resize(w);
        out.lines = static_cast<int>(lineCount);
        out.size = {widest, textHeight};
        out.fontSize = size;
        return;
    }
}

} // namespace td
