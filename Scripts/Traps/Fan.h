#pragma once

#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/ParticleSystem.h"

/// Blows the player sideways while they stay in its air stream (the trigger volume) and it is
/// blowing. It blows until `Stop()` is called (by the fan's animation), rests `time` seconds,
/// and blows again.
class Fan : public td::Component {
public:
    /// Push force; fixed.
    float fuerzaVentilador = 1000;
    /// The player's body, remembered on an entry while blowing.
    td::Ref<td::Rigidbody> jugadorRb;
    /// The visible air stream.
    td::Ref<td::ParticleSystem> Particles;
    /// Seconds since the fan last stopped blowing.
    float cooldown = 4;
    /// True while it blows; only then does it push.
    bool active = true;
    /// True from the start of blowing until it stops.
    bool isParticlePlaying = false;
    /// Pushes toward world +z (the runner's left) when true, -z when false.
    bool left = true;
    /// Rest in seconds between two blowing phases.
    float time = 3;
    /// The fan's sound.
    td::Ref<td::AudioSource> fanSound;

    void update() override;
    void onTriggerEnter(td::Collider& other) override;
    void onTriggerStay(td::Collider& other) override;

    /// Ends a blowing phase; called by the fan's animation.
    void Stop();

    static void reflect(td::TypeBuilder<Fan>& t);

private:
    void Active();
};
