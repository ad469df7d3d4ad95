// The one place that knows every platform module: their component types and services.
#include "platform/anim/Animator.h"
#include "platform/app/App.h"
#include "platform/render/ParticleSystem.h"

namespace td {

void registerPlatformTypes(TypeRegistry& reg) {
    reg.add<Animator>("Animator");
    reg.add<ParticleSystem>("ParticleSystem");
}

void installPlatformServices(World& world, const AppOptions& options, bool headless) {
    world.platform().headless = headless;
    world.platform().mobile = options.touch;
    world.platform().screenWidth = options.width;
    world.platform().screenHeight = options.height;
}

} // namespace td
