/*
 * Decides which environment a world uses. An environment registers with its world's renderer when
 * enabled or, without one, joins a static list shared by such worlds. active() asks the renderer
 * if there is one, and otherwise returns the world's earliest enabled environment from that list.
 */
#include "platform/render/Environment.h"

#include <algorithm>
#include <vector>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/Renderer.h"

namespace td {

namespace {
/// Enabled environments, in the order they were enabled, for worlds without a renderer (the
/// sky turns every frame: searching the whole scene for it each time is too slow).
std::vector<Environment*>& headlessEnvironments() {
    // Room for eight up front, so push_back allocates only when a ninth is listed at the same
    // time.
    static std::vector<Environment*> list = [] {
        std::vector<Environment*> v;
        v.reserve(8);
        return v;
    }();
    return list;
}
} // namespace

Environment* Environment::active(World& world) {
    if (Renderer* r = world.service<Renderer>())
        return r->environment();
    // The list mixes worlds, so without this check one world could get another's sky.
    for (Environment* e : headlessEnvironments())
        if (&e->world() == &world)
            return e;
    return nullptr;
}

void Environment::onEnable() {
    if (Renderer* r = world().service<Renderer>())
        r->add(*this);
    else
        headlessEnvironments().push_back(this);
}

void Environment::onDisable() {
    if (Renderer* r = world().service<Renderer>())
        r->remove(*this);
    // Runs even with a renderer, in case the environment was listed before its world had one;
    // erasing an absent entry changes nothing.
    auto& list = headlessEnvironments();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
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
