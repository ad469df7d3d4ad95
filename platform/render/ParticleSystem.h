#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// A particle effect: emits particles over time (rate) and in bursts, simulated in world space.
/// The `ParticleSimulator` service advances every active effect on game time, with or without
/// rendering; the renderer draws them as camera-facing soft discs.
class ParticleSystem : public Component {
public:
    /// Starts playing whenever the entity becomes active.
    bool playOnAwake = false;
    bool loop = true;
    /// Seconds one emission cycle lasts (a non-looping effect stops after it).
    float duration = 1.0f;
    /// Particles per second while playing.
    float rate = 10.0f;
    /// Particles emitted at once when playing starts.
    int burst = 0;
    /// Seconds each particle lives.
    float lifetime = 1.0f;
    /// Start speed in world units per second.
    float speed = 2.0f;
    /// Cone half-angle in degrees around the entity's up axis.
    float spread = 25.0f;
    /// Downward acceleration in world units per second squared.
    float gravity = 0.0f;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 0};
    float startSize = 0.2f;
    float endSize = 0.05f;
    int maxParticles = 200;
    /// Particles start anywhere inside a sphere of this radius around the entity.
    float radius = 0.0f;
    /// Fraction of its velocity a particle loses per second.
    float drag = 0.0f;
    /// Random spread of start speed and of lifetime, as fractions (0.2 = +-20 %).
    float speedVariation = 0.0f;
    float lifetimeVariation = 0.0f;
    /// Adds light instead of covering what is behind (sparks, glows).
    bool additive = false;

    struct Particle {
        Vec3 position;
        Vec3 velocity;
        float age;
        float lifetime;
    };

    /// Starts (or keeps) playing; playing an effect that already plays keeps it going.
    void play();
    /// Stops emitting; live particles fade out.
    void stop();
    bool isPlaying() const { return playing_; }
    /// Emits `count` particles now.
    void emit(int count);
    /// Removes every live particle.
    void clear();
    /// Number of live particles.
    int liveCount() const;
    const std::vector<Particle>& particles() const { return particles_; }

    /// Advances the effect by `dt` seconds; `budget` (0 to 1) thins emission for low quality.
    void simulate(float dt, float budget = 1.0f);
    /// Advances only the effect's clock by `dt` seconds, for a world that draws nothing: it
    /// plays and stops when it would, but makes and moves no particle.
    void passTime(float dt);

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<ParticleSystem>& t);
    // Public, or the type registry cannot see them.
    /// Keeps the particle buffer's memory when a recycled system is made afresh.
    static void swapWorkingMemory(ParticleSystem& a, ParticleSystem& b) {
        swapEmptied(a.particles_, b.particles_);
    }
    /// Room for as many particles as the effect may show.
    static void prepareWorkingMemory(ParticleSystem& p) {
        if (p.maxParticles > 0)
            p.particles_.reserve(static_cast<size_t>(p.maxParticles));
    }

protected:
    bool playing_ = false;
    int pendingBurst_ = 0;
    int pendingEmit_ = 0;

private:
    friend class ParticleSimulator;
    template <class> friend class RenderList;
    void spawn(int count, float dt, Vec3 origin, const Quat& rotation, int cap);
    float random01();

    int renderSlot_ = -1;
    std::vector<Particle> particles_;
    float emitAccumulator_ = 0;
    float cycleTime_ = 0;
    uint32_t rng_ = 0x9e3779b9u;
};

} // namespace td
