/*
 * Plays several overlapping shakes and turns them into one position and rotation offset. Shakes
 * are started into a fixed set of slots; step advances their clocks, sums their noise and either
 * hands the offsets to a ShakeReceiver or writes them onto the shaken entity's transform. In the
 * direct case it remembers the resting pose and the pose it wrote, so that the shake can be undone
 * without discarding movement made by others. Enabling registers the component with the
 * ShakeSystem, and disabling ends every shake.
 */
#include "platform/shake/CameraShaker.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/shake/Noise.h"
#include "platform/shake/ShakeReceiver.h"
#include "platform/shake/ShakeSystem.h"

namespace td {

namespace {
// Each of the six channels reads its own row of the noise field.
constexpr float kLanes[6] = {0.37f, 7.91f, 15.23f, 23.67f, 31.09f, 39.51f};
} // namespace

void CameraShaker::shake(const ShakePreset& preset) {
    if (preset.duration <= 0)
        return;
    // Full: the shake closest to its end gives way.
    Running* slot = nullptr;
    for (auto& r : shakes_)
        if (!r.live) {
            slot = &r;
            break;
        }
    if (!slot) {
        slot = &shakes_[0];
        // Compares time remaining, so a shake with 0.2 s left is replaced before one with 1.5 s
        // left; on a tie the earlier slot goes.
        for (auto& r : shakes_)
            if (r.preset.duration - r.elapsed < slot->preset.duration - slot->elapsed)
                slot = &r;
    }
    slot->preset = preset;
    slot->elapsed = 0;
    // A random start in the noise field keeps overlapping shakes of one preset from moving in step
    // and simply doubling.
    slot->seed = world().random().range(0.0f, 200.0f);
    slot->live = true;
}

void CameraShaker::shakeOnce(const ShakePresetRef& preset) {
    if (preset.get())
        shake(*preset.get());
}

void CameraShaker::shakeByName(std::string name) {
    std::string error;
    auto p = loadShakePreset(world(), name, error);
    // A preset that fails to load is logged with the entity's path and starts nothing.
    if (!p) {
        world().log().error("CameraShaker on '" + entity().path() + "': " + error);
        return;
    }
    shake(*p);
}

void CameraShaker::stopAll() {
    for (auto& r : shakes_)
        r.live = false;
    // Clears the offsets and pose at once, without waiting for the next step.
    posOffset_ = rotOffset_ = Vec3{};
    restore();
}

bool CameraShaker::isShaking() const {
    for (auto& r : shakes_)
        if (r.live)
            return true;
    return false;
}

Entity& CameraShaker::shakenEntity() const {
    Entity* t = target.get();
    return t ? *t : entity();
}

ShakeReceiver* CameraShaker::findReceiver() const {
    // Looked for again only when a component came or went somewhere, or the target changed.
    Entity* t = target.get();
    // A null result is cached too, so entities without a receiver do not repeat the search each
    // step.
    if (receiverAt_ == Entity::structureStamp() && receiverTarget_ == t)
        return receiver_;
    receiverAt_ = Entity::structureStamp();
    receiverTarget_ = t;
    receiver_ = nullptr;
    // The shaker's own entity is searched before the target, so its receiver wins if both have
    // one. The assignment inside the condition leaves receiver_ null after a failed cast.
    for (auto& c : entity().components())
        if ((receiver_ = dynamic_cast<ShakeReceiver*>(c.get())))
            return receiver_;
    if (t)
        for (auto& c : t->components())
            if ((receiver_ = dynamic_cast<ShakeReceiver*>(c.get())))
                return receiver_;
    return nullptr;
}

void CameraShaker::offsetsNow(Vec3& position, Vec3& rotation) const {
    position = rotation = Vec3{};
    for (const auto& r : shakes_) {
        if (!r.live)
            continue;
        // Works only from the stored clocks and changes nothing, so it can be called repeatedly
        // between steps with the same result.
        float env = r.preset.envelope(r.elapsed) * strength;
        // Frequency sets how fast the noise is crossed: at 10, one second covers 10 noise units.
        float x = r.elapsed * r.preset.frequency + r.seed;
        float n[6];
        for (int i = 0; i < 6; ++i)
            n[i] = perlinNoise(x, kLanes[i], r.seed * 0.5f);
        position += Vec3{r.preset.position.x * n[0], r.preset.position.y * n[1],
                         r.preset.position.z * n[2]} *
                    env;
        rotation += Vec3{r.preset.rotation.x * n[3], r.preset.rotation.y * n[4],
                         r.preset.rotation.z * n[5]} *
                    env;
    }
}

Vec3 CameraShaker::positionOffset() const {
    if (!clocksOnly_)
        return posOffset_;
    // In this mode step leaves the stored offsets at zero, so the real value is computed on
    // request.
    Vec3 p, r;
    offsetsNow(p, r);
    return p;
}

Vec3 CameraShaker::rotationOffset() const {
    if (!clocksOnly_)
        return rotOffset_;
    Vec3 p, r;
    offsetsNow(p, r);
    return r;
}

void CameraShaker::step(float dt) {
    bool any = false;
    for (auto& r : shakes_) {
        if (!r.live)
            continue;
        r.elapsed += dt;
        // An expired shake is dropped before offsets are summed, so it adds nothing on its last
        // step: with duration 1 and dt 0.25, that is the fourth.
        if (r.elapsed >= r.preset.duration) {
            r.live = false;
            continue;
        }
        any = true;
    }
    ShakeReceiver* rec = findReceiver();
    // A receiver whose pose nothing reads takes no offsets: the noise is left out and the
    // shakes still end on time.
    clocksOnly_ = rec && !rec->takesShake();
    if (clocksOnly_) {
        posOffset_ = rotOffset_ = Vec3{};
        restore();
        return;
    }
    offsetsNow(posOffset_, rotOffset_);

    if (rec) {
        // Undoes any pose written directly before a receiver was found, so the shake is not
        // applied twice.
        restore();
        if (any)
            rec->addShake(posOffset_, rotOffset_);
        return;
    }
    Entity& e = shakenEntity();
    // When the target has changed, the previous entity gets its pose back before the new one is
    // touched.
    if (appliedTo_.get() != &e)
        restore();
    if (!any) {
        restore();
        return;
    }
    Transform& tr = e.transform();
    if (appliedTo_.get()) {
        // Whoever moved the entity since our last write set a new resting pose.
        if (tr.localPosition() != writtenPos_)
            basePos_ = tr.localPosition();
        if (!(tr.localRotation() == writtenRot_))
            baseRot_ = tr.localRotation();
    } else {
        // First write to this entity: its present pose is taken as the resting one.
        basePos_ = tr.localPosition();
        baseRot_ = tr.localRotation();
    }
    // Rotating the offset by the resting rotation shakes along the entity's own axes, not its
    // parent's.
    tr.setLocalPosition(basePos_ + baseRot_ * posOffset_);
    tr.setLocalRotation(baseRot_ * Quat::euler(rotOffset_));
    // Read back from the transform so that later comparisons use the values it reports; a mismatch
    // then means someone else moved it.
    writtenPos_ = tr.localPosition();
    writtenRot_ = tr.localRotation();
    appliedTo_ = &e;
}

void CameraShaker::handOutAgain() {
    // Acts only when the last step withheld the offsets; otherwise the receiver would get them
    // twice. The clocks do not advance here.
    if (!clocksOnly_ || !isShaking())
        return;
    if (ShakeReceiver* rec = findReceiver()) {
        Vec3 p, r;
        offsetsNow(p, r);
        rec->addShake(p, r);
    }
}

void CameraShaker::restore() {
    Entity* e = appliedTo_.get();
    // Forgetting the entity first makes a second call harmless and makes the next direct write
    // capture a fresh resting pose.
    appliedTo_.reset();
    if (!e)
        return;
    Transform& tr = e->transform();
    // Put back exactly the pose we shook around, unless someone has moved it since.
    if (tr.localPosition() == writtenPos_)
        tr.setLocalPosition(basePos_);
    if (tr.localRotation() == writtenRot_)
        tr.setLocalRotation(baseRot_);
}

void CameraShaker::onEnable() {
    if (auto* sys = world().service<ShakeSystem>())
        sys->add(*this);
}

void CameraShaker::onDisable() {
    for (auto& r : shakes_)
        r.live = false;
    posOffset_ = rotOffset_ = Vec3{};
    // Without this a disabled shaker would leave the entity frozen in its last displaced pose.
    restore();
    if (system_)
        system_->remove(*this);
}

void CameraShaker::reflect(TypeBuilder<CameraShaker>& t) {
    t.field("target", &CameraShaker::target).field("strength", &CameraShaker::strength);
    // Shake is exposed in its by-name form, so callers through reflection pass a preset name.
    t.method("Shake", &CameraShaker::shakeByName).method("StopAll", &CameraShaker::stopAll);
}

} // namespace td
