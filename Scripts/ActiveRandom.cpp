/*
 * Draws 0 or 1 once at start; 0 deactivates the entity.
 */
#include "Scripts/ActiveRandom.h"

#include "platform/core/World.h"

void ActiveRandom::start() {
    if (world().random().range(0, 2) == 0)
        entity().setActive(false);
}
