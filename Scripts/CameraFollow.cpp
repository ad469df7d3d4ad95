#include "Scripts/CameraFollow.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"

void CameraFollow::start() {
    if (td::Entity* p = world().findWithTag("Player"))
        target = p;
}

void CameraFollow::lateUpdate() {
    // A destroyed character leaves the camera where it was.
    td::Entity* t = target.get();
    if (!t)
        return;
    if (!(turnFor_ == rotationX)) {
        turnFor_ = rotationX;
        turn_ = td::Quat::euler(rotationX, 90, 0);
    }
    transform().setRotation(turn_);
    // Follow where the character is drawn, between physics steps, so that neither judders
    // when frames and steps do not line up.
    if (bodyOf_ != t || bodyAt_ != td::Entity::structureStamp()) {
        bodyOf_ = t;
        bodyAt_ = td::Entity::structureStamp();
        body_ = t->getComponent<td::Rigidbody>();
    }
    td::Vec3 at = body_ ? body_->interpolatedPosition() : t->transform().position();
    transform().setPosition(at + td::Vec3(-distance, height, 0));
}

void CameraFollow::reflect(td::TypeBuilder<CameraFollow>& t) {
    t.field("target", &CameraFollow::target)
        .field("distance", &CameraFollow::distance)
        .field("height", &CameraFollow::height)
        .field("rotationX", &CameraFollow::rotationX);
}
