#include "platform/render/ParticleSimulator.h"

#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderQuality.h"

namespace td {

void ParticleSimulator::animate(World& world, float dt) {
    // An effect's own callbacks never run from here, so the list cannot change mid-loop.
    if (!world.drawsFrames()) {
        // Nobody sees a particle and nothing in the game reads them: only the clocks move.
        for (ParticleSystem* p : systems_.items())
            p->passTime(dt);
        return;
    }
    float budget = renderQuality(world.platform().qualityLevel).particleBudget;
    for (ParticleSystem* p : systems_.items())
        p->simulate(dt, budget);
}

int ParticleSimulator::liveCount() const {
    int n = 0;
    for (ParticleSystem* p : systems_.items())
        n += p->liveCount();
    return n;
}

} // namespace td
