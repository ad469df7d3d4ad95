#pragma once

#include <algorithm>
#include <vector>

#include "platform/anim/Animator.h"
#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"

/// An archer: fires its pooled arrows like the fixed launcher, with an "attack" animation per
/// shot, and holds its fire for `tiempoDeDisparo` seconds after any of its arrows is stopped.
class EnemyShooting : public td::Component {
public:
    /// The arrow template (a rigid body and `ArrowMovement`).
    td::TemplateRef flechaPrefab;
    /// Arrows leave from its position, with its rotation.
    td::EntityRef spawnPoint;
    /// Least seconds between two shots.
    float generacionIntervalo = 2;
    /// Hold in seconds after any of this archer's arrows is stopped.
    float tiempoDeDisparo = 5;
    /// Size of the pool and cap on arrows in flight.
    int maxFlechasActivas = 4;
    /// Game clock when an arrow of this archer was last stopped.
    float tiempoUltimoDisparo = 0;
    /// Game clock of the last shot.
    float tiempoUltimoGeneracion = 0;
    /// Arrows of this archer now in flight.
    int flechasActivas = 0;
    /// The pooled arrows, in creation order.
    std::vector<td::EntityRef> flechasPool;
    /// The archer's own animation controller, taken at start.
    td::Ref<td::Animator> animator;

    void start() override;
    void copiesMade(std::vector<td::CopiesMade>& out) const override;
    void update() override;
    void onDestroy() override;

    /// Fires one arrow when the pool has a free one.
    void GenerarFlecha();
    /// The first pooled arrow that is not active, or null.
    td::Entity* ObtenerFlechaDelPool() const;
    /// Resets the arrow's body to the template body's resting state.
    void RestablecerRigidbody(td::Entity& flecha) const;
    /// One of this archer's arrows was stopped: one fewer in flight, and the hold starts.
    void FlechaDestruida();

    static void reflect(td::TypeBuilder<EnemyShooting>& t);
    /// Room for the arrows its start makes.
    static void prepareWorkingMemory(EnemyShooting& a) {
        a.flechasPool.reserve(static_cast<size_t>(std::max(a.maxFlechasActivas, 0)));
    }

private:
    td::Ref<td::Rigidbody> templateBody_;
};
