#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// A particle effect: emits particles over time (rate) and in bursts, simulated in world space.
class ParticleSystem : public Component {
public:
    bool playOnAwake = false;
    bool loop = true;
    /// Seconds one emission cycle lasts (a non-looping effect stops after it).
    float duration = 1.0f;
    /// Particles per second while playing.
    float rate = 10.0f;
    /// Particles emitted at once when playing starts.
    int burst = 0;
    float lifetime = 1.0f;
    float speed = 2.0f;
    /// Cone half-angle in degrees around the entity's up axis.
    float spread = 25.0f;
    float gravity = 0.0f;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0};
    float startSize = 0.2f;
    float endSize = 0.05f;
    int maxParticles = 200;

    /// Starts (or keeps) playing; playing an effect that already plays keeps it going.
    void play();
    /// Stops emitting; live particles fade out.
    void stop();
    bool isPlaying() const { return playing_; }
    /// Emits `count` particles now.
    void emit(int count);
    /// Number of live particles.
    int liveCount() const;

    void onCreate() override;
    static void reflect(TypeBuilder<ParticleSystem>& t);

protected:
    bool playing_ = false;
    int pendingBurst_ = 0;
    int pendingEmit_ = 0;
};

} // namespace td
