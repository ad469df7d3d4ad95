// The main menu played as a player plays it: taps on the real scene's buttons, the keyboard
// and controller navigation, the windows' timings, the shops, the settings and the music.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "Scripts/Settings/FitBelowBanner.h"
#include "Scripts/Settings/Sound.h"
#include "Scripts/ShoipPowers.h"
#include "Scripts/Shop.h"
#include "Scripts/Sound/GameAudio.h"
#include "platform/audio/Audio.h"
#include "platform/tween/Module.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Module.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiSystem.h"

using namespace gametest;

namespace {

// Reads the game's own menu scene, so a change to that file can break these tests. A file that
// cannot be opened gives an empty string rather than an error here.
std::string menuScene() {
    std::ifstream in(std::filesystem::path(TD_ASSET_DIR) / "scenes/Start.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The real menu with an in-memory store, input, audio, tweens and UI. The world owns the services
// and the store; the raw pointers only borrow them for the checks.
class MenuWorld : public GameWorld {
public:
    td::MemoryStore* store = nullptr;
    td::Audio* audio = nullptr;
    td::UiSystem* ui = nullptr;
    MenuWorld() {
        auto s = std::make_unique<td::MemoryStore>();
        // Taken before the move below, which leaves the unique pointer empty.
        store = s.get();
        w.setStore(std::move(s));
        w.setAssetDir(TD_ASSET_DIR);
        withInput();
        audio = &w.addService(std::make_unique<td::Audio>(gameAudioOptions()));
        td::tween::install(w, testsupport::headlessOptions());
        td::ui::install(w, testsupport::headlessOptions());
        // Looked up rather than created, since the UI module installs this service itself.
        ui = w.service<td::UiSystem>();
    }
    // Values a test wants the menu to start with must be in the store before this call. It may be
    // called again to reload the menu.
    void open() {
        load(menuScene(), "Start");
        frames(2);
    }
    /// Taps an element as a finger would; fails the test when something else takes the tap.
    void tap(const std::string& path) {
        // A refused tap is seen in two ways: as an error text returned by the UI, or as a log line
        // holding "UI: ". Both fail the test, so a tap that is meant to be refused must go to the
        // UI directly.
        td::LogCapture log(w.log());
        EXPECT_EQ(ui->tap(at(path)), "") << path;
        EXPECT_FALSE(log.contains("UI: "))
            << path << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
        frames(1);
    }
    std::string text(const std::string& path) { return get<td::Text>(path).text; }
    // Looks at the whole chain of parents, so a button in a hidden window counts as inactive even
    // if its own switch is on.
    bool active(const std::string& path) { return at(path).activeInHierarchy(); }
    float scale(const std::string& path) { return at(path).transform().localScale().x; }
    float level(const char* name) {
        float v = 0;
        audio->getFloat(name, v);
        return v;
    }
};

using MenuScene = Fixture<MenuWorld>;

// Compares red, green and blue with a small tolerance and leaves alpha out.
void expectColour(const td::Color& got, const td::Color& want) {
    EXPECT_NEAR(got.r, want.r, 1e-4);
    EXPECT_NEAR(got.g, want.g, 1e-4);
    EXPECT_NEAR(got.b, want.b, 1e-4);
}

} // namespace

TEST_F(MenuScene, EachWindowHidesHomeAtOnceAndBringsItBackWhenTheCloseEnds) {
    struct Case {
        const char* openButton;
        const char* window;
    } cases[] = {{"Canvas/Home/ShopButton", "Canvas/Shop"},
                 {"Canvas/Home/SettingsButton", "Canvas/Settings"},
                 {"Canvas/Home/CreditsButton", "Canvas/Credits"}};
    // All three windows share this one world, so each case depends on the one before having closed
    // fully and brought the home window back.
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const std::string win = c.window;
        EXPECT_EQ(scale(win), 0.0f); // grows from nothing
        tap(c.openButton);
        EXPECT_FALSE(active("Canvas/Home"));
        EXPECT_TRUE(active(win));
        seconds(0.5);
        // Full size, or a little less where the window must shrink to stay below the banner.
        auto* fit = at(win).getComponent<FitBelowBanner>();
        ASSERT_NE(fit, nullptr);
        // The target scale comes from the fitter instead of a fixed 1, because the room under the
        // banner decides it.
        EXPECT_FLOAT_EQ(scale(win), fit->openScale());
        EXPECT_GT(scale(win), 0.9f);
        EXPECT_LE(scale(win), 1.0f);
        tap(win + "/Close");
        seconds(0.4);
        EXPECT_TRUE(active(win));
        EXPECT_FALSE(active("Canvas/Home"));
        // The close ends between the two checks, a little over 0.4 s and a little over 0.52 s
        // after the tap.
        seconds(0.12);
        EXPECT_FALSE(active(win));
        EXPECT_TRUE(active("Canvas/Home"));
        EXPECT_EQ(scale(win), 0.0f);
    }
}

TEST_F(MenuScene, AShopVisitBuysASkinThenAPowerFromOneBalance) {
    // The whole visit is planned around these sums: 2600 - 2500 for the skin leaves 100, - 50 for
    // the shield leaves 50, and - 40 for the double leaves 10. The key "coins1" holds the coins
    // and "coins2" the diamonds.
    store->setInt("coins1", 2600);
    store->setInt("coins2", 75);
    open();
    tap("Canvas/Home/ShopButton");
    seconds(0.6);
    EXPECT_EQ(text("Canvas/Shop/Coins/Count"), "2600");
    EXPECT_EQ(text("Canvas/Shop/Diamonds/Count"), "75");
    // With no skin saved in the store, skin 0 counts as the equipped one.
    EXPECT_EQ(text("Canvas/Shop/Action/Label"), "EQUIPPED");
    EXPECT_TRUE(active("Canvas/Shop/Stage/Skin0"));
    // The preview turns.
    float before = at("Canvas/Shop/Stage/Skin0").transform().localEulerAngles().y;
    seconds(0.5);
    // The absolute difference accepts a turn either way, and also an angle that wraps past 360
    // between the two readings.
    EXPECT_GT(std::abs(at("Canvas/Shop/Stage/Skin0").transform().localEulerAngles().y - before),
              5.0f);

    // Choosing a skin only previews it; nothing is bought until the action button is tapped.
    tap("Canvas/Shop/Skins/Skin3");
    EXPECT_TRUE(active("Canvas/Shop/Stage/Skin3"));
    EXPECT_FALSE(active("Canvas/Shop/Stage/Skin0"));
    EXPECT_EQ(text("Canvas/Shop/Action/Label"), "2500");
    // Amber marks a price the balance covers, red one it does not.
    expectColour(get<td::Text>("Canvas/Shop/Action/Label").color, Shop::kAmber);
    // The icon names run opposite to the store keys: Coin2 shows for a price paid from "coins1",
    // and Coin1 for one paid from "coins2".
    EXPECT_TRUE(active("Canvas/Shop/Action/Coin2"));
    EXPECT_FALSE(active("Canvas/Shop/Action/Coin1"));
    tap("Canvas/Shop/Action");
    EXPECT_EQ(store->getInt("coins1"), 100);
    EXPECT_EQ(text("Canvas/Shop/Coins/Count"), "100");
    EXPECT_EQ(text("Canvas/Shop/Action/Label"), "EQUIP");
    // The same button buys on the first tap and equips on the second, then turns itself off.
    tap("Canvas/Shop/Action");
    EXPECT_EQ(store->getInt("equipedSkin"), 3);
    EXPECT_EQ(text("Canvas/Shop/Action/Label"), "EQUIPPED");
    EXPECT_FALSE(get<td::Button>("Canvas/Shop/Action").interactable);

    tap("Canvas/Shop/Skins/Skin1"); // 100 diamonds, 75 owned
    EXPECT_EQ(text("Canvas/Shop/Action/Label"), "100");
    expectColour(get<td::Text>("Canvas/Shop/Action/Label").color, Shop::kRed);
    EXPECT_TRUE(active("Canvas/Shop/Action/Coin1"));
    {
        td::LogCapture refused(w.log());
        // Goes around tap(), which would fail the test on the very log line expected here.
        ui->tap(at("Canvas/Shop/Action"));
        frames(1);
        EXPECT_EQ(
            refused.count("UI: 'Canvas/Shop/Action' is not interactable; the tap did nothing"), 1);
        EXPECT_EQ(store->getInt("coins2"), 75);
    }

    td::LogCapture log(w.log());
    const int flushes = store->flushCount();
    tap("Canvas/Shop/Powers/Shield/Buy");
    EXPECT_EQ(store->getInt("coins1"), 50); // from the store's 100, not a copy of 2600
    EXPECT_EQ(store->getInt("shields"), 1);
    EXPECT_EQ(text("Canvas/Shop/Powers/Shield/Owned/Count"), "1");
    EXPECT_EQ(text("Canvas/Shop/Coins/Count"), "50");
    // One purchase writes the store out exactly once.
    EXPECT_EQ(store->flushCount(), flushes + 1);
    EXPECT_EQ(log.count("Escudo comprado. Ahora tienes 1 escudos."), 1);
    // The price is more than the 50 coins left, so this purchase must be refused and the balance
    // stay at 50 for the next one.
    tap("Canvas/Shop/Powers/Health/Buy");
    EXPECT_EQ(log.count("No tienes suficientes monedas para comprar el paquete de salud."), 1);
    expectColour(get<td::Text>("Canvas/Shop/Powers/Health/Buy/Price").color, ShoipPowers::kRed);
    tap("Canvas/Shop/Powers/Double/Buy");
    // The key "diamonds" counts the power just bought, not the diamond currency, which is kept
    // under "coins2".
    EXPECT_EQ(store->getInt("diamonds"), 1);
    EXPECT_EQ(store->getInt("coins1"), 10);

    tap("Canvas/Shop/Close");
    seconds(0.6);
    // The home counter shows what was spent in the shop, without the menu being reloaded.
    EXPECT_EQ(text("Canvas/Home/Coins/Count"), "10");
    w.loadSceneFromText(R"({"entities": []})", "1", 1); // leaving the menu
    // The balance is also written under "coins" when the menu is left. The default of -1 tells a
    // key that was never written from a balance of zero.
    EXPECT_EQ(store->getInt("coins", -1), 10);
}

TEST_F(MenuScene, SettingsStepTheCapsAndLevelsSlideTheVolumesAndReset) {
    open();
    tap("Canvas/Home/SettingsButton");
    seconds(0.6);
    EXPECT_EQ(text("Canvas/Settings/FPS/Label"), "FPS: 60");
    EXPECT_EQ(text("Canvas/Settings/Quality/Label"), "Calidad: High");
    // Stepping back from 60 passes 45 and 30, then wraps to 120.
    const int down[] = {45, 30, 120, 90};
    for (int want : down) {
        tap("Canvas/Settings/FPS/Back");
        EXPECT_EQ(text("Canvas/Settings/FPS/Label"), "FPS: " + std::to_string(want));
        EXPECT_EQ(w.platform().targetFrameRate, want);
    }
    tap("Canvas/Settings/FPS/Next");
    tap("Canvas/Settings/FPS/Next"); // 120 steps up to 30
    EXPECT_EQ(text("Canvas/Settings/FPS/Label"), "FPS: 30");
    // The store keeps the position in the list, not the rate: 30 is position 0 and 60, after the
    // reset below, is position 2.
    EXPECT_EQ(store->getInt("SelectedFPS"), 0);
    tap("Canvas/Settings/Quality/Next");
    tap("Canvas/Settings/Quality/Next");
    EXPECT_EQ(text("Canvas/Settings/Quality/Label"), "Calidad: Ultra");
    EXPECT_EQ(w.platform().qualityLevel, 5);
    // Level 5 is the last, so one more step wraps to the first.
    tap("Canvas/Settings/Quality/Next");
    EXPECT_EQ(text("Canvas/Settings/Quality/Label"), "Calidad: Very Low");

    // A press at the right end of the music track moves it to 1: +6 dB, not +20.
    td::Entity& track = at("Canvas/Settings/Music/Track");
    td::UiRect r = track.getComponent<td::RectTransform>()->screenRect();
    // One pixel inside the right edge, so that the press lands on the track. The value then falls
    // just short of 1, hence the looser tolerance below.
    td::Vec2 end{r.xMax - 1, (r.yMin + r.yMax) / 2};
    // The pointer first arrives unpressed, so that the next call is a fresh press on the track.
    ui->pointer(end, false);
    ui->pointer(end, true);
    ui->pointer(end, false);
    frames(1);
    EXPECT_NEAR(get<td::Slider>("Canvas/Settings/Music/Track").value, 1.0f, 0.01f);
    // The levels in this test fit value x 100 - 80: 0.5 gives -30 and 0.65 gives -15. A full
    // slider would give 20 but is held at 6, which is why a value slightly under 1 still reads
    // exactly 6.
    EXPECT_NEAR(level("music"), 6.0f, 1e-4);
    EXPECT_NEAR(store->getFloat("music"), 1.0f, 0.01f);

    tap("Canvas/Settings/Reset");
    EXPECT_EQ(text("Canvas/Settings/FPS/Label"), "FPS: 60");
    EXPECT_EQ(text("Canvas/Settings/Quality/Label"), "Calidad: High");
    EXPECT_FLOAT_EQ(get<td::Slider>("Canvas/Settings/Sound/Track").value, 0.5f);
    EXPECT_FLOAT_EQ(get<td::Slider>("Canvas/Settings/Music/Track").value, 0.65f);
    EXPECT_FLOAT_EQ(level("sound"), -30);
    EXPECT_FLOAT_EQ(level("music"), -15);
    // Reset has already written its values out, so nothing is left pending.
    EXPECT_FALSE(store->dirty());
    EXPECT_EQ(store->getInt("SelectedFPS"), 2);
    EXPECT_EQ(store->getInt("SelectedQuality"), 3);
    EXPECT_FLOAT_EQ(store->getFloat("sound"), 0.5f);
    EXPECT_FLOAT_EQ(store->getFloat("music"), 0.65f);
}

TEST_F(MenuScene, CreditLinksLogTheirAddressesHeadlessAndBackCloses) {
    open();
    tap("Canvas/Home/CreditsButton");
    seconds(0.6);
    td::LogCapture log(w.log());
    for (const char* link : {"Developer", "Composer", "Artist", "Font"})
        tap(std::string("Canvas/Credits/") + link);
    int opened = 0;
    // Counts the lines that begin with the prefix: rfind from position 0 can only match at the
    // very start, and the true or false result adds 1 or 0.
    for (auto& l : log.lines())
        opened += l.text.rfind("Opening URL: ", 0) == 0;
    EXPECT_EQ(opened, 4);
    EXPECT_TRUE(log.contains("Opening URL: https://dejavu-fonts.github.io/"));
    EXPECT_TRUE(log.contains("/docs/models.md"));
    EXPECT_TRUE(active("Canvas/Credits")); // the menu stays as it was
    input->injectKeyTap(SDL_SCANCODE_ESCAPE);
    seconds(0.7);
    EXPECT_FALSE(active("Canvas/Credits"));
    EXPECT_TRUE(active("Canvas/Home"));
    EXPECT_FALSE(w.quitRequested());
}

TEST_F(MenuScene, TheKeyboardReachesEveryButtonAndFocusFollowsIntoAWindow) {
    open();
    // Walks the navigation graph. It starts from whatever Down picks with nothing selected, then
    // tries all four directions from each element found. The set of seen elements ends the walk
    // where links form loops.
    auto reachable = [&] {
        std::set<td::Selectable*> seen;
        ui->select(nullptr);
        ui->navigate(td::NavDirection::Down);
        std::vector<td::Selectable*> todo{ui->selected()};
        while (!todo.empty()) {
            td::Selectable* s = todo.back();
            todo.pop_back();
            // Null means that navigation led nowhere; it is skipped, so the result never contains
            // it.
            if (!s || !seen.insert(s).second)
                continue;
            for (auto d : {td::NavDirection::Up, td::NavDirection::Down, td::NavDirection::Left,
                           td::NavDirection::Right}) {
                // Selected again before each direction, because the previous navigate call may
                // have moved the selection.
                ui->select(s);
                ui->navigate(d);
                todo.push_back(ui->selected());
            }
        }
        return seen;
    };
    // An element without a Selectable looks up null, which is never in the set, so it reads as
    // unreachable.
    auto has = [&](const std::set<td::Selectable*>& set, const char* path) {
        return set.count(at(path).getComponent<td::Selectable>()) > 0;
    };
    auto home = reachable();
    for (const char* b :
         {"Canvas/Home/Start", "Canvas/Home/ShopButton", "Canvas/Home/SettingsButton",
          "Canvas/Home/CreditsButton", "Canvas/Home/Quit"})
        EXPECT_TRUE(has(home, b)) << b;

    // Enter on the selected shop button opens the shop; the next arrow lands inside it.
    ui->select(at("Canvas/Home/ShopButton").getComponent<td::Selectable>());
    EXPECT_EQ(get<td::Button>("Canvas/Home/ShopButton").state(), td::SelectionState::Highlighted);
    ui->submit();
    frames(1);
    ASSERT_TRUE(active("Canvas/Shop"));
    seconds(0.6);
    auto shop = reachable();
    for (const char* b :
         {"Canvas/Shop/Skins/Skin0", "Canvas/Shop/Skins/Skin4", "Canvas/Shop/Powers/Shield/Buy",
          "Canvas/Shop/Powers/Double/Buy", "Canvas/Shop/Close"})
        EXPECT_TRUE(has(shop, b)) << b;
    // The home window is hidden, so focus must not leak back to its buttons.
    EXPECT_FALSE(has(shop, "Canvas/Home/Start"));
    ui->select(at("Canvas/Shop/Skins/Skin2").getComponent<td::Selectable>());
    ui->submit();
    frames(1);
    // Submitting on a skin chooses it as a tap would: the label now shows that skin's price.
    EXPECT_EQ(text("Canvas/Shop/Action/Label"), "60");
}

TEST_F(MenuScene, OneMusicEntityAfterReloadingTheMenuSeveralTimes) {
    td::LogCapture log(w.log());
    open();
    // Kept to show at the end that the very same entity survived, not an equal one made later.
    td::Entity* music = w.findWithTag("GameMusic");
    ASSERT_NE(music, nullptr);
    // Each round loads two scenes, one standing in for a run and then the menu, which makes eight
    // loads after the first.
    for (int i = 0; i < 4; ++i) {
        load(R"({"entities": [{"name": "Keeper", "components": [
               {"type": "ManagerMusic", "persistentObjectPrefab": "audio/GameMusic"}]}]})",
             "1");
        frames(2);
        open();
    }
    std::vector<td::Entity*> all;
    w.findAllWithTag("GameMusic", all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], music);
    EXPECT_EQ(log.count("121"), 1);
    // One "121" for the first load and one "222" for each of the eight later ones.
    EXPECT_EQ(log.count("222"), 8);
    ASSERT_GE(log.lines().size(), 2u);
    // One entity could still play its track twice, so the playing voices are counted too.
    EXPECT_EQ(audio->mixer().playingCount(td::AudioGroup::Music), 1);
}

namespace {

/// A controller button going down, as SDL reports it.
void press(td::Input& in, SDL_GameControllerButton b) {
    // The event is zeroed first, so the fields not set here hold no stray values. Only the press
    // is raised; no release follows it.
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(b);
    in.sdlEvents().raise(e);
}

} // namespace

TEST_F(MenuScene, TheControllersBackButtonClosesEachWindowAsEscapeDoes) {
    const char* const windows[][2] = {{"Canvas/Home/ShopButton", "Canvas/Shop"},
                                      {"Canvas/Home/SettingsButton", "Canvas/Settings"},
                                      {"Canvas/Home/CreditsButton", "Canvas/Credits"}};
    open();
    for (auto& [button, window] : windows) {
        SCOPED_TRACE(window);
        tap(button);
        seconds(0.6);
        ASSERT_TRUE(active(window));
        press(*input, SDL_CONTROLLER_BUTTON_B);
        frames(1);
        // Comes one frame after the first press, while the window is still closing.
        press(*input, SDL_CONTROLLER_BUTTON_B); // a second press does not restart the close
        seconds(0.6);
        EXPECT_FALSE(active(window));
        EXPECT_TRUE(active("Canvas/Home"));
    }
    // On the home window B does nothing: it never quits the game.
    press(*input, SDL_CONTROLLER_BUTTON_B);
    frames(2);
    EXPECT_FALSE(w.quitRequested());
    EXPECT_TRUE(active("Canvas/Home"));
}

TEST_F(MenuScene, EnterOnTheTitleBeforeAnyArrowStartsTheRun) {
    // The member named press does not hide the free function of that name: the lambdas below are
    // written outside the struct, so their calls reach the function.
    struct Case {
        const char* what;
        std::function<void(MenuWorld&)> press;
        bool starts;
    } cases[] = {
        {"Enter", [](MenuWorld& m) { m.input->injectKeyTap(SDL_SCANCODE_RETURN); }, true},
        {"keypad Enter", [](MenuWorld& m) { m.input->injectKeyTap(SDL_SCANCODE_KP_ENTER); }, true},
        {"the controller's A", [](MenuWorld& m) { press(*m.input, SDL_CONTROLLER_BUTTON_A); },
         true},
        {"Space presses only a selected button",
         [](MenuWorld& m) { m.input->injectKeyTap(SDL_SCANCODE_SPACE); }, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh menu for each key, since a started run or a selected button would spoil the next
        // case.
        MenuWorld m;
        m.open();
        // The whole case rests on nothing being selected yet.
        ASSERT_EQ(m.ui->selected(), nullptr);
        int played = 0;
        m.get<td::Button>("Canvas/Home/Start").clicked.add([&played] { ++played; });
        c.press(m);
        m.frames(3);
        // Comparing a count rather than a flag also catches one key press that clicks the button
        // twice.
        EXPECT_EQ(played, c.starts ? 1 : 0);
    }
    // The first arrow press lands on PLAY too, not on the quit button in the corner.
    open();
    input->injectKeyTap(SDL_SCANCODE_DOWN);
    frames(2);
    EXPECT_EQ(ui->selected(), at("Canvas/Home/Start").getComponent<td::Selectable>());
}

TEST_F(MenuScene, TheControlHintsFollowTheDeviceUsedLast) {
    open();
    auto hints = [&] { return text("Canvas/Home/Controls"); };
    // The keyboard text is what a desktop shows before any device is used; later checks compare
    // whole strings against it.
    const std::string keys = hints();
    EXPECT_NE(keys.find("Space"), std::string::npos) << keys;
    press(*input, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    frames(1);
    const std::string pad = hints();
    EXPECT_NE(pad.find("A jump"), std::string::npos) << pad;
    // A stick resting off centre is not a player picking the controller up.
    input->injectKeyTap(SDL_SCANCODE_LEFT);
    frames(2);
    EXPECT_EQ(hints(), keys);
    SDL_Event drift{};
    drift.type = SDL_CONTROLLERAXISMOTION;
    drift.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    // About 9% of the axis range of 32767, small enough to be taken for drift.
    drift.caxis.value = 3000;
    input->sdlEvents().raise(drift);
    frames(1);
    EXPECT_EQ(hints(), keys);
    // About 92% of the range, and negative, so the size of the push counts and not its direction.
    drift.caxis.value = -30000;
    input->sdlEvents().raise(drift);
    frames(1);
    EXPECT_EQ(hints(), pad);
    // Touches are a device only on a touch screen (on a desktop the held mouse is one too).
    input->injectTouch(3, td::TouchPhase::Began, {900, 300});
    frames(1);
    EXPECT_EQ(hints(), pad);

    MenuWorld phone;
    // Set before the menu opens, so that the first text shown is already the touch one.
    phone.w.platform().mobile = true;
    phone.open();
    const std::string touch = phone.text("Canvas/Home/Controls");
    EXPECT_NE(touch.find("steer"), std::string::npos) << touch;
    EXPECT_NE(touch, keys);
    EXPECT_NE(touch, pad);
    press(*phone.input, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    phone.frames(1);
    EXPECT_EQ(phone.text("Canvas/Home/Controls"), pad);
    // The same kind of touch that was ignored on the desktop now switches the hints back from the
    // controller.
    phone.input->injectTouch(0, td::TouchPhase::Began, {900, 300});
    phone.frames(1);
    EXPECT_EQ(phone.text("Canvas/Home/Controls"), touch);
}
