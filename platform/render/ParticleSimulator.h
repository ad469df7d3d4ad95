#pragma once

#include <cstdint>

#include "platform/core/World.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderList.h"

namespace td {

/// Advances every active particle effect in the animate phase, on game time (so effects
/// freeze while the game is paused). Installed with or without rendering; in a world that
/// draws nothing (`World::drawsFrames`) effects play and stop on time but make no particles.
/// Add it before loading a scene.
class ParticleSimulator : public Service {
public:
    Phases phases() const override { return {Phase::Animate}; }
    void animate(World& world, float dt) override;

    /// The active effects.
    const std::vector<ParticleSystem*>& systems() const { return systems_.items(); }
    /// Live particles over every effect.
    int liveCount() const;

    void add(ParticleSystem& p) { systems_.add(&p); }
    void remove(ParticleSystem& p) { systems_.remove(&p); }
    /// A fresh seed for each new effect of this world.
    uint32_t nextSeed() { return 0x9e3779b9u * ++seeds_; }

private:
    RenderList<ParticleSystem> systems_;
    uint32_t seeds_ = 0;
};

} // namespace td
