// The title scene (build index 0): what it holds, its buttons played through the game binary,
// the store totals it shows, and what it draws.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GameWorld.h"
#include "Scripts/AudioMusic.h"
#include "Scripts/Game.h"
#include "Scripts/Settings/MovePanels.h"
#include "Scripts/ShowStoreValue.h"
#include "Scripts/Website.h"
#include "platform/app/App.h"
#include "platform/audio/AudioSource.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiSystem.h"
#include "support/Frame.h"
#include "support/Process.h"

using namespace gametest;
using testsupport::runBinary;
using testsupport::TempDir;
using testsupport::valueOf;

namespace {

// Reads the whole file into one string. A file that can't be opened gives an empty string, because
// the stream's state isn't checked here.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// An asset folder with the real assets but a stand-in run scene, so the menu is tested on
/// its own.
struct MenuAssets {
    // Declared before dir because members are initialised in declaration order and dir is built
    // from root.path.
    TempDir root{"menu-assets"};
    std::filesystem::path dir = root.path / "assets";
    MenuAssets() {
        namespace fs = std::filesystem;
        fs::create_directories(dir / "scenes");
        for (auto& entry : fs::directory_iterator(TD_ASSET_DIR))
            if (entry.path().filename() != "scenes")
                fs::create_directory_symlink(entry.path(), dir / entry.path().filename());
        // The credits open pages of the docs folder beside the assets.
        fs::create_directory_symlink(fs::path(TD_ASSET_DIR) / ".." / "docs", root.path / "docs");
        // A copy of the real title scene, so the scenario plays the same menu that the in-process
        // tests load.
        fs::copy_file(fs::path(TD_ASSET_DIR) / "scenes/Start.json", dir / "scenes/Start.json");
        // One entity with a telling name is enough: the scenario asks whether RunStandIn exists to
        // prove that the run scene was loaded.
        root.file("assets/scenes/1.json", R"({"entities": [{"name": "RunStandIn"}]})");
        // The order here sets the build indexes: Start becomes 0 and the scene called "1" becomes
        // 1, which is what the scenario's two scene prints are checked against.
        root.file("assets/scenes/build.json", R"({"scenes": ["Start", "1"]})");
    }
};

using StartScene = Fixture<GameWorld>;

// Finds what a button does besides animating: the first onClick call whose component isn't
// ButtonAnimation. Null means either no Button or nothing but animation calls. The pointer leads
// into the button's own list, so it holds only while that list is unchanged.
const td::UiCall* actionOf(const td::Entity& e) {
    auto* b = e.getComponent<td::Button>();
    if (!b)
        return nullptr;
    // Iterates by reference; with a copy, the returned address would dangle.
    for (auto& c : b->onClick)
        if (c.component != "ButtonAnimation")
            return &c;
    return nullptr;
}

} // namespace

TEST_F(StartScene, HoldsTheTitleTheWayIntoTheRunAndTheMenuMusic) {
    w.setAssetDir(TD_ASSET_DIR);
    // The two totals are stored before the scene loads and differ from each other, so a counter
    // wired to the wrong key shows up in the last two checks.
    w.store().setInt("coins1", 250);
    w.store().setInt("coins2", 12);
    load(readText(std::filesystem::path(TD_ASSET_DIR) / "scenes/Start.json"), "Start");
    frames(2);

    EXPECT_EQ(get<td::Text>("Canvas/Home/Title").text, "Trap Dash");
    // One row per button: its path and the component, method and argument its click must carry. An
    // empty arg stands for a call without an argument. The skin buttons pass their own number, 0
    // to 4, and the Back and Next buttons of a setting pass false and true to the same method.
    struct Case {
        const char* button;
        const char* component;
        const char* method;
        td::Value arg;
    } cases[] = {{"Canvas/Home/Start", "MovePanels", "StartGame", {}},
                 {"Canvas/Home/Quit", "MovePanels", "ExitGame", {}},
                 {"Canvas/Home/ShopButton", "MovePanels", "OpenShopWindow", {}},
                 {"Canvas/Home/SettingsButton", "MovePanels", "OpenSettingsWindow", {}},
                 {"Canvas/Home/CreditsButton", "MovePanels", "OpenCreditsWindow", {}},
                 {"Canvas/Shop/Close", "MovePanels", "CloseShopWindow", {}},
                 {"Canvas/Settings/Close", "MovePanels", "CloseSettingsWindow", {}},
                 {"Canvas/Credits/Close", "MovePanels", "CloseCreditsWindow", {}},
                 {"Canvas/Credits/Developer", "Website", "Developer", {}},
                 {"Canvas/Credits/Composer", "Website", "Composer", {}},
                 {"Canvas/Credits/Artist", "Website", "Artist", {}},
                 {"Canvas/Credits/Font", "Website", "Font", {}},
                 {"Canvas/Shop/Skins/Skin0", "Shop", "SetSkin", 0},
                 {"Canvas/Shop/Skins/Skin1", "Shop", "SetSkin", 1},
                 {"Canvas/Shop/Skins/Skin2", "Shop", "SetSkin", 2},
                 {"Canvas/Shop/Skins/Skin3", "Shop", "SetSkin", 3},
                 {"Canvas/Shop/Skins/Skin4", "Shop", "SetSkin", 4},
                 {"Canvas/Shop/Action", "Shop", "InitialSkin", {}},
                 {"Canvas/Shop/Powers/Shield/Buy", "ShoipPowers", "ComprarShield", {}},
                 {"Canvas/Shop/Powers/Health/Buy", "ShoipPowers", "ComprarHealthPack", {}},
                 {"Canvas/Shop/Powers/Double/Buy", "ShoipPowers", "ComprarDiamond", {}},
                 {"Canvas/Settings/FPS/Back", "FPS", "CambiarFPS", false},
                 {"Canvas/Settings/FPS/Next", "FPS", "CambiarFPS", true},
                 {"Canvas/Settings/Quality/Back", "Quality", "CambiarCalidad", false},
                 {"Canvas/Settings/Quality/Next", "Quality", "CambiarCalidad", true},
                 {"Canvas/Settings/Reset", "ResetSettings", "ResetSetting", {}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.button);
        const td::UiCall* call = actionOf(at(c.button));
        // Stops the test here, since the lines below dereference the call. The trace above names
        // the button at fault.
        ASSERT_NE(call, nullptr);
        // Compared by address: every row must aim at the one Menu entity, not at another that
        // happens to carry the same component.
        EXPECT_EQ(call->target.get(), &at("Menu"));
        EXPECT_EQ(call->component, c.component);
        EXPECT_EQ(call->method, c.method);
        EXPECT_EQ(call->arg, c.arg);
    }
    // MovePanels reaches the windows through these references, so each must point at the entity
    // whose buttons were checked above.
    auto& panels = get<MovePanels>("Menu");
    EXPECT_EQ(panels.homeWindow.get(), &at("Canvas/Home"));
    EXPECT_EQ(panels.shopWindow.get(), &at("Canvas/Shop"));
    EXPECT_EQ(panels.settingsWindow.get(), &at("Canvas/Settings"));
    EXPECT_EQ(panels.creditsWindow.get(), &at("Canvas/Credits"));
    // The windows rest shut, so their first opening grows from nothing.
    for (const char* win : {"Canvas/Shop", "Canvas/Settings", "Canvas/Credits"}) {
        // Both halves matter: the window must be inactive and also have zero scale. An inactive
        // window at full scale would pass the first check and still open without growing.
        EXPECT_FALSE(at(win).activeSelf()) << win;
        EXPECT_EQ(at(win).transform().localScale(), td::Vec3(0, 0, 0)) << win;
    }

    // The music keeper made the one music entity, which survives scene loads.
    td::Entity* music = w.findWithTag("GameMusic");
    // Found by tag rather than by path. The assertion guards the dereferences that follow, as do
    // the two further down.
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->persistent());
    auto* source = music->getComponent<td::AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->loop);
    EXPECT_EQ(source->output, td::AudioGroup::Music);
    auto* player = music->getComponent<AudioMusic>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->listaMusica.size(), 3u);
    // The player must drive the source on its own entity, the one just checked for looping and for
    // the music group.
    EXPECT_EQ(player->audioSource.get(), source);

    EXPECT_EQ(get<td::Text>("Canvas/Home/Coins/Count").text, "250");
    EXPECT_EQ(get<td::Text>("Canvas/Home/Diamonds/Count").text, "12");
}

TEST_F(StartScene, StoreTotalsFollowTheStore) {
    // Three ways to set the component up: Coins writes to the Text beside it, Other has no Text
    // and names another entity as its label, and Unset has no key at all.
    load(R"({"entities": [
      {"name": "Coins", "components": [{"type": "Text"}, {"type": "ShowStoreValue", "key": "coins1"}]},
      {"name": "Other", "components": [{"type": "ShowStoreValue", "key": "coins2", "label": "Label"}]},
      {"name": "Label", "components": [{"type": "Text", "text": "old"}]},
      {"name": "Unset", "components": [{"type": "Text", "text": "kept"}, {"type": "ShowStoreValue"}]}
    ]})",
         "Start");
    // Starts before the first frame and spans both frames of the test, so the count of 1 at the
    // end shows that the missing key is reported once and not again on each frame.
    td::LogCapture log(w.log());
    frames(1);
    EXPECT_EQ(get<td::Text>("Coins").text, "0"); // nothing stored yet
    EXPECT_EQ(get<td::Text>("Label").text, "0");
    // Changed while the scene runs, with no reload: one frame must be enough for the labels to
    // follow. The values also show that 1234 gets no thousands separator and that -3 is neither
    // clamped nor hidden.
    w.store().setInt("coins1", 1234);
    w.store().setInt("coins2", -3);
    frames(1);
    EXPECT_EQ(get<td::Text>("Coins").text, "1234");
    EXPECT_EQ(get<td::Text>("Label").text, "-3");
    // Without a key the component leaves the text from the scene as it was, rather than writing a
    // 0.
    EXPECT_EQ(get<td::Text>("Unset").text, "kept");
    EXPECT_EQ(log.count("ShowStoreValue on 'Unset': 'key' is not set"), 1);
}

TEST(StartSceneScenario, PlayLandsInTheRunAndCreditsOpenAndClose) {
    // Both folders stay in scope to the end of the test: the child process works in them, and the
    // expected credits address below is built from assets.dir.
    MenuAssets assets;
    TempDir data("menu-data");
    // The waits bracket the animations. Home is read one frame after the credits tap, so it must
    // go at once. The 0.6 s lets the window open before its buttons are tapped. After the tap on
    // Close the window must still be active at 0.3 s and inactive at 0.6 s, so the closing has to
    // end between those two prints.
    std::string scenario = data.file("menu.json", R"({"scene": 0, "steps": [
      {"frames": 2},
      {"print": "scene", "label": "menu"},
      {"click": "Canvas/Home/CreditsButton"},
      {"frames": 1},
      {"print": {"entity": "Canvas/Home", "what": "activeSelf"}, "label": "homeWhileCredits"},
      {"seconds": 0.6},
      {"click": "Canvas/Credits/Developer"},
      {"click": "Canvas/Credits/Close"},
      {"seconds": 0.3},
      {"print": {"entity": "Canvas/Credits", "what": "activeSelf"}, "label": "creditsClosing"},
      {"seconds": 0.3},
      {"print": {"entity": "Canvas/Credits", "what": "activeSelf"}, "label": "creditsClosed"},
      {"print": {"entity": "Canvas/Home", "what": "activeSelf"}, "label": "homeBack"},
      {"click": "Canvas/Home/Start"},
      {"frames": 2},
      {"print": "scene", "label": "after"},
      {"print": {"exists": "RunStandIn"}, "label": "run"}
    ]})");
    auto r = runBinary("--scenario " + scenario + " --no-render --asset-dir " +
                       assets.dir.string() + " --data-dir " + data.path.string());
    // Nothing printed is worth comparing if the run failed, so the test stops here and shows the
    // whole output.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(valueOf(r, "menu")["index"], 0);
    // These four values follow the steps in order: home hidden behind the credits, credits still
    // shrinking, credits gone, home shown again.
    EXPECT_EQ(valueOf(r, "homeWhileCredits"), false);
    EXPECT_EQ(valueOf(r, "creditsClosing"), true);
    EXPECT_EQ(valueOf(r, "creditsClosed"), false);
    EXPECT_EQ(valueOf(r, "homeBack"), true);
    // Index and name together pin the scene down to the second entry of build.json.
    EXPECT_EQ(valueOf(r, "after")["index"], 1);
    EXPECT_EQ(valueOf(r, "after")["name"], "1");
    EXPECT_EQ(valueOf(r, "run"), true);
    // The expected address comes from the same function the game uses, given the same asset
    // folder, so the test doesn't depend on where the temporary folder lies.
    EXPECT_NE(r.out.find("Opening URL: " +
                         Website::docsAddress(assets.dir.string(), Website::kDeveloperPage)),
              std::string::npos)
        << r.out;
    // Every tap found its button: none landed on something else.
    EXPECT_EQ(r.out.find("UI: a tap on"), std::string::npos) << r.out;
    // The one error is the advert scheduler's, at the first menu load: no interstitial has
    // been loaded yet.
    size_t adLine = r.out.find(R"("level":"error","text":"Interstitial ad is not ready yet.")");
    EXPECT_NE(adLine, std::string::npos) << r.out;
    // The search starts one character past the advert line, because its text begins with the very
    // pattern looked for and would match itself. Nothing after it, together with the next check
    // that nothing came before it, makes exactly one error.
    EXPECT_EQ(r.out.find("\"level\":\"error\"", adLine + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"level\":\"error\""), adLine) << r.out;
}

using Shot = testsupport::Frame;

// Two window shapes, 16:9 and 5:4, so the title has to be drawn in the right place when the window
// isn't as wide as the usual one.
TEST(StartSceneScreenshot, DrawsTheBackdropAndTheTitleText) {
    for (auto size : {std::pair{1280, 720}, std::pair{1000, 800}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        // Each app (with its GL context) stays until the process ends: unloading the GL driver
        // before the leak checker runs would turn the driver's own allocations into leaks.
        static TempDir data("menu-shot");
        td::AppOptions o;
        o.headless = true;
        o.assetDir = TD_ASSET_DIR;
        // A subfolder named after the width, 1280 or 1000, because data is static and shared by
        // both passes, and both apps stay alive.
        o.dataDir = (data.path / std::to_string(size.first)).string();
        o.width = size.first;
        o.height = size.second;
        // Allocated once and not freed. The static pointer keeps the apps reachable, so a leak
        // checker doesn't count them.
        static auto* kept = new std::vector<td::App*>();
        td::App* app = kept->emplace_back(new td::App(o, game::hooks()));
        // init answers with an error text; an empty one means success.
        ASSERT_EQ(app->init(), "");
        td::World& w = app->world();
        w.log().setEchoToStderr(false);
        auto* renderer = w.service<td::Renderer>();
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(w.loadSceneNow(0)) << w.lastLoadError();
        // Runs half a second of game time (30 frames of 1/60 s) before the picture is taken.
        for (int i = 0; i < 30; ++i)
            app->frame(1.0 / 60.0);

        // Two pictures of the same moment, with no frame run between them, so nothing has moved.
        // They differ in the last argument alone: full is searched for the title and scene serves
        // as the picture without it.
        Shot full, scene;
        renderer->capture(w, full.rgba, full.width, full.height, true);
        renderer->capture(w, scene.rgba, scene.width, scene.height, false);
        // Checked before any pixel is read, since the loops below take their limits from full's
        // size.
        ASSERT_EQ(full.width, size.first);
        ASSERT_EQ(full.height, size.second);

        // Not one flat colour: sky, grass, stone, the knight and the interface.
        int colours = full.distinctColours();
        // A picture that was merely cleared would have one colour.
        EXPECT_GT(colours, 500);

        // Inside the title's rectangle: yellow letters with a dark outline over the backdrop.
        td::Entity* title = w.find("Canvas/Home/Title");
        ASSERT_NE(title, nullptr);
        td::UiRect r = title->getComponent<td::RectTransform>()->screenRect();
        // Clamped to the picture, so a title reaching past an edge can't lead to reads outside the
        // pixel buffer.
        int x0 = std::max(0, static_cast<int>(r.xMin)),
            x1 = std::min(full.width, static_cast<int>(r.xMax));
        // The rectangle's y grows upwards but pixel rows count down from the top, so yMax gives
        // the first row. With a height of 720, yMin 600 and yMax 700 become rows 20 up to 120.
        int y0 = std::max(0, full.height - static_cast<int>(r.yMax));
        int y1 = std::min(full.height, full.height - static_cast<int>(r.yMin));
        // A rectangle that is tiny or clamped away fails here, before the shares below lose their
        // meaning.
        ASSERT_GT(x1 - x0, 100);
        ASSERT_GT(y1 - y0, 30);
        int yellow = 0, dark = 0, changed = 0, total = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = full.pixel(x, y);
                const uint8_t* q = scene.pixel(x, y);
                ++total;
                // Each comparison adds 0 or 1. Yellow is strong red and green with weak blue; dark
                // allows blue a little more room, up to 89.
                yellow += p[0] > 200 && p[1] > 160 && p[2] < 120;
                dark += p[0] < 60 && p[1] < 60 && p[2] < 90;
                // Adds up the differences of the three channels: 40 + 30 + 25 = 95 counts as
                // changed, 30 + 30 + 30 = 90 doesn't. The bytes are widened to int first, so a
                // negative difference doesn't wrap.
                changed +=
                    std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
            }
        // Shares of the rectangle, so the limits hold at both sizes. Of 40000 pixels, more than
        // 4000 must be yellow, 2000 dark and 8000 changed.
        EXPECT_GT(yellow, total / 10);
        EXPECT_GT(dark, total / 20);
        EXPECT_GT(changed, total / 5);
    }
}

TEST(StartSceneScreenshot, APortraitWindowShowsALetterboxedLandscapeMenu) {
    static TempDir data("menu-portrait");
    td::AppOptions o;
    o.headless = true;
    o.assetDir = TD_ASSET_DIR;
    o.dataDir = data.path.string();
    o.width = 720;
    o.height = 1280;
    // Kept alive to the end of the process for the reason given in the test above.
    static auto* kept = new std::vector<td::App*>();
    td::App* app = kept->emplace_back(new td::App(o, game::hooks()));
    ASSERT_EQ(app->init(), "");
    td::World& w = app->world();
    w.log().setEchoToStderr(false);
    auto* renderer = w.service<td::Renderer>();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(w.loadSceneNow(0)) << w.lastLoadError();
    for (int i = 0; i < 10; ++i)
        app->frame(1.0 / 60.0);
    // The picture fills the width of 720, so its height is 720 * 9 / 16 = 405. That leaves 1280 -
    // 405 = 875 rows, and half of them, rounded down, is the 437 expected for viewY.
    const td::PlatformState& ps = w.platform();
    ASSERT_EQ(ps.screenWidth, 720);
    ASSERT_EQ(ps.screenHeight, 405); // 16:9, never squashed into the window's shape
    ASSERT_EQ(ps.viewY, 437);

    Shot full;
    renderer->capture(w, full.rgba, full.width, full.height, true);
    ASSERT_EQ(full.width, 720);
    ASSERT_EQ(full.height, 1280);
    // True if the rows from y0 up to but not including y1 are black. It samples every seventh
    // column to save time and lets a channel reach 8, so slight noise passes.
    auto blackRows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < full.width; x += 7) {
                const uint8_t* p = full.pixel(x, y);
                if (p[0] > 8 || p[1] > 8 || p[2] > 8)
                    return false;
            }
        return true;
    };
    // The bars are 438 and 437 rows high. Checking 430 of each keeps a few rows clear of the
    // picture's edges, where rounding could matter.
    EXPECT_TRUE(blackRows(0, 430));           // the bar above
    EXPECT_TRUE(blackRows(1280 - 430, 1280)); // the bar below
    Shot band;
    band.width = 720;
    band.height = 405;
    // Four bytes per pixel. Signed, because it is used for iterator offsets.
    const ptrdiff_t rowBytes = ptrdiff_t{720} * 4;
    // The picture's top row is 1280 - 437 - 405 = 438, counted from the top as the pixel rows are.
    // Copying just its 405 rows keeps the bars out of the colour count.
    band.rgba.assign(full.rgba.begin() + 438 * rowBytes,
                     full.rgba.begin() + (438 + 405) * rowBytes);
    EXPECT_GT(band.distinctColours(), 500);

    // The interface is laid out in the band and takes the pointer there.
    auto* ui = w.service<td::UiSystem>();
    ASSERT_NE(ui, nullptr);
    td::Entity* start = w.find("Canvas/Home/Start");
    ASSERT_NE(start, nullptr);
    td::UiRect r = start->getComponent<td::RectTransform>()->screenRect();
    // The button's rectangle is in the picture's own coordinates, 0 to 405, not in the window's 0
    // to 1280.
    EXPECT_GE(r.yMin, 0);
    EXPECT_LE(r.yMax, 405);
    // Turns the button's centre into a window position counted from the top, as a pointer would
    // report it, and lets the platform turn it back. A picture y of 100 lies at window y 1280 -
    // 437 - 100 = 743. The hit test must then find the same button.
    td::Vec2 centre =
        ps.windowToPicture((r.xMin + r.xMax) / 2, 1280 - 437 - (r.yMin + r.yMax) / 2, 720, 1280);
    EXPECT_EQ(ui->hitEntity(centre), start);
}
