/*
 * Moves a piece by its own simple integration in local space: onCreate records the placed pose,
 * each activation restores it and reloads the velocity, and update applies gravity, motion and
 * tumble.
 */
#include "Scripts/Traps/Debris.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void Debris::onCreate() {
    home_ = transform().localPosition();
    homeRotation_ = transform().localRotation();
    created_ = true;
}

void Debris::onEnable() {
    // Records the pose if activation comes first, since the restore below would otherwise use
    // unset values.
    if (!created_)
        onCreate();
    transform().setLocalPosition(home_);
    transform().setLocalRotation(homeRotation_);
    v_ = velocity;
}

void Debris::update() {
    const float dt = world().time().deltaTime;
    // Speed changes before position, so each step already moves with the new speed.
    v_.y -= gravity * dt;
    transform().setLocalPosition(transform().localPosition() + v_ * dt);
    transform().rotate(td::Vec3{1, 0.6f, 0.3f}, spin * dt, td::Space::Self);
}

void Debris::reflect(td::TypeBuilder<Debris>& t) {
    t.field("velocity", &Debris::velocity)
        .field("gravity", &Debris::gravity)
        .field("spin", &Debris::spin);
}
