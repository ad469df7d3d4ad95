/*
 * Starts interface tweens on a headless world, steps its clock with `advance`, and checks the
 * values on the way, the end value and the completion callback. TweenTest adds the Tweener service
 * that moves the values as time passes. The last test uses plain UiTest, which has no such
 * service, to cover the immediate path.
 */
#include "UiFixture.h"
#include "platform/ui/UiTweens.h"

using namespace td;
using uitest::UiTest;

namespace {

class TweenTest : public UiTest {
protected:
    TweenTest() { tweener = &w.addService(std::make_unique<Tweener>()); }
    Tweener* tweener = nullptr;
};

} // namespace

TEST_F(TweenTest, AnchoredXMovesToAnAbsoluteValueThenCompletes) {
    auto& rt = element("FpsText", {250, 500}, {300, 80}).getComponent<RectTransform>()[0];
    int done = 0;
    int id = tweenAnchoredX(rt, -100, 0.5f, Ease::OutQuad, [&] { ++done; });
    // Id 0 means no tween was started, as the last test shows.
    EXPECT_NE(id, 0);
    // Halfway through, OutQuad has covered 1 - 0.5 * 0.5 = 0.75 of the way, so x is near 250 -
    // 0.75 * 350 = -12.5.
    w.advance(0.25);
    EXPECT_LT(rt.anchoredX(), 250);
    EXPECT_GT(rt.anchoredX(), -100);
    EXPECT_EQ(rt.anchoredY(), 500) << "only x moves";
    w.advance(0.3);
    EXPECT_FLOAT_EQ(rt.anchoredX(), -100);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(tweener->isTweening(id));
}

TEST_F(TweenTest, AlphaFadesAndChainsLikeTheSettingsLabels) {
    Entity& e = element("Label", {250, 500}, {300, 80});
    auto& rt = *e.getComponent<RectTransform>();
    auto& g = e.addComponent<CanvasGroup>();
    std::vector<std::string> steps;
    // Out to the left fading, jump right, back in fading in: the settings selector's slide.
    tweenAlpha(g, 0, 0.5f, Ease::Linear);
    tweenAnchoredX(rt, -100, 0.5f, Ease::OutQuad, [&] {
        steps.push_back("out");
        rt.setAnchoredPosition({100, 500});
        tweenAlpha(g, 1, 0.5f, Ease::Linear);
        tweenAnchoredX(rt, 250, 0.5f, Ease::InQuad, [&] { steps.push_back("in"); });
    });
    w.advance(0.25);
    EXPECT_NEAR(g.alpha, 0.5f, 0.05f);
    w.advance(0.3);
    EXPECT_EQ(steps, (std::vector<std::string>{"out"}));
    // The second fade began at about 0.5 s, so by 0.55 s it has reached only about 0.05 / 0.5 =
    // 0.1.
    EXPECT_LT(g.alpha, 0.2f);
    w.advance(0.55);
    EXPECT_EQ(steps, (std::vector<std::string>{"out", "in"}));
    EXPECT_FLOAT_EQ(rt.anchoredX(), 250);
    EXPECT_FLOAT_EQ(g.alpha, 1);
}

TEST_F(TweenTest, ADestroyedElementEndsItsTweenQuietly) {
    Entity& e = element("Label", {250, 500}, {300, 80});
    int done = 0;
    int id =
        tweenAnchoredX(*e.getComponent<RectTransform>(), 0, 0.5f, Ease::Linear, [&] { ++done; });
    w.advance(0.1);
    w.destroy(e);
    // This runs to 0.7 s, past the 0.5 s at which the callback would have come.
    w.advance(0.6);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(tweener->isTweening(id));
}

TEST_F(UiTest, WithoutATweenerTheEndStateIsSetAtOnce) {
    Entity& e = element("Label", {250, 500}, {300, 80});
    auto& g = e.addComponent<CanvasGroup>();
    int done = 0;
    EXPECT_EQ(tweenAlpha(g, 0.25f, 0.5f, Ease::Linear, [&] { ++done; }), 0);
    EXPECT_FLOAT_EQ(g.alpha, 0.25f);
    EXPECT_EQ(done, 1);
}
