#pragma once

#include <vector>

#include "Scripts/ControllerUI.h"
#include "Scripts/SceneRefs.h"
#include "Scripts/varValues.h"
#include "platform/anim/Animator.h"
#include "platform/core/Registry.h"
#include "platform/render/MeshRenderer.h"
#include "platform/shake/CameraShaker.h"

class Player_running;

/// The player character's health: hits, the red-flash invulnerable window after a survived
/// hit, death, and the game-over panel.
class Health : public td::Component {
public:
    /// Source of the starting health.
    td::Ref<varValues> VarsValues;
    /// Maximum health, set at start.
    float startingHealth = 0;
    /// Current health, within 0 and `startingHealth`.
    float currentHealth = 0;
    /// The character's animation controller, taken at start.
    td::Ref<td::Animator> anim;
    /// True once the death or fall steps have run; never false again.
    bool dead = false;
    /// Length in seconds of the invulnerable window after a hit.
    float iFramesDuration = 0;
    /// Red-and-white flash cycles in that window.
    float numberofFlashes = 0;
    /// The character's renderer, taken at start; its material colour flashes.
    td::Ref<td::MeshRenderer> meshRenderer;
    /// Components switched off on death and on fall.
    std::vector<ComponentRef> components;
    /// True during the invulnerable window.
    bool invulnerable = false;
    /// The run camera's shaker and the preset it plays on a survived hit.
    td::Ref<td::CameraShaker> MyShaker;
    td::ShakePresetRef ShakePreset;
    /// The run HUD; its `isInvulnerable` is the shield power.
    td::Ref<ControllerUI> controllerUI;
    /// The game-over panel and the in-run HUD panel.
    td::EntityRef OverCanvas;
    td::EntityRef healthCanvas;
    /// The character's runner, stopped on death.
    td::Ref<Player_running> playerRunningComponent;

    void start() override;
    void onDisable() override;

    /// Takes a hit of `_damage` points, unless invulnerable or shielded.
    void TakeDamage(float _damage);
    /// True when health is full.
    bool current() const { return currentHealth == startingHealth; }
    /// Adds `_value` points, kept within 0 and the starting health; does not revive.
    void AddHealth(float _value);
    /// Switches off the listed components and marks the character dead, health unchanged.
    void Fall();
    /// Hides the HUD, shows the game-over panel and fills in its score and time.
    void GameOver();
    /// Removes the character.
    void Deactivate();

    static void reflect(td::TypeBuilder<Health>& t);

private:
    td::Routine Invulnerability();
    void switchOffComponents();
    void setFlashColour(td::Color c);
    void playSound(const char* clip);
    void ignoreInvulnerableLayers(bool ignore);

    bool flashing_ = false;
    // Every part of the character's model, with its own glow, so the whole model flashes.
    std::vector<td::Ref<td::MeshRenderer>> flashParts_;
    std::vector<td::Color> partGlow_;
};
