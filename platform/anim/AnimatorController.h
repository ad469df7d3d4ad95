#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace td {

enum class AnimParamKind { Trigger, Bool, Float };

/// A parameter the controller declares, with its default.
struct AnimParam {
    std::string name;
    AnimParamKind kind = AnimParamKind::Bool;
    bool boolValue = false;
    float floatValue = 0;
};

enum class TrackProperty { Position, Rotation, Scale, Color };

/// One key of a track: position/scale as x, y, z; rotation as Euler degrees x, y, z; colour as
/// r, g, b, a.
struct Keyframe {
    float time = 0;
    Vec4 value;
};

/// Keys of one property of one entity below the animator ("" is the animator's own entity).
struct AnimTrack {
    std::string path;
    TrackProperty property = TrackProperty::Position;
    /// Hold each key until the next instead of blending between them.
    bool step = false;
    /// Keys are offsets from the pose the entity had when the animator first bound it
    /// (added for position, turned on top for rotation, multiplied for scale and colour).
    bool relative = false;
    /// A missing entity skips this track instead of failing the controller for that animator.
    bool optional = false;
    std::vector<Keyframe> keys;

    /// The track's value at clip time `t` (held before the first and after the last key).
    Vec4 sample(float t) const;
};

/// An operation called by name on the animator's entity when playback passes `time`.
struct AnimEvent {
    float time = 0;
    std::string method;
    Value arg;
};

struct AnimClip {
    std::string name;
    /// Seconds one pass lasts.
    float length = 0;
    std::vector<AnimTrack> tracks;
    /// Sorted by time; events at the same time keep their file order.
    std::vector<AnimEvent> events;
};

struct AnimState {
    std::string name;
    /// Index into the controller's clips, or -1 for a state that holds the pose.
    int clip = -1;
    bool loop = true;
    float speed = 1;
};

enum class ConditionKind { Trigger, BoolTrue, BoolFalse, FloatGreater, FloatLess };

struct AnimCondition {
    int param = -1;
    ConditionKind kind = ConditionKind::Trigger;
    float threshold = 0;
};

struct AnimTransition {
    /// Source state, or -1 for "any".
    int from = -1;
    int to = 0;
    std::vector<AnimCondition> conditions;
    /// Passes of the source clip that must have played first (1 = one full pass); < 0: none.
    float exitTime = -1;
    /// Seconds to blend from the old pose into the new state.
    float duration = 0;
};

/// A parsed controller asset (assets/anims/<name>.json), shared by every animator using it.
struct AnimatorController {
    std::string name;
    /// Where it came from, for messages.
    std::string file;
    std::vector<AnimParam> params;
    std::vector<AnimClip> clips;
    std::vector<AnimState> states;
    /// "any" transitions first, then each state's own, each group in file order.
    std::vector<AnimTransition> transitions;
    int entry = 0;

    int findParam(std::string_view n) const;
    int findState(std::string_view n) const;
};

/// Parses controller JSON text. On failure returns null and sets `error` to a message that
/// starts with `label` and says where and what is wrong.
std::shared_ptr<const AnimatorController> parseAnimatorController(std::string_view text,
                                                                  std::string name,
                                                                  const std::string& label,
                                                                  std::string& error);

} // namespace td
