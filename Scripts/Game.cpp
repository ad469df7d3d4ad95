/*
 * Ties the game to the platform: hooks() hands over the component registration, the headless run
 * and the audio catalogue. The headless run makes sure a run scene is loaded, gives the player an
 * Autopilot, then lets the app step frames with a callback that updates a RunReport and prints a
 * line for each second of game time passed. RunReport reads the HUD live while the run lasts and
 * switches to stored figures once the player has died or is gone. The scene must be loaded before
 * the report is built, since the report looks up its objects and starting values once, in its
 * constructor.
 */
#include "Scripts/Game.h"

#include <cmath>
#include <cstdio>

#include "Scripts/ActiveRandom.h"
#include "Scripts/AdsController.h"
#include "Scripts/AudioMusic.h"
#include "Scripts/Autopilot.h"
#include "Scripts/Box.h"
#include "Scripts/BoxSupport.h"
#include "Scripts/CameraFollow.h"
#include "Scripts/Coin.h"
#include "Scripts/ControlHints.h"
#include "Scripts/ControllerGameOver.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Diamond.h"
#include "Scripts/FallZone.h"
#include "Scripts/Floor.h"
#include "Scripts/FloorPoly.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/Health.h"
#include "Scripts/Healthbar.h"
#include "Scripts/LevelTiers.h"
#include "Scripts/ManagerMusic.h"
#include "Scripts/MenuController.h"
#include "Scripts/Mountain.h"
#include "Scripts/OrientacionJuego.h"
#include "Scripts/PlayerAttack.h"
#include "Scripts/Player_running.h"
#include "Scripts/RunKeys.h"
#include "Scripts/ScrollTexture.h"
#include "Scripts/Settings/ButtonAnimation.h"
#include "Scripts/Settings/ClearOfBanner.h"
#include "Scripts/Settings/FPS.h"
#include "Scripts/Settings/FitBelowBanner.h"
#include "Scripts/Settings/MovePanels.h"
#include "Scripts/Settings/Quality.h"
#include "Scripts/Settings/ResetSettings.h"
#include "Scripts/Settings/Sound.h"
#include "Scripts/ShakeCamera.h"
#include "Scripts/ShoipPowers.h"
#include "Scripts/Shop.h"
#include "Scripts/ShowStoreValue.h"
#include "Scripts/ShowcaseDriver.h"
#include "Scripts/SkyManager.h"
#include "Scripts/Sound/GameAudio.h"
#include "Scripts/SoundManager.h"
#include "Scripts/Spin.h"
#include "Scripts/StickHorizontal.h"
#include "Scripts/TouchActionButton.h"
#include "Scripts/Traps/AOEDamage.h"
#include "Scripts/Traps/Arrow.h"
#include "Scripts/Traps/ArrowMovement.h"
#include "Scripts/Traps/Axe.h"
#include "Scripts/Traps/AxeVertical.h"
#include "Scripts/Traps/Barril.h"
#include "Scripts/Traps/BombHandler.h"
#include "Scripts/Traps/ButtonBomb.h"
#include "Scripts/Traps/ColliderBomb.h"
#include "Scripts/Traps/Debris.h"
#include "Scripts/Traps/EnemyMovementAndRotation.h"
#include "Scripts/Traps/EnemyShooting.h"
#include "Scripts/Traps/Fan.h"
#include "Scripts/Traps/HealthEnemy.h"
#include "Scripts/Traps/Laser.h"
#include "Scripts/Traps/LaserControl.h"
#include "Scripts/Traps/Lifetime.h"
#include "Scripts/Traps/MoveTextures.h"
#include "Scripts/Traps/Neblina.h"
#include "Scripts/Traps/SkeletonBarril.h"
#include "Scripts/Traps/SkeletonWarrior.h"
#include "Scripts/Traps/Spike2Controller.h"
#include "Scripts/Traps/SpikeController.h"
#include "Scripts/Traps/SpikeFloor.h"
#include "Scripts/Traps/Trampoline.h"
#include "Scripts/Traps/Wall.h"
#include "Scripts/Traps/WallHandler.h"
#include "Scripts/Traps/WallParts.h"
#include "Scripts/Traps/WarriorAxe.h"
#include "Scripts/TriggerMddle.h"
#include "Scripts/TriggerStart.h"
#include "Scripts/Twinkle.h"
#include "Scripts/Website.h"
#include "Scripts/WorldLabel.h"
#include "Scripts/changePlayer.h"
#include "Scripts/dontDentroy.h"
#include "Scripts/dontDentroyAds.h"
#include "Scripts/dontDestroy.h"
#include "Scripts/dontDestroyObj.h"
#include "Scripts/varValues.h"

// One line per game component: its class and the name scene files use.
void registerGameTypes(td::TypeRegistry& reg) {
    // The string is the key that scene files depend on: after a class is renamed in C++, its old
    // string has to stay for existing scenes to find it.
    reg.add<Player_running>("Player_running");
    reg.add<Health>("Health");
    reg.add<Healthbar>("Healthbar");
    reg.add<ControllerUI>("ControllerUI");
    reg.add<Coin>("Coin");
    reg.add<Diamond>("Diamond");
    reg.add<PlayerAttack>("PlayerAttack");
    reg.add<ControllerGameOver>("ControllerGameOver");
    reg.add<MenuController>("MenuController");
    reg.add<CameraFollow>("CameraFollow");
    reg.add<ShakeCamera>("ShakeCamera");
    reg.add<changePlayer>("changePlayer");
    reg.add<varValues>("varValues");
    reg.add<GenerateLevel>("GenerateLevel");
    reg.add<TriggerStart>("TriggerStart");
    reg.add<TriggerMddle>("TriggerMddle");
    reg.add<LevelTiers>("LevelTiers");
    reg.add<SpikeFloor>("SpikeFloor");
    reg.add<SpikeController>("SpikeController");
    reg.add<Spike2Controller>("Spike2Controller");
    reg.add<LaserControl>("LaserControl");
    reg.add<Laser>("Laser");
    reg.add<Trampoline>("Trampoline");
    reg.add<Fan>("Fan");
    reg.add<Wall>("Wall");
    reg.add<WallHandler>("WallHandler");
    reg.add<WallParts>("WallParts");
    reg.add<Debris>("Debris");
    reg.add<BoxSupport>("BoxSupport");
    reg.add<Box>("Box");
    reg.add<StickHorizontal>("StickHorizontal");
    reg.add<Neblina>("Neblina");
    reg.add<Floor>("Floor");
    reg.add<FloorPoly>("FloorPoly");
    reg.add<Mountain>("Mountain");
    reg.add<ScrollTexture>("ScrollTexture");
    reg.add<MoveTextures>("MoveTextures");
    reg.add<SkyManager>("SkyManager");
    reg.add<ActiveRandom>("ActiveRandom");
    reg.add<WorldLabel>("WorldLabel");
    reg.add<HealthEnemy>("HealthEnemy");
    reg.add<Arrow>("Arrow");
    reg.add<EnemyShooting>("EnemyShooting");
    reg.add<ArrowMovement>("ArrowMovement");
    reg.add<SkeletonBarril>("SkeletonBarril");
    reg.add<Barril>("Barril");
    reg.add<SkeletonWarrior>("SkeletonWarrior");
    reg.add<WarriorAxe>("WarriorAxe");
    reg.add<Axe>("Axe");
    reg.add<AxeVertical>("AxeVertical");
    reg.add<EnemyMovementAndRotation>("EnemyMovementAndRotation");
    reg.add<BombHandler>("BombHandler");
    reg.add<ColliderBomb>("ColliderBomb");
    reg.add<ButtonBomb>("ButtonBomb");
    reg.add<AOEDamage>("AOEDamage");
    reg.add<Lifetime>("Lifetime");
    reg.add<MovePanels>("MovePanels");
    reg.add<FitBelowBanner>("FitBelowBanner");
    reg.add<ClearOfBanner>("ClearOfBanner");
    reg.add<ButtonAnimation>("ButtonAnimation");
    reg.add<Website>("Website");
    reg.add<Shop>("Shop");
    reg.add<ShoipPowers>("ShoipPowers");
    reg.add<FPS>("FPS");
    reg.add<Quality>("Quality");
    reg.add<Sound>("Sound");
    reg.add<ResetSettings>("ResetSettings");
    reg.add<ManagerMusic>("ManagerMusic");
    reg.add<AudioMusic>("AudioMusic");
    reg.add<SoundManager>("SoundManager");
    reg.add<dontDentroy>("dontDentroy");
    reg.add<dontDestroy>("dontDestroy");
    reg.add<dontDentroyAds>("dontDentroyAds");
    reg.add<AdsController>("AdsController");
    reg.add<RunKeys>("RunKeys");
    reg.add<dontDestroyObj>("dontDestroyObj");
    reg.add<OrientacionJuego>("OrientacionJuego");
    reg.add<ShowStoreValue>("ShowStoreValue");
    reg.add<ControlHints>("ControlHints");
    reg.add<TouchActionButton>("TouchActionButton");
    reg.add<FallZone>("FallZone");
    reg.add<Spin>("Spin");
    reg.add<Twinkle>("Twinkle");
    reg.add<Autopilot>("Autopilot");
    reg.add<ShowcaseDriver>("ShowcaseDriver");
}

namespace game {

namespace {

/// "MM:SS" of a run time in seconds, as the HUD shows it.
void formatRunTime(double seconds, char (&out)[16]) {
    // The run time is a sum of float frame times; a hair short of a whole second counts as it.
    seconds += 1e-3;
    int minutes = static_cast<int>(std::floor(seconds / 60));
    int rest = static_cast<int>(std::floor(std::fmod(seconds, 60.0)));
    // `out` is a reference to an array, so sizeof gives the full 16 bytes and not a pointer's
    // size. Two digits are a minimum: 6000 seconds prints as "100:00".
    std::snprintf(out, sizeof out, "%02d:%02d", minutes, rest);
}

/// What the headless run reports: the run's score, time and health, frozen when it ends.
class RunReport {
public:
    // Looks everything up once, so it has to run after the scene is loaded. A scene without HUD,
    // player or Health is accepted; the getters then fall back to 0 or to the world's clock.
    explicit RunReport(td::World& w) : w_(w) {
        hud_ = w.findObjectOfType<ControllerUI>();
        // hadPlayer_ tells a scene that had no player from one whose player was destroyed, as
        // player_ is null in both cases. Without it, a scene with no player would count as a death
        // on the first frame.
        if (td::Entity* player = w.findWithTag("Player")) {
            player_ = player;
            hadPlayer_ = true;
            health_ = player->getComponent<Health>();
            if (Health* h = health_.get())
                panel_ = h->OverCanvas;
        }
        // The store holds a running total, so the count at the start is kept and coins() subtracts
        // it: 120 at the start and 127 now reports 7.
        coinsAtStart_ = w.store().getInt("coins1", 0);
        start_ = w.time().time;
    }

    /// Call after every frame: notices the end of the run.
    void afterFrame() {
        // Once the panel has been seen the figures are final, and later frames must not overwrite
        // them.
        if (ended_ && shown_)
            return;
        // Either sign ends the run: the player entity is gone, or its Health is marked dead.
        // Without a Health component, the entity's disappearance is the one sign left.
        Health* h = health_.get();
        bool over = hadPlayer_ && (!player_.get() || (h && h->dead));
        // A first freeze at the moment of death, so there are figures to report even if the
        // headless run stops before the panel appears.
        if (over && !ended_) {
            ended_ = true;
            freeze();
        }
        // The game-over panel shows the figures the run ends with; report the same ones.
        if (ended_ && !shown_ && panel_.get() && panel_->activeSelf()) {
            // Health::GameOver shows the panel and updates the HUD in the same call, so this
            // second freeze replaces the figures taken at death. If death and panel come in the
            // same frame, both freezes run in this one call.
            shown_ = true;
            freeze();
        }
    }

    int score() const { return ended_ ? score_ : (hud_ ? hud_->score : 0); }
    /// The time the game-over panel shows, or the game time played so far.
    double runTime() const { return ended_ ? time_ : w_.time().time - start_; }
    // Unlike the score, health is read live even after the end, and is 0 once the component is
    // gone. It is rounded to the nearest whole number, so 2.5 reports 3 and 0.4 reports 0.
    int health() const {
        Health* h = health_.get();
        return h ? static_cast<int>(std::lround(h->currentHealth)) : 0;
    }
    int coins() const { return w_.store().getInt("coins1", 0) - coinsAtStart_; }
    // True from the first sign of death, without waiting for the panel; it stays false when the
    // time limit ends the run first.
    bool died() const { return ended_; }

private:
    // The time comes from the HUD's own clock, whereas runTime() before the end measures world
    // time since start_. With no HUD both stored figures are 0.
    void freeze() {
        score_ = hud_ ? hud_->score : 0;
        ControllerUI* hud = hud_.get();
        time_ = hud ? hud->runTime() : 0;
    }

    // Held by reference, so the world must outlive the report.
    td::World& w_;
    td::Ref<ControllerUI> hud_;
    td::EntityRef player_;
    td::Ref<Health> health_;
    td::EntityRef panel_;
    int coinsAtStart_ = 0;
    double start_ = 0;
    bool hadPlayer_ = false;
    // These two go from false to true once and are not reset: ended_ at death, then shown_ when
    // the panel is up, which is tested only after ended_ is set.
    bool ended_ = false;
    bool shown_ = false;
    int score_ = 0;
    double time_ = 0;
};

/// `trapdash --headless` without a scenario: one run of the run scene played by the autopilot,
/// a line per second of game time and a summary at the end.
int headlessRun(td::App& app) {
    td::World& w = app.world();
    // Scene 1 is loaded only when no scene was asked for and scene 0 is the active one. The load
    // is the last operand, so it is attempted, and can fail, only in that case.
    if (!app.options().scene && w.activeSceneIndex() == 0 && !w.loadSceneNow(1)) {
        std::fprintf(stderr, "trapdash: cannot load the run scene: %s\n",
                     w.lastLoadError().c_str());
        return 2;
    }
    // Searched after the load, so the player found belongs to the run scene. A missing player is
    // logged but does not stop the run: the lines and the summary are still printed.
    if (td::Entity* player = w.findWithTag("Player"))
        player->addComponent<Autopilot>();
    else
        w.log().error("headless run: no active character tagged \"Player\"; nobody runs");

    RunReport report(w);
    const double start = w.time().time;
    int printed = 0;
    // A loop rather than a single test, because one long frame can pass several seconds: with
    // `printed` at 2 and 4.9996 seconds played, it prints t=3, t=4 and t=5, so no second is
    // skipped.
    auto printDue = [&](double now) {
        // Game time adds up in floats; a hair short of a whole second still counts as it.
        while (now - start + 1e-3 >= printed + 1) {
            ++printed;
            std::printf("t=%d score=%d health=%d coins=%d\n", printed, report.score(),
                        report.health(), report.coins());
            // Flushed line by line, so a program reading through a pipe sees progress during the
            // run and not in one block at the end.
            std::fflush(stdout);
        }
    };
    // The report is updated first, so a line due in the frame the run ends already shows the
    // frozen score.
    bool finished = app.runHeadless(app.options().seconds, [&] {
        report.afterFrame();
        printDue(w.time().time);
    });
    // The size must be exactly 16, as formatRunTime takes a reference to an array of that length.
    char time[16];
    formatRunTime(report.runTime(), time);
    std::printf("summary: score=%d time=%s died=%s\n", report.score(), time,
                report.died() ? "yes" : "no");
    std::fflush(stdout);
    // Reads as (finished || !signalled) ? 0 : 130. A run stopped by a signal before it finished
    // returns 130, the shell's usual code for an interrupt (128 + 2); a failed scene load has
    // already returned 2.
    return finished || !td::App::signalled() ? 0 : 130;
}

} // namespace

// The first two hooks are stored as functions for the platform to call later; the audio catalogue
// is built right here, when hooks() is called.
td::GameHooks hooks() {
    td::GameHooks h;
    h.registerTypes = registerGameTypes;
    h.headlessRun = headlessRun;
    h.audio = gameAudioCatalogue();
    return h;
}

} // namespace game
