/*
 * Runs one particle effect from request to expiry. play() and emit() only queue particles;
 * simulate() ages the live ones, releases the queue through spawn(), then adds the steady stream
 * and moves the cycle clock. passTime() moves the same clock for a world that draws nothing.
 * Enabling the effect puts it in the simulator's list; disabling takes it out and empties it.
 */
#include "platform/render/ParticleSystem.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/ParticleSimulator.h"

namespace td {

void ParticleSystem::play() {
    if (playing_)
        return;
    playing_ = true;
    cycleTime_ = 0;
    emitAccumulator_ = 0;
    // Added rather than assigned, so a stop() and play() between two steps queue both bursts. The
    // guard above keeps a repeated play() from doing the same.
    pendingBurst_ += burst;
}

void ParticleSystem::stop() {
    playing_ = false;
}

void ParticleSystem::emit(int count) {
    if (count > 0)
        pendingEmit_ += count;
}

void ParticleSystem::clear() {
    particles_.clear();
    pendingBurst_ = pendingEmit_ = 0;
}

int ParticleSystem::liveCount() const {
    return static_cast<int>(particles_.size());
}

float ParticleSystem::random01() {
    // xorshift32: each effect draws from its own stream, so effects never disturb the game's
    // random numbers (nor does the quality level, which changes how many particles there are).
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // A float holds 24 bits exactly, so the low 8 bits are dropped; the result is at least 0 and
    // always below 1.
    return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::simulate(float dt, float budget) {
    if (dt < 0)
        dt = 0;
    // Age and move what is alive; dead particles are swapped out.
    const Vec3 g{0, -gravity, 0};
    // With drag 2 and a step of 0.1 s a particle keeps 0.8 of its velocity; the floor of 0 stops a
    // long step from reversing it.
    const float keep = drag > 0 ? std::max(0.0f, 1.0f - drag * dt) : 1.0f;
    for (size_t i = 0; i < particles_.size();) {
        Particle& p = particles_[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The last particle fills the hole and i stays put, so the moved one is aged next. The
            // buffer's order is not kept.
            p = particles_.back();
            particles_.pop_back();
            continue;
        }
        p.velocity = (p.velocity + g * dt) * keep;
        p.position += p.velocity * dt;
        ++i;
    }

    budget = clamp01(budget);
    // 200 particles at budget 0.25 give a cap of 50. When the cap falls below the live count
    // nothing is removed; spawn() adds none until enough have expired.
    int cap = std::max(1, static_cast<int>(std::lround(static_cast<float>(maxParticles) * budget)));
    if (maxParticles <= 0)
        cap = 0;
    if (particles_.capacity() < static_cast<size_t>(cap))
        particles_.reserve(static_cast<size_t>(cap));

    int count = 0;
    if (pendingBurst_ > 0 || pendingEmit_ > 0) {
        // Bursts are thinned like the steady stream, but never to nothing.
        int burstCount =
            pendingBurst_ > 0
                ? std::max(
                      1, static_cast<int>(std::lround(static_cast<float>(pendingBurst_) * budget)))
                : 0;
        // emit() requests are not thinned, though the cap still applies. A burst of 10 at budget
        // 0.25 becomes 3.
        count += burstCount + pendingEmit_;
        // Emptied before the check below, so requests on an inactive effect are dropped, not kept
        // for later.
        pendingBurst_ = pendingEmit_ = 0;
    }
    if (!isActiveAndEnabled()) {
        // Not in the scene: nothing to emit from.
        return;
    }
    const Transform& t = entity().transform();
    Vec3 origin = t.position();
    Quat rotation = t.rotation();
    if (count > 0)
        spawn(count, 0, origin, rotation, cap);

    if (!playing_)
        return;
    emitAccumulator_ += std::max(0.0f, rate) * budget * dt;
    // The fraction carries over: 10 per second at 60 steps per second adds about 0.17 a step, so
    // roughly every sixth step emits one.
    int n = static_cast<int>(emitAccumulator_);
    emitAccumulator_ -= static_cast<float>(n);
    if (n > 0)
        spawn(n, dt, origin, rotation, cap);
    cycleTime_ += dt;
    if (cycleTime_ >= duration) {
        if (loop)
            cycleTime_ = duration > 0 ? std::fmod(cycleTime_, duration) : 0;
        else
            playing_ = false;
    }
}

void ParticleSystem::passTime(float dt) {
    // Dropped rather than saved, so they cannot all come out together if drawing starts later.
    pendingBurst_ = pendingEmit_ = 0;
    if (!isActiveAndEnabled() || !playing_)
        return;
    cycleTime_ += dt < 0 ? 0 : dt;
    if (cycleTime_ >= duration) {
        if (loop)
            cycleTime_ = duration > 0 ? std::fmod(cycleTime_, duration) : 0;
        else
            playing_ = false;
    }
}

void ParticleSystem::spawn(int count, float dt, Vec3 origin, const Quat& rotation, int cap) {
    const float cosSpread = std::cos(std::clamp(spread, 0.0f, 180.0f) * kDeg2Rad);
    for (int i = 0; i < count && static_cast<int>(particles_.size()) < cap; ++i) {
        float life = lifetime * (1.0f + lifetimeVariation * (random01() * 2 - 1));
        if (life <= 0)
            continue;
        // A direction inside the cone around local up, spread evenly over the cap's area.
        float cosT = lerp(1.0f, cosSpread, random01());
        float sinT = std::sqrt(std::max(0.0f, 1 - cosT * cosT));
        float phi = random01() * 2 * kPi;
        Vec3 dir = rotation * Vec3{sinT * std::cos(phi), cosT, sinT * std::sin(phi)};
        float v = speed * (1.0f + speedVariation * (random01() * 2 - 1));
        Vec3 pos = origin;
        if (radius > 0) {
            Vec3 off{random01() * 2 - 1, random01() * 2 - 1, random01() * 2 - 1};
            // Volume grows with the cube of the distance; without the cube root births would crowd
            // the centre.
            pos += off.normalized() * (radius * std::cbrt(random01()));
        }
        // A steady stream spreads its births over the frame, so it does not come out in clumps.
        float age = dt > 0 ? dt * (static_cast<float>(i) + 0.5f) / static_cast<float>(count) : 0.0f;
        // Two births in a 0.02 s step get ages 0.005 and 0.015; one that would already have
        // expired is left out.
        if (age >= life)
            continue;
        Vec3 vel = dir * v;
        particles_.push_back({pos + vel * age, vel, age, life});
    }
}

void ParticleSystem::onCreate() {
    // Seed from the name and a per-world counter: runs repeat exactly, effects differ.
    uint32_t h = 2166136261u;
    for (char c : entity().name())
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    if (ParticleSimulator* sim = world().service<ParticleSimulator>())
        h ^= sim->nextSeed();
    // xorshift never leaves zero, so a zero hash is replaced.
    rng_ = h ? h : 0x9e3779b9u;
}

void ParticleSystem::onEnable() {
    if (ParticleSimulator* sim = world().service<ParticleSimulator>())
        sim->add(*this);
    if (playOnAwake)
        play();
}

void ParticleSystem::onDisable() {
    if (ParticleSimulator* sim = world().service<ParticleSimulator>())
        sim->remove(*this);
    // play() ignores an effect that is already playing, so the flag must drop for onEnable() to
    // start it afresh.
    playing_ = false;
    clear();
}

void ParticleSystem::reflect(TypeBuilder<ParticleSystem>& t) {
    t.field("playOnAwake", &ParticleSystem::playOnAwake)
        .field("loop", &ParticleSystem::loop)
        .field("duration", &ParticleSystem::duration)
        .field("rate", &ParticleSystem::rate)
        .field("burst", &ParticleSystem::burst)
        .field("lifetime", &ParticleSystem::lifetime)
        .field("speed", &ParticleSystem::speed)
        .field("spread", &ParticleSystem::spread)
        .field("gravity", &ParticleSystem::gravity)
        .field("startColor", &ParticleSystem::startColor)
        .field("endColor", &ParticleSystem::endColor)
        .field("startSize", &ParticleSystem::startSize)
        .field("endSize", &ParticleSystem::endSize)
        .field("maxParticles", &ParticleSystem::maxParticles)
        .field("radius", &ParticleSystem::radius)
        .field("drag", &ParticleSystem::drag)
        .field("speedVariation", &ParticleSystem::speedVariation)
        .field("lifetimeVariation", &ParticleSystem::lifetimeVariation)
        .field("additive", &ParticleSystem::additive)
        .method("Play", &ParticleSystem::play)
        .method("Stop", &ParticleSystem::stop)
        .method("Clear", &ParticleSystem::clear)
        .method("Emit", &ParticleSystem::emit);
}

} // namespace td
