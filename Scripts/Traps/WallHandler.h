#pragma once

#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"
#include "platform/render/ParticleSystem.h"

/// Breaks a wall: hides the intact wall, plays the sound and the burst, shows the debris for
/// `explosionDuration` seconds and then hides it. Sits on an entity that stays active when the
/// wall breaks, so its routine outlives the wall.
class WallHandler : public td::Component {
public:
    /// The debris pieces, each with a trigger volume and a WallParts.
    std::vector<td::EntityRef> Parts;
    /// The burst shown when the wall breaks.
    td::Ref<td::ParticleSystem> ParticleSystem;
    /// Seconds the debris stays visible.
    float explosionDuration = 1;
    /// The intact wall.
    td::EntityRef wallExplode;
    /// The breaking sound; optional.
    td::Ref<td::AudioSource> audioSource;

    void start() override;

    /// Breaks the wall (again, if called again).
    void Activate();

    static void reflect(td::TypeBuilder<WallHandler>& t);

private:
    void DeactivateParts();
    td::Routine DeactivateAfterDuration();
};
