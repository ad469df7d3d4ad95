/*
 * Adds the input service to a world, asking for controller support unless the options are
 * headless.
 */
#include "platform/input/Module.h"

#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"

namespace td::input {

void install(World& world, const AppOptions& options) {
    world.addService(std::make_unique<Input>(!options.headless));
}

} // namespace td::input
