#pragma once

#include <vector>

#include "platform/core/CompactList.h"
#include "platform/core/World.h"

namespace td {

class ShakeSystem;
class VirtualCamera;

/// Drives every enabled VirtualCamera in frame phase 6: first the shakes of this frame, then
/// noise, then each real camera gets the pose of the virtual camera that wins it. Add it
/// after the animation and tween services so the pose includes what they moved.
class VirtualCameraSystem : public Service {
public:
    Phases phases() const override { return {Phase::Animate}; }
    void animate(World& world, float dt) override;
    /// In a world that neither draws nor hears, writes the poses the frame left out, for a
    /// reader from outside the game (the scenario player printing where the camera is).
    void settlePoses(World& world);

    /// Called by virtual cameras when they are enabled and disabled.
    void add(VirtualCamera& v);
    void remove(VirtualCamera& v);
    size_t cameraCount() const;

private:
    /// Each real camera gets the pose of the virtual camera that wins it.
    void writePoses();
    static int32_t& slotOf(VirtualCamera& v);
    CompactList<VirtualCamera, &VirtualCameraSystem::slotOf> cameras_;
    uint64_t nextOrder_ = 1;
    ShakeSystem* shakes_ = nullptr;
};

} // namespace td
