/*
 * Marks its entity at creation to survive every scene load.
 */
#include "Scripts/dontDestroyObj.h"

#include "platform/core/World.h"

void dontDestroyObj::onCreate() {
    world().dontDestroyOnLoad(entity());
}
