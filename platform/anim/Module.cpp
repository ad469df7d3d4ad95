/*
 * Plugs animation into a World: it registers the Animator component type, then hands the world a
 * new AnimationSystem to own as a service.
 */
#include "platform/anim/Module.h"

#include "platform/anim/AnimationSystem.h"
#include "platform/anim/Animator.h"
#include "platform/core/AppOptions.h"
#include "platform/core/World.h"

namespace td::anim {

void registerTypes(TypeRegistry& types) {
    types.add<Animator>("Animator");
}

void install(World& world, const AppOptions&) {
    registerTypes(world.types());
    world.addService(std::make_unique<AnimationSystem>());
}

} // namespace td::anim
