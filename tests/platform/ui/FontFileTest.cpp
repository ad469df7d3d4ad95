// A face read from its file: what a bad file says, and a face that failed and is loaded again.
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/Font.h"
#include "support/Process.h"

using namespace td;

namespace {

/// The face the game finds, where it looks for it.
std::string dejaVu() {
    for (const char* dir : {TD_ASSET_DIR "/fonts", "/usr/share/fonts/truetype/dejavu",
                            "/usr/share/fonts/TTF", "/usr/local/share/fonts"}) {
        std::string path = std::string(dir) + "/DejaVuSans.ttf";
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return path;
        }
    }
    return {};
}

} // namespace

TEST(FontFile, BadFilesSayWhatIsWrongAndAFaceLoadsAgainAfterOne) {
    testsupport::TempDir dir("font-file");
    const std::string good = dejaVu();
    ASSERT_FALSE(good.empty());
    struct Case {
        std::string path, error;
    } cases[] = {
        {(dir.path / "none.ttf").string(), "cannot read font file "},
        {dir.file("empty.ttf", ""), "not a TrueType font: "},
        {dir.file("text.ttf", "just some words, not a font at all"), "not a TrueType font: "},
        {dir.path.string(), "not a TrueType font: "},
    };
    Font face;
    uint32_t n = 0; // a character not measured yet, each round
    for (const Case& c : cases) {
        ++n;
        EXPECT_EQ(face.load(c.path), c.error + c.path);
        EXPECT_FALSE(face.loaded()) << c.path;
        // A face whose file failed measures nothing rather than reading what went away.
        EXPECT_EQ(face.info(face.glyph('A' + n)).advance, 0) << c.path;
        ASSERT_EQ(face.load(good), "");
        EXPECT_GT(face.info(face.glyph('a' + n)).advance, 10) << "after " << c.path;
        GlyphAtlas atlas;
        EXPECT_TRUE(face.rasterise(face.glyph('k'), atlas)) << "after " << c.path;
    }
}
