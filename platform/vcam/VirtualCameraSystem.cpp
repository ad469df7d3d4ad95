#include "platform/vcam/VirtualCameraSystem.h"

#include <algorithm>

#include "platform/shake/ShakeSystem.h"
#include "platform/vcam/VirtualCamera.h"

namespace td {

void VirtualCameraSystem::animate(World& world, float dt) {
    if (!shakes_)
        shakes_ = world.service<ShakeSystem>();
    // This frame's shake offsets must be in before the poses are written.
    if (shakes_)
        shakes_->advance(world, dt);
    const size_t n = cameras_.size();
    for (size_t i = 0; i < n; ++i)
        if (VirtualCamera* v = cameras_[i]) {
            v->stepNoise(dt);
        }
    // Nothing reads a camera's pose in a world that neither draws nor hears (the shakers took
    // no offsets then): it is written when such a world is drawn again, or read from outside.
    if (world.drawsFrames() || world.hearsSound()) {
        writePoses();
    } else {
        for (size_t i = 0; i < n; ++i)
            if (VirtualCamera* v = cameras_[i])
                v->discardShake();
    }
    cameras_.compact();
}

void VirtualCameraSystem::settlePoses(World& world) {
    if (world.drawsFrames() || world.hearsSound())
        return;
    if (shakes_)
        shakes_->handOutAgain();
    writePoses();
}

void VirtualCameraSystem::writePoses() {
    const size_t n = cameras_.size();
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
}

int32_t& VirtualCameraSystem::slotOf(VirtualCamera& v) {
    return v.systemIndex_;
}

void VirtualCameraSystem::add(VirtualCamera& v) {
    if (v.system_ == this && v.systemIndex_ >= 0)
        return;
    v.system_ = this;
    v.enableOrder_ = nextOrder_++;
    cameras_.add(v);
}

void VirtualCameraSystem::remove(VirtualCamera& v) {
    if (v.system_ != this || v.systemIndex_ < 0)
        return;
    cameras_.remove(v);
    v.system_ = nullptr;
}

size_t VirtualCameraSystem::cameraCount() const {
    return cameras_.count();
}

} // namespace td
