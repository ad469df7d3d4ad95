#pragma once

#include "platform/core/Registry.h"

/// The main menu's window switcher: opens the shop, settings and credits windows over the home
/// window with a springy scale animation, closes them again, starts a run and quits.
class MovePanels : public td::Component {
public:
    td::EntityRef shopWindow;
    td::EntityRef homeWindow;
    td::EntityRef settingsWindow;
    td::EntityRef creditsWindow;

    /// Seconds a window takes to grow open or shrink shut.
    static constexpr float kAnimationSeconds = 0.5f;

    /// Hides the home window and grows the shop window open.
    void OpenShopWindow();
    /// Shrinks the shop window shut, then brings the home window back.
    void CloseShopWindow();
    void OpenSettingsWindow();
    void CloseSettingsWindow();
    void OpenCreditsWindow();
    void CloseCreditsWindow();
    /// Loads the run (build index 1) in place of the menu.
    void StartGame();
    /// Quits the game.
    void ExitGame();

    /// The escape key (a controller's back or east button, the phone's back button) closes
    /// the open window.
    void update() override;
    void onEnable() override;
    void onDisable() override;

    static void reflect(td::TypeBuilder<MovePanels>& t);

private:
    void openWindow(const td::EntityRef& window, const char* field);
    void closeWindow(const td::EntityRef& window, const char* field);
    /// The window whose close animation runs, so a second back press does not restart it.
    td::EntityRef closing_;
    int backHook_ = 0;
    bool backPressed_ = false;
};
