/*
 * Checks the path from bytes to placed letters: UTF-8 decoding, glyph lookup, line breaking,
 * alignment, shrinking to fit and the reuse of an unchanged layout. Most tests change one label
 * and call lay(), which runs the interface's layout and then lays the text out in the rect of the
 * label's node. They judge the glyph quads, line count and size that come back, in the element's
 * own space with y pointing up. The label keeps its settings between calls, so later steps in a
 * test build on earlier ones.
 */
#include <cmath>

#include "UiFixture.h"

using namespace td;
using uitest::UiTest;

namespace {

class TextTest : public UiTest {
protected:
    TextTest() {
        setScreen(1920, 1080);
        // The 600 by 120 rect and the size of 48 are the starting point for the limits used in the
        // tests.
        label = &element("Label", {960, 540}, {600, 120}).addComponent<Text>();
        label->fontSize = 48;
    }
    /// Lays the label out as drawing does.
    const TextLayout& lay() {
        ui->layout();
        for (auto& n : ui->nodes())
            if (n.text == label)
                return label->layout(ui->fonts(), n.local);
        // Reports a failure without leaving the function, because a reference still has to be
        // returned.
        ADD_FAILURE() << "label not laid out";
        return label->lastLayout();
    }
    Text* label = nullptr;
};

} // namespace

// For a valid sequence the payload bits are joined: E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
// Each broken sequence listed here becomes one U+FFFD.
TEST(Utf8, DecodesAccentsAndRejectsBrokenBytes) {
    struct Case {
        std::string text;
        std::vector<uint32_t> cps;
    } cases[] = {
        {"FPS: 60", {'F', 'P', 'S', ':', ' ', '6', '0'}},
        {"\xC2\xBF"
         "Calidad? \xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xC3\xB1\xC2\xA1",
         {0xBF, 'C', 'a', 'l', 'i', 'd', 'a', 'd', '?', ' ', 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xF1,
          0xA1}},
        {"\xE2\x82\xAC\xF0\x9F\x8E\xAE", {0x20AC, 0x1F3AE}},
        {"a\xC3", {'a', 0xFFFD}},   // cut short
        {"\xC3(", {0xFFFD, '('}},   // bad continuation: the next byte is kept
        {"\xC0\xAF", {0xFFFD}},     // overlong slash
        {"\xED\xA0\x80", {0xFFFD}}, // a surrogate
        {"\xFF", {0xFFFD}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> got;
        // The loop has no step of its own: decodeUtf8() moves i past the bytes it used, and it
        // must always move for the loop to end.
        for (size_t i = 0; i < c.text.size();)
            got.push_back(decodeUtf8(c.text, i));
        EXPECT_EQ(got, c.cps);
    }
}

TEST_F(TextTest, SpanishAccentsProduceRealGlyphs) {
    ASSERT_TRUE(ui->fonts().regular().loaded());
    label->text =
        "\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xC3\xB1\xC2\xBF\xC2\xA1\xC3\x91"; // áéíóúñ¿¡Ñ
    const TextLayout& l = lay();
    // Nine letters in 18 bytes, so a layout that counted bytes would fail here.
    ASSERT_EQ(l.glyphs.size(), 9u);
    Font* f = label->layoutFont();
    for (auto& g : l.glyphs) {
        EXPECT_NE(f->info(g.glyph).index, 0) << "U+" << std::hex << f->info(g.glyph).codepoint
                                             << " fell back to the missing-glyph box";
        EXPECT_GT(g.quad.width(), 0);
    }
    // The accented capital is taller than the plain one.
    label->text = "N\xC3\x91";
    const TextLayout& l2 = lay();
    ASSERT_EQ(l2.glyphs.size(), 2u);
    // Both letters stand on the same line, so the higher top edge comes from the tilde.
    EXPECT_GT(l2.glyphs[1].quad.yMax, l2.glyphs[0].quad.yMax);
}

TEST_F(TextTest, LaysOutAgainOnlyWhenSomethingChanged) {
    label->setText("Score: 2");
    lay();
    // The starting count. Each real change below must add exactly one, so the expected numbers
    // build up from here.
    int n = label->layoutCount();
    for (int i = 0; i < 5; ++i) {
        label->setText("Score: 2");
        frame();
        lay();
    }
    EXPECT_EQ(label->layoutCount(), n);
    label->setText("Score: 4");
    lay();
    EXPECT_EQ(label->layoutCount(), n + 1);
    // Moving or scaling the element does not lay it out again; resizing it does.
    label->getComponent<RectTransform>()->anchoredPosition = {100, 100};
    label->transform().setLocalScale({0.5f, 0.5f, 1});
    lay();
    EXPECT_EQ(label->layoutCount(), n + 1);
    label->getComponent<RectTransform>()->sizeDelta = {300, 120};
    lay();
    EXPECT_EQ(label->layoutCount(), n + 2);
    label->fontSize = 30;
    lay();
    EXPECT_EQ(label->layoutCount(), n + 3);
    label->text = "Score: 6"; // a direct field write is noticed too
    lay();
    EXPECT_EQ(label->layoutCount(), n + 4);
}

TEST_F(TextTest, AlignmentPlacesTheBlockInsideTheRect) {
    label->text = "EQUIP";
    UiRect r = label->getComponent<RectTransform>()->rect(); // own space: -300..300 x -60..60
    struct Case {
        TextAlignment a;
        int col, row; // 0 left/upper, 1 centre, 2 right/lower
    } cases[] = {
        {TextAlignment::UpperLeft, 0, 0},  {TextAlignment::MiddleCenter, 1, 1},
        {TextAlignment::LowerRight, 2, 2}, {TextAlignment::MiddleLeft, 0, 1},
        {TextAlignment::UpperRight, 2, 0}, {TextAlignment::LowerCenter, 1, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.a));
        label->alignment = c.a;
        const TextLayout& l = lay();
        ASSERT_FALSE(l.glyphs.empty());
        // Starts inside out, so the first glyph replaces all four edges.
        UiRect ink{1e9f, 1e9f, -1e9f, -1e9f};
        for (auto& g : l.glyphs) {
            // Glyph quads have a margin around the visible letter; it is taken off so that the ink
            // is compared with the rect.
            ink.xMin = std::min(ink.xMin, g.quad.xMin + Font::kPadding);
            ink.xMax = std::max(ink.xMax, g.quad.xMax - Font::kPadding);
            ink.yMin = std::min(ink.yMin, g.quad.yMin + Font::kPadding);
            ink.yMax = std::max(ink.yMax, g.quad.yMax - Font::kPadding);
        }
        float slack = 12; // side bearings and the space above capitals
        if (c.col == 0) {
            EXPECT_NEAR(ink.xMin, r.xMin, slack);
        }
        if (c.col == 1) {
            EXPECT_NEAR(ink.center().x, r.center().x, slack);
        }
        if (c.col == 2) {
            EXPECT_NEAR(ink.xMax, r.xMax, slack);
        }
        if (c.row == 0) {
            // Upper rows compare yMax because y grows upwards.
            EXPECT_NEAR(ink.yMax, r.yMax, slack);
        }
        if (c.row == 1) {
            EXPECT_NEAR(ink.center().y, r.center().y, slack);
        }
        if (c.row == 2) {
            EXPECT_NEAR(ink.yMin, r.yMin, slack);
        }
    }
}

TEST_F(TextTest, LongTextWrapsAtSpacesInsideTheWidth) {
    label->getComponent<RectTransform>()->sizeDelta = {300, 400};
    label->text = "Double coins for ten seconds";
    const TextLayout& l = lay();
    EXPECT_GT(l.lines, 1);
    // Half a unit above the width allows for float rounding.
    EXPECT_LE(l.size.x, 300.5f);
    // The rect reaches from -150 to 150 in its own space, so 152 leaves 2 units to spare. The
    // margin is fixed at the font's base size and is scaled to 48 before it is taken off.
    for (auto& g : l.glyphs)
        EXPECT_LE(g.quad.xMax - Font::kPadding * 48 / Font::kBaseSize, 152.0f);
    label->wrap = false;
    EXPECT_EQ(lay().lines, 1);
    label->text = "one\ntwo\nthree";
    EXPECT_EQ(lay().lines, 3);
    // A single word wider than the rect is broken inside the word rather than overflowing.
    label->wrap = true;
    label->text = "Supercalifragilistico";
    label->getComponent<RectTransform>()->sizeDelta = {200, 400};
    const TextLayout& l3 = lay();
    EXPECT_GT(l3.lines, 1);
    EXPECT_LE(l3.size.x, 200.5f);
}

TEST_F(TextTest, AutoSizeShrinksToFit) {
    label->wrap = false;
    label->autoSize = true;
    label->minFontSize = 10;
    label->text = "Calidad: Very High Quality Setting";
    const TextLayout& l = lay();
    // At size 48 the line is wider than 600, and with wrapping off shrinking is the only way to
    // make it fit.
    EXPECT_LT(l.fontSize, 48);
    EXPECT_LE(l.size.x, 600.5f);
    label->minFontSize = 45; // never below the minimum, even if it overflows
    EXPECT_FLOAT_EQ(lay().fontSize, 45);
}

TEST_F(TextTest, EmptyAndSpacesOnlyTextDrawNothing) {
    for (const char* s : {"", "   ", "\n\n"}) {
        label->text = s;
        EXPECT_TRUE(lay().glyphs.empty()) << '"' << s << '"';
    }
}

TEST_F(TextTest, SetTextByName) {
    // callMethod() returns an error text, so empty means that the method was found and ran.
    ASSERT_TRUE(callMethod(*label, "setText", Value{std::string("FPS: 60")}).empty());
    EXPECT_EQ(label->text, "FPS: 60");
}

// Broken bytes, very many lines and useless sizes must still give finite places, and drawing them
// must work too.
TEST_F(TextTest, HostileTextNeverBreaksTheLayout) {
    std::string noise;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        // The unsigned product wraps at 32 bits by definition. The top byte is used because the
        // low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        noise.push_back(static_cast<char>(seed >> 24));
    }
    struct Case {
        std::string text;
        float fontSize;
        Vec2 size;
    } cases[] = {
        {noise, 48, {600, 120}},
        {std::string(300, '\n') + "end", 48, {600, 120}}, // more lines than the line buffer
        {"narrow", 48, {1, 120}},                         // one letter per line
        {"tiny", 0.01f, {600, 120}},
        {"negative", -20, {600, 120}},
        {"zero rect", 48, {0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        label->text = c.text;
        label->fontSize = c.fontSize;
        label->getComponent<RectTransform>()->sizeDelta = c.size;
        const TextLayout& l = lay();
        // Each glyph uses up at least one byte of text, so there can't be more glyphs than bytes.
        EXPECT_LE(l.glyphs.size(), c.text.size());
        for (auto& g : l.glyphs)
            EXPECT_TRUE(std::isfinite(g.quad.xMin) && std::isfinite(g.quad.yMax));
        ui->buildBatch();
    }
    label->text = "narrow";
    label->fontSize = 48;
    label->getComponent<RectTransform>()->sizeDelta = {1, 120};
    // No two letters fit into a width of 1, so each of the six gets a line of its own, and the
    // label still works after the odd sizes above.
    EXPECT_EQ(lay().lines, 6);
}
