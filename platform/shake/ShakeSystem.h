#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/CompactList.h"
#include "platform/core/World.h"
#include "platform/shake/ShakePreset.h"

namespace td {

class CameraShaker;

/// Plays every enabled CameraShaker once per frame (frame phase 6) and keeps the loaded shake
/// presets.
class ShakeSystem : public Service {
public:
    Phases phases() const override { return {Phase::Animate}; }
    void animate(World& world, float dt) override { advance(world, dt); }
    /// Moves every shake on by `dt` seconds of game time; runs at most once per frame, so the
    /// virtual cameras can call it first and see this frame's offsets.
    void advance(World& world, float dt);
    /// Hands this frame's offsets again to receivers that did not take them (see
    /// `CameraShaker::handOutAgain`).
    void handOutAgain();
    /// The preset assets/shakes/<name>.json, loaded once. Null with `error` set when missing or
    /// invalid.
    std::shared_ptr<const ShakePreset> preset(World& world, const std::string& name,
                                              std::string& error);

    /// Called by shakers when they are enabled and disabled.
    void add(CameraShaker& s);
    void remove(CameraShaker& s);

private:
    static int32_t& slotOf(CameraShaker& s);
    CompactList<CameraShaker, &ShakeSystem::slotOf> shakers_;
    uint64_t lastFrame_ = ~uint64_t{0};
    std::unordered_map<std::string, std::shared_ptr<const ShakePreset>> cache_;
};

} // namespace td
