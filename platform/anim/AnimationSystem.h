#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/anim/AnimatorController.h"
#include "platform/core/CompactList.h"
#include "platform/core/World.h"

namespace td {

class Animator;

/// Advances every enabled Animator by the frame's game time (frame phase 6, after the late
/// updates) and keeps the controller assets, each loaded once and shared.
class AnimationSystem : public Service {
public:
    /// Advances the animators; `dt` is the frame's game time (0 while the game is paused).
    Phases phases() const override { return {Phase::Animate}; }
    void animate(World& world, float dt) override;

    /// The controller assets/anims/<name>.json, loaded on first use. Null when it is missing
    /// or invalid; the reason is logged once.
    std::shared_ptr<const AnimatorController> controller(World& world, const std::string& name);
    /// Loads every controller asset in assets/anims/ that is not loaded yet, so that the first
    /// animator to use one (a segment's first enemy, a bomb's first explosion) reads no file.
    void preloadAll(World& world);
    /// Parses controller JSON text and keeps it under `name` (replacing any earlier one) for
    /// animators that use that name from now on. Null on error, which is logged.
    std::shared_ptr<const AnimatorController> addController(World& world, const std::string& name,
                                                            std::string_view json,
                                                            const std::string& label);
    /// Number of animators being advanced.
    size_t animatorCount() const;
    /// Writes the poses that animators in a world that draws nothing left out, for a reader
    /// from outside the game (the scenario player printing where a part stands).
    void settlePoses();

    /// Room for `n` animators enabled at once, so that enabling them takes no memory.
    void reserve(size_t n);

    /// Called by animators when they are enabled and disabled.
    void add(Animator& a);
    void remove(Animator& a);

private:
    static int32_t& slotOf(Animator& a);
    CompactList<Animator, &AnimationSystem::slotOf> animators_;
    std::unordered_map<std::string, std::shared_ptr<const AnimatorController>> cache_;
};

} // namespace td
