/*
 * Registers the rigid body and collider types by name and adds the physics world as a service.
 */
#include "platform/physics/Module.h"

#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

namespace td::physics {

void registerTypes(TypeRegistry& types) {
    types.add<Rigidbody>("Rigidbody");
    types.add<BoxCollider>("BoxCollider");
    types.add<SphereCollider>("SphereCollider");
    types.add<CapsuleCollider>("CapsuleCollider");
}

void install(World& world, const AppOptions&) {
    registerTypes(world.types());
    // Colliders look this service up in onEnable; one enabled before it exists is not registered
    // by that call.
    world.addService(std::make_unique<PhysicsWorld>());
}

} // namespace td::physics
