// The one place that knows every platform module: their component types and services.
#include "platform/app/App.h"

namespace td {

void registerPlatformTypes(TypeRegistry& reg) { (void)reg; }

void installPlatformServices(World& world, const AppOptions& options, bool headless) {
    (void)world;
    (void)options;
    (void)headless;
}

} // namespace td
