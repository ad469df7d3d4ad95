#pragma once

#include <vector>

#include "platform/anim/Animator.h"
#include "platform/core/Registry.h"
#include "platform/input/ActionRef.h"

/// The character's axe swing: on the attack action, at most once per `cooldown`, it kills the
/// enemies and breaks the walls in a box just ahead of the character.
class PlayerAttack : public td::Component {
public:
    /// Full size of the attack box along the character's local axes.
    td::Vec3 tamanioCaja{2, 1, 2};
    /// Physics layers the box looks at.
    td::LayerMask enemigoLayer;
    /// Minimum seconds of game time between two swings.
    float cooldown = 1;
    /// The character's animation controller, taken at start.
    td::Ref<td::Animator> anim;
    /// Game time of the last swing (a float copy of the clock for scene data; see `lastSwing_`).
    float tiempoUltimoAtaque = 0;
    /// The action whose performed event asks for a swing.
    td::ActionRef attack;

    void onEnable() override;
    void onDisable() override;
    void start() override;

    /// Swings when the cooldown has passed since the last swing.
    void PerformAttack();
    /// The swing itself: the "Attack" trigger and the box query.
    void RealizarAtaque();

    static void reflect(td::TypeBuilder<PlayerAttack>& t);

private:
    td::InputAction* subscribed_ = nullptr;
    int handler_ = 0;
    std::vector<td::Collider*> hits_;
    // The last swing on the double game clock: a float of it is off by up to 4 us at 100 s,
    // enough to refuse a swing that comes exactly one cooldown later.
    double lastSwing_ = 0;
};
