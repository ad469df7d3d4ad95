/*
 * Checks how the keyboard's selection moves between buttons, what submitting does with it and how
 * it shows. The tests drive the UiSystem directly through select(), navigate(), submit() and
 * pointer(), then read selected(), the button's own state and the clicks recorded by the probe.
 * The selection is the state they all share: arrows move it, submit presses it, and a pointer
 * press or the loss of its button clears it. Colours and scales change over time, so tests that
 * look at them advance the clock first.
 */
#include "UiFixture.h"

using namespace td;
using uitest::UiTest;

namespace {

// A menu laid out like this (canvas units, centres):
//            [Top 960,800]
//   [Left 500,500]  [Mid 960,500]  [Right 1400,520]
//                   [Low 900,200]      [Far 1800,150]
class NavigationTest : public UiTest {
protected:
    // Top is created first, and the tests that fall back to "the first button" expect it. The
    // moves expected below depend on these positions.
    NavigationTest() {
        setScreen(1920, 1080);
        top = &button("Top", {960, 800});
        left = &button("Left", {500, 500});
        mid = &button("Mid", {960, 500});
        right = &button("Right", {1400, 520});
        low = &button("Low", {900, 200});
        far = &button("Far", {1800, 150});
    }
    Button *top, *left, *mid, *right, *low, *far;
};

} // namespace

// With nothing selected the direction does not matter yet: Down lands on Top itself, not on a
// button below it.
TEST_F(NavigationTest, TheFirstPressSelectsTheFirstButton) {
    EXPECT_EQ(ui->selected(), nullptr);
    ui->navigate(NavDirection::Down);
    EXPECT_EQ(ui->selected(), top);
    EXPECT_TRUE(top->selected());
}

// Distance alone does not decide. From Low, Right is about 594 units away but 320 of them are
// upward; Far is about 901 away and only 50 off the line, and wins. From Right going down, Far at
// (400, -370) beats Low at (-500, -320).
TEST_F(NavigationTest, ArrowsMoveToTheNearestButtonInThatDirection) {
    struct Step {
        Button* from;
        NavDirection dir;
        Button* to;
        const char* why;
    } steps[] = {
        {mid, NavDirection::Up, top, "straight above"},
        {mid, NavDirection::Left, left, "straight left"},
        {mid, NavDirection::Right, right, "slightly off the line but nearest"},
        {mid, NavDirection::Down, low, "below"},
        {right, NavDirection::Down, far, "below and to the right beats below-left and far"},
        {left, NavDirection::Left, left, "nothing further left: stays"},
        {top, NavDirection::Up, top, "nothing above: stays"},
        {low, NavDirection::Right, far, "to the right"},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.why);
        ui->select(s.from);
        ui->navigate(s.dir);
        EXPECT_EQ(ui->selected(), s.to)
            << (ui->selected() ? ui->selected()->entity().name() : "none");
    }
}

TEST_F(NavigationTest, NavigationSkipsButtonsThatCannotBeUsed) {
    ui->select(mid);
    right->interactable = false;
    ui->navigate(NavDirection::Right);
    EXPECT_EQ(ui->selected(), far) << "the disabled one is skipped";
    ui->select(mid);
    far->navigation = false; // e.g. an in-game button that movement keys must not reach
    ui->navigate(NavDirection::Right);
    // Right is still disabled from above, so with Far out too nothing is left on that side and the
    // selection stays.
    EXPECT_EQ(ui->selected(), mid) << ui->selected()->entity().name();
    left->entity().setActive(false);
    ui->navigate(NavDirection::Left);
    EXPECT_EQ(ui->selected(), mid);
}

TEST_F(NavigationTest, SubmitClicksTheSelectedButtonAndItShowsTheHighlight) {
    ui->select(mid);
    // Gives the colour fade time to finish; the tint is compared for equality.
    w.advance(0.2);
    EXPECT_EQ(mid->state(), SelectionState::Highlighted);
    EXPECT_EQ(mid->getComponent<Image>()->tint(), mid->highlightedColor);
    ui->submit();
    EXPECT_EQ(probe().calls.size(), 1u);
}

TEST_F(NavigationTest, TheSelectionDropsWhenItsButtonGoesAway) {
    ui->select(mid);
    mid->entity().setActive(false);
    // The frame notices that the selected button is inactive and clears the selection, so the
    // submit after it has nothing to press.
    frame();
    EXPECT_EQ(ui->selected(), nullptr);
    ui->submit();
    EXPECT_TRUE(probe().calls.empty());
}

TEST_F(NavigationTest, ThePointerTakesOverFromTheKeyboard) {
    ui->select(mid);
    // A press on an empty corner is enough; it need not hit another button.
    ui->pointer({5, 5}, true);
    ui->pointer({5, 5}, false);
    EXPECT_EQ(ui->selected(), nullptr);
    EXPECT_FALSE(mid->selected());
}

// From No at x = 1300, the menu's Right (1400) and Far (1800) lie further right, yet neither may
// be chosen while a canvas with a higher sortOrder has buttons of its own.
TEST_F(NavigationTest, NavigationStaysOnTheTopmostCanvas) {
    Entity& popup = w.createEntity("Popup");
    popup.addComponent<Canvas>().sortOrder = 2;
    Button& ok = button("Ok", {960, 400}, {200, 100}, &popup);
    Button& no = button("No", {1300, 400}, {200, 100}, &popup);
    ui->navigate(NavDirection::Right);
    EXPECT_EQ(ui->selected(), &ok);
    ui->navigate(NavDirection::Right);
    EXPECT_EQ(ui->selected(), &no);
    ui->navigate(NavDirection::Right);
    EXPECT_EQ(ui->selected(), &no) << "the menu behind the popup is out of reach";
}

TEST_F(NavigationTest, EnterWithNothingSelectedPressesTheMarkedFirstButton) {
    low->firstSelected = true;
    ui->layout();
    // Space is the jump key: it presses only what is selected.
    ui->submit(false);
    EXPECT_TRUE(probe().calls.empty());
    EXPECT_EQ(ui->selected(), nullptr);
    // The argument allows falling back to the marked button, which is selected and clicked in the
    // same call.
    ui->submit(true);
    EXPECT_EQ(probe().calls.size(), 1u) << "Enter pressed the marked button";
    EXPECT_EQ(ui->selected(), low);

    // The first arrow press lands on it too; once it cannot be used, the first button again.
    ui->select(nullptr);
    ui->navigate(NavDirection::Right);
    EXPECT_EQ(ui->selected(), low);
    ui->select(nullptr);
    low->entity().setActive(false);
    frame();
    ui->navigate(NavDirection::Right);
    EXPECT_EQ(ui->selected(), top);
    ui->select(nullptr);
    // Arrows fall back to Top when the marked button is inactive, but Enter does not: a click has
    // to be on something selected or marked.
    ui->submit(true);
    EXPECT_EQ(probe().calls.size(), 1u) << "nothing marked and usable: Enter presses nothing";
}

TEST_F(NavigationTest, TheKeyboardFocusShowsAGoldRimAndASwellThePointerDoesNot) {
    // Rebuilds the batch and reads it four vertices to a quad, taking the first and third as
    // opposite corners. The 4-pixel margin keeps quads that merely fill the button from counting.
    auto rimQuads = [&](Button* b) {
        // Gold quads that reach beyond the button's own rectangle on every side.
        ui->buildBatch();
        UiRect r = b->getComponent<RectTransform>()->screenRect();
        const auto& v = ui->batch().vertices();
        int n = 0;
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            const UiVertex& a = v[i];
            const UiVertex& c = v[i + 2];
            bool gold = a.r == 255 && a.g > 200 && a.b < 90;
            if (gold && a.x < r.xMin - 4 && a.y < r.yMin - 4 && c.x > r.xMax + 4 &&
                c.y > r.yMax + 4)
                ++n;
        }
        return n;
    };
    frame();
    EXPECT_EQ(rimQuads(mid), 0);
    ui->pointer(px(mid->entity()), false);
    w.advance(0.3);
    EXPECT_EQ(mid->state(), SelectionState::Highlighted);
    EXPECT_EQ(rimQuads(mid), 0) << "hovering needs no rim: the pointer is right there";
    EXPECT_FLOAT_EQ(mid->currentScale(), mid->highlightedScale);
    // Ends the hover, so the rim and scale seen next come from the selection alone.
    ui->pointerLost();
    ui->select(mid);
    w.advance(0.3);
    // At least one, because the number of quads that make up the rim is left open.
    EXPECT_GE(rimQuads(mid), 1);
    EXPECT_EQ(rimQuads(left), 0);
    EXPECT_FLOAT_EQ(mid->currentScale(), Button::kFocusScale);
    ui->navigate(NavDirection::Left);
    w.advance(0.3);
    EXPECT_EQ(rimQuads(mid), 0) << "the rim follows the selection";
    EXPECT_GE(rimQuads(left), 1);
}
