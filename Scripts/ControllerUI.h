#pragma once

#include "Scripts/GameText.h"
#include "platform/core/Registry.h"
#include "platform/render/ParticleSystem.h"
#include "platform/ui/Text.h"

/// The run's HUD and bookkeeper: run timer, score, the coin, diamond and power counters, the
/// game-over panel's figures, and the three powers (shield, health pack, double coins) with
/// their cooldown overlays.
class ControllerUI : public td::Component {
public:
    int playerShields = 0;
    int playerHealthPacks = 0;
    int playerDiamonds = 0;
    /// Coins and diamonds owned when the run started.
    int coins1 = 0;
    int coins2 = 0;
    td::Ref<td::Text> barShield;
    td::Ref<td::Text> barHealth;
    td::Ref<td::Text> barDiamond;
    td::Ref<td::Text> barCoin1;
    td::Ref<td::Text> barCoin2;
    /// The player character, found at start.
    td::EntityRef Player;
    /// Seconds a shield lasts.
    float invulnerabilityDuration = 5;
    /// True while a shield lasts: every hit is ignored.
    bool isInvulnerable = false;
    /// Seconds double coins lasts.
    float doubleCoinsDuration = 10;
    bool isDoubleCoinsActive = false;
    td::Ref<td::ParticleSystem> particleHealth;
    td::Ref<td::ParticleSystem> particleShield;
    td::Ref<td::ParticleSystem> particleCoin;
    /// Seconds left of each power's cooldown.
    float cooldownHealth = 0;
    float cooldownShield = 0;
    float cooldownCoin = 0;
    /// Length in seconds of every power's cooldown.
    float cooldownDuration = 0;
    /// Cooldown overlays (entities with an image whose fill shows the time left).
    td::EntityRef cooldownHealthBack;
    td::EntityRef cooldownShieldBack;
    td::EntityRef cooldownCoinBack;
    td::Ref<td::Text> cooldownHealthText;
    td::Ref<td::Text> cooldownShieldText;
    td::Ref<td::Text> cooldownCoinText;
    bool isOnCooldownHealth = false;
    bool isOnCooldownShield = false;
    bool isOnCooldownCoin = false;
    td::Ref<td::Text> scoreDeadText;
    td::Ref<td::Text> timeDeadText;
    /// The game-over panel's best score, and the mark shown when this run beat it.
    td::Ref<td::Text> bestDeadText;
    td::EntityRef newBestMark;
    td::Ref<td::Text> scoreText;
    int score = 0;
    /// Seconds of game time since the run started (the label reads `runTime()`).
    float currentTime = 0;
    td::Ref<td::Text> barTime;

    void start() override;
    void update() override;

    /// Adds points to the score and refreshes its label.
    void AddScore(int points);
    /// Writes the score, the run time and the best score into the game-over panel; a score
    /// above the stored "bestScore" becomes the new best (stored and flushed at once).
    void UpdateDataDead();
    bool IsDoubleCoinsActive() const { return isDoubleCoinsActive; }
    /// The free shield every run starts with (spends nothing).
    void StartShield();
    /// Spends a shield: immune to damage for `invulnerabilityDuration` seconds.
    void UseShield();
    /// Spends a health pack: one health point back.
    void UseHealth();
    /// Spends a double-coins power: pickups count twice for `doubleCoinsDuration` seconds.
    void UseDiamond();
    /// The score tick: 2 points, called every second of game time.
    void IncreaseScore();

    void UpdateScoreUI();
    void UpdateTimeUI();
    void UpdateUI();
    /// Seconds of game time since the run started, summed in double so that a long run's
    /// label keeps agreeing with the game clock.
    double runTime();

    static void reflect(td::TypeBuilder<ControllerUI>& t);

private:
    td::Routine DisableInvulnerability();
    // The run time itself; `currentTime` is its float copy for scene data and the scenario.
    double elapsed_ = 0;
    // This run's score beat the best one stored before it (the panel may be filled again).
    bool newBest_ = false;
    // What the clock shows now.
    ClockParts clockParts_;
    ShortText clockShown_;
    td::Routine DisableDoubleCoins();
    void advanceCooldown(bool& running, float& remaining, const td::EntityRef& overlay,
                         const td::Ref<td::Text>& label);
};
