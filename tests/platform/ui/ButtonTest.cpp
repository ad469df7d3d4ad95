/*
 * Drives buttons with pointer positions and a down flag, and reads the outcome from a Probe
 * component that records each operation called on it as text. A press followed by a release over
 * the same button runs its onClick list in order, within the release call and without waiting for
 * a frame. Tint fades, hover under a resting pointer and the removal of destroyed entities do need
 * frames, so those tests step the World first. The later tests build the same wiring from scene
 * text or by copying entities, and check that broken wiring is reported.
 */
#include <functional>

#include "UiFixture.h"
#include "platform/core/Reflect.h"

using namespace td;
using uitest::Probe;
using uitest::UiTest;

namespace {
using Calls = std::vector<std::string>;
}

TEST_F(UiTest, PressAndReleaseOverAButtonCallsItsOperationsWithTheirArguments) {
    Button& b = button("Play", {300, 300});
    // A button from the fixture already carries one call, Probe.Hit, which would add a "hit" to
    // the list.
    b.onClick.clear();
    Entity& target = probeEntity();
    b.onClick.push_back({&target, "Probe", "Open", Value{2}});
    b.onClick.push_back({&target, "Probe", "Level", Value{0.25f}});
    b.onClick.push_back({&target, "Probe", "Flag", Value{true}});
    b.onClick.push_back({&target, "Probe", "Say", Value{std::string("hola")}});
    // An empty Value stands for an operation without an argument.
    b.onClick.push_back({&target, "Probe", "Hit", Value{}});
    Vec2 at = px(b.entity());
    ui->pointer(at, true);
    EXPECT_TRUE(probe().calls.empty()) << "a press alone does not click";
    ui->pointer(at, false);
    EXPECT_EQ(probe().calls, (Calls{"open 2", "level 0.250000", "flag true", "say hola", "hit"}));
}

TEST_F(UiTest, AClickNeedsPressAndReleaseOnTheSameButton) {
    Button& a = button("A", {300, 300});
    Button& b = button("B", {800, 300});
    struct Case {
        const char* what;
        // The point {5, 5} lies outside the buttons and serves as empty space in this and later
        // tests.
        Vec2 down, up;
    } cases[] = {
        {"press on A, release on B", px(a.entity()), px(b.entity())},
        {"press on A, release on empty space", px(a.entity()), {5, 5}},
        {"press on empty space, release on A", {5, 5}, px(a.entity())},
    };
    // All cases share one World, so each release must also clear the remembered press; a leftover
    // would turn a later case into a click.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui->pointer(c.down, true);
        ui->pointer(c.up, false);
        EXPECT_TRUE(probe().calls.empty());
    }
    // Sliding off and back on before letting go still clicks, as on a phone.
    ui->pointer(px(a.entity()), true);
    // Moving with the button held is a pointer call with down still true. It must not drop the
    // press on A, and the release below brings the pointer back.
    ui->pointer({5, 5}, true);
    ui->pointer(px(a.entity()), false);
    EXPECT_EQ(probe().calls, (Calls{"hit"}));
}

TEST_F(UiTest, ANonInteractableButtonBlocksButNeverClicks) {
    Button& b = button("Shop", {300, 300});
    b.interactable = false;
    ui->pointer(px(b.entity()), true);
    ui->pointer(px(b.entity()), false);
    // A direct click() has to respect interactable too, not just the pointer path.
    b.click();
    EXPECT_TRUE(probe().calls.empty());
    EXPECT_TRUE(ui->pointerOverUi(px(b.entity()))) << "a greyed-out button still covers the game";
    EXPECT_EQ(b.state(), SelectionState::Disabled);

    b.interactable = true;
    b.setEnabled(false); // a switched-off component is not clickable either
    b.click();
    EXPECT_TRUE(probe().calls.empty());
    b.setEnabled(true);
    b.click();
    // Exactly one hit: the refused clicks were dropped, not stored until the button came back.
    EXPECT_EQ(probe().calls, (Calls{"hit"}));
}

TEST_F(UiTest, TintsFollowHoverPressAndDisabledStates) {
    Button& b = button("Play", {300, 300});
    Image& img = *b.getComponent<Image>();
    // The image keeps its own colour and the button only changes the tint; displayColor() combines
    // the two. A colour other than white makes a mix-up visible.
    img.color = {0.2f, 0.6f, 1.0f, 1};
    frame();
    EXPECT_EQ(img.tint(), b.normalColor);

    // A pointer call with down false is plain hovering.
    ui->pointer(px(b.entity()), false);
    frame(); // the tint fades over fadeDuration (0.1 s of real time)
    EXPECT_NE(img.tint(), b.highlightedColor);
    for (int i = 0; i < 8; ++i)
        frame();
    EXPECT_EQ(b.state(), SelectionState::Highlighted);
    EXPECT_EQ(img.tint(), b.highlightedColor);
    EXPECT_EQ(img.displayColor(), img.color.tinted(b.highlightedColor));
    EXPECT_GT(b.currentScale(), 1.0f) << "a hovered button swells a little";

    ui->pointer(px(b.entity()), true);
    // Twice the 0.1 s fade, so the tint has arrived at its exact final colour.
    w.advance(0.2);
    EXPECT_EQ(b.state(), SelectionState::Pressed);
    EXPECT_EQ(img.tint(), b.pressedColor);
    EXPECT_LT(b.currentScale(), 1.0f);

    // Letting go away from the button leads to Normal; over the button it would be hovered again.
    ui->pointer({5, 5}, false);
    w.advance(0.2);
    EXPECT_EQ(b.state(), SelectionState::Normal);
    EXPECT_EQ(img.tint(), b.normalColor);

    // No pointer event follows, so the button has to notice the changed flag during the frames
    // themselves.
    b.interactable = false;
    w.advance(0.2);
    EXPECT_EQ(img.tint(), b.disabledColor);
}

TEST_F(UiTest, TheTintGoesToTheImageTheButtonNamesAfterEveryChange) {
    Button& b = button("Play", {300, 300});
    Image* own = b.getComponent<Image>();
    Entity& icon = element("Icon", {0, 0}, {50, 50}, &b.entity());
    Entity& other = element("Other", {600, 300}, {50, 50});
    // Dies together with its entity in the fifth step, so the reference may be used only by the
    // step before it.
    Image& otherImage = other.addComponent<Image>();
    struct Step {
        const char* what;
        std::function<void()> change;
        // A function rather than a pointer, because one of the images does not exist yet when the
        // table is built.
        std::function<Image*()> expected;
    };
    // The steps build on each other and must stay in this order. A live target without an image
    // gives null, while a missing or destroyed target falls back to the button's own image.
    const Step steps[] = {
        {"its own image", [] {}, [&] { return own; }},
        {"a target without an image", [&] { b.targetGraphic = &icon; },
         [] { return static_cast<Image*>(nullptr); }},
        {"the target given an image", [&] { icon.addComponent<Image>(); },
         [&] { return icon.getComponent<Image>(); }},
        {"another target", [&] { b.targetGraphic = &other; }, [&] { return &otherImage; }},
        {"the target destroyed",
         [&] {
             // targetGraphic still names this entity; the frame lets the destruction take effect
             // before the button is asked.
             w.destroy(other);
             frame();
         },
         [&] { return own; }},
        {"no target", [&] { b.targetGraphic = nullptr; }, [&] { return own; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Lets the button work with the old target for a frame first, so an answer kept from
        // before the change would be caught.
        frame();
        step.change();
        // The second call checks that asking does not alter the answer.
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(b.graphic(), step.expected());
    }
}

TEST_F(UiTest, TintsFadeWhileTheGameIsPaused) {
    Button& b = button("Resume", {300, 300});
    frame();
    // Zero stops game time, so the fade can finish only if it runs on real time.
    w.setTimeScale(0);
    ui->pointer(px(b.entity()), false);
    w.advance(0.2);
    EXPECT_EQ(b.getComponent<Image>()->tint(), b.highlightedColor);
}

TEST_F(UiTest, PointerEnterRunsOnceWhenThePointerArrives) {
    Button& b = button("Play", {300, 300});
    b.onPointerEnter.push_back({&probeEntity(), "Probe", "Say", Value{std::string("hover")}});
    Vec2 c = px(b.entity());
    ui->pointer(c, false);
    // Small moves inside the button count as staying, so they add no further enter call.
    ui->pointer(c + Vec2{3, 2}, false);
    ui->pointer(c + Vec2{-3, 1}, false);
    EXPECT_EQ(probe().calls, (Calls{"say hover"}));
    // Leaving re-arms the enter call, and the return below adds the second entry.
    ui->pointer({5, 5}, false);
    ui->pointer(c, false);
    EXPECT_EQ(probe().calls, (Calls{"say hover", "say hover"}));
}

TEST_F(UiTest, TheTopmostElementTakesThePointer) {
    Button& under = button("Under", {300, 300});
    Button& over = button("Over", {300, 300}); // a later sibling draws on top
    (void)under;
    ui->pointer(px(over.entity()), true);
    ui->pointer(px(over.entity()), false);
    // Both buttons call the same probe, so a press that reached both would record two hits.
    ASSERT_EQ(probe().calls.size(), 1u);
    EXPECT_EQ(ui->selectableAt(px(over.entity())), &over);

    // A canvas with a higher sort order covers this one.
    Entity& popup = w.createEntity("Popup");
    // A separate root canvas, so it covers the buttons by its sort order and not by its place
    // among their siblings.
    popup.addComponent<Canvas>().sortOrder = 10;
    Entity& shade = element("Shade", {300, 300}, {400, 400}, &popup);
    shade.addComponent<Image>().color = {0, 0, 0, 0.5f};
    EXPECT_EQ(ui->hitEntity(px(over.entity())), &shade);
    // The shade has no button, and the search does not go on to what lies beneath it: being
    // covered means no selectable at all.
    EXPECT_EQ(ui->selectableAt(px(over.entity())), nullptr);
    ui->pointer(px(over.entity()), true);
    ui->pointer(px(over.entity()), false);
    EXPECT_EQ(probe().calls.size(), 1u) << "the shade swallows the press";
}

TEST_F(UiTest, ALabelOnAButtonPassesThePressToTheButton) {
    Button& b = button("Play", {300, 300});
    Entity& label = element("Label", {100, 50}, {200, 100}, &b.entity());
    auto& t = label.addComponent<Text>();
    t.text = "JUGAR";
    // Needed because labels let touches through by default; without it the label would never be
    // hit and the test would prove nothing.
    t.raycastTarget = true;
    // hitEntity() names the element that was struck, while selectableAt() goes on from there to
    // the button it belongs to.
    EXPECT_EQ(ui->hitEntity(px(b.entity())), &label);
    EXPECT_EQ(ui->selectableAt(px(b.entity())), &b);
    ui->pointer(px(b.entity()), true);
    ui->pointer(px(b.entity()), false);
    EXPECT_EQ(probe().calls, (Calls{"hit"}));
}

TEST_F(UiTest, GroupsThatAreInvisibleOrClosedLetThePointerThrough) {
    Button& below = button("Below", {300, 300});
    Entity& panel = element("Panel", {300, 300}, {600, 600});
    // Gives the panel something that takes the pointer, so Below is reachable only when the group
    // steps aside.
    panel.addComponent<Image>();
    auto& group = panel.addComponent<CanvasGroup>();
    Button& inside = button("Inside", {300, 300}, {200, 100}, &panel);
    // Rewires the fixture's call so that the record tells the two buttons apart: "say inside"
    // here, "hit" for Below.
    inside.onClick[0].method = "Say";
    inside.onClick[0].arg = std::string("inside");
    Vec2 at = px(below.entity());

    struct Case {
        const char* what;
        float alpha;
        bool interactable, blocks;
    } cases[] = {
        {"alpha 0", 0.0f, true, true},
        {"not interactable", 1.0f, false, true},
        {"not blocking", 1.0f, true, false},
    };
    // Each case turns off one setting and keeps the other two on, so any single one must be
    // enough. A group that is not interactable lets the pointer through, unlike a single button,
    // which still covers what is behind it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.alpha = c.alpha;
        group.interactable = c.interactable;
        group.blocksRaycasts = c.blocks;
        probe().calls.clear();
        EXPECT_EQ(ui->selectableAt(at), &below);
        ui->pointer(at, true);
        ui->pointer(at, false);
        EXPECT_EQ(probe().calls, (Calls{"hit"}));
    }
    // With Below gone, only the invisible group is left at this point.
    below.entity().setActive(false);
    group.alpha = 0;
    EXPECT_FALSE(ui->pointerOverUi(at)) << "nothing else there: the touch goes to the game";

    // All three settings have to be restored, since the last case left blocksRaycasts off.
    group.alpha = 1;
    group.interactable = true;
    group.blocksRaycasts = true;
    probe().calls.clear();
    ui->pointer(at, true);
    ui->pointer(at, false);
    EXPECT_EQ(probe().calls, (Calls{"say inside"}));
    // A half-transparent group still takes the pointer.
    group.alpha = 0.5f;
    EXPECT_EQ(ui->selectableAt(at), &inside);
}

TEST_F(UiTest, PointerOverUiSeesOnlyElementsThatTakeThePointer) {
    Entity& panel = element("Panel", {300, 300}, {200, 200});
    auto& img = panel.addComponent<Image>();
    Entity& label = element("Score", {900, 600}, {300, 80});
    auto& txt = label.addComponent<Text>();
    txt.text = "Score: 22";

    Vec2 onPanel = px(panel), onLabel = px(label);
    EXPECT_TRUE(ui->pointerOverUi(onPanel));
    EXPECT_FALSE(ui->pointerOverUi({5, 5}));
    EXPECT_FALSE(ui->pointerOverUi(onLabel)) << "labels let touches through by default";
    txt.raycastTarget = true;
    EXPECT_TRUE(ui->pointerOverUi(onLabel));

    // Three separate ways to let the pointer through: the flag, a disabled component and an
    // inactive entity. Each is undone before the next so that they are tested one at a time.
    img.raycastTarget = false;
    EXPECT_FALSE(ui->pointerOverUi(onPanel));
    img.raycastTarget = true;
    img.setEnabled(false);
    EXPECT_FALSE(ui->pointerOverUi(onPanel));
    img.setEnabled(true);
    panel.setActive(false);
    EXPECT_FALSE(ui->pointerOverUi(onPanel));
    panel.setActive(true);
    // Edges count, one pixel outside does not.
    UiRect r = panel.getComponent<RectTransform>()->screenRect();
    // A corner, so both the right and the lower limit are included in the rectangle.
    EXPECT_TRUE(ui->pointerOverUi({r.xMax, r.yMin}));
    EXPECT_FALSE(ui->pointerOverUi({r.xMax + 1, r.yMin}));
}

TEST_F(UiTest, ScaledButtonsAreHitWhereTheyAre) {
    Entity& window = element("Window", {640, 360}, {800, 600});
    Button& b = button("Close", {700, 500}, {100, 100}, &window);
    Vec2 full = px(b.entity());
    // The button's centre is 300 by 200 units from the window's centre. At half scale that shrinks
    // to 150 by 100 and the button to 50 units wide, so the old point misses it.
    window.transform().setLocalScale({0.5f, 0.5f, 1});
    EXPECT_EQ(ui->selectableAt(full), nullptr) << "the button moved toward the window's centre";
    EXPECT_EQ(ui->selectableAt(px(b.entity())), &b);
    // Zero scale collapses the button onto the window's centre, the very point asked about, and
    // still nothing may be hit there.
    window.transform().setLocalScale({0, 0, 1});
    EXPECT_FALSE(ui->pointerOverUi(px(window)));
}

TEST_F(UiTest, ABrokenCallIsLoggedAndTheOthersStillRun) {
    LogCapture log(w.log());
    Button& b = button("Play", {300, 300});
    Entity& doomed = w.createEntity("Doomed");
    doomed.addComponent<Probe>();
    // Placed ahead of the fixture's own call, so the "hit" below shows that a failing first call
    // does not stop the rest.
    b.onClick.insert(b.onClick.begin(), {&doomed, "Probe", "Hit", Value{}});
    b.onClick.push_back({&probeEntity(), "Probe", "Nope", Value{}});
    // Open wants a number; the text is refused instead of being converted, so no "open" entry
    // appears.
    b.onClick.push_back({&probeEntity(), "Probe", "Open", Value{std::string("two")}});
    // The call list still refers to this entity after it is gone.
    w.destroy(doomed);
    frame();
    b.click();
    EXPECT_EQ(probe().calls, (Calls{"hit"}));
    // The message counts calls from 1 and gives the path of the button, so the broken entry can be
    // found.
    EXPECT_TRUE(log.contains("Canvas/Play onClick call 1 (Probe.Hit): its target entity is gone"));
    EXPECT_TRUE(log.contains("no operation 'Nope'"));
    EXPECT_TRUE(log.contains("takes a number or bool"));
}

TEST_F(UiTest, AClickThatHidesItsOwnWindowIsSafe) {
    // Menu buttons often close the window they sit in.
    struct Closer : Component {
        // Switches off the window while the click on its child is still being handled.
        void close() { entity().parent()->setActive(false); }
        static void reflect(TypeBuilder<Closer>& t) { t.method("Close", &Closer::close); }
    };
    // The type must be registered under this name before a call can refer to it.
    w.types().add<Closer>("Closer");
    Entity& window = element("Window", {300, 300}, {400, 400});
    Button& b = button("Close", {200, 200}, {100, 100}, &window);
    b.entity().addComponent<Closer>();
    b.onClick.assign(1, {&b.entity(), "Closer", "Close", Value{}});
    Vec2 at = px(b.entity());
    ui->pointer(at, true);
    ui->pointer(at, false);
    EXPECT_FALSE(window.activeSelf());
    frame();
    EXPECT_FALSE(b.hovered());
    EXPECT_EQ(ui->selectableAt(at), nullptr);
}

TEST_F(UiTest, SceneDataWiresButtonsToOperations) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Logic", "components": [{"type": "Probe"}]},
        {"name": "HUD", "components": [{"type": "Canvas"}],
         "children": [{"name": "Shield", "components": [
            {"type": "RectTransform", "sizeDelta": [160, 160]},
            {"type": "Image", "sprite": "shield", "color": "#ffffffcc"},
            {"type": "Button", "interactable": true, "navigation": false,
             "highlightedColor": [1, 1, 0.8], "onClick": [
                {"target": "Logic", "component": "Probe", "method": "Open", "arg": 2},
                {"target": "Logic", "component": "Probe", "method": "Level", "arg": 0.5}]}]}]}
    ]})",
                                    "S"))
        << w.lastLoadError();
    // The button and its target come from the scene text, so both are looked up by path instead of
    // through the fixture.
    Entity* shield = w.find("HUD/Shield");
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->getComponent<Image>()->sprite, ImageSprite::Shield);
    EXPECT_FALSE(shield->getComponent<Button>()->navigation);
    shield->getComponent<Button>()->click();
    // The targets were paths in the text and now lead to the Probe on Logic; the numbers 2 and 0.5
    // arrive as an int and a float argument.
    EXPECT_EQ(w.find("Logic")->getComponent<Probe>()->calls, (Calls{"open 2", "level 0.500000"}));
}

TEST_F(UiTest, BadCallsInSceneDataAreLoadErrors) {
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {R"({"target": "Logic", "component": "Nothing", "method": "Hit"})",
         "unknown component type 'Nothing'"},
        {R"({"target": "Logic", "component": "Probe", "method": "Fly"})",
         "Probe has no operation 'Fly'"},
        {R"({"target": "Missing", "component": "Probe", "method": "Hit"})",
         "no entity at path 'Missing'"},
        {R"({"target": "HUD", "component": "Probe", "method": "Hit"})",
         "entity 'HUD' has no Probe"},
        {R"({"target": "Logic", "component": "Probe", "method": "Say", "arg": 3})",
         "takes a string"},
        {R"({"target": "Logic", "component": "Probe", "method": "Open", "arg": "x"})",
         "takes a number"},
        {R"({"target": "Logic", "component": "Probe", "method": "Hit", "arg": [1]})",
         "\"arg\" must be"},
        {R"({"target": "Logic", "component": "Probe", "method": "Hit", "when": 1})",
         "unknown key 'when'"},
        {R"({"component": "Probe", "method": "Hit"})", "\"target\" must be an entity path"},
        {R"("Logic.Hit")", "expected {"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Puts the broken call into the onClick list of a button at HUD/B, the only faulty part of
        // an otherwise valid scene. The same World is used for every case, so a failed load must
        // leave it able to try the next.
        std::string scene = std::string(R"({"entities": [
            {"name": "Logic", "components": [{"type": "Probe"}]},
            {"name": "HUD", "components": [{"type": "Canvas"}],
             "children": [{"name": "B", "components": [{"type": "Button", "onClick": [)") +
                            c.call + "]}]}]}]}";
        EXPECT_FALSE(w.loadSceneFromText(scene, "S", -1, "menu.json"));
        // The error must say what is wrong, on which entity and in which field, so that someone
        // editing the scene can find the entry.
        EXPECT_NE(w.lastLoadError().find(c.message), std::string::npos) << w.lastLoadError();
        EXPECT_NE(w.lastLoadError().find("HUD/B"), std::string::npos) << w.lastLoadError();
        EXPECT_NE(w.lastLoadError().find("onClick"), std::string::npos) << w.lastLoadError();
    }
}

TEST_F(UiTest, InstantiatedButtonsCallIntoTheirOwnCopy) {
    Entity& card = element("Card", {300, 300}, {300, 300});
    card.addComponent<Probe>();
    Button& buy = button("Buy", {150, 150}, {100, 60}, &card);
    // The target is the button's own parent, inside the tree that gets copied.
    buy.onClick.assign(1, {&card, "Probe", "Hit", Value{}});
    // References within the copied tree must be redirected to the copies; otherwise a click on the
    // new card would act on the original.
    Entity& copy = w.instantiate(card, canvas);
    copy.find("Buy")->getComponent<Button>()->click();
    EXPECT_TRUE(card.getComponent<Probe>()->calls.empty());
    EXPECT_EQ(copy.getComponent<Probe>()->calls, (Calls{"hit"}));
}

TEST_F(UiTest, AButtonThatAppearsUnderAStillPointerIsHovered) {
    Button& b = button("Retry", {300, 300});
    b.onPointerEnter.push_back({&probeEntity(), "Probe", "Say", Value{std::string("enter")}});
    b.entity().setActive(false);
    // This is the last pointer call of the test, so hovering must be worked out again in each
    // frame from the remembered position.
    ui->pointer(px(b.entity()), false); // the mouse rests where the button will appear
    frame();
    b.entity().setActive(true); // e.g. the game-over panel opens
    frame();
    EXPECT_TRUE(b.hovered());
    EXPECT_EQ(probe().calls, (std::vector<std::string>{"say enter"}));
    frame();
    EXPECT_EQ(probe().calls.size(), 1u) << "entering once, not every frame";
}
