/*
 * Leaves the choice to keep the entity to the shared helper.
 */
#include "Scripts/dontDestroy.h"

#include "Scripts/KeepAlive.h"

void dontDestroy::onCreate() {
    keepAliveUnlessDuplicated(*this);
}
