/*
 * Asks to outlive scene loads when created, then checks the active scene's name every frame and
 * destroys its entity outside the list.
 */
#include "Scripts/dontDentroy.h"

#include "Scripts/KeepAlive.h"
#include "platform/core/World.h"

void dontDentroy::onCreate() {
    keepAliveUnlessDuplicated(*this);
}

void dontDentroy::update() {
    const std::string& scene = world().activeSceneName();
    for (const char* name : kScenes)
        if (scene == name)
            return;
    world().destroy(entity());
}
