#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/core/World.h"

namespace td {

/// Easing curves. The back curves overshoot by the standard 1.70158.
enum class Ease { Linear, InQuad, OutQuad, InOutQuad, InBack, OutBack, InOutBack };

template <> struct EnumNames<Ease> {
    static constexpr std::pair<Ease, const char*> items[] = {
        {Ease::Linear, "linear"},       {Ease::InQuad, "inQuad"}, {Ease::OutQuad, "outQuad"},
        {Ease::InOutQuad, "inOutQuad"}, {Ease::InBack, "inBack"}, {Ease::OutBack, "outBack"},
        {Ease::InOutBack, "inOutBack"}};
};

/// The eased fraction for `t` in 0..1 (0 at 0 and exactly 1 at 1; back curves leave 0..1
/// in between).
float ease(Ease e, float t);

/// Runs tweens: values that move from one number to another over a duration along an ease,
/// written through a setter every frame (frame phase 6). Game-time tweens stand still while
/// the time scale is 0; real-time ones do not. Ids are never 0 and never reused.
class Tweener : public Service {
public:
    /// Tweens a number from `from` to `to`; `setter` receives every value, the last one
    /// exactly `to`; then `onComplete` runs once. Returns the tween's id.
    int value(float from, float to, float duration, Ease ease, std::function<void(float)> setter,
              std::function<void()> onComplete = {}, bool realTime = false);
    /// Tweens the entity's local scale from its value when the tween begins to `to`. A newer
    /// scale tween on the same entity replaces the older one (which then never completes).
    int scale(Entity& e, Vec3 to, float duration, Ease ease, std::function<void()> onComplete = {},
              bool realTime = false);
    /// Ties a tween to an entity: once the entity is destroyed the tween ends quietly (no more
    /// setter calls, no completion), and `cancelAll` of the entity cancels it.
    void attach(int id, Entity& e);
    /// Waits `seconds` (on the tween's own clock) before the tween begins. Returns `id`.
    int delay(int id, float seconds);
    /// Stops a tween without completing it. False when it was not running.
    bool cancel(int id);
    /// Stops every tween tied to the entity; returns how many.
    int cancelAll(Entity& e);
    /// True while the tween has not completed or been cancelled.
    bool isTweening(int id) const;
    /// Number of tweens running.
    size_t count() const;

    Phases phases() const override { return {Phase::Animate}; }
    void animate(World& world, float dt) override;
    /// Tweens tied to no entity end with the scene: their setters usually point into it.
    void sceneUnloading(World& world) override;

private:
    enum class Kind { Number, Scale };
    struct Tween {
        int id = 0;
        Kind kind = Kind::Number;
        bool realTime = false;
        bool started = false;
        bool dead = false;
        bool hasOwner = false;
        Ease ease = Ease::Linear;
        float duration = 0;
        float elapsed = 0;
        float wait = 0;
        float from = 0;
        float to = 0;
        Vec3 fromScale;
        Vec3 toScale;
        EntityRef owner;
        std::function<void(float)> setter;
        std::function<void()> onComplete;
    };
    Tween* find(int id);
    const Tween* find(int id) const;
    int add(std::unique_ptr<Tween> t);
    void compact();

    // Boxed: setters and completions may start tweens while the list is being walked.
    std::vector<std::unique_ptr<Tween>> tweens_;
    int nextId_ = 1;
    int depth_ = 0;
    bool dirty_ = false;
};

} // namespace td
