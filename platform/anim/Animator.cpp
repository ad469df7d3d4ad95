/*
 * Runs a state machine of clips over an entity and the entities below it. Each advance moves the
 * clip clock, fires the events passed, takes at most one transition and then works out the pose
 * for transforms and colours. The controller loads lazily, and bind later ties its tracks to
 * targets and records their rest values, which must happen before anything is animated. The
 * counter serial_ rises with each load and state change, so code that has just called out to game
 * methods can tell that its state is outdated. In a world that draws nothing, writes to parts that
 * are only drawn are skipped and marked as owed, and settlePose makes them up later.
 */
#include "platform/anim/Animator.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/anim/AnimationSystem.h"
#include "platform/core/ColorTarget.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace td {

namespace {

// currentState returns a reference, so the empty answer needs a string that outlives the call.
const std::string kNoState;

// Loops that a single frame may run through; more only happens with absurd speeds.
constexpr int kMaxPassesPerStep = 16;

// Every property travels as a Vec4, so one Binding layout serves them all; for vectors w is a
// filler that toVec3 drops.
Vec4 fromVec3(Vec3 v) {
    return {v.x, v.y, v.z, 0};
}
Vec3 toVec3(Vec4 v) {
    return {v.x, v.y, v.z};
}
// The four components are packed as they are, so packed rotations have to be blended with nlerp
// and not with lerp4.
Vec4 fromQuat(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Quat toQuat(Vec4 v) {
    return {v.x, v.y, v.z, v.w};
}

Vec4 lerp4(Vec4 a, Vec4 b, float t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), lerp(a.w, b.w, t)};
}

// q and -q are the same rotation, so b is negated when the dot product is negative. With a =
// (0,0,0,1) and b = (0,0,0,-1), s is -1 and the blend stays at a; without it t = 0.5 would give a
// zero quaternion, which has no direction to normalize.
Quat nlerp(Quat a, Quat b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float s = d < 0 ? -1.0f : 1.0f; // the short way round
    return Quat{lerp(a.x, b.x * s, t), lerp(a.y, b.y * s, t), lerp(a.z, b.z * s, t),
                lerp(a.w, b.w * s, t)}
        .normalized();
}

// The type of each literal matters: 0 and 0.0f make values of different kinds, and the kind has to
// match what the called method takes.
Value defaultArg(ArgKind k) {
    switch (k) {
    case ArgKind::Int:
        return 0;
    case ArgKind::Float:
        return 0.0f;
    case ArgKind::Bool:
        return false;
    case ArgKind::String:
        return std::string();
    default:
        return {};
    }
}

// %g drops trailing zeros, so 0.5 reads "0.5" and not "0.500000" in the log.
std::string timeText(float t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(t));
    return buf;
}

} // namespace

// ---------------------------------------------------------------- loading and binding

void Animator::ensureLoaded() const {
    // Comparing the names makes a change of the public controller field take effect at the next
    // call that gets here, without a setter.
    if (loadTried_ && loadedName_ == controller)
        return;
    // The const getters load lazily too, so even a query can reset the state and put the targets
    // back at rest.
    const_cast<Animator*>(this)->load();
}

// Only the lists change hands; the asset, the loaded name, the state and the flags stay with their
// own animator. A new list member has to be added here if its memory is to be kept.
void Animator::swapWorkingMemory(Animator& a, Animator& b) {
    swapEmptied(a.params_, b.params_);
    swapEmptied(a.paramSlot_, b.paramSlot_);
    swapEmptied(a.warned_, b.warned_);
    swapEmptied(a.bindings_, b.bindings_);
    swapEmptied(a.trackBinding_, b.trackBinding_);
    swapEmptied(a.clipTrackStart_, b.clipTrackStart_);
    swapEmptied(a.clipEventStart_, b.clipEventStart_);
    swapEmptied(a.eventWarned_, b.eventWarned_);
}

void Animator::prepareWorkingMemory(Animator& a) {
    a.ensureLoaded();
    // bind appends to lists that only load empties, so it must run once per load.
    if (a.asset_ && !a.failed_ && !a.bound_)
        a.bind();
}

void Animator::load() {
    AnimationSystem* sys = world().service<AnimationSystem>();
    // Owed writes come first because settlePose needs the old asset, state and bindings, which are
    // replaced below.
    settlePose();
    tracksOwed_ = false;
    // Puts the targets back before the bindings go; otherwise the next bind would record a
    // half-played pose as the rest value.
    restorePose();
    bindings_.clear();
    trackBinding_.clear();
    clipTrackStart_.clear();
    clipEventStart_.clear();
    eventWarned_.clear();
    bound_ = false;
    failed_ = false;
    loadedName_ = controller;
    // Without the service nothing could load the asset yet; try again once it is there.
    loadTried_ = controller.empty() || sys != nullptr;
    asset_ = (!controller.empty() && sys) ? sys->controller(world(), controller) : nullptr;
    // A missing service is not a failure, only a missing or invalid asset is.
    failed_ = !controller.empty() && sys && !asset_;
    // params_ itself is not cleared: entries are matched by name, so values carry over when the
    // controller changes.
    paramSlot_.clear();
    if (asset_) {
        for (const AnimParam& p : asset_->params) {
            Param* mine = findParam(p.name, p.kind, false);
            if (mine) {
                // Set by code before the controller loaded: keep that value.
                mine->declared = true;
                mine->kind = p.kind;
            } else {
                params_.push_back({p.name, p.kind, true, p.boolValue, p.floatValue});
                mine = &params_.back();
            }
            // An index is kept and not a pointer, because push_back may move params_. If code had
            // already set "speed" and the controller declares "jump", then "speed", params_ holds
            // speed, jump and paramSlot_ becomes {1, 0}.
            paramSlot_.push_back(static_cast<size_t>(mine - params_.data()));
        }
    }
    state_ = asset_ ? asset_->entry : -1;
    time_ = 0;
    firstStep_ = true;
    fadeDuration_ = 0;
    fadeElapsed_ = 0;
    // Tells a fireEvents or advance still on the call stack that its state is gone.
    ++serial_;
}

// Resolves every track of every clip, not just those of the current state, so a required track
// without a target fails the whole animator up front.
void Animator::bind() {
    bound_ = true;
    // A value that stands for "not judged yet", so the first pose in a world that draws nothing
    // works out which bindings rest.
    restsJudgedAt_ = ~uint64_t{0};
    tracksOwed_ = false;
    const AnimatorController& c = *asset_;
    for (size_t ci = 0; ci < c.clips.size(); ++ci) {
        const AnimClip& clip = c.clips[ci];
        // The lists are flat. With clips of 2 and 3 tracks the starts are 0 and 2, so track 1 of
        // the second clip is entry 3.
        clipTrackStart_.push_back(trackBinding_.size());
        clipEventStart_.push_back(eventWarned_.size());
        eventWarned_.resize(eventWarned_.size() + clip.events.size(), false);
        for (const AnimTrack& t : clip.tracks) {
            // An empty path means the animator's own entity.
            Entity* target = t.path.empty() ? &entity() : entity().find(t.path);
            ColorTarget* color = nullptr;
            std::string problem;
            if (!target) {
                problem = "no entity at path '" + t.path + "' below it";
            } else if (t.property == TrackProperty::Color) {
                // The first component that is a ColorTarget is taken; others on the same entity
                // are not touched.
                for (auto& comp : target->components())
                    if ((color = dynamic_cast<ColorTarget*>(comp.get())))
                        break;
                if (!color)
                    problem = "entity '" + target->name() + "' has nothing whose colour can be set";
            }
            if (!problem.empty()) {
                if (t.optional) {
                    // The placeholder keeps later tracks at their right index; readers skip
                    // negative entries.
                    trackBinding_.push_back(-1);
                    continue;
                }
                world().log().error(where() + ": " + c.file + ": clip '" + clip.name +
                                    "': track '" + t.path + "': " + problem +
                                    "; the animator stays idle");
                // Nothing has been written to the targets yet, so there is no pose to restore. The
                // partly filled track lists stay unused, since play and advance stop on failed_.
                failed_ = true;
                state_ = -1;
                bindings_.clear();
                return;
            }
            // Tracks that move the same property of the same entity share one binding, even across
            // clips. They then share one rest value, and a state change can tell that the property
            // goes on being animated.
            int index = -1;
            for (size_t b = 0; b < bindings_.size(); ++b)
                if (bindings_[b].target.get() == target && bindings_[b].property == t.property)
                    index = static_cast<int>(b);
            if (index < 0) {
                Binding b;
                b.target = target;
                b.color = color;
                b.property = t.property;
                index = static_cast<int>(bindings_.size());
                bindings_.push_back(b);
                // Read once, before any pose is written, so it is the value the entity had without
                // animation.
                bindings_.back().rest = readBinding(bindings_.back());
                bindings_.back().from = bindings_.back().rest;
            }
            trackBinding_.push_back(index);
        }
    }
    // load or an early play may have chosen the state while there were no bindings to mark, so its
    // tracks are marked here.
    if (state_ >= 0) {
        int clip = c.states[static_cast<size_t>(state_)].clip;
        if (clip >= 0)
            for (size_t t = 0; t < c.clips[static_cast<size_t>(clip)].tracks.size(); ++t) {
                int b = trackBinding_[clipTrackStart_[static_cast<size_t>(clip)] + t];
                if (b >= 0)
                    bindings_[static_cast<size_t>(b)].animated = true;
            }
    }
}

// Bindings that are neither animated nor fading are left alone, since game code may have moved
// them in the meantime.
void Animator::restorePose() {
    for (Binding& b : bindings_)
        if (b.animated || b.fadingOut)
            writeBinding(b, b.rest);
}

Vec4 Animator::readBinding(const Binding& b) const {
    Entity* e = b.target.get();
    // With the target gone, the rest value keeps blends well defined; writeBinding then has
    // nothing to write to.
    if (!e)
        return b.rest;
    switch (b.property) {
    case TrackProperty::Position:
        return fromVec3(e->transform().localPosition());
    case TrackProperty::Rotation:
        return fromQuat(e->transform().localRotation());
    case TrackProperty::Scale:
        return fromVec3(e->transform().localScale());
    case TrackProperty::Color: {
        Color col = b.color ? b.color->targetColor() : Color{};
        return {col.r, col.g, col.b, col.a};
    }
    }
    return {};
}

void Animator::writeBinding(Binding& b, Vec4 v) {
    Entity* e = b.target.get();
    if (!e)
        return;
    switch (b.property) {
    case TrackProperty::Position:
        e->transform().setLocalPosition(toVec3(v));
        break;
    case TrackProperty::Rotation:
        e->transform().setLocalRotation(toQuat(v));
        break;
    case TrackProperty::Scale:
        e->transform().setLocalScale(toVec3(v));
        break;
    case TrackProperty::Color:
        if (b.color)
            b.color->setTargetColor({v.x, v.y, v.z, v.w});
        break;
    }
}

// ---------------------------------------------------------------- playback

void Animator::enterState(int state, float fade) {
    // The blend starts from the pose a drawn world shows now.
    settlePose();
    // settlePose returns early when nothing is owed, yet tracksOwed_ may still be true: a state
    // without a clip counts as fully rested. Left set, it would keep the new state's tracks from
    // being marked.
    tracksOwed_ = false;
    const AnimatorController& c = *asset_;
    for (Binding& b : bindings_) {
        // The live value is read, so a transition that interrupts another starts from the
        // half-blended pose without a jump.
        b.from = readBinding(b);
        // A property still fading from an earlier transition goes on fading. Those the new state
        // animates are taken out of the fade in the loop below.
        b.fadingOut = b.animated || b.fadingOut;
        b.animated = false;
    }
    int clip = c.states[static_cast<size_t>(state)].clip;
    // Before binding there are no start offsets to look up; bind marks the tracks of state_
    // itself.
    if (clip >= 0 && bound_)
        for (size_t t = 0; t < c.clips[static_cast<size_t>(clip)].tracks.size(); ++t) {
            int b = trackBinding_[clipTrackStart_[static_cast<size_t>(clip)] + t];
            if (b >= 0) {
                bindings_[static_cast<size_t>(b)].animated = true;
                bindings_[static_cast<size_t>(b)].fadingOut = false;
            }
        }
    state_ = state;
    time_ = 0;
    firstStep_ = true;
    // With 0 the weight is 1 at the next pose, so properties the new state does not animate snap
    // to rest.
    fadeDuration_ = fade;
    fadeElapsed_ = 0;
    ++serial_;
}

// Ignores transitions and conditions and leaves triggers set. Playing the current state starts it
// again.
bool Animator::play(std::string_view state) {
    ensureLoaded();
    if (!asset_ || failed_)
        return false;
    int s = asset_->findState(state);
    if (s < 0)
        return false;
    enterState(s, 0);
    // When not bound yet, the pose first appears with the first advance that moves time.
    if (bound_)
        writePose();
    return true;
}

float Animator::normalizedTime() const {
    if (!asset_ || state_ < 0)
        return 0;
    int clip = asset_->states[static_cast<size_t>(state_)].clip;
    float len = clip >= 0 ? asset_->clips[static_cast<size_t>(clip)].length : 0;
    // Without a clip length there is no fraction to give: once time has passed the result is
    // infinite, so every exit time counts as reached. Otherwise a 0.5 s clip at 1.25 s gives 2.5.
    if (len <= 0)
        return time_ > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    return static_cast<float>(time_ / len);
}

void Animator::advance(float dt) {
    ensureLoaded();
    if (!asset_ || failed_ || dt <= 0 || speed <= 0)
        return;
    // Unless bound ahead of play, the rest values are those the targets have at the first step
    // that moves time.
    if (!bound_) {
        bind();
        if (failed_)
            return;
    }
    const AnimState& st = asset_->states[static_cast<size_t>(state_)];
    double before = time_;
    // The state's own speed scales the clip but not the fade. With dt 0.1, speed 2 and state speed
    // 0.5, the clip moves 0.1 s and the fade 0.2 s.
    time_ += static_cast<double>(dt) * speed * st.speed;
    fadeElapsed_ += dt * speed;
    uint32_t serial = serial_;
    fireEvents(before, time_, firstStep_);
    // An event may have switched the animator off, changed state or swapped the controller.
    if (serial != serial_ || !isActiveAndEnabled() || failed_ || !asset_)
        return;
    // Cleared before the transitions, because enterState sets it again for the new state, whose
    // events at time 0 fire on the next step.
    firstStep_ = false;
    evaluateTransitions();
    writePose();
}

// Fires events in (from, to], so one that falls on the border of two steps fires once. The first
// step of a state includes its start, or events at time 0 would be lost.
void Animator::fireEvents(double from, double to, bool includeStart) {
    int clipIndex = asset_->states[static_cast<size_t>(state_)].clip;
    if (clipIndex < 0)
        return;
    const AnimClip& clip = asset_->clips[static_cast<size_t>(clipIndex)];
    if (clip.events.empty())
        return;
    const bool loop = asset_->states[static_cast<size_t>(state_)].loop && clip.length > 0;
    const size_t warnBase = clipEventStart_[static_cast<size_t>(clipIndex)];
    const uint32_t serial = serial_;
    auto passes = [&](double at) {
        return includeStart ? at >= from && at <= to : at > from && at <= to;
    };
    // Event times are shifted by whole passes. For a 1 s loop going from 0.9 to 1.3, passes 0 and
    // 1 are tried, and an event at 0.25 fires as 1.25. Without looping only pass 0 exists.
    double firstPass = loop ? std::floor(from / clip.length) : 0;
    double lastPass = loop ? std::floor(to / clip.length) : 0;
    // Events in passes beyond the limit are dropped, as the next step begins at `to`.
    lastPass = std::min(lastPass, firstPass + kMaxPassesPerStep);
    for (double k = firstPass; k <= lastPass; k += 1) {
        for (size_t i = 0; i < clip.events.size(); ++i) {
            double at = k * clip.length + clip.events[i].time;
            if (!passes(at))
                continue;
            fireEvent(clip.events[i], warnBase + i);
            // After a state change or a load, the clip no longer describes what plays, so its
            // remaining events are dropped.
            if (serial != serial_ || !isActiveAndEnabled())
                return;
        }
    }
}

void Animator::fireEvent(const AnimEvent& e, size_t warnSlot) {
    // A model child may carry the animator while the game's components sit on the character's
    // root: an event that nothing on this entity takes goes to the nearest parent that does.
    for (Entity* ent = &entity(); ent; ent = ent->parent()) {
        bool received = false;
        // Index loop: a receiver may add components.
        for (size_t i = 0; i < ent->components().size(); ++i) {
            Component& c = *ent->components()[i];
            const MethodInfo* m = c.typeInfo().method(e.method);
            if (!m)
                continue;
            // Having the method is enough, even if the call fails; the event then goes no further
            // up. Every component of this entity that has the method is called.
            received = true;
            // Events without an argument still reach operations that take one, with its default.
            bool needDefault =
                std::holds_alternative<std::monostate>(e.arg) && m->arg != ArgKind::None;
            std::string err = needDefault ? callMethod(c, e.method, defaultArg(m->arg))
                                          : callMethod(c, e.method, e.arg);
            // The size is checked because the called method may have made this animator load
            // again, which empties eventWarned_.
            if (!err.empty() && warnSlot < eventWarned_.size() && !eventWarned_[warnSlot]) {
                eventWarned_[warnSlot] = true;
                world().log().error(where() + ": animation event '" + e.method + "' at " +
                                    timeText(e.time) + " s: " + err);
            }
            // The call may have switched the entity off; its other components are then skipped.
            if (!ent->activeInHierarchy())
                break;
        }
        if (received)
            return;
    }
    if (warnSlot < eventWarned_.size() && !eventWarned_[warnSlot]) {
        eventWarned_[warnSlot] = true;
        world().log().error(where() + ": animation event at " + timeText(e.time) + " s of " +
                            asset_->file + " calls '" + e.method +
                            "', but no component of this entity or its parents has that operation");
    }
}

// The first transition in list order that fits wins, so the order in the controller is the
// priority.
bool Animator::evaluateTransitions() {
    const AnimatorController& c = *asset_;
    float norm = normalizedTime();
    for (const AnimTransition& tr : c.transitions) {
        // A negative `from` means any state except the target itself, which would otherwise
        // restart on each step while the conditions hold. A transition that names its own state as
        // `from` may restart it.
        if (tr.from >= 0 ? tr.from != state_ : tr.to == state_)
            continue;
        // A negative exit time means no waiting. The time counts passes, so 1.5 waits for one and
        // a half loops.
        if (tr.exitTime >= 0 && norm < tr.exitTime)
            continue;
        bool ok = true;
        // All conditions must hold; with none, the exit time alone decides.
        for (const AnimCondition& cond : tr.conditions) {
            const Param& p = params_[paramSlot_[static_cast<size_t>(cond.param)]];
            bool b = p.boolValue;
            float f = p.floatValue;
            switch (cond.kind) {
            case ConditionKind::Trigger:
            case ConditionKind::BoolTrue:
                ok = b;
                break;
            case ConditionKind::BoolFalse:
                ok = !b;
                break;
            // Both comparisons are strict, so a value equal to the threshold meets neither.
            case ConditionKind::FloatGreater:
                ok = f > cond.threshold;
                break;
            case ConditionKind::FloatLess:
                ok = f < cond.threshold;
                break;
            }
            if (!ok)
                break;
        }
        if (!ok)
            continue;
        // Triggers are consumed only by the transition taken; one whose other conditions fail
        // leaves them set for later steps.
        for (const AnimCondition& cond : tr.conditions)
            if (cond.kind == ConditionKind::Trigger)
                params_[paramSlot_[static_cast<size_t>(cond.param)]].boolValue = false;
        enterState(tr.to, tr.duration);
        return true;
    }
    return false;
}

void Animator::writePose() {
    if (state_ < 0)
        return;
    // In a world that draws nothing, a part that holds only drawn things and has nothing of
    // the game below it (the runner's limbs, an archer, a fan's blades, an explosion's
    // fireball) keeps the pose it had: nothing reads it (scenes and templates point at no
    // such part, and the game's scripts read colliders and bodies, never a model's parts).
    // Clock, events, transitions and parameters go on as before; a part with a collider
    // below it (the axe warrior's weapon) is posed as ever.
    const bool resting = !world().drawsFrames();
    // Judging walks whole subtrees, so it is repeated only when the tree's structure stamp has
    // changed.
    if (resting && restsJudgedAt_ != Entity::structureStamp())
        judgeRests();
    else if (!resting && owing_)
        settlePose();
    // A fade of 0.2 s with 0.05 s elapsed gives 0.25; without a fade the state's pose counts in
    // full.
    const float w = fadeDuration_ > 0 ? clamp01(fadeElapsed_ / fadeDuration_) : 1.0f;
    if (!resting)
        poseTracks(time_, w, PoseWrites::All);
    else if (!tracksOwed_)
        tracksOwed_ = poseTracks(time_, w, PoseWrites::SkipResting);
    // These are properties the last state animated and the current one does not; they blend back
    // to rest.
    for (Binding& b : bindings_) {
        if (!b.fadingOut)
            continue;
        if (w >= 1) {
            // Written even when resting: back at rest it is left alone, and game code may
            // move it from there as in a drawn world.
            writeBinding(b, b.rest);
            b.fadingOut = false;
            b.owed = false;
        } else {
            putBinding(b,
                       b.property == TrackProperty::Rotation
                           ? fromQuat(nlerp(toQuat(b.from), toQuat(b.rest), w))
                           : lerp4(b.from, b.rest, w),
                       resting);
        }
    }
    // advance moves time_ before it fires events, so a settlePose caused by an event needs the
    // time of the last pose, not the current clock.
    posedTime_ = time_;
    posedWeight_ = w;
}

// The value left out is not stored; settlePose works it out again from the posed time and weight.
void Animator::putBinding(Binding& b, Vec4 v, bool resting) {
    if (resting && b.rests) {
        b.owed = true;
        owing_ = true;
    } else {
        writeBinding(b, v);
    }
}

bool Animator::poseTracks(double time, float w, PoseWrites which) {
    const AnimatorController& c = *asset_;
    const AnimState& st = c.states[static_cast<size_t>(state_)];
    // With no clip there is nothing to write or mark, which counts as fully rested.
    if (st.clip < 0)
        return true;
    const AnimClip& clip = c.clips[static_cast<size_t>(st.clip)];
    double t = time;
    // A 1 s clip at 2.25 s samples 0.25 when it loops and holds its end at 1 when it does not.
    // Wrapping is done in double, before the cast to float, so long-running loops keep their
    // precision.
    if (clip.length <= 0)
        t = 0;
    else if (st.loop)
        t = std::fmod(time, static_cast<double>(clip.length));
    else
        t = std::min(time, static_cast<double>(clip.length));
    const size_t base = clipTrackStart_[static_cast<size_t>(st.clip)];
    bool allRested = true;
    for (size_t i = 0; i < clip.tracks.size(); ++i) {
        int bi = trackBinding_[base + i];
        if (bi < 0)
            continue;
        Binding& b = bindings_[static_cast<size_t>(bi)];
        if (which == PoseWrites::SkipResting && b.rests) {
            // Worked out when owed instead (`settlePose`).
            b.owed = true;
            owing_ = true;
            continue;
        }
        allRested = false;
        if (which == PoseWrites::OnlyOwed && !b.owed)
            continue;
        const AnimTrack& track = clip.tracks[i];
        Vec4 k = track.sample(static_cast<float>(t));
        Vec4 v;
        switch (b.property) {
        // Relative tracks build on the rest value and never on the current one, so nothing adds up
        // over the frames. A rest red of 0.5 with a key of 0.5 gives 0.25.
        case TrackProperty::Position:
            v = track.relative ? fromVec3(toVec3(b.rest) + toVec3(k)) : k;
            break;
        case TrackProperty::Rotation: {
            // Rotation keys are Euler angles; a relative one is applied on top of the rest
            // rotation.
            Quat q = Quat::euler(toVec3(k));
            v = fromQuat(track.relative ? (toQuat(b.rest) * q).normalized() : q);
            break;
        }
        case TrackProperty::Scale:
            v = track.relative ? fromVec3(scale(toVec3(b.rest), toVec3(k))) : k;
            break;
        case TrackProperty::Color:
            v = track.relative
                    ? Vec4{b.rest.x * k.x, b.rest.y * k.y, b.rest.z * k.z, b.rest.w * k.w}
                    : k;
            break;
        }
        if (w < 1)
            v = b.property == TrackProperty::Rotation
                    ? fromQuat(nlerp(toQuat(b.from), toQuat(v), w))
                    : lerp4(b.from, v, w);
        writeBinding(b, v);
    }
    return allRested;
}

void Animator::settlePose() {
    if (!owing_)
        return;
    owing_ = false;
    // The skipped marking has to start afresh, since the loops below clear the owed flags.
    tracksOwed_ = false;
    // The tracks of the state posed last (a state change settles first), then what was fading
    // out or back at rest, each as the last pose had it.
    if (state_ >= 0 && asset_)
        poseTracks(posedTime_, posedWeight_, PoseWrites::OnlyOwed);
    for (Binding& b : bindings_) {
        if (!b.owed)
            continue;
        b.owed = false;
        // The track pass above has already written these.
        if (b.animated)
            continue;
        if (b.fadingOut)
            writeBinding(b, b.property == TrackProperty::Rotation
                                ? fromQuat(nlerp(toQuat(b.from), toQuat(b.rest), posedWeight_))
                                : lerp4(b.from, b.rest, posedWeight_));
        else
            writeBinding(b, b.rest);
    }
}

namespace {

// One component that is not drawnOnly, at any depth, makes the answer false; an entity without
// components counts as drawn only.
bool onlyDrawnAtOrBelow(const Entity& e) {
    for (const auto& c : e.components())
        if (!c->typeInfo().drawnOnly)
            return false;
    for (const Entity* child : e.children())
        if (!onlyDrawnAtOrBelow(*child))
            return false;
    return true;
}

} // namespace

void Animator::judgeRests() {
    // A part that gained something of the game is owed only what this frame writes anyway:
    // the tracks and the fades of every binding are worked out each frame.
    for (Binding& b : bindings_) {
        const Entity* e = b.target.get();
        b.rests = e && onlyDrawnAtOrBelow(*e);
    }
    // Makes the next pose go through the tracks again, as some may no longer rest.
    tracksOwed_ = false;
    restsJudgedAt_ = Entity::structureStamp();
}

// ---------------------------------------------------------------- parameters

Animator::Param* Animator::findParam(std::string_view name, AnimParamKind kind, bool create) {
    for (Param& p : params_)
        if (p.name == name) {
            // Only declared parameters have a binding kind; an undeclared one takes the
            // controller's kind when load finds it declared.
            if (create && p.kind != kind && p.declared) {
                warnOnce(name, where() + ": parameter '" + std::string(name) + "' of controller '" +
                                   controller + "' is not a " +
                                   (kind == AnimParamKind::Trigger ? "trigger"
                                    : kind == AnimParamKind::Bool  ? "bool"
                                                                   : "float"));
                return nullptr;
            }
            return &p;
        }
    if (!create)
        return nullptr;
    // Without a loaded controller there is nothing to check the name against, so the parameter is
    // made silently.
    if (asset_)
        warnOnce(name, where() + ": controller '" + controller + "' has no parameter '" +
                           std::string(name) + "'");
    params_.push_back({std::string(name), kind, false, false, 0.0f});
    // The pointer holds only until params_ grows again.
    return &params_.back();
}

const Animator::Param* Animator::findParam(std::string_view name) const {
    for (const Param& p : params_)
        if (p.name == name)
            return &p;
    return nullptr;
}

// The key is the parameter name, and load does not clear warned_, so a name is reported once even
// if the controller changes.
void Animator::warnOnce(std::string_view key, const std::string& message) {
    for (auto& w : warned_)
        if (w == key)
            return;
    warned_.emplace_back(key);
    world().log().error(message);
}

std::string Animator::where() const {
    return "Animator on '" + entity().path() + "'";
}

// Only sets the flag; a transition can react at the next advance.
void Animator::setTrigger(std::string_view name) {
    ensureLoaded();
    if (Param* p = findParam(name, AnimParamKind::Trigger, true))
        p->boolValue = true;
}

void Animator::resetTrigger(std::string_view name) {
    ensureLoaded();
    if (Param* p = findParam(name, AnimParamKind::Trigger, true))
        p->boolValue = false;
}

bool Animator::getTrigger(std::string_view name) const {
    ensureLoaded();
    const Param* p = findParam(name);
    return p && p->kind == AnimParamKind::Trigger && p->boolValue;
}

void Animator::setBool(std::string_view name, bool value) {
    ensureLoaded();
    if (Param* p = findParam(name, AnimParamKind::Bool, true))
        p->boolValue = value;
}

bool Animator::getBool(std::string_view name) const {
    ensureLoaded();
    const Param* p = findParam(name);
    return p && p->kind == AnimParamKind::Bool && p->boolValue;
}

void Animator::setFloat(std::string_view name, float value) {
    ensureLoaded();
    if (Param* p = findParam(name, AnimParamKind::Float, true))
        p->floatValue = value;
}

float Animator::getFloat(std::string_view name) const {
    ensureLoaded();
    const Param* p = findParam(name);
    return p && p->kind == AnimParamKind::Float ? p->floatValue : 0.0f;
}

const std::string& Animator::currentState() const {
    ensureLoaded();
    if (!asset_ || state_ < 0)
        return kNoState;
    return asset_->states[static_cast<size_t>(state_)].name;
}

const AnimatorController* Animator::controllerAsset() const {
    ensureLoaded();
    return asset_.get();
}

// Loading does not bind, so a required track without a target shows here only after bind has run.
bool Animator::failed() const {
    ensureLoaded();
    return failed_;
}

void Animator::setTriggerOp(std::string name) {
    setTrigger(name);
}
void Animator::resetTriggerOp(std::string name) {
    resetTrigger(name);
}
// Callers by name get no return value, so an unknown state is logged instead.
void Animator::playOp(std::string state) {
    if (!play(state))
        world().log().error(where() + ": no state '" + state + "' to play");
}

// ---------------------------------------------------------------- lifecycle

void Animator::onEnable() {
    if (auto* sys = world().service<AnimationSystem>())
        sys->add(*this);
}

void Animator::onDisable() {
    // Left standing as a drawn world would show it.
    settlePose();
    // Null is possible, since onEnable registers only when the service exists.
    if (system_)
        system_->remove(*this);
}

// fireEvent looks methods up by these names, so a clip event can also drive the animator itself.
void Animator::reflect(TypeBuilder<Animator>& t) {
    t.field("controller", &Animator::controller).field("speed", &Animator::speed);
    // Scene events (buttons, animation events) reach the parameters by name too.
    t.method("SetTrigger", &Animator::setTriggerOp)
        .method("ResetTrigger", &Animator::resetTriggerOp)
        .method("Play", &Animator::playOp);
}

} // namespace td
