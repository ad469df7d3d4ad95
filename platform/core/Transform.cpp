/*
 * Converts between local values, which are what is stored, and world values, which are worked out
 * through the parent chain. World setters turn their argument into the parent's space and then
 * call touch, which takes a new stamp. The matrix and the rotation are cached separately and
 * reused until the chain shows a stamp newer than the cached one.
 */
#include "platform/core/Transform.h"

#include <algorithm>

#include "platform/core/Entity.h"
#include "platform/core/World.h"

namespace td {

Vec3 Transform::position() const {
    Entity* p = owner_.parent();
    return p ? p->transform().world().transformPoint(localPos_) : localPos_;
}

void Transform::setPosition(Vec3 pos) {
    Entity* p = owner_.parent();
    localPos_ = p ? p->transform().inverseTransformPoint(pos) : pos;
    touch();
}

Quat Transform::rotation() const {
    Entity* p = owner_.parent();
    if (!p)
        return localRot_;
    // Recording the global counter is enough: if it stood at 10 and unrelated transforms took 11
    // and 12, this chain's newest stamp is still at most 10 and the cache holds. An ancestor that
    // takes 13 makes it stale.
    if (worldStamp() > rotationAt_) {
        rotation_ = p->transform().rotation() * localRot_;
        rotationAt_ = counter_;
    }
    return rotation_;
}

void Transform::setRotation(Quat q) {
    Entity* p = owner_.parent();
    // Taking off the parent's rotation on the left leaves the local part, so that parent times
    // local gives q again.
    localRot_ = (p ? p->transform().rotation().inverse() * q : q).normalized();
    touch();
}

Vec3 Transform::lossyScale() const {
    Entity* p = owner_.parent();
    return p ? scale(p->transform().lossyScale(), localScale_) : localScale_;
}

void Transform::rotate(Vec3 eulerDeg, Space space) {
    Quat r = Quat::euler(eulerDeg);
    if (space == Space::Self) {
        // Multiplying on the right turns about the own axes; the world case puts r on the left
        // instead.
        localRot_ = (localRot_ * r).normalized();
        touch();
    } else
        setRotation(r * rotation());
}

void Transform::rotate(Vec3 axis, float degrees, Space space) {
    Quat r = Quat::angleAxis(degrees, axis);
    if (space == Space::Self) {
        localRot_ = (localRot_ * r).normalized();
        touch();
    } else
        setRotation(r * rotation());
}

void Transform::translate(Vec3 delta, Space space) {
    // Own space turns the delta but does not scale it: a root with scale 2 moved by (1, 0, 0)
    // travels one unit.
    setPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::watch() {
    watched_ = true;
    for (Entity* p = owner_.parent(); p; p = p->parent())
        p->transform().watched_ = true;
}

void Transform::list() {
    listed_ = true;
    owner_.world().listMoved(*this);
}

uint64_t Transform::worldStamp() const {
    uint64_t s = stamp_;
    for (const Entity* p = owner_.parent(); p; p = p->parent())
        s = std::max(s, p->transform().stamp_);
    return s;
}

Mat4 Transform::localToWorld() const {
    return world();
}

const Mat4& Transform::world() const {
    // Most transforms are read far more often than they move: the matrix chain is multiplied
    // out again only after something on it changed.
    if (worldStamp() > worldAt_) {
        Mat4 local = Mat4::trs(localPos_, localRot_, localScale_);
        Entity* p = owner_.parent();
        world_ = p ? p->transform().world() * local : local;
        worldAt_ = counter_;
    }
    return world_;
}

Vec3 Transform::transformPoint(Vec3 p) const {
    return world().transformPoint(p);
}

Vec3 Transform::inverseTransformPoint(Vec3 p) const {
    // Undo the chain from the root down: translation, rotation, then scale.
    Entity* parent = owner_.parent();
    Vec3 local = parent ? parent->transform().inverseTransformPoint(p) : p;
    Vec3 d = localRot_.inverse() * (local - localPos_);
    // An axis scaled to 0 has no inverse, so its coordinate becomes 0 instead of infinity or NaN.
    auto safeDiv = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    return {safeDiv(d.x, localScale_.x), safeDiv(d.y, localScale_.y), safeDiv(d.z, localScale_.z)};
}

} // namespace td
