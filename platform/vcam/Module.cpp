/*
 * Plugs virtual cameras into a world: registering the type lets scenes name the component, and the
 * added service poses the real cameras.
 */
#include "platform/vcam/Module.h"

#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/vcam/VirtualCamera.h"
#include "platform/vcam/VirtualCameraSystem.h"

namespace td::vcam {

void registerTypes(TypeRegistry& types) {
    types.add<VirtualCamera>("VirtualCamera");
}

void install(World& world, const AppOptions&) {
    registerTypes(world.types());
    world.addService(std::make_unique<VirtualCameraSystem>());
}

} // namespace td::vcam
