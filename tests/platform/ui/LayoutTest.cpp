/*
 * Checks how anchors, pivot, size, local scale and the canvas scale combine into rectangles on the
 * screen. A rectangle can be had in two ways: screenRect() works it out for one element, while
 * ui->layout() walks the canvases and leaves its results in ui->nodes(); one test holds the two
 * against each other. Screen coordinates start at the bottom left with y growing upward, and the
 * canvas scale follows the screen size, so tests with exact numbers set the screen before they
 * measure. The last tests load the same fields from scene data, good and bad.
 */
#include <cmath>

#include "UiFixture.h"

using namespace td;
using uitest::UiTest;

namespace {

// The tolerance of 0.01 absorbs float rounding at scales such as 2/3. The label goes into the
// trace, since the failing line alone would be the same for every caller.
void expectRect(const UiRect& r, float x0, float y0, float x1, float y1, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(r.xMin, x0, 0.01f);
    EXPECT_NEAR(r.yMin, y0, 0.01f);
    EXPECT_NEAR(r.xMax, x1, 0.01f);
    EXPECT_NEAR(r.yMax, y1, 0.01f);
}

} // namespace

// The expected scale is (w / refW)^(1 - match) * (h / refH)^match. For 3840x1080 at match 0.5 that
// is sqrt(2 * 1) = 1.414, where a plain average would give 1.5. When both ratios agree, as for
// 1280x720, match makes no difference. A zero width has no logarithm, so the answer there is fixed
// at 1.
TEST(CanvasScale, BlendsWidthAndHeightOnALogScale) {
    struct Case {
        float w, h, match, scale;
    } cases[] = {
        {1920, 1080, 0.5f, 1.0f},
        {1280, 720, 0.5f, 2.0f / 3.0f},
        {3840, 2160, 0.0f, 2.0f},
        {1024, 768, 0.0f, 1024.0f / 1920.0f}, // width only
        {1024, 768, 1.0f, 768.0f / 1080.0f},  // height only
        {3840, 1080, 0.5f, std::sqrt(2.0f)},  // twice as wide, same height: the geometric mean
        {0, 720, 0.5f, 1.0f},                 // a minimised window does not divide by zero
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " match " +
                     std::to_string(c.match));
        EXPECT_NEAR(Canvas::scaleFor(c.w, c.h, 1920, 1080, c.match), c.scale, 1e-4f);
    }
}

// Anchor and pivot are both the top-right corner, so the offset places that corner: 1920 - 20 =
// 1900 and 1080 - 30 = 1050. The size then reaches back to 1700 and 950.
TEST_F(UiTest, CornerAnchoredRectFollowsTheScreenSize) {
    Entity& e = w.createEntity("Badge", canvas);
    auto& rt = e.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = {1, 1};
    rt.pivot = {1, 1};
    rt.anchoredPosition = {-20, -30};
    rt.sizeDelta = {200, 100};

    setScreen(1920, 1080);
    expectRect(rt.screenRect(), 1700, 950, 1900, 1050, "reference screen");
    expectRect(rt.rect(), -200, -100, 0, 0, "own rect is relative to the pivot");

    setScreen(1280, 720);
    // 1280 / 1920 and 720 / 1080 are both 2/3, so offset and size shrink alike.
    float k = 2.0f / 3.0f;
    expectRect(rt.screenRect(), 1700 * k, 950 * k, 1900 * k, 1050 * k,
               "smaller screen scales everything");
}

TEST_F(UiTest, StretchingAnchorsKeepMarginsAcrossAspectRatios) {
    Entity& e = w.createEntity("Panel", canvas);
    auto& rt = e.addComponent<RectTransform>();
    rt.anchorMin = {0, 0};
    rt.anchorMax = {1, 1};
    // With anchors apart, sizeDelta is added to the span between them: 1920 - 40 = 1880 wide, the
    // loss shared evenly by the two sides because the pivot is in the middle.
    rt.sizeDelta = {-40, -60}; // 20 units each side, 30 top and bottom

    setScreen(1920, 1080);
    expectRect(rt.screenRect(), 20, 30, 1900, 1050, "reference");

    // A wider screen: the canvas gets wider in canvas units, the margins stay 20 units.
    setScreen(2560, 1080);
    // The scale is sqrt(2560 / 1920), about 1.155. The canvas is then about 2217 units wide and
    // the panel about 2177, so rect() is in canvas units while screenRect() is in pixels.
    float s = Canvas::scaleFor(2560, 1080, 1920, 1080, 0.5f);
    expectRect(rt.screenRect(), 20 * s, 30 * s, 2560 - 20 * s, 1080 - 30 * s, "wide");
    EXPECT_NEAR(rt.rect().width(), 2560 / s - 40, 0.01f);
}

// The default anchors are the canvas centre (960, 540), and the lower-left corner is anchor +
// position - pivot * size. In the last case x is 960 + 10 - 50 = 920 and y is 540 - 40 - 0 = 500.
TEST_F(UiTest, PivotAndAnchoredPositionPlaceTheRect) {
    setScreen(1920, 1080);
    struct Case {
        Vec2 pivot, pos;
        UiRect expect;
    } cases[] = {
        {{0.5f, 0.5f}, {0, 0}, {910, 490, 1010, 590}},
        {{0, 0}, {0, 0}, {960, 540, 1060, 640}},
        {{1, 1}, {0, 0}, {860, 440, 960, 540}},
        {{0.5f, 0}, {10, -40}, {920, 500, 1020, 600}},
    };
    for (auto& c : cases) {
        Entity& e = w.createEntity("E", canvas);
        auto& rt = e.addComponent<RectTransform>();
        rt.sizeDelta = {100, 100};
        rt.pivot = c.pivot;
        rt.anchoredPosition = c.pos;
        expectRect(rt.screenRect(), c.expect.xMin, c.expect.yMin, c.expect.xMax, c.expect.yMax,
                   "pivot " + std::to_string(c.pivot.x) + "," + std::to_string(c.pivot.y));
        w.destroy(e);
    }
}

// The child is centred on the window's top-right corner, (1360, 840) at full size. At half scale
// that corner moves to (1160, 690) and the child's half size drops from 50 to 25, which gives
// 1135..1185 by 665..715. The child's own fields never change.
TEST_F(UiTest, LocalScaleShrinksTheSubtreeAboutThePivot) {
    setScreen(1920, 1080);
    Entity& window = w.createEntity("Window", canvas);
    auto& wr = window.addComponent<RectTransform>();
    wr.sizeDelta = {800, 600}; // centred: 560..1360 x 240..840
    Entity& child = w.createEntity("Close", &window);
    auto& cr = child.addComponent<RectTransform>();
    cr.anchorMin = cr.anchorMax = {1, 1}; // top-right corner of the window
    cr.sizeDelta = {100, 100};

    expectRect(cr.screenRect(), 1310, 790, 1410, 890, "full size");
    window.transform().setLocalScale({0.5f, 0.5f, 1});
    // The window's pivot (the screen centre) stays put; everything inside halves toward it.
    expectRect(wr.screenRect(), 760, 390, 1160, 690, "window at half scale");
    expectRect(cr.screenRect(), 1135, 665, 1185, 715, "child at half scale");
    // Scale zero collapses the child as well; the exact comparison also rules out a NaN.
    window.transform().setLocalScale({0, 0, 1});
    EXPECT_EQ(cr.screenRect().width(), 0);
}

TEST_F(UiTest, EntitiesWithoutRectsFillTheirParent) {
    setScreen(1920, 1080);
    // Group has no RectTransform, so Icon's anchor (0, 0) has to resolve to the canvas corner
    // through it.
    Entity& group = w.createEntity("Group", canvas); // a plain container
    Entity& e = w.createEntity("Icon", &group);
    auto& rt = e.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = {0, 0};
    rt.pivot = {0, 0};
    rt.sizeDelta = {10, 10};
    expectRect(rt.screenRect(), 0, 0, 10, 10, "laid out against the canvas");
}

// Without a canvas there is nothing to measure against; the answer is an empty rectangle, not a
// failure.
TEST_F(UiTest, RectOutsideAnyCanvasIsEmpty) {
    Entity& loose = w.createEntity("Loose");
    auto& rt = loose.addComponent<RectTransform>();
    EXPECT_FALSE(rt.underCanvas());
    EXPECT_EQ(rt.screenRect(), UiRect{});
}

// The canvas scale (1600 / 1920) and the panel's 0.8 both act on Inner, so a route that dropped
// either one would differ. A node holds its rectangle in local units, and its frame turns that
// into screen coordinates.
TEST_F(UiTest, LayoutPassMatchesTheRectHelpers) {
    setScreen(1600, 900);
    Entity& panel = element("Panel", {400, 300}, {500, 300});
    Entity& inner = element("Inner", {50, 60}, {80, 40}, &panel);
    panel.transform().setLocalScale({0.8f, 0.8f, 1});
    ui->layout();
    for (auto& n : ui->nodes()) {
        if (n.entity != &inner)
            continue;
        UiRect viaPass = n.frame.apply(n.local);
        expectRect(viaPass, inner.getComponent<RectTransform>()->screenRect().xMin,
                   inner.getComponent<RectTransform>()->screenRect().yMin,
                   inner.getComponent<RectTransform>()->screenRect().xMax,
                   inner.getComponent<RectTransform>()->screenRect().yMax, "pass vs helper");
        // Leaving at the first match means the failure below is reached only when no node belongs
        // to Inner.
        return;
    }
    FAIL() << "Inner was not laid out";
}

TEST_F(UiTest, InactiveCanvasesAndElementsAreNotLaidOut) {
    Entity& a = element("A", {100, 100}, {50, 50});
    Entity& b = element("B", {200, 100}, {50, 50});
    b.setActive(false);
    ui->layout();
    // Searches the nodes of the last layout pass, so layout() has to run again after each
    // setActive() before asking.
    auto has = [&](Entity& e) {
        for (auto& n : ui->nodes())
            if (n.entity == &e)
                return true;
        return false;
    };
    EXPECT_TRUE(has(a));
    EXPECT_FALSE(has(b));
    canvas->setActive(false);
    ui->layout();
    EXPECT_TRUE(ui->nodes().empty());
}

// The roots are created in the order canvas, Overlay, Back, so the expected order can come only
// from sorting by sortOrder, lowest first. A node with a negative parent index is the root of its
// canvas.
TEST_F(UiTest, CanvasesDrawBySortOrder) {
    Entity& top = w.createEntity("Overlay");
    top.addComponent<Canvas>().sortOrder = 5;
    Entity& back = w.createEntity("Back");
    back.addComponent<Canvas>().sortOrder = -1;
    ui->layout();
    std::vector<Entity*> roots;
    for (auto& n : ui->nodes())
        if (n.parent < 0)
            roots.push_back(n.entity);
    EXPECT_EQ(roots, (std::vector<Entity*>{&back, canvas, &top}));
}

TEST_F(UiTest, SceneDataSetsEveryLayoutField) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "UI", "components": [{"type": "Canvas", "referenceWidth": 1280, "referenceHeight": 720,
                                       "matchWidthOrHeight": 1, "sortOrder": 3}],
         "children": [{"name": "Bar", "scale": [0.5, 0.5, 1],
                       "components": [{"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1],
                                       "pivot": [0.5, 1], "anchoredPosition": [0, -10],
                                       "sizeDelta": [-20, 80]}]}]}
    ]})",
                                    "S"))
        << w.lastLoadError();
    setScreen(1280, 720);
    Entity* bar = w.find("UI/Bar");
    ASSERT_NE(bar, nullptr);
    auto* c = w.find("UI")->getComponent<Canvas>();
    EXPECT_EQ(c->sortOrder, 3);
    EXPECT_FLOAT_EQ(c->scaleFactor(), 1.0f);
    // Full width minus 20, 80 tall, hanging 10 below the top, then halved about its pivot.
    expectRect(bar->getComponent<RectTransform>()->screenRect(), 640 - 315, 710 - 40, 640 + 315,
               710, "bar");
}

// One number is too few for a vector. The load has to fail, and its message has to give both the
// entity's path and the field, so that the scene's author can find the spot.
TEST_F(UiTest, BadLayoutFieldsAreLoadErrorsNamingTheField) {
    EXPECT_FALSE(w.loadSceneFromText(R"({"entities": [
        {"name": "UI", "components": [{"type": "Canvas"}],
         "children": [{"name": "Bar", "components": [{"type": "RectTransform", "anchorMin": [0]}]}]}
    ]})",
                                     "S"));
    EXPECT_NE(w.lastLoadError().find("UI/Bar"), std::string::npos) << w.lastLoadError();
    EXPECT_NE(w.lastLoadError().find("anchorMin"), std::string::npos) << w.lastLoadError();
}
