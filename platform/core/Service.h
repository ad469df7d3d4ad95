#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace td {

class World;
using Json = nlohmann::json;

/// The named phases of a frame that engine services run in, in the order `World::frame`
/// runs them (component callbacks, routines and starts run between them).
enum class Phase : uint8_t {
    /// Poll devices, update touch phases, fire performed events.
    Input,
    /// Once per physics step, after the fixed-step callbacks: advance the simulation.
    Simulate,
    /// Once per physics step, after `Simulate`: contact and trigger callbacks.
    DeliverContacts,
    /// Tweens, animation controllers, particles, camera shakes and virtual cameras advance.
    Animate,
    /// The mixer follows the frame (voices, music, levels).
    Audio,
    /// Draw the scene.
    RenderScene,
    /// Draw over the finished scene (the interface).
    RenderOverlay,
    /// Present the frame.
    EndOfFrame,
};
constexpr int kPhaseCount = static_cast<int>(Phase::EndOfFrame) + 1;

/// A set of phases.
class Phases {
public:
    constexpr Phases() = default;
    constexpr Phases(std::initializer_list<Phase> list) {
        for (Phase p : list)
            bits_ |= bit(p);
    }
    constexpr bool has(Phase p) const { return (bits_ & bit(p)) != 0; }
    /// Every phase.
    static constexpr Phases all() {
        Phases p;
        p.bits_ = (1u << kPhaseCount) - 1;
        return p;
    }

private:
    static constexpr uint32_t bit(Phase p) { return 1u << static_cast<uint32_t>(p); }
    uint32_t bits_ = 0;
};

/// An engine service (physics, input, rendering, audio ...). It says which phases it runs in
/// (`phases`); `World` calls it there, in the order services were added.
class Service {
public:
    virtual ~Service() = default;
    /// The phases this service takes part in. A service that does not say runs in every
    /// phase (its callbacks that it does not override do nothing).
    virtual Phases phases() const { return Phases::all(); }
    /// Phase `Input`.
    virtual void pollInput(World&) {}
    /// Phase `Simulate`, once per physics step of `dt` game seconds.
    virtual void simulate(World&, float) {}
    /// Phase `DeliverContacts`, once per physics step, after `simulate`.
    virtual void deliverContacts(World&) {}
    /// Phase `Animate`, with the frame's game time.
    virtual void animate(World&, float) {}
    /// Phase `Audio`, with the frame's game time.
    virtual void mix(World&, float) {}
    /// Phase `RenderScene`.
    virtual void renderScene(World&) {}
    /// Phase `RenderOverlay`.
    virtual void renderOverlay(World&) {}
    /// Phase `EndOfFrame`: present.
    virtual void endFrame(World&) {}
    /// Before the current scene is unloaded for another.
    virtual void sceneUnloading(World&) {}
    /// After a scene has been loaded and its entities created.
    virtual void sceneLoaded(World&) {}
    /// A scenario step this service understands (input injection, screenshots ...). Returns
    /// false when the step is not for it; sets `error` when it is but is malformed.
    virtual bool scenarioStep(World&, const Json&, std::string&) { return false; }
    /// The application goes to the background (true) or comes back (false).
    virtual void applicationPause(World&, bool) {}
};

} // namespace td
