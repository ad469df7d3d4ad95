/*
 * Checks how an image's fill settings, tint, opacity, shadow and outline turn into quads, working
 * on the batch data alone with no pixels drawn. The fixture places one 200 by 100 image; each test
 * changes its fields, then calls quads(), which lays out the interface, rebuilds the batch and
 * turns its vertices back into quads to compare. Straight fills show up as a smaller rectangle,
 * radial ones as a whole rectangle with angle values for the shader.
 */
#include "UiFixture.h"

using namespace td;
using uitest::UiTest;

namespace {

class FillTest : public UiTest {
protected:
    FillTest() {
        setScreen(1920, 1080);
        img = &element("Cooldown", {500, 500}, {200, 100})
                   .addComponent<Image>(); // 400..600 x 450..550
    }
    /// The quads drawn for the image this frame.
    std::vector<UiBatch::Quad> quads() {
        ui->layout();
        ui->buildBatch();
        std::vector<UiBatch::Quad> out;
        auto& v = ui->batch().vertices();
        // Four vertices make a quad, and the first and third are opposite corners, enough to
        // recover both rectangles. The fill, shape and colour are taken from the first vertex
        // alone.
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            UiBatch::Quad q;
            q.screen = {v[i].x, v[i].y, v[i + 2].x, v[i + 2].y};
            q.uv = {v[i].u, v[i].v, v[i + 2].u, v[i + 2].v};
            q.fill = v[i].fill;
            q.fillStart = v[i].fillStart;
            q.fillSign = v[i].fillSign;
            q.shape = static_cast<UiShape>(static_cast<int>(v[i].shape));
            // Channels come back from bytes, so 0.5 returns as about 0.498 or 0.502; colour checks
            // need a tolerance.
            q.color = {static_cast<float>(v[i].r) / 255.0f, static_cast<float>(v[i].g) / 255.0f,
                       static_cast<float>(v[i].b) / 255.0f, static_cast<float>(v[i].a) / 255.0f};
            out.push_back(q);
        }
        return out;
    }
    Image* img = nullptr;
};

} // namespace

TEST_F(FillTest, LinearFillsCutTheImageFromTheirOrigin) {
    struct Case {
        FillMethod method;
        int origin;
        float amount;
        // The visible part in screen units: a quarter of the 200 width is 50, so origin 0 keeps
        // 400..450 and origin 1 keeps 550..600.
        UiRect expect;
    } cases[] = {
        {FillMethod::Horizontal, 0, 0.25f, {400, 450, 450, 550}},
        {FillMethod::Horizontal, 1, 0.25f, {550, 450, 600, 550}},
        {FillMethod::Vertical, 0, 0.5f, {400, 450, 600, 500}},
        {FillMethod::Vertical, 1, 0.5f, {400, 500, 600, 550}},
        {FillMethod::Horizontal, 0, 1.6f, {400, 450, 600, 550}}, // above 1 shows all of it
        {FillMethod::None, 0, 0.0f, {400, 450, 600, 550}}, // no fill method: the amount is ignored
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + " origin " +
                     std::to_string(c.origin) + " amount " + std::to_string(c.amount));
        img->fillMethod = c.method;
        img->fillOrigin = c.origin;
        img->setFillAmount(c.amount);
        auto q = quads();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].screen, c.expect);
        // A fill of -1 marks a quad the shader leaves uncut, since the rectangle itself has
        // already been trimmed.
        EXPECT_EQ(q[0].fill, -1) << "no per-pixel cut";
    }
}

TEST_F(FillTest, NothingShowsAtZeroOrBelow) {
    for (FillMethod m : {FillMethod::Horizontal, FillMethod::Vertical, FillMethod::Radial360})
        for (float a : {0.0f, -0.5f}) {
            img->fillMethod = m;
            img->setFillAmount(a);
            EXPECT_TRUE(quads().empty()) << static_cast<int>(m) << " at " << a;
        }
    EXPECT_FLOAT_EQ(img->getFillAmount(), -0.5f) << "the value is kept as set";
}

TEST_F(FillTest, RadialFillsSweepFromTheirOrigin) {
    img->fillMethod = FillMethod::Radial360;
    struct Case {
        int origin;
        bool clockwise;
        // Start angles in radians, counter-clockwise from the right: origins 0 to 3 are bottom,
        // right, top and left. The sign is -1 for a clockwise sweep and 1 for the other way.
        float start, sign;
    } cases[] = {
        {0, true, -kPi / 2, -1},
        {1, true, 0, -1},
        {2, false, kPi / 2, 1},
        {3, true, kPi, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.origin);
        img->fillOrigin = c.origin;
        img->fillClockwise = c.clockwise;
        img->setFillAmount(0.3f);
        auto q = quads();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].screen, (UiRect{400, 450, 600, 550}))
            << "the whole quad; the shader cuts the slice";
        EXPECT_FLOAT_EQ(q[0].fill, 0.3f);
        EXPECT_FLOAT_EQ(q[0].fillStart, c.start);
        EXPECT_FLOAT_EQ(q[0].fillSign, c.sign);
    }
    // Still radial, with the origin and direction of the last case.
    img->setFillAmount(1.2f);
    EXPECT_EQ(quads()[0].fill, -1) << "above 1: a full image, no cut";
}

TEST_F(FillTest, IconFillsCutTheirTextureToo) {
    img->sprite = ImageSprite::Coin;
    img->fillMethod = FillMethod::Horizontal;
    img->setFillAmount(0.5f);
    auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    UiRect cell = SpriteSheet::uv(ImageSprite::Coin);
    EXPECT_EQ(q[0].shape, UiShape::Sprite);
    EXPECT_FLOAT_EQ(q[0].uv.xMin, cell.xMin);
    // Half the image must show half the icon's cell, or the icon would be squeezed instead of cut.
    EXPECT_FLOAT_EQ(q[0].uv.xMax, (cell.xMin + cell.xMax) / 2);
}

TEST_F(FillTest, ColourTintAndGroupAlphaMultiply) {
    img->color = {1, 0.5f, 0, 0.8f};
    img->setTint({0.5f, 1, 1, 1});
    auto& group = img->entity().addComponent<CanvasGroup>();
    group.alpha = 0.5f;
    // Red is 1 x 0.5, green 0.5 x 1, and alpha 0.8 x 1 x 0.5 = 0.4.
    auto q = quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(q[0].color.r, 0.5f, 0.01f);
    EXPECT_NEAR(q[0].color.g, 0.5f, 0.01f);
    EXPECT_NEAR(q[0].color.a, 0.4f, 0.01f);
    group.alpha = 0;
    EXPECT_TRUE(quads().empty());
}

TEST_F(FillTest, ShadowsAndOutlinesDrawUnderTheImage) {
    img->sprite = ImageSprite::Rounded;
    img->shadowColor = {0, 0, 0, 0.5f};
    img->outlineColor = {1, 1, 1, 1};
    img->outlineWidth = 4;
    // Batch order is drawing order, so the shadow comes first, then the outline, then the fill on
    // top.
    auto q = quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_GT(q[0].screen.width(), 200) << "the soft shadow spreads past the image";
    EXPECT_EQ(q[1].screen, (UiRect{400, 450, 600, 550})) << "the outline covers the whole shape";
    // The outline width of 4 is taken off each side: 400 + 4 = 404 and 600 - 4 = 596.
    EXPECT_EQ(q[2].screen, (UiRect{404, 454, 596, 546})) << "the fill sits inside it";
}
