/*
 * Keeps a run's figures and mirrors them into optional labels. At start it reads the owned counts
 * from the store, grants a free shield and begins the score tick; each update then advances the
 * clock and the three cooldowns. Using a power follows one pattern: check the guards, start the
 * cooldown, play the effect, write the reduced count to the store and refresh the labels. Shield
 * and double coins also start a routine that clears their active flag later, independently of the
 * cooldown.
 */
#include "Scripts/ControllerUI.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Scripts/Counts.h"
#include "Scripts/GameText.h"
#include "Scripts/Health.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/Image.h"

namespace {

// Takes a long long so that both int counters and rounded-up cooldown seconds fit; an unset label
// is skipped.
void show(const td::Ref<td::Text>& label, long long value) {
    if (td::Text* t = label.get())
        t->setText(decimalText(value).view());
}

void play(const td::Ref<td::ParticleSystem>& p) {
    if (td::ParticleSystem* ps = p.get())
        ps->play();
}

/// The image of an overlay entity: its own, else the first one below it.
td::Image* overlayImage(td::Entity& e) {
    return e.getComponentInChildren<td::Image>(true);
}

} // namespace

void ControllerUI::start() {
    // One line for everything the scene forgot to wire; the HUD still runs without it.
    std::string unset;
    // Collects names into one comma-separated list: with only barShield and barCoin1 unset, the
    // log line ends in "barShield, barCoin1".
    auto note = [&unset](const char* name, bool set) {
        if (!set)
            unset += std::string(unset.empty() ? "" : ", ") + name;
    };
    note("barShield", bool(barShield));
    note("barHealth", bool(barHealth));
    note("barDiamond", bool(barDiamond));
    note("barCoin1", bool(barCoin1));
    note("barCoin2", bool(barCoin2));
    note("scoreDeadText", bool(scoreDeadText));
    note("cooldownHealthBack", bool(cooldownHealthBack));
    note("cooldownShieldBack", bool(cooldownShieldBack));
    note("cooldownCoinBack", bool(cooldownCoinBack));
    note("cooldownHealthText", bool(cooldownHealthText));
    note("cooldownShieldText", bool(cooldownShieldText));
    note("cooldownCoinText", bool(cooldownCoinText));
    if (!unset.empty())
        world().log().error("ControllerUI on '" + entity().path() + "': not set: " + unset);

    struct TaggedEffect {
        const char* tag;
        td::Ref<td::ParticleSystem>* field;
    };
    // A tagged entity with a particle system replaces whatever the scene wired; otherwise the
    // field keeps its value. Note that the tag particleDiamond fills particleCoin.
    for (auto [tag, field] : {TaggedEffect{"particleHealth", &particleHealth},
                              TaggedEffect{"particleShield", &particleShield},
                              TaggedEffect{"particleDiamond", &particleCoin}})
        if (td::Entity* e = world().findWithTag(tag))
            if (auto* ps = e->getComponent<td::ParticleSystem>())
                *field = ps;

    // Has to follow the tag lookup above, since it plays particleShield.
    StartShield();
    // The tick is named by a string, so renaming the method means changing this text and its entry
    // in reflect too.
    invokeRepeating("IncreaseScore", 0, 1);
    Player = world().findWithTag("Player");

    auto& store = world().store();
    playerShields = store.getInt("shields", 0);
    playerHealthPacks = store.getInt("healthPacks", 0);
    playerDiamonds = store.getInt("diamonds", 0);
    coins1 = store.getInt("coins1", 0);
    coins2 = store.getInt("coins2", 0);
    // The coin labels are written here and not in UpdateUI, which refreshes just the three power
    // counts.
    show(barCoin1, coins1);
    show(barCoin2, coins2);
    UpdateUI();
}

void ControllerUI::update() {
    // runTime() comes first so that a currentTime written from elsewhere is taken over before this
    // frame is added. The next line then makes the float copy match again.
    elapsed_ = runTime() + world().time().deltaTime;
    currentTime = static_cast<float>(elapsed_);
    UpdateTimeUI();
    advanceCooldown(isOnCooldownHealth, cooldownHealth, cooldownHealthBack, cooldownHealthText);
    advanceCooldown(isOnCooldownShield, cooldownShield, cooldownShieldBack, cooldownShieldText);
    advanceCooldown(isOnCooldownCoin, cooldownCoin, cooldownCoinBack, cooldownCoinText);
}

// Counts one power's cooldown down by a frame and ends it at zero. The count runs on without an
// overlay or label, as both are optional. With 2.5 s left the label reads 3 and the fill is 0.5. A
// cooldownDuration of 0 ends at the first update after use.
void ControllerUI::advanceCooldown(bool& running, float& remaining, const td::EntityRef& overlay,
                                   const td::Ref<td::Text>& label) {
    if (!running)
        return;
    td::Entity* back = overlay.get();
    if (back)
        back->setActive(true);
    remaining -= world().time().deltaTime;
    // A frame is at most 1/3 s, so the ceiling never goes below 0.
    show(label, static_cast<long long>(std::ceil(remaining)));
    td::Image* img = back ? overlayImage(*back) : nullptr;
    // A fixed 5 s scale: longer cooldowns show a full overlay until 5 s remain.
    if (img)
        img->setFillAmount(remaining / 5.0f);
    if (remaining <= 0) {
        running = false;
        if (img)
            img->setFillAmount(0);
        if (back)
            back->setActive(false);
    }
}

void ControllerUI::AddScore(int points) {
    // Negative points lower the score. The sum stops at the int limits, so 2147483647 plus 2 stays
    // 2147483647.
    score = saturatingAdd(score, points);
    UpdateScoreUI();
}

void ControllerUI::IncreaseScore() {
    score = saturatingAdd(score, 2);
    UpdateScoreUI();
}

void ControllerUI::UpdateScoreUI() {
    if (td::Text* t = scoreText.get())
        t->setText(decimalText(score, "Score: ").view());
}

void ControllerUI::UpdateTimeUI() {
    td::Text* t = barTime.get();
    if (!t)
        return;
    // The clock shows whole seconds: its text is built again only when they change.
    const ClockParts now = clockParts(runTime());
    if (!(now == clockParts_)) {
        clockParts_ = now;
        clockShown_ = clockText(now);
    }
    t->setText(clockShown_.view());
}

// Not a plain getter: it may overwrite elapsed_. The test relies on update() storing exactly this
// float conversion, so any difference means an outside write; if currentTime is set to 100, the
// next call returns 100.
double ControllerUI::runTime() {
    // A float sum of 1/60 s steps is two seconds off after half an hour; the double one is not.
    // When something else wrote `currentTime` (a scene, a test), that value counts from now on.
    if (currentTime != static_cast<float>(elapsed_))
        elapsed_ = currentTime;
    return elapsed_;
}

void ControllerUI::UpdateUI() {
    show(barHealth, playerHealthPacks);
    show(barShield, playerShields);
    show(barDiamond, playerDiamonds);
}

void ControllerUI::UpdateDataDead() {
    show(scoreDeadText, score);
    if (td::Text* t = timeDeadText.get())
        t->setText(clockText(runTime()).view());
    auto& store = world().store();
    // A stored best below zero is damage, not a score: it counts as none.
    int best = std::max(0, store.getInt("bestScore", 0));
    // Only a strictly higher score counts, so equalling the best, or scoring 0 with nothing
    // stored, is no new best.
    if (score > best) {
        best = score;
        newBest_ = true;
        store.setInt("bestScore", best);
        store.flush();
    }
    show(bestDeadText, best);
    // Uses the remembered flag rather than the comparison above. With 100 stored and a score of
    // 120, the first call stores 120; a second call finds 120 not above 120, yet the mark must
    // stay on.
    if (td::Entity* mark = newBestMark.get())
        mark->setActive(newBest_);
}

// Sets the cooldown and the immunity as UseShield does but leaves playerShields and the store
// alone. A bought shield is therefore refused until both have run out.
void ControllerUI::StartShield() {
    isOnCooldownShield = true;
    cooldownShield = cooldownDuration;
    play(particleShield);
    isInvulnerable = true;
    startRoutine(DisableInvulnerability());
}

void ControllerUI::UseShield() {
    // Immunity and cooldown have separate lengths, so the longer one decides: 5 s of immunity with
    // an 8 s cooldown allows the next shield after 8 s. Refusing while immune also keeps an
    // earlier routine from ending the new shield too soon.
    if (playerShields <= 0 || isInvulnerable || isOnCooldownShield)
        return;
    isOnCooldownShield = true;
    cooldownShield = cooldownDuration;
    play(particleShield);
    --playerShields;
    // Written at the moment of use, because start() reads the count back after a restart and a
    // spent shield must stay spent.
    world().store().setInt("shields", playerShields);
    isInvulnerable = true;
    startRoutine(DisableInvulnerability());
    UpdateUI();
}

void ControllerUI::UseHealth() {
    // With no player left, or one without Health, the method returns before a pack is spent.
    td::Entity* p = Player.get();
    Health* health = p ? p->getComponent<Health>() : nullptr;
    if (!health || health->current() || isOnCooldownHealth || playerHealthPacks <= 0)
        return;
    isOnCooldownHealth = true;
    cooldownHealth = cooldownDuration;
    play(particleHealth);
    health->AddHealth(1);
    --playerHealthPacks;
    world().store().setInt("healthPacks", playerHealthPacks);
    UpdateUI();
}

void ControllerUI::UseDiamond() {
    // The active flag is checked as well as the cooldown, so a second DisableDoubleCoins cannot
    // start while the first is pending and cut the new period short.
    if (playerDiamonds <= 0 || isDoubleCoinsActive || isOnCooldownCoin)
        return;
    isOnCooldownCoin = true;
    cooldownCoin = cooldownDuration;
    play(particleCoin);
    --playerDiamonds;
    world().store().setInt("diamonds", playerDiamonds);
    isDoubleCoinsActive = true;
    startRoutine(DisableDoubleCoins());
    UpdateUI();
}

// Ends the free shield and a bought one alike. It waits on its own timer and does not touch
// cooldownShield, so the overlay may go on after the immunity is over.
td::Routine ControllerUI::DisableInvulnerability() {
    co_await td::Seconds(invulnerabilityDuration);
    if (td::ParticleSystem* ps = particleShield.get())
        ps->stop();
    isInvulnerable = false;
}

td::Routine ControllerUI::DisableDoubleCoins() {
    co_await td::Seconds(doubleCoinsDuration);
    isDoubleCoinsActive = false;
}

void ControllerUI::reflect(td::TypeBuilder<ControllerUI>& t) {
    using C = ControllerUI;
    // elapsed_ is not registered; a value set through currentTime reaches it by way of runTime().
    t.field("playerShields", &C::playerShields)
        .field("playerHealthPacks", &C::playerHealthPacks)
        .field("playerDiamonds", &C::playerDiamonds)
        .field("coins1", &C::coins1)
        .field("coins2", &C::coins2)
        .field("barShield", &C::barShield)
        .field("barHealth", &C::barHealth)
        .field("barDiamond", &C::barDiamond)
        .field("barCoin1", &C::barCoin1)
        .field("barCoin2", &C::barCoin2)
        .field("Player", &C::Player)
        .field("invulnerabilityDuration", &C::invulnerabilityDuration)
        .field("isInvulnerable", &C::isInvulnerable)
        .field("doubleCoinsDuration", &C::doubleCoinsDuration)
        .field("isDoubleCoinsActive", &C::isDoubleCoinsActive)
        .field("particleHealth", &C::particleHealth)
        .field("particleShield", &C::particleShield)
        .field("particleCoin", &C::particleCoin)
        .field("cooldownHealth", &C::cooldownHealth)
        .field("cooldownShield", &C::cooldownShield)
        .field("cooldownCoin", &C::cooldownCoin)
        .field("cooldownDuration", &C::cooldownDuration)
        .field("cooldownHealthBack", &C::cooldownHealthBack)
        .field("cooldownShieldBack", &C::cooldownShieldBack)
        .field("cooldownCoinBack", &C::cooldownCoinBack)
        .field("cooldownHealthText", &C::cooldownHealthText)
        .field("cooldownShieldText", &C::cooldownShieldText)
        .field("cooldownCoinText", &C::cooldownCoinText)
        .field("isOnCooldownHealth", &C::isOnCooldownHealth)
        .field("isOnCooldownShield", &C::isOnCooldownShield)
        .field("isOnCooldownCoin", &C::isOnCooldownCoin)
        .field("scoreDeadText", &C::scoreDeadText)
        .field("timeDeadText", &C::timeDeadText)
        .field("bestDeadText", &C::bestDeadText)
        .field("newBestMark", &C::newBestMark)
        .field("scoreText", &C::scoreText)
        .field("score", &C::score)
        .field("currentTime", &C::currentTime)
        .field("barTime", &C::barTime)
        .method("AddScore", &C::AddScore)
        .method("UpdateDataDead", &C::UpdateDataDead)
        .method("IsDoubleCoinsActive", &C::IsDoubleCoinsActive)
        .method("StartShield", &C::StartShield)
        .method("UseShield", &C::UseShield)
        .method("UseHealth", &C::UseHealth)
        .method("UseDiamond", &C::UseDiamond)
        .method("IncreaseScore", &C::IncreaseScore)
        .method("UpdateScoreUI", &C::UpdateScoreUI)
        .method("UpdateTimeUI", &C::UpdateTimeUI)
        .method("UpdateUI", &C::UpdateUI);
}
