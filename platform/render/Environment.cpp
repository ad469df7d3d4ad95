#include "platform/render/Environment.h"

#include "platform/core/World.h"
#include "platform/render/Renderer.h"

namespace td {

Environment* Environment::active(World& world) {
    if (Renderer* r = world.service<Renderer>())
        return r->environment();
    return world.findObjectOfType<Environment>();
}

void Environment::onEnable() {
    if (Renderer* r = world().service<Renderer>())
        r->add(*this);
}

void Environment::onDisable() {
    if (Renderer* r = world().service<Renderer>())
        r->remove(*this);
}

void Environment::reflect(TypeBuilder<Environment>& t) {
    t.field("ambientColor", &Environment::ambientColor)
        .field("ambientGroundColor", &Environment::ambientGroundColor)
        .field("fog", &Environment::fog)
        .field("fogColor", &Environment::fogColor)
        .field("fogStart", &Environment::fogStart)
        .field("fogEnd", &Environment::fogEnd)
        .field("skyTopColor", &Environment::skyTopColor)
        .field("skyHorizonColor", &Environment::skyHorizonColor)
        .field("skyBottomColor", &Environment::skyBottomColor)
        .field("cloudiness", &Environment::cloudiness)
        .field("stars", &Environment::stars)
        .field("sunSize", &Environment::sunSize)
        .field("skyMaterial", &Environment::sky_);
}

} // namespace td
