#include "platform/shake/ShakeSystem.h"

#include "platform/shake/CameraShaker.h"

namespace td {

void ShakeSystem::advance(World& world, float dt) {
    if (world.time().frameCount == lastFrame_)
        return;
    lastFrame_ = world.time().frameCount;
    size_t n = shakers_.size();
    for (size_t i = 0; i < n; ++i)
        if (CameraShaker* s = shakers_[i])
            s->step(dt);
    if (dirty_) {
        size_t w = 0;
        for (CameraShaker* s : shakers_)
            if (s) {
                s->systemIndex_ = static_cast<int32_t>(w);
                shakers_[w++] = s;
            }
        shakers_.resize(w);
        dirty_ = false;
    }
}

void ShakeSystem::add(CameraShaker& s) {
    if (s.system_ == this && s.systemIndex_ >= 0)
        return;
    s.system_ = this;
    s.systemIndex_ = static_cast<int32_t>(shakers_.size());
    shakers_.push_back(&s);
}

void ShakeSystem::remove(CameraShaker& s) {
    if (s.system_ != this || s.systemIndex_ < 0)
        return;
    shakers_[static_cast<size_t>(s.systemIndex_)] = nullptr;
    s.systemIndex_ = -1;
    s.system_ = nullptr;
    dirty_ = true;
}

std::shared_ptr<const ShakePreset> ShakeSystem::preset(World& world, const std::string& name,
                                                       std::string& error) {
    auto it = cache_.find(name);
    if (it != cache_.end())
        return it->second;
    auto p = readShakePresetFile(world, name, error);
    if (p)
        cache_[name] = p;
    return p;
}

} // namespace td
