#include "platform/vcam/VirtualCameraSystem.h"

#include <algorithm>

#include "platform/shake/ShakeSystem.h"
#include "platform/vcam/VirtualCamera.h"

namespace td {

void VirtualCameraSystem::animate(World& world, float dt) {
    // This frame's shake offsets must be in before the poses are written.
    if (auto* shakes = world.service<ShakeSystem>())
        shakes->advance(world, dt);
    const size_t n = cameras_.size();
    for (size_t i = 0; i < n; ++i)
        if (VirtualCamera* v = cameras_[i]) {
            v->stepNoise(dt);
        }
    for (size_t i = 0; i < n; ++i) {
        VirtualCamera* v = cameras_[i];
        if (!v)
            continue;
        Entity* cam = v->camera.get();
        bool wins = cam != nullptr;
        for (size_t j = 0; wins && j < n; ++j) {
            VirtualCamera* o = cameras_[j];
            if (!o || o == v || o->camera.get() != cam)
                continue;
            if (o->priority > v->priority ||
                (o->priority == v->priority && o->enableOrder_ > v->enableOrder_))
                wins = false;
        }
        if (wins)
            v->writePose();
        else
            v->discardShake();
    }
    if (dirty_) {
        size_t w = 0;
        for (VirtualCamera* v : cameras_)
            if (v) {
                v->systemIndex_ = static_cast<int32_t>(w);
                cameras_[w++] = v;
            }
        cameras_.resize(w);
        dirty_ = false;
    }
}

void VirtualCameraSystem::add(VirtualCamera& v) {
    if (v.system_ == this && v.systemIndex_ >= 0)
        return;
    v.system_ = this;
    v.systemIndex_ = static_cast<int32_t>(cameras_.size());
    v.enableOrder_ = nextOrder_++;
    cameras_.push_back(&v);
}

void VirtualCameraSystem::remove(VirtualCamera& v) {
    if (v.system_ != this || v.systemIndex_ < 0)
        return;
    cameras_[static_cast<size_t>(v.systemIndex_)] = nullptr;
    v.systemIndex_ = -1;
    v.system_ = nullptr;
    dirty_ = true;
}

size_t VirtualCameraSystem::cameraCount() const {
    return static_cast<size_t>(std::count_if(cameras_.begin(), cameras_.end(),
                                             [](VirtualCamera* v) { return v != nullptr; }));
}

} // namespace td
