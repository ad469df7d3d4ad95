/*
 * Registers a `Tweener` as a service of the world; the application options go unused.
 */
#include "platform/tween/Module.h"

#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/tween/Tween.h"

namespace td::tween {

void install(World& world, const AppOptions&) {
    world.addService(std::make_unique<Tweener>());
}

} // namespace td::tween
