#include "Scripts/CameraFollow.h"

#include "platform/core/World.h"

void CameraFollow::start() {
    if (td::Entity* p = world().findWithTag("Player"))
        target = p;
}

void CameraFollow::lateUpdate() {
    // A destroyed character leaves the camera where it was.
    td::Entity* t = target.get();
    if (!t)
        return;
    transform().setRotation(td::Quat::euler(rotationX, 90, 0));
    transform().setPosition(t->transform().position() + td::Vec3(-distance, height, 0));
}

void CameraFollow::reflect(td::TypeBuilder<CameraFollow>& t) {
    t.field("target", &CameraFollow::target)
        .field("distance", &CameraFollow::distance)
        .field("height", &CameraFollow::height)
        .field("rotationX", &CameraFollow::rotationX);
}
