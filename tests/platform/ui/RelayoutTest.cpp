// The layout pass keeps its last result while nothing it depends on changed; these check that
// every kind of change still reaches it.
#include <array>
#include <bit>
#include <cstdint>
#include <functional>

#include "UiFixture.h"
#include "platform/ui/UiTweens.h"

using namespace td;
using uitest::UiTest;

namespace {

/// What an element should be in the layout, worked out without the layout pass.
struct Expected {
    Entity* entity;
    // The element's rect after its frame is applied, so it already contains the position and scale
    // of everything above it.
    UiRect screen;
    // The product of the clamped alphas of the enabled canvas groups on the element and above it.
    float alpha;
};

// Allows a hundredth of a unit per edge, since the two sides reach the same place through
// different float arithmetic. The trace puts the element's path into each failure.
void expectAlike(const UiRect& got, const UiRect& want, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.xMin, want.xMin, 0.01f);
    EXPECT_NEAR(got.yMin, want.yMin, 0.01f);
    EXPECT_NEAR(got.xMax, want.xMax, 0.01f);
    EXPECT_NEAR(got.yMax, want.yMax, 0.01f);
}

// A small interface with one of each thing that can change: a faded window, labels, a button,
// nested elements, a hidden element and a slider. The using lines make the fixture's members
// public, because the change table below works on it from outside the class.
class RelayoutTest : public UiTest {
public:
    using UiTest::canvas;
    using UiTest::element;
    using UiTest::frame;
    using UiTest::setScreen;
    using UiTest::ui;
    using UiTest::w;

    // Ends with settle(), so each test begins with a layout that has nothing left to do and may
    // compare layout counts from its first line.
    RelayoutTest() {
        tweener = &w.addService(std::make_unique<Tweener>());
        setScreen(1920, 1080);
        window = &element("Window", {960, 540}, {800, 600});
        group = &window->addComponent<CanvasGroup>();
        label = &element("Title", {400, 550}, {600, 80}, window).addComponent<Text>();
        label->text = "Paused";
        other = &element("Hint", {400, 100}, {600, 80}, window).addComponent<Text>();
        other->text = "Press to go on";
        ok = &button("Ok", {400, 300}, {200, 100}, window);
        inner = &element("Inner", {100, 100}, {100, 100}, window);
        leaf = &element("Leaf", {10, 10}, {20, 20}, inner);
        leaf->addComponent<Image>();
        badge = &element("Badge", {1800, 1000}, {100, 100});
        // Hidden from the start, so that switching it on brings in an element the layout has not
        // listed yet.
        badge->setActive(false);

        Entity& track = element("Volume", {960, 150}, {400, 40});
        slider = &track.addComponent<Slider>();
        Entity& area = w.createEntity("Area", &track);
        area.addComponent<RectTransform>().stretchToParent();
        Entity& knob = element("Knob", {0, 0}, {40, 60}, &area);
        slider->handleRect = &knob;
        slider->setValue(0.25f);
        settle();
    }

    // Uses up the changes made so far, so that a count read afterwards grows only through what the
    // test itself does.
    void settle() {
        for (int i = 0; i < 3; ++i)
            frame();
        ui->layout();
    }

    /// Every active element under the canvas in drawing order, placed by the rect helpers.
    std::vector<Expected> expected() const {
        std::vector<Expected> out;
        // Visits a parent before its children and siblings in their stored order, which is the
        // order expected of the nodes. Alpha is passed by value, so a group fades what is below it
        // but not its siblings. It is a std::function because the lambda has to call itself.
        std::function<void(Entity&, float)> walk = [&](Entity& e, float alpha) {
            // A disabled group leaves alpha as it came. With the window's group at 0.4, the window
            // and everything in it expect 0.4, while the slider outside it stays at 1.
            if (auto* g = e.getComponent<CanvasGroup>(); g && g->enabled())
                alpha *= clamp01(g->alpha);
            UiRect r;
            UiFrame f;
            EXPECT_TRUE(layoutOf(e, r, f)) << e.path();
            out.push_back({&e, f.apply(r), alpha});
            // An inactive child is skipped together with all that is below it.
            for (Entity* c : e.children())
                if (c->activeInHierarchy())
                    walk(*c, alpha);
        };
        walk(*canvas, 1.0f);
        return out;
    }

    // Compares the nodes as they stand and does not call layout() itself, so the caller must have
    // laid out, hit-tested or drawn first. The ASSERT lines leave only this helper; the calling
    // test goes on.
    void expectLaidOutRight(const std::string& what) {
        SCOPED_TRACE(what);
        std::vector<Expected> want = expected();
        const std::vector<UiNode>& got = ui->nodes();
        // Checked before the loop, which uses one index for both lists.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Once the order differs, the later pairs compare unrelated elements, so the loop
            // stops at the first mismatch.
            ASSERT_EQ(got[i].entity, want[i].entity) << "element " << i;
            // Uses frame and not drawFrame: the swelling of a button shows only in drawFrame, and
            // the expected rects know nothing of it.
            expectAlike(got[i].frame.apply(got[i].local), want[i].screen, want[i].entity->path());
            EXPECT_NEAR(got[i].alpha, want[i].alpha, 1e-4f) << want[i].entity->path();
        }
    }

    // Null when the element has no node, as for an inactive one. The pointer leads into the
    // interface's own list, so use it before the next layout.
    const UiNode* nodeOf(const Entity& e) const {
        for (auto& n : ui->nodes())
            if (n.entity == &e)
                return &n;
        return nullptr;
    }

    Tweener* tweener = nullptr;
    Entity* window = nullptr;
    CanvasGroup* group = nullptr;
    Text* label = nullptr;
    Text* other = nullptr;
    Button* ok = nullptr;
    Entity* inner = nullptr;
    Entity* leaf = nullptr;
    Entity* badge = nullptr;
    Slider* slider = nullptr;
};

} // namespace

namespace {

// For entities known to have a RectTransform; the pointer is not checked.
RectTransform& rectOf(Entity& e) {
    return *e.getComponent<RectTransform>();
}

// One way to change the interface, run as a test of its own.
struct Change {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // A plain function pointer, so the lambdas can't capture and reach everything through the
    // fixture they are given.
    void (*apply)(RelayoutTest&);
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

// Each entry must make the layout run again, even one that leaves every rect where it was, such as
// switching off the button. Entries that call frame() let an intermediate state be seen first, so
// that the last step is a change of its own.
const Change kChanges[] = {
    {"ElementSwitchedOn", [](RelayoutTest& t) { t.badge->setActive(true); }},
    {"ElementSwitchedOff", [](RelayoutTest& t) { t.inner->setActive(false); }},
    {"AnchorsMoved",
     [](RelayoutTest& t) {
         rectOf(*t.leaf).setAnchors({0.5f, 0.5f}, {1, 1});
     }},
    {"PivotAndSizeWrittenDirectly",
     [](RelayoutTest& t) {
         // Plain field writes with no setter call, so the layout has to notice the new values by
         // itself.
         rectOf(*t.leaf).pivot = {0, 0};
         rectOf(*t.leaf).sizeDelta = {50, 5};
     }},
    {"ParentMoved", [](RelayoutTest& t) { rectOf(*t.window).anchoredPosition.x += 70; }},
    {"MovedToAnotherParent", [](RelayoutTest& t) { t.leaf->setParent(t.window, false); }},
    {"ParentScaled",
     [](RelayoutTest& t) {
         // The scale is on the transform and not on the rect, and it must reach all the elements
         // inside the window.
         t.window->transform().setLocalScale({0.5f, 0.5f, 1});
     }},
    {"ScreenResized", [](RelayoutTest& t) { t.setScreen(1280, 1024); }},
    {"CanvasMatchesTheHeight",
     [](RelayoutTest& t) { t.canvas->getComponent<Canvas>()->matchWidthOrHeight = 1; }},
    {"CanvasReferenceSize",
     [](RelayoutTest& t) { t.canvas->getComponent<Canvas>()->referenceWidth = 1000; }},
    {"GroupFaded", [](RelayoutTest& t) { t.group->setAlpha(0.4f); }},
    {"GroupSwitchedOff", [](RelayoutTest& t) { t.group->setEnabled(false); }},
    {"SliderValueWrittenDirectly", [](RelayoutTest& t) { t.slider->value = 0.9f; }},
    {"ElementMadeAtRunTime",
     [](RelayoutTest& t) {
         t.element("Late", {30, 30}, {10, 10}, t.inner);
     }},
    {"RectAddedToAnElement",
     [](RelayoutTest& t) {
         Entity& bare = t.w.createEntity("Bare", t.window);
         // The entity spends one frame in the window without a rect, so adding the component later
         // is what makes it an element.
         t.frame();
         bare.addComponent<RectTransform>().sizeDelta = {10, 10};
     }},
    {"ElementDestroyed", [](RelayoutTest& t) { t.w.destroy(*t.inner); }},
    {"ButtonSwitchedOff", [](RelayoutTest& t) { t.ok->setEnabled(false); }},
    {"EntityFromOutsideMovedIn",
     [](RelayoutTest& t) {
         Entity& e = t.w.createEntity("Stray");
         e.addComponent<RectTransform>().sizeDelta = {30, 30};
         // The entity is complete before it joins the canvas, so being given a new parent is the
         // only sign of its arrival.
         t.frame();
         e.setParent(t.inner, false);
     }},
    {"HiddenElementGivenAChildThenShown",
     [](RelayoutTest& t) {
         t.inner->setActive(false);
         t.frame();
         // The child is made while its parent is hidden. Showing the parent must bring in both,
         // including the one that was never laid out.
         t.element("Late", {5, 5}, {10, 10}, t.inner);
         t.frame();
         t.inner->setActive(true);
     }},
};

} // namespace

// Joins the fixture to the table, so every entry starts from a freshly built interface.
class LayoutChange : public RelayoutTest, public ::testing::WithParamInterface<Change> {};

// The first comparison shows that the starting layout is right, so a failure marked "after"
// belongs to the change.
TEST_P(LayoutChange, LaysOutAgain) {
    expectLaidOutRight("before");
    const int before = ui->layoutCount();
    GetParam().apply(*this);
    frame();
    ui->layout(); // as drawing does after the frame's scripts
    // Asks for more and not for exactly one more, because some changes run frames of their own.
    EXPECT_GT(ui->layoutCount(), before);
    expectLaidOutRight("after");
}

// The generator turns the entry's name into the suffix, giving names such as
// Every/LayoutChange.LaysOutAgain/GroupFaded.
INSTANTIATE_TEST_SUITE_P(Every, LayoutChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& p) {
                             return std::string(p.param.name);
                         });

// Position and alpha are tweened together, and every frame is compared with the independent
// calculation, not just the end state.
TEST_F(RelayoutTest, ATweenedElementIsRightInEveryFrame) {
    RectTransform& rt = *window->getComponent<RectTransform>();
    tweenAnchoredX(rt, 200, 0.25f, Ease::OutQuad);
    tweenAlpha(*group, 0.2f, 0.25f, Ease::Linear);
    const int before = ui->layoutCount();
    // The loop has to outlast both tweens, since x is expected to have reached 200 after it.
    for (int i = 0; i < 20; ++i) {
        frame();
        ui->layout();
        expectLaidOutRight("frame " + std::to_string(i));
    }
    EXPECT_FLOAT_EQ(rt.anchoredX(), 200);
    EXPECT_GE(ui->layoutCount() - before, 10) << "laid out again in the frames that moved it";
    // Read after the tweens have ended, so five more frames must leave it unchanged.
    const int stopped = ui->layoutCount();
    for (int i = 0; i < 5; ++i) {
        frame();
        ui->layout();
    }
    EXPECT_EQ(ui->layoutCount(), stopped) << "and not once it stopped";
}

TEST_F(RelayoutTest, NothingChangedLaysOutNothing) {
    const int before = ui->layoutCount();
    for (int i = 0; i < 30; ++i) {
        frame();
        ui->layout();
    }
    // An unchanged count alone could hide a stale result, so the kept places are compared as well.
    EXPECT_EQ(ui->layoutCount(), before);
    expectLaidOutRight("after quiet frames");
}

TEST_F(RelayoutTest, ChangesOutsideTheInterfaceLayOutNothing) {
    Entity& world = w.createEntity("Track");
    Entity& coin = w.createEntity("Coin", &world);
    // Takes in the two new entities before the count is read.
    settle();
    const int before = ui->layoutCount();
    // Run in this order: the coin must still exist for the first four, and the last one copies a
    // Track that by then holds a Segment. The Segment's CanvasGroup is an interface component, but
    // with no canvas above it the layout must ignore it.
    const std::function<void()> changes[] = {
        [&] { coin.setActive(false); },
        [&] { coin.setActive(true); },
        [&] { w.createEntity("Segment", &world).addComponent<CanvasGroup>(); },
        [&] { coin.setParent(nullptr); },
        [&] { w.destroy(coin); },
        [&] { w.instantiate(world); },
    };
    for (const auto& change : changes) {
        change();
        frame();
        ui->layout();
    }
    EXPECT_EQ(ui->layoutCount(), before);
    expectLaidOutRight("after changes elsewhere");
}

TEST_F(RelayoutTest, AButtonSwellIsDrawnWhereItIs) {
    // The pointer over the button swells it over a few frames: what is drawn follows.
    ui->pointer(ok->entity().getComponent<RectTransform>()->screenRect().center(), false);
    for (int i = 0; i < 10; ++i)
        frame();
    ui->layout();
    const UiNode* n = nodeOf(ok->entity());
    ASSERT_NE(n, nullptr);
    EXPECT_GT(ok->currentScale(), 1.0f);
    // The swell multiplies only the scale used for drawing: at a swell of 1.1 and a frame scale of
    // 1, drawFrame has 1.1 and frame keeps 1.
    EXPECT_NEAR(n->drawFrame.scale.x, n->frame.scale.x * ok->currentScale(), 1e-5f);
    expectLaidOutRight("hovered");
}

TEST_F(RelayoutTest, ANewTextReLaysOnlyThatLabel) {
    // Drawing once lays out the text of both labels, so the counts read next change only through
    // the new text.
    ui->buildBatch();
    const int laidBefore = ui->layoutCount();
    const int labelBefore = label->layoutCount();
    const int otherBefore = other->layoutCount();
    const size_t quadsBefore = ui->batch().quadCount();
    // The letters to draw go from 6 to 12, as the spaces have none.
    label->setText("Paused for now");
    frame();
    ui->layout();
    ui->buildBatch();
    EXPECT_EQ(ui->layoutCount(), laidBefore) << "no element moved";
    // Exactly one more: layout() and buildBatch() in the same frame must not both lay out the
    // text.
    EXPECT_EQ(label->layoutCount(), labelBefore + 1);
    EXPECT_EQ(other->layoutCount(), otherBefore);
    EXPECT_GT(ui->batch().quadCount(), quadsBefore) << "the new letters are drawn";
}

TEST_F(RelayoutTest, MovedElementsArePlacedAsAWholeLayoutPlacesThem) {
    // Something that follows the world (a label over an enemy) moves every frame, a button
    // swells under the pointer and a slider is dragged: only those and what is below them are
    // placed again, and the result is the whole layout's to the last bit.
    Entity& tag = element("Tag", {300, 300}, {120, 40});
    // Never touched itself, so it moves only because the tag above it does.
    Entity& tagText = element("TagText", {60, 20}, {100, 30}, &tag);
    tagText.addComponent<Text>().text = "12";
    // Sits on the button, so it has to follow the button's swell when drawn.
    Entity& caption = element("Caption", {100, 50}, {150, 40}, &ok->entity());
    caption.addComponent<Image>();
    settle();
    Canvas& top = *canvas->getComponent<Canvas>();
    // Compared as bits: the places must be the whole layout's exactly.
    auto same = [](const auto& a, const auto& b) {
        // Reads the value as 32-bit words, which suits structs made only of floats. Unlike ==, it
        // tells 0 from -0, so even a different order of arithmetic can show up.
        const auto bits = std::bit_cast<std::array<uint32_t, sizeof a / sizeof(float)>>(a);
        return bits == std::bit_cast<std::array<uint32_t, sizeof b / sizeof(float)>>(b);
    };
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        RectTransform& rt = rectOf(tag);
        // Neither step is exact in binary, so places built up from earlier results would drift
        // away from freshly computed ones.
        rt.anchoredPosition = {rt.anchoredPosition.x + 13.37f, rt.anchoredPosition.y - 2.1f};
        tag.transform().setLocalScale({1.0f + 0.03f * static_cast<float>(i), 0.9f, 1});
        if (i % 3 == 0)
            rectOf(*leaf).anchoredPosition.y += 1.5f;
        // Happens at i = 1, 5, 9, 13, 17 and 21 with the values 0.1, 0.5, 0.9, 0.3, 0.7 and 0.1,
        // so the slider moves each time.
        if (i % 4 == 1)
            slider->value = 0.1f * static_cast<float>(i % 10);
        if (i == 2)
            ui->pointer(px(ok->entity()), false);
        // layoutCount() also grows when only some places are redone, while wholeLayoutCount()
        // grows only for a full pass. Together they tell the two apart.
        const int whole = ui->wholeLayoutCount();
        const int laid = ui->layoutCount();
        frame();
        ui->layout();
        // A pointer arriving over a button lays everything out.
        EXPECT_EQ(ui->wholeLayoutCount(), whole + (i == 2 ? 1 : 0)) << "nothing but places changed";
        EXPECT_GT(ui->layoutCount(), laid);
        // A copy, because the next layout writes into the list that nodes() refers to.
        const std::vector<UiNode> kept = ui->nodes();
        ui->addCanvas(top); // announcing a canvas again lays everything out afresh
        ui->layout();
        const std::vector<UiNode>& fresh = ui->nodes();
        ASSERT_EQ(kept.size(), fresh.size());
        for (size_t k = 0; k < kept.size(); ++k) {
            SCOPED_TRACE(fresh[k].entity->path());
            EXPECT_EQ(kept[k].entity, fresh[k].entity);
            EXPECT_TRUE(same(kept[k].local, fresh[k].local));
            EXPECT_TRUE(same(kept[k].frame, fresh[k].frame));
            EXPECT_TRUE(same(kept[k].drawFrame, fresh[k].drawFrame));
        }
    }
    EXPECT_GT(ok->currentScale(), 1.0f) << "the button swelled meanwhile";
    const UiNode* under = nodeOf(caption);
    ASSERT_NE(under, nullptr);
    EXPECT_NEAR(under->drawFrame.scale.x, under->frame.scale.x * ok->currentScale(), 1e-5f)
        << "what is on the button swells with it";
    // The canvas's own element is placed by its canvas: a change there lays everything out.
    const int whole = ui->wholeLayoutCount();
    rectOf(*canvas).sizeDelta = {10, 10};
    frame();
    ui->layout();
    EXPECT_EQ(ui->wholeLayoutCount(), whole + 1);
    expectLaidOutRight("after the canvas's element changed");
}

TEST_F(RelayoutTest, FramesWithNoPointerAboutLeavePlacesToTheirFirstReader) {
    // Nothing reads places in such a frame, so they wait; whoever reads them next finds the
    // elements where they are now.
    rectOf(*window).anchoredPosition.x += 300;
    frame();
    const Vec2 at = px(ok->entity());
    // No layout() call comes before this, so the hit test itself has to bring the places up to
    // date.
    EXPECT_EQ(ui->selectableAt(at), ok) << "a hit test";
    expectLaidOutRight("after the hit test");

    rectOf(*window).anchoredPosition.y -= 120;
    frame();
    // Drawing is the second kind of reader, again without an explicit layout().
    ui->buildBatch();
    expectLaidOutRight("drawn");

    rectOf(*window).anchoredPosition.x -= 500;
    frame();
    // An empty string means the tap was accepted. The button's call comes in the frame that
    // follows.
    EXPECT_EQ(ui->tap(ok->entity()), "") << "a scripted tap";
    frame();
    EXPECT_EQ(probe().calls, std::vector<std::string>{"hit"});

    // Which elements there are is still worked out every frame: a button made in such a frame
    // shows its colours in that same frame.
    Button& late = button("Late", {100, 100}, {80, 40});
    late.normalColor = {0.2f, 0.4f, 0.6f, 1};
    frame();
    EXPECT_EQ(late.entity().getComponent<Image>()->tint(), late.normalColor);
}
