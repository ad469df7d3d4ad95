/*
 * Checks that glyphs read back from a baked file are the same, byte for byte, as glyphs rasterised
 * on the spot. A FontLibrary loaded with a cache folder writes the glyph file when there is no
 * usable one and reads it on later loads; bakedNote() tells why an existing file was turned down.
 * FreshLibrary, which rasterises its glyphs itself, is the yardstick for both the atlas pixels and
 * the glyph records. Each test that needs a cache keeps it in its own temporary folder, and the
 * order of loads matters, since one load leaves the file the next one reads. The last test skips
 * files and feeds bytes straight to restoreGlyphs().
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiSystem.h"
#include "support/Process.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

// Copies the whole atlas, one byte per pixel, so that two libraries can be compared at once.
// Widening before the multiplication keeps the size from being worked out in int.
std::vector<uint8_t> atlasBytes(FontLibrary& lib) {
    GlyphAtlas& a = lib.atlas();
    return {a.pixels(), a.pixels() + static_cast<size_t>(a.width()) * a.height()};
}

/// What a text sees of a character: its record's measures and its place in the atlas.
void expectSameGlyph(Font& a, Font& b, uint32_t cp) {
    SCOPED_TRACE("U+" + std::to_string(cp));
    // Each font looks the character up for itself, as the two may have met their characters in a
    // different order. The measures are then compared exactly, floats included: a restored glyph
    // must not be merely close.
    const GlyphInfo& x = a.info(a.glyph(cp));
    const GlyphInfo& y = b.info(b.glyph(cp));
    EXPECT_EQ(x.index, y.index);
    EXPECT_EQ(x.advance, y.advance);
    EXPECT_EQ(x.x0, y.x0);
    EXPECT_EQ(x.y0, y.y0);
    EXPECT_EQ(x.x1, y.x1);
    EXPECT_EQ(x.y1, y.y1);
    EXPECT_EQ(x.atlasX, y.atlasX);
    EXPECT_EQ(x.atlasY, y.atlasY);
    EXPECT_EQ(x.atlasW, y.atlasW);
    EXPECT_EQ(x.atlasH, y.atlasH);
}

/// A library whose glyphs were all made as texts asked for them.
struct FreshLibrary {
    FontLibrary lib;
    FreshLibrary() {
        // A constructor cannot use ASSERT_EQ, which returns from the function on failure. Loading
        // without places leaves the atlas without glyphs, so the next call has to make them.
        EXPECT_EQ(lib.load(TD_ASSET_DIR), "");
        lib.rasteriseCommon();
    }
};

} // namespace

TEST(ReadyGlyphs, FontsLoadedAheadAreTheOnesALoadAtFirstUseGives) {
    testsupport::TempDir dir("glyphs-ahead");
    const BakedPlaces places{"", (dir.path / "cache").string()};
    FontLibrary direct;
    // This load also fills the cache folder that the loads ahead then use.
    ASSERT_EQ(direct.load(TD_ASSET_DIR, places), "");
    // The unmoved case has to run first: the check at the end of the loop expects no glyph file in
    // the "later" folder, and the moved case puts one there.
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "the cache folder changed after loading ahead" : "same folders");
        World w;
        w.setAssetDir(TD_ASSET_DIR);
        w.platform().baked = places;
        UiSystem ui(w);
        ui.loadFontsAhead();
        const BakedPlaces later{"", (dir.path / "later").string()};
        // The change comes after loading ahead but before fonts() is first asked for, so fonts
        // loaded from the old folder must not simply be handed over.
        if (moved)
            w.platform().baked = later;
        FontLibrary& lib = ui.fonts();
        EXPECT_EQ(atlasBytes(lib), atlasBytes(direct));
        expectSameGlyph(lib.regular(), direct.regular(), 'A');
        expectSameGlyph(lib.bold(), direct.bold(), 0xF1);
        // Loaded again from where the world now says: that cache got its glyph file.
        EXPECT_EQ(fs::exists(fs::path(later.cache) / FontLibrary::kGlyphFile), moved);
    }
}

TEST(ReadyGlyphs, ComeFromTheFileExactlyAsIfMadeAndLaterGlyphsStillJoin) {
    testsupport::TempDir dir("glyphs");
    const BakedPlaces places{"", (dir.path / "cache").string()};
    FreshLibrary fresh;
    {
        FontLibrary maker; // the first start makes the file
        ASSERT_EQ(maker.load(TD_ASSET_DIR, places), "");
        // Having no file yet is normal on a first start and leaves no note.
        EXPECT_EQ(maker.bakedNote(), "");
        ASSERT_TRUE(fs::exists(dir.path / "cache" / FontLibrary::kGlyphFile));
    }
    // The maker is gone by now, so the glyphs here can come only from its file.
    FontLibrary lib;
    ASSERT_EQ(lib.load(TD_ASSET_DIR, places), "");
    const GlyphInfo& a = lib.regular().info(lib.regular().glyph('A'));
    // A negative atlas x marks a glyph that has no place in the atlas yet.
    EXPECT_GE(a.atlasX, 0) << "ready without rasterising";
    EXPECT_EQ(atlasBytes(lib), atlasBytes(fresh.lib));
    for (uint32_t cp :
         {uint32_t{'A'}, uint32_t{'g'}, uint32_t{' '}, uint32_t{0xF1}, uint32_t{0xBF}}) {
        expectSameGlyph(lib.regular(), fresh.lib.regular(), cp);
        expectSameGlyph(lib.bold(), fresh.lib.bold(), cp);
    }
    // A character outside the common set is made on first use, in free space of the atlas.
    const uint64_t version = lib.atlas().version();
    // 0x20AC is the euro sign.
    const int euro = lib.bold().glyph(0x20AC);
    ASSERT_TRUE(lib.bold().rasterise(euro, lib.atlas()));
    const GlyphInfo& e = lib.bold().info(euro);
    EXPECT_GT(lib.atlas().version(), version);
    // Both libraries add the same glyph. It lands in the same place only if the file also brought
    // back how far the atlas was filled; with the pixels alone, the new glyph could overwrite old
    // ones.
    const int freshEuro = fresh.lib.bold().glyph(0x20AC);
    ASSERT_TRUE(fresh.lib.bold().rasterise(freshEuro, fresh.lib.atlas()));
    EXPECT_EQ(e.atlasX, fresh.lib.bold().info(freshEuro).atlasX);
    EXPECT_EQ(e.atlasY, fresh.lib.bold().info(freshEuro).atlasY);
    EXPECT_EQ(atlasBytes(lib), atlasBytes(fresh.lib));
}

TEST(ReadyGlyphs, ADamagedOrForeignCacheFileIsRemadeAndGivesTheSameGlyphs) {
    testsupport::TempDir dir("glyphs");
    const BakedPlaces places{"", (dir.path / "cache").string()};
    const fs::path file = dir.path / "cache" / FontLibrary::kGlyphFile;
    FreshLibrary fresh;
    {
        FontLibrary maker;
        ASSERT_EQ(maker.load(TD_ASSET_DIR, places), "");
    }
    // Taken while the file is still good: the damage functions work from it, and the repaired file
    // must have it again.
    const auto size = fs::file_size(file);
    struct Case {
        const char* name;
        void (*damage)(const fs::path&, uintmax_t);
        const char* why;
    } cases[] = {
        {"cut short", [](const fs::path& p, uintmax_t n) { fs::resize_file(p, n / 2); },
         "cut short"},
        {"same size garbage",
         [](const fs::path& p, uintmax_t n) {
             std::ofstream(p, std::ios::binary) << std::string(static_cast<size_t>(n), '\x5a');
         },
         "not a baked data file"},
        {"a flipped pixel",
         [](const fs::path& p, uintmax_t n) {
             // Opening for reading and writing keeps the rest of the file, so one byte changes and
             // the length stays right. Only the checksum can notice that.
             std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(static_cast<std::streamoff>(n - 100));
             f.put('\x7f');
         },
         "damaged (checksum)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file. Each starts from a good one because the load in the case
        // before it wrote the file anew.
        c.damage(file, size);
        FontLibrary lib;
        ASSERT_EQ(lib.load(TD_ASSET_DIR, places), "");
        EXPECT_NE(lib.bakedNote().find(c.why), std::string::npos) << lib.bakedNote();
        EXPECT_EQ(atlasBytes(lib), atlasBytes(fresh.lib));
        expectSameGlyph(lib.regular(), fresh.lib.regular(), 'Q');
        EXPECT_EQ(fs::file_size(file), size) << "the file is put right";
        // A second load without a note shows that the rewritten file is really accepted, not just
        // the right length.
        FontLibrary again;
        ASSERT_EQ(again.load(TD_ASSET_DIR, places), "");
        EXPECT_EQ(again.bakedNote(), "");
    }
}

TEST(ReadyGlyphs, RestoreRefusesInconsistentBytesAndChangesNothing) {
    FreshLibrary fresh;
    std::vector<uint8_t> good;
    fresh.lib.saveGlyphs(good);
    // Offsets: four ints of atlas state, then the regular face's count and its records (two
    // ints, five floats, four ints and a byte each; the atlas x after the floats).
    constexpr size_t kRecord = 45, kFirst = 20, kAtlasX = 28;
    // Returns a copy of the good bytes with one int replaced. It uses memcpy because records are
    // 45 bytes long, so their ints do not fall on aligned addresses: the second record starts at
    // 65.
    auto patched = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, sizeof v);
        return b;
    };
    // One byte short and one byte over: the length has to match exactly what the counts inside
    // call for.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1), longer = good;
    longer.push_back(0);
    std::vector<uint8_t> twice = good; // the second record claims the first one's character
    // A record's second int is its character, so this copies bytes 24..27 over bytes 69..72.
    std::memcpy(twice.data() + kFirst + kRecord + 4, twice.data() + kFirst + 4, 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut short", cut},
        {"a byte too many", longer},
        {"atlas height not a size it grows to", patched(0, 700)},
        {"shelf below the atlas", patched(8, 1 << 20)},
        {"a face count past the bytes", patched(16, 1 << 30)},
        {"a glyph outside the atlas", patched(kFirst + kRecord + kAtlasX, 1020)},
        {"a character twice", twice},
    };
    // One library takes all the bad inputs in turn, so anything a refused restore left behind
    // would show in the checks that follow.
    FontLibrary lib;
    ASSERT_EQ(lib.load(TD_ASSET_DIR), "");
    const int before = lib.regular().glyph('A');
    const uint64_t version = lib.atlas().version();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(lib.restoreGlyphs(c.bytes));
        // Version, record number and the missing atlas place together show that a refusal happens
        // before anything is changed, not halfway through.
        EXPECT_EQ(lib.atlas().version(), version);
        EXPECT_EQ(lib.regular().glyph('A'), before);
        EXPECT_LT(lib.regular().info(before).atlasX, 0) << "no glyph appeared";
    }
    // The unpatched bytes are accepted by the same library, so the refusals above were due to the
    // patches and did not spoil it for a later restore.
    EXPECT_TRUE(lib.restoreGlyphs(good));
}
