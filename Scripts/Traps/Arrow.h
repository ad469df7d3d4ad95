#pragma once

#include <algorithm>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"

/// A fixed arrow launcher: fires the first free arrow of its pool every `generacionIntervalo`
/// seconds, with its shot sound, as long as fewer than `maxFlechasActivas` are in flight.
class Arrow : public td::Component {
public:
    /// The arrow template (a rigid body and `ArrowMovement`).
    td::TemplateRef flechaPrefab;
    /// Arrows leave from its position, with its rotation.
    td::EntityRef spawnPoint;
    /// Least seconds between two shots.
    float generacionIntervalo = 2;
    /// Size of the pool and cap on arrows in flight.
    int maxFlechasActivas = 4;
    /// Game clock of the last shot.
    float tiempoUltimaGeneracion = 0;
    /// Arrows of this launcher now in flight.
    int flechasActivas = 0;
    /// The pooled arrows, in creation order.
    std::vector<td::EntityRef> flechasPool;
    /// Plays the shot sound (optional).
    td::Ref<td::AudioSource> audioSource;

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
    /// One of this launcher's arrows was put away.
    void FlechaDestruida();

    static void reflect(td::TypeBuilder<Arrow>& t);
    /// Room for the arrows its start makes.
    static void prepareWorkingMemory(Arrow& a) {
        a.flechasPool.reserve(static_cast<size_t>(std::max(a.maxFlechasActivas, 0)));
    }

private:
    td::Ref<td::Rigidbody> templateBody_;
};
