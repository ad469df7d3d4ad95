// The advert banner at the top of the menu never covers a button: on every window and screen
// shape, each button's rectangle stays clear of the banner's, and a tap on the very top edge
// of a window's close button closes the window instead of reaching the advert.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scripts/Game.h"
#include "Scripts/Settings/MovePanels.h"
#include "platform/ads/HouseAds.h"
#include "platform/app/App.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/UiSystem.h"
#include "support/Process.h"

using testsupport::TempDir;

namespace {

bool overlaps(const td::UiRect& a, const td::UiRect& b) {
    return a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;
}

std::string describe(const td::UiRect& r) {
    return "(" + std::to_string(r.xMin) + ", " + std::to_string(r.yMin) + ")-(" +
           std::to_string(r.xMax) + ", " + std::to_string(r.yMax) + ")";
}

void collectSelectables(td::Entity& e, const std::string& path,
                        std::vector<std::pair<std::string, td::Entity*>>& out) {
    for (td::Entity* c : e.children()) {
        if (!c->activeInHierarchy())
            continue;
        std::string p = path + "/" + c->name();
        if (c->getComponent<td::Selectable>())
            out.emplace_back(p, c);
        collectSelectables(*c, p, out);
    }
}

struct Menu {
    td::App* app = nullptr;
    td::World* w = nullptr;
    td::UiRect banner;

    void run(int frames) {
        for (int i = 0; i < frames; ++i)
            app->frame(1.0 / 60.0);
    }

    // Every button of the menu's canvas that a tap could reach now, none over the banner.
    void expectButtonsClear(const std::string& window) {
        SCOPED_TRACE(window);
        td::Entity* canvas = w->find("Canvas");
        ASSERT_NE(canvas, nullptr);
        std::vector<std::pair<std::string, td::Entity*>> buttons;
        collectSelectables(*canvas, "Canvas", buttons);
        EXPECT_GE(buttons.size(), 2u);
        for (auto& [path, e] : buttons) {
            td::UiRect r = e->getComponent<td::RectTransform>()->screenRect();
            EXPECT_FALSE(overlaps(r, banner))
                << path << " at " << describe(r) << " is under the banner at " << describe(banner);
        }
    }

    // The banner's rectangle on the current screen.
    void readBanner() {
        auto* net = dynamic_cast<td::HouseAdNetwork*>(w->service<td::AdNetwork>());
        td::Entity* root = net ? net->bannerEntity() : nullptr;
        if (root)
            for (td::Entity* c : root->children())
                if (c->name() == "Banner")
                    banner = c->getComponent<td::RectTransform>()->screenRect();
    }

    void pointer(float x, float y, bool down) {
        std::string error;
        td::Json step = {{"pointer", {{"x", x}, {"y", y}, {"down", down}}}};
        ASSERT_TRUE(w->service<td::UiSystem>()->scenarioStep(*w, step, error));
        ASSERT_EQ(error, "");
    }
};

// One app per screen shape, kept to the end of the process (unloading the GL driver before
// the leak checker runs would turn the driver's own allocations into leaks).
Menu openMenu(int width, int height) {
    static TempDir data("menu-banner");
    td::AppOptions o;
    o.headless = true;
    o.noRender = true; // layout and taps need no pictures
    o.assetDir = TD_ASSET_DIR;
    o.dataDir = (data.path / (std::to_string(width) + "x" + std::to_string(height))).string();
    o.width = width;
    o.height = height;
    static auto* kept = new std::vector<td::App*>();
    Menu m;
    m.app = kept->emplace_back(new td::App(o, game::hooks()));
    EXPECT_EQ(m.app->init(), "");
    m.w = &m.app->world();
    m.w->log().setEchoToStderr(false);
    EXPECT_TRUE(m.w->loadSceneNow(0)) << m.w->lastLoadError();
    auto* net = dynamic_cast<td::HouseAdNetwork*>(m.w->service<td::AdNetwork>());
    EXPECT_NE(net, nullptr);
    for (int i = 0; i < 60 && net && !net->bannerEntity(); ++i)
        m.run(1);
    EXPECT_NE(net ? net->bannerEntity() : nullptr, nullptr) << "no banner showed";
    m.readBanner();
    EXPECT_GT(m.banner.height(), 10.0f);
    return m;
}

struct Window {
    const char* path;
    void (MovePanels::*open)();
};

} // namespace

TEST(MenuBanner, NoWindowButtonLiesUnderTheBannerAndCloseButtonsWorkToTheirTopEdge) {
    const Window windows[] = {
        {"Canvas/Shop", &MovePanels::OpenShopWindow},
        {"Canvas/Settings", &MovePanels::OpenSettingsWindow},
        {"Canvas/Credits", &MovePanels::OpenCreditsWindow},
    };
    // Landscape phones and desktops, a tall 4:3 screen, a wide 20:9 phone, and a portrait
    // window that letterboxes the landscape menu.
    const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}, {1024, 768}, {2400, 1080},
                                         {800, 480},  {1280, 1024}, {720, 1280}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Menu m = openMenu(width, height);
        ASSERT_NE(m.w, nullptr);
        if (m.banner.height() <= 0)
            continue;
        m.expectButtonsClear("Canvas/Home");
        auto* panels = m.w->find("Menu")->getComponent<MovePanels>();
        ASSERT_NE(panels, nullptr);
        for (const Window& win : windows) {
            SCOPED_TRACE(win.path);
            (panels->*win.open)();
            m.run(45); // past the opening animation
            td::Entity* window = m.w->find(win.path);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(window->activeSelf());
            m.expectButtonsClear(win.path);

            // The window shows whole: its own rectangle is on the screen and below the banner.
            td::UiRect wr = window->getComponent<td::RectTransform>()->screenRect();
            const td::PlatformState& ps = m.w->platform();
            EXPECT_GE(wr.yMin, 0.0f) << describe(wr);
            EXPECT_GE(wr.xMin, 0.0f) << describe(wr);
            EXPECT_LE(wr.xMax, static_cast<float>(ps.screenWidth)) << describe(wr);
            EXPECT_LE(wr.yMax, m.banner.yMin) << describe(wr);

            // A finger on the close button's top edge closes the window.
            td::Entity* close = m.w->find(std::string(win.path) + "/Close");
            ASSERT_NE(close, nullptr);
            td::UiRect cr = close->getComponent<td::RectTransform>()->screenRect();
            float x = (cr.xMin + cr.xMax) * 0.5f, y = cr.yMax - 1.0f;
            m.pointer(x, y, true);
            m.run(2);
            m.pointer(x, y, false);
            m.run(45); // past the closing animation
            EXPECT_FALSE(window->activeSelf()) << "a tap at " << x << ", " << y;
            EXPECT_TRUE(m.w->find("Canvas/Home")->activeSelf());
            // Put the mouse away so it hovers nothing when the next window opens.
            m.pointer(1, 1, false);
            m.run(1);
        }
        // The advert scheduler is one per process: let the next screen's menu have it.
        m.w->destroy(*m.w->find("Ads"));
        m.run(1);
    }
}

// The coin and diamond counters sit at the top-left corner: where the centred banner reaches
// them (narrow screens) they drop below it as a row; where it does not, they stay put.
TEST(MenuBanner, TheCurrencyCountersDropBelowTheBannerOnlyWhereItReachesThem) {
    const std::pair<int, int> sizes[] = {{1280, 720}, {2400, 1080}, {800, 600},
                                         {640, 480},  {1024, 768},  {720, 1280}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Menu m = openMenu(width, height);
        ASSERT_NE(m.w, nullptr);
        m.run(2);
        td::Entity* coins = m.w->find("Canvas/Home/Coins");
        td::Entity* diamonds = m.w->find("Canvas/Home/Diamonds");
        ASSERT_NE(coins, nullptr);
        ASSERT_NE(diamonds, nullptr);
        td::UiRect c = coins->getComponent<td::RectTransform>()->screenRect();
        td::UiRect d = diamonds->getComponent<td::RectTransform>()->screenRect();
        EXPECT_FALSE(overlaps(c, m.banner)) << describe(c) << " under " << describe(m.banner);
        EXPECT_FALSE(overlaps(d, m.banner)) << describe(d) << " under " << describe(m.banner);
        EXPECT_FLOAT_EQ(c.yMax, d.yMax) << "the counters left their row";
        EXPECT_GE(c.yMin, 0.0f);

        bool reaches = d.xMax > m.banner.xMin - 1.0f && c.xMin < m.banner.xMax;
        td::Vec2 at = coins->getComponent<td::RectTransform>()->anchoredPosition;
        if (!reaches || width * 9 >= height * 16) {
            EXPECT_FLOAT_EQ(at.y, -32.0f) << "moved with the banner far away";
        }
        m.w->destroy(*m.w->find("Ads"));
        m.run(1);
    }
}

// The fitters keep their answer while nothing changes; a window resized under an open menu
// must still move the counters and the open window clear of the banner, and back.
TEST(MenuBanner, CountersAndAnOpenWindowFollowTheScreenWhenItChangesSize) {
    Menu m = openMenu(1280, 720);
    ASSERT_NE(m.w, nullptr);
    auto* panels = m.w->find("Menu")->getComponent<MovePanels>();
    ASSERT_NE(panels, nullptr);
    td::Entity* coins = m.w->find("Canvas/Home/Coins"); // home hides while a window is open
    ASSERT_NE(coins, nullptr);
    panels->OpenSettingsWindow();
    m.run(45);
    td::Entity* window = m.w->find("Canvas/Settings");
    ASSERT_NE(window, nullptr);
    const std::pair<int, int> sizes[] = {{640, 480}, {2400, 1080}, {800, 600}, {1280, 720}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        m.w->platform().placePicture(width, height);
        m.run(2);
        m.readBanner();
        m.expectButtonsClear("Canvas/Settings");
        td::UiRect wr = window->getComponent<td::RectTransform>()->screenRect();
        EXPECT_LE(wr.yMax, m.banner.yMin) << describe(wr);
        EXPECT_GE(wr.yMin, 0.0f) << describe(wr);
        EXPECT_LE(wr.xMax, static_cast<float>(width)) << describe(wr);
    }
    // Back on the wide screen the banner is far from the counters: they are where the scene
    // puts them, and the window is back at its full size.
    EXPECT_FLOAT_EQ(coins->getComponent<td::RectTransform>()->anchoredPosition.y, -32.0f);
    EXPECT_NEAR(window->transform().localScale().x, 1.0f, 1e-4f);

    // The counters also follow with every window closed.
    panels->CloseSettingsWindow();
    m.run(45);
    m.w->platform().placePicture(640, 480);
    m.run(2);
    m.readBanner();
    m.expectButtonsClear("Canvas/Home");
    EXPECT_LT(coins->getComponent<td::RectTransform>()->anchoredPosition.y, -32.0f);
    m.w->destroy(*m.w->find("Ads"));
    m.run(1);
}
