/*
 * Makes camera shakes usable in a world: registers the component type, then adds the service that
 * steps shakers and caches their presets.
 */
#include "platform/shake/Module.h"

#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/shake/CameraShaker.h"
#include "platform/shake/ShakeSystem.h"

namespace td::shake {

void registerTypes(TypeRegistry& types) {
    types.add<CameraShaker>("CameraShaker");
}

void install(World& world, const AppOptions&) {
    registerTypes(world.types());
    world.addService(std::make_unique<ShakeSystem>());
}

} // namespace td::shake
