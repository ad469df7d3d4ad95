#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/AnimatorController.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"

namespace td {

class AnimationSystem;
class ColorTarget;

/// An entity's animation state machine, driven by named trigger, boolean and float parameters.
/// The states, transitions, clips and events come from assets/anims/<controller>.json (see
/// docs/animation.md). The `AnimationSystem` service advances every enabled animator by game
/// time after the late updates. Parameters work with or without a controller: a parameter
/// the controller does not declare is still kept and can be read back.
class Animator : public Component {
public:
    /// Name of the controller asset (assets/anims/<controller>.json).
    std::string controller;
    /// Playback speed multiplier (0 holds the animation still).
    float speed = 1.0f;

    /// Sets a trigger; it stays set until a transition consumes it or it is reset.
    void setTrigger(std::string_view name);
    /// Clears a trigger that no transition has consumed yet.
    void resetTrigger(std::string_view name);
    /// True while the trigger is set and not yet consumed.
    bool getTrigger(std::string_view name) const;
    /// Sets a boolean parameter.
    void setBool(std::string_view name, bool value);
    /// A boolean parameter (its default, or false when unknown).
    bool getBool(std::string_view name) const;
    /// Sets a float parameter.
    void setFloat(std::string_view name, float value);
    /// A float parameter (its default, or 0 when unknown).
    float getFloat(std::string_view name) const;
    /// Name of the state now playing (empty without a controller, or when it failed to load).
    const std::string& currentState() const;

    /// Switches to a state at once, from its start; false when there is no such state.
    bool play(std::string_view state);
    /// Seconds of clip time the current state has played (not wrapped by loops).
    float stateTime() const { return static_cast<float>(time_); }
    /// Passes of the current state's clip played so far (1 = one full pass).
    float normalizedTime() const;
    /// The loaded controller, or null.
    const AnimatorController* controllerAsset() const;
    /// True when a controller is set but could not be loaded or bound to this entity; the
    /// animator then leaves the entity alone and only keeps its parameters.
    bool failed() const;

    /// Advances by `dt` seconds of game time: events, transitions, then the pose. Called by
    /// the AnimationSystem; nothing moves while `dt` or `speed` is 0.
    void advance(float dt);

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<Animator>& t);

    /// Keeps the memory of the bindings and parameters when a recycled animator is made afresh.
    static void swapWorkingMemory(Animator& a, Animator& b);
    /// Loads the controller and binds its tracks, on a copy made ahead of play, so that the
    /// lists that takes are there when the copy plays.
    static void prepareWorkingMemory(Animator& a);

private:
    friend class AnimationSystem;

    struct Param {
        std::string name;
        AnimParamKind kind;
        bool declared;
        bool boolValue;
        float floatValue;
    };
    /// One animated property of one entity.
    struct Binding {
        EntityRef target;
        ColorTarget* color = nullptr;
        TrackProperty property = TrackProperty::Position;
        /// The value when first bound: the base of relative tracks and where a property returns
        /// when no state animates it.
        Vec4 rest;
        /// The value when the last transition began, blended away from during its duration.
        Vec4 from;
        bool animated = false;
        bool fadingOut = false;
        /// The target and everything below it are only drawn (see `TypeInfo::drawnOnly`): in a
        /// world that draws nothing its pose is not written.
        bool rests = false;
        /// A write was left out since the last one (the pose of the last frame is owed).
        bool owed = false;
    };
    enum class PoseWrites : uint8_t { All, SkipResting, OnlyOwed };

    void ensureLoaded() const;
    void load();
    void bind();
    void enterState(int state, float fade);
    void fireEvents(double from, double to, bool includeStart);
    void fireEvent(const AnimEvent& e, size_t warnSlot);
    bool evaluateTransitions();
    void writePose();
    /// Writes the tracks of the current state at clip time `time` and blend weight `w`. True
    /// when every track was left out for a binding that rests.
    bool poseTracks(double time, float w, PoseWrites which);
    void putBinding(Binding& b, Vec4 v, bool resting);
    /// Writes every pose left out, as it stood when last worked out, so that what reads the
    /// targets (a transition's blend, a world that draws again) sees what a drawn world has.
    void settlePose();
    /// Works out again which bindings may rest, after the entity tree changed.
    void judgeRests();
    Vec4 readBinding(const Binding& b) const;
    void writeBinding(Binding& b, Vec4 v);
    void restorePose();
    Param* findParam(std::string_view name, AnimParamKind kind, bool create);
    const Param* findParam(std::string_view name) const;
    void warnOnce(std::string_view key, const std::string& message);
    std::string where() const;
    void setTriggerOp(std::string name);
    void resetTriggerOp(std::string name);
    void playOp(std::string state);

    std::vector<Param> params_;
    /// Where each parameter the controller declares lives in `params_`.
    std::vector<size_t> paramSlot_;
    std::vector<std::string> warned_;
    std::shared_ptr<const AnimatorController> asset_;
    std::string loadedName_;
    bool loadTried_ = false;
    bool bound_ = false;
    bool failed_ = false;
    int state_ = -1;
    double time_ = 0;
    bool firstStep_ = true;
    uint32_t serial_ = 0;
    float fadeDuration_ = 0;
    float fadeElapsed_ = 0;
    // Clip time and blend weight of the last pose worked out, for a pose left out.
    double posedTime_ = 0;
    float posedWeight_ = 1;
    bool owing_ = false;
    /// Every track of the current state rests and is owed: a frame has nothing to mark.
    bool tracksOwed_ = false;
    /// The entity tree's structure stamp when the bindings' `rests` were worked out.
    uint64_t restsJudgedAt_ = ~uint64_t{0};
    std::vector<Binding> bindings_;
    /// Binding of every track of every clip (-1: optional track without a target), flat;
    /// `clipTrackStart_[c]` is where clip c's tracks begin.
    std::vector<int> trackBinding_;
    std::vector<size_t> clipTrackStart_;
    std::vector<size_t> clipEventStart_;
    std::vector<bool> eventWarned_;
    AnimationSystem* system_ = nullptr;
    int32_t systemIndex_ = -1;
};

} // namespace td
