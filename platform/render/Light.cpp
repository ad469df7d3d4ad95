/*
 * Ties a directional light to the world's Renderer service: enabling adds it, disabling removes
 * it, and both do nothing when the world has no such service.
 */
#include "platform/render/Light.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/Renderer.h"

namespace td {

Vec3 Light::direction() const {
    return entity().transform().forward();
}

void Light::onEnable() {
    if (Renderer* r = world().service<Renderer>())
        r->add(*this);
}

void Light::onDisable() {
    if (Renderer* r = world().service<Renderer>())
        r->remove(*this);
}

void Light::reflect(TypeBuilder<Light>& t) {
    t.field("color", &Light::color)
        .field("intensity", &Light::intensity)
        .field("shadows", &Light::shadows);
}

} // namespace td
