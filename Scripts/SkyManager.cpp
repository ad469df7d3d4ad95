/*
 * Recomputes the sky's rotation from the clock every frame and stores no angle, so changing
 * `skySpeed` mid-run makes the sky jump.
 */
#include "Scripts/SkyManager.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/Environment.h"

void SkyManager::update() {
    if (td::Environment* env = td::Environment::active(world()))
        env->skyMaterial().setFloat("_Rotation",
                                    static_cast<float>(world().time().time * skySpeed));
}

void SkyManager::reflect(td::TypeBuilder<SkyManager>& t) {
    t.field("skySpeed", &SkyManager::skySpeed);
}
