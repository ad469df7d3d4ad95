// Drawing into an offscreen GLES 3 context (SDL's offscreen driver on Mesa). Skipped when no
// such context can be made.
#include <GLES3/gl3.h>
#include <SDL.h>

#include "UiFixture.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiRenderer.h"
#include "support/Process.h"

using namespace td;
using uitest::UiTest;

namespace {

constexpr int kW = 640, kH = 360;

class DrawTest : public UiTest {
protected:
    static void SetUpTestSuite() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        window_ = SDL_CreateWindow("ui test", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_)
            context_ = SDL_GL_CreateContext(window_);
    }
    // The context stays until the process ends: unloading the GL driver before the leak
    // checker runs would turn the driver's own start-up allocations into reported leaks.

    void SetUp() override {
        if (!context_)
            GTEST_SKIP() << "no GLES 3 context offscreen: " << SDL_GetError();
        SDL_GL_MakeCurrent(window_, context_);
        setScreen(kW, kH);
        canvas->getComponent<Canvas>()->referenceWidth = kW;
        canvas->getComponent<Canvas>()->referenceHeight = kH;
    }

    /// Clears to black, runs a frame (which draws the interface) and reads the pixels back.
    void draw() {
        glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 1);
        glEnable(GL_DEPTH_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        frame();
        pixels.assign(static_cast<size_t>(kW) * kH * 4, 0);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    /// The pixel whose bottom-left corner is (x, y) from the bottom-left of the screen.
    const uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
    }

    std::vector<uint8_t> pixels;
    static inline SDL_Window* window_ = nullptr;
    static inline SDL_GLContext context_ = nullptr;
};

} // namespace

TEST_F(DrawTest, LabelPixelsLandInsideItsRect) {
    Entity& e = element("Title", {320, 180}, {560, 120});
    auto& t = e.addComponent<Text>();
    t.text = "TRAP DASH \xC2\xBF\xC3\xB1?";
    t.fontSize = 56;
    t.bold = true;
    t.alignment = TextAlignment::MiddleCenter;
    draw();
    UiRect r = e.getComponent<RectTransform>()->screenRect();
    int lit = 0, outside = 0;
    UiRect ink{1e9f, 1e9f, -1e9f, -1e9f};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (at(x, y)[0] < 128)
                continue;
            ++lit;
            float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
            if (!r.contains({cx, cy}))
                ++outside;
            ink = {std::min(ink.xMin, cx), std::min(ink.yMin, cy), std::max(ink.xMax, cx),
                   std::max(ink.yMax, cy)};
        }
    EXPECT_GT(lit, 1500) << "the letters are drawn";
    EXPECT_EQ(outside, 0);
    EXPECT_LT(lit, static_cast<int>(r.width() * r.height() * 0.6f)) << "letters, not a filled box";
    EXPECT_NEAR(ink.center().x, r.center().x, 8) << "centred";
    EXPECT_GT(ui->lastDrawCalls(), 0);
}

TEST_F(DrawTest, DrawingRestoresTheStateThe3dRendererExpects) {
    element("Box", {100, 100}, {50, 50}).addComponent<Image>();
    glEnable(GL_CULL_FACE);
    draw();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "left as it was found";
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_TRUE(mask);
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawTest, ShapesFillsAndOpacityShowOnScreen) {
    // A red rounded box with big corners, a green circle filled a quarter clockwise from the
    // top, and a half-transparent white square.
    Entity& box = element("Box", {100, 100}, {160, 160});
    auto& bi = box.addComponent<Image>();
    bi.sprite = ImageSprite::Rounded;
    bi.cornerRadius = 50;
    bi.color = {1, 0, 0, 1};
    Entity& pie = element("Pie", {320, 100}, {160, 160});
    auto& pi = pie.addComponent<Image>();
    pi.sprite = ImageSprite::Circle;
    pi.color = {0, 1, 0, 1};
    pi.fillMethod = FillMethod::Radial360;
    pi.fillOrigin = 2;
    pi.setFillAmount(0.25f);
    Entity& ghost = element("Ghost", {540, 100}, {100, 100});
    ghost.addComponent<Image>();
    ghost.addComponent<CanvasGroup>().alpha = 0.5f;
    draw();

    EXPECT_EQ(at(100, 100)[0], 255) << "box centre";
    EXPECT_LT(at(22, 22)[0], 10) << "rounded corner left empty";
    EXPECT_EQ(at(100, 22)[0], 255) << "bottom edge middle is filled";

    EXPECT_GT(at(360, 140)[1], 200) << "upper-right quarter of the pie";
    EXPECT_LT(at(280, 140)[1], 10) << "upper-left is not yet filled";
    EXPECT_LT(at(360, 60)[1], 10) << "lower-right is not yet filled";
    EXPECT_LT(at(395, 175)[1], 10) << "outside the circle";

    EXPECT_NEAR(at(540, 100)[0], 128, 3) << "half opacity over black";
}

TEST_F(DrawTest, IconsComeFromTheSpriteSheet) {
    Entity& coin = element("Coin", {100, 180}, {128, 128});
    coin.addComponent<Image>().sprite = ImageSprite::Coin;
    Entity& pause = element("Pause", {300, 180}, {128, 128});
    auto& pi = pause.addComponent<Image>();
    pi.sprite = ImageSprite::Pause;
    pi.color = {0, 0, 1, 1};
    draw();
    const uint8_t* c = at(100, 150); // the coin's face, below its star
    EXPECT_GT(c[0], 180);
    EXPECT_GT(c[1], 100);
    EXPECT_LT(c[2], 120) << "gold";
    EXPECT_GT(at(278, 180)[2], 200) << "the left bar of the pause icon, tinted blue";
    EXPECT_LT(at(300, 180)[2], 10) << "the gap between the bars";
}

TEST_F(DrawTest, NothingIsDrawnWhenDrawingIsOff) {
    element("Box", {100, 100}, {50, 50}).addComponent<Image>();
    ui->setDrawingEnabled(false);
    draw();
    EXPECT_EQ(at(100, 100)[0], 0);
    EXPECT_EQ(ui->lastDrawCalls(), 0);
}

TEST_F(DrawTest, QuadsOfEveryKindStayInOrderAcrossTheirDraws) {
    // A red box, a blue pause icon over it, a green square over the icon's left bar and a
    // yellow circle apart: boxes and circles share a shader, icons have their own. The square
    // must be drawn after the icon, the circle overlaps nothing and joins the first box's draw:
    // three draws, each quad in its place in the order.
    auto& back = element("Back", {300, 180}, {200, 200}).addComponent<Image>();
    back.color = {1, 0, 0, 1};
    auto& icon = element("Icon", {300, 180}, {128, 128}).addComponent<Image>();
    icon.sprite = ImageSprite::Pause;
    icon.color = {0, 0, 1, 1};
    element("Top", {278, 180}, {12, 12}).addComponent<Image>().color = {0, 1, 0, 1};
    auto& dot = element("Dot", {520, 180}, {40, 40}).addComponent<Image>();
    dot.sprite = ImageSprite::Circle;
    dot.color = {1, 1, 0, 1};
    draw();
    EXPECT_EQ(ui->lastDrawCalls(), 3);
    const uint8_t* gap = at(300, 180);
    EXPECT_GT(gap[0], 200) << "the box shows between the bars";
    EXPECT_LT(gap[2], 10);
    const uint8_t* bar = at(278, 200);
    EXPECT_GT(bar[2], 200) << "the icon is drawn over the box";
    EXPECT_LT(bar[0], 10);
    const uint8_t* top = at(278, 180);
    EXPECT_GT(top[1], 200) << "the square is drawn over the icon";
    EXPECT_LT(top[2], 10);
    const uint8_t* circle = at(520, 180);
    EXPECT_GT(circle[0], 200);
    EXPECT_GT(circle[1], 200);
    EXPECT_LT(at(503, 163)[0], 10) << "outside the circle, inside its quad";
}

TEST_F(DrawTest, ABatchThatGrowsKeepsItsLaterDrawsInPlace) {
    // A first frame of a few quads, then one of several hundred (the index buffer grows) whose
    // last quads are an icon and a box over it.
    element("First", {40, 40}, {20, 20}).addComponent<Image>();
    draw();
    for (int i = 0; i < 300; ++i)
        element("Dot" + std::to_string(i), {10.0f + static_cast<float>(i % 30) * 4, 300}, {3, 3})
            .addComponent<Image>();
    auto& icon = element("Icon", {300, 180}, {128, 128}).addComponent<Image>();
    icon.sprite = ImageSprite::Pause;
    icon.color = {0, 0, 1, 1};
    element("Top", {278, 180}, {12, 12}).addComponent<Image>().color = {0, 1, 0, 1};
    draw();
    EXPECT_GT(at(278, 200)[2], 200) << "the icon";
    EXPECT_GT(at(278, 180)[1], 200) << "the box over it";
    EXPECT_LT(at(278, 180)[2], 10);
}

namespace {

/// An icon quad of `size` pixels centred on (x, y), shrunk to `shown` of its width from the
/// right as a clipped or filling icon would be.
void addIcon(UiBatch& b, ImageSprite icon, float x, float y, float size, float shown = 1) {
    UiBatch::Quad q;
    q.whole = {x - size / 2, y - size / 2, x + size / 2, y + size / 2};
    q.screen = q.whole;
    q.screen.xMax = q.whole.xMin + size * shown;
    q.uv = SpriteSheet::uv(icon);
    q.uv.xMax = q.uv.xMin + (q.uv.xMax - q.uv.xMin) * shown;
    q.color = {1, 1, 1, 1};
    q.shape = UiShape::Sprite;
    b.add(q);
}

} // namespace

TEST(IconSheetLevels, TheFinestLevelAnIconOnScreenCanSample) {
    constexpr float kCell = SpriteSheet::kCell;
    struct Case {
        const char* what;
        float size, shown;
        int level;
    } cases[] = {
        {"a whole cell to a pixel each", kCell, 1, 0},
        {"larger than its cell", kCell * 3, 1, 0},
        {"just over half its cell", kCell / 2 + 1, 1, 0},
        {"half its cell", kCell / 2, 1, 1},
        {"a quarter of its cell", kCell / 4, 1, 2},
        {"just over a quarter", kCell / 4 + 1, 1, 1},
        {"clipped to a third: as many texels a pixel", kCell / 5, 1.0f / 3, 2},
        {"a few pixels", 3, 1, 6},
    };
    for (const Case& c : cases) {
        UiBatch b;
        UiBatch::Quad box; // shapes never sample the sheet
        box.screen = box.whole = {0, 0, 2, 2};
        b.add(box);
        addIcon(b, ImageSprite::Coin, 300, 300, c.size, c.shown);
        EXPECT_EQ(UiRenderer::sheetLevelFor(b.vertices(), b.quadCount()), c.level) << c.what;
    }
    UiBatch b;
    EXPECT_EQ(UiRenderer::sheetLevelFor(b.vertices(), 0), -1) << "no icons";
    addIcon(b, ImageSprite::Coin, 100, 100, 0);
    EXPECT_EQ(UiRenderer::sheetLevelFor(b.vertices(), 1), -1) << "an icon shrunk to nothing";
    addIcon(b, ImageSprite::Star, 100, 100, kCell / 4);
    addIcon(b, ImageSprite::Pause, 200, 100, kCell / 2);
    EXPECT_EQ(UiRenderer::sheetLevelFor(b.vertices(), b.quadCount()), 1) << "the largest decides";
}

TEST_F(DrawTest, IconsDrawTheSameFromTheSmallerSheetAndTheSheetGrowsForLargerOnes) {
    // Small icons first, then a large one joins them: the sheet must grow (the large icon
    // drawn from the full sheet, as a renderer that began with it draws it), and the small
    // ones must look the same from the small sheet as from the full one.
    testsupport::TempDir cache("icon-sheet");
    BakedPlaces places{"", cache.path.string()};
    UiBatch small, large;
    for (UiBatch* b : {&small, &large}) {
        addIcon(*b, ImageSprite::Coin, 100, 180, 64);
        addIcon(*b, ImageSprite::Heart, 200, 180, 40);
        addIcon(*b, ImageSprite::Gear, 300, 180, 61, 0.6f);
    }
    addIcon(large, ImageSprite::Star, 480, 180, 300);
    GlyphAtlas glyphs;
    auto picture = [&](UiRenderer& r, const UiBatch& b) {
        glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        std::string error;
        EXPECT_TRUE(r.draw(b, kW, kH, glyphs, error)) << error;
        std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    };
    UiRenderer growing(places), full(places);
    const auto smallFromSmall = picture(growing, small);
    EXPECT_EQ(growing.spriteSheetSize(), SpriteSheet::kSize / 4);
    const auto largeGrown = picture(growing, large);
    EXPECT_EQ(growing.spriteSheetSize(), SpriteSheet::kSize);
    const auto largeFromFull = picture(full, large);
    const auto smallFromFull = picture(full, small);
    EXPECT_EQ(full.spriteSheetSize(), SpriteSheet::kSize) << "it never shrinks";
    EXPECT_TRUE(largeGrown == largeFromFull) << "the large icon is drawn from the grown sheet";
    EXPECT_TRUE(smallFromSmall == smallFromFull) << "small icons look the same from either sheet";
    size_t lit = 0;
    for (size_t i = 0; i < smallFromSmall.size(); i += 4)
        lit += smallFromSmall[i] > 100;
    EXPECT_GT(lit, 2000u) << "the icons are drawn at all";
}
