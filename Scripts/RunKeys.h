#pragma once

#include "Scripts/ControllerGameOver.h"
#include "Scripts/ControllerUI.h"
#include "platform/core/Registry.h"

/// The run's shortcuts beside its buttons: 1, 2 and 3 (a controller's left shoulder, right
/// shoulder and Y) spend a shield, a health pack and double coins; R (a controller's A or Start)
/// plays again on the game-over panel; a controller's Start pauses and resumes; on a desktop
/// the run pauses when the window loses focus.
class RunKeys : public td::Component {
public:
    td::Ref<ControllerUI> hud;
    td::Ref<ControllerGameOver> gameOver;
    /// The pause panel (shown by a pause).
    td::EntityRef pausePanel;
    /// The game-over panel: while it shows, only "play again" works.
    td::EntityRef gameOverPanel;

    void onEnable() override;
    void onDisable() override;
    void update() override;

    static void reflect(td::TypeBuilder<RunKeys>& t);

private:
    enum class Press { None, Shield, Health, Double, Again, Pause };
    bool over() const;
    bool paused() const;
    void apply(Press p);

    int hook_ = 0;
    Press pending_[8] = {};
    int pendingCount_ = 0;
};
