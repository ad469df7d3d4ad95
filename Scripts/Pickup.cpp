/*
 * A player's touch runs the whole collection at once: sound, stored count, label and score. Only
 * the entity's removal is left to a routine, which waits first.
 */
#include "Scripts/Pickup.h"

#include "Scripts/Counts.h"
#include "Scripts/GameText.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void Pickup::start() {
    controllerUI = world().findObjectOfType<ControllerUI>();
}

void Pickup::onTriggerEnter(td::Collider& other) {
    if (other.entity().compareTag("Player"))
        collect();
}

void Pickup::collect() {
    if (td::AudioSource* sound = audioSource.get(); sound && !isAudioPlayed) {
        sound->play();
        isAudioPlayed = true;
    }
    ControllerUI* hud = controllerUI.get();
    // Read from the store each time, as other pickups may share the key: 7 becomes 8, or 9 under
    // double coins.
    coins1 = world().store().getInt(storeKey(), 0);
    // Double coins doubles the currency, never the score.
    coins1 = saturatingAdd(coins1, hud && hud->IsDoubleCoinsActive() ? 2 : 1);
    world().store().setInt(storeKey(), coins1);
    if (td::Text* label = barCoin1.get())
        label->setText(decimalText(coins1).view());
    startRoutine(DeactivateObject());
    if (hud)
        hud->AddScore(5);
}

td::Routine Pickup::DeactivateObject() {
    co_await td::Seconds(0.15f);
    entity().setActive(false);
}
