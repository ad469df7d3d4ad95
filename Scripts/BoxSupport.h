#pragma once

#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// The first time the player enters its trigger volume, slowly tips its supports over until
/// they lie flat (pitch -90 degrees, yaw and roll kept), with a sound a second in. Whatever
/// rests on the supports falls by physics alone.
class BoxSupport : public td::Component {
public:
    /// Tipping speed in degrees per second.
    float velocidadRotacion = 30;
    /// True once the supports have been tipped.
    bool rotacionRealizada = false;
    /// The entities to tip over.
    std::vector<td::EntityRef> Supports;
    /// The tipping sound; optional.
    td::Ref<td::AudioSource> audioSource;

    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<BoxSupport>& t);

private:
    td::Routine RotarObjetoGradualmente(td::EntityRef objeto, td::Quat rotacionFinal);
};

/// Spherical interpolation between two rotations by `t` (0 to 1), the short way round.
td::Quat slerp(td::Quat a, td::Quat b, float t);
