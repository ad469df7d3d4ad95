/*
 * Steps the enabled shakers and shares loaded presets by name. The frame count lets several
 * callers ask for the same frame's advance while the shakes move only once; shakers join and leave
 * through add and remove, which ignore repeated calls.
 */
#include "platform/shake/ShakeSystem.h"

#include "platform/shake/CameraShaker.h"

namespace td {

void ShakeSystem::advance(World& world, float dt) {
    if (world.time().frameCount == lastFrame_)
        return;
    // Marked before stepping, so a call made from within a step returns at once.
    lastFrame_ = world.time().frameCount;
    size_t n = shakers_.size();
    for (size_t i = 0; i < n; ++i)
        if (CameraShaker* s = shakers_[i])
            s->step(dt);
    shakers_.compact();
}

void ShakeSystem::handOutAgain() {
    for (size_t i = 0; i < shakers_.size(); ++i)
        if (CameraShaker* s = shakers_[i])
            s->handOutAgain();
}

int32_t& ShakeSystem::slotOf(CameraShaker& s) {
    return s.systemIndex_;
}

void ShakeSystem::add(CameraShaker& s) {
    if (s.system_ == this && s.systemIndex_ >= 0)
        return;
    s.system_ = this;
    shakers_.add(s);
}

void ShakeSystem::remove(CameraShaker& s) {
    if (s.system_ != this || s.systemIndex_ < 0)
        return;
    shakers_.remove(s);
    s.system_ = nullptr;
}

std::shared_ptr<const ShakePreset> ShakeSystem::preset(World& world, const std::string& name,
                                                       std::string& error) {
    auto it = cache_.find(name);
    if (it != cache_.end())
        return it->second;
    auto p = readShakePresetFile(world, name, error);
    // Failures are not stored, so a missing or invalid file is read again on the next request.
    if (p)
        cache_[name] = p;
    return p;
}

} // namespace td
