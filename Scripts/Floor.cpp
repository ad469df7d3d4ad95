/*
 * Slides the piece by speed times frame time, so its pace doesn't depend on frame rate, and wraps
 * it by world x, keeping y and z.
 */
#include "Scripts/Floor.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void Floor::update() {
    transform().translate(td::Vec3{-scrollSpeed * world().time().deltaTime, 0, 0}, td::Space::Self);
    td::Vec3 p = transform().position();
    // Exactly to 20, not 20 minus the overshoot.
    if (p.x < -20)
        transform().setPosition({20, p.y, p.z});
}

void Floor::reflect(td::TypeBuilder<Floor>& t) {
    t.field("scrollSpeed", &Floor::scrollSpeed);
}
