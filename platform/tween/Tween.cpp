/*
 * Moves numbers and entity scales along easing curves, one step per `animate` pass. `value` and
 * `scale` build a tween, `add` gives it an id and stores it, and `animate` steps it, writes the
 * result and completes it. Callbacks may start or cancel tweens in mid-pass, so ending one only
 * sets `dead` and `dirty_`; `compact` erases the dead once `depth_` is back to 0. Lookups skip
 * dead tweens, so a cancelled one is gone for callers before it leaves the list.
 */
#include "platform/tween/Tween.h"

#include <algorithm>

namespace td {

namespace {
constexpr float kBack = 1.70158f;
constexpr float kBackInOut = kBack * 1.525f;
} // namespace

float ease(Ease e, float t) {
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    switch (e) {
    case Ease::Linear:
        return t;
    case Ease::InQuad:
        return t * t;
    case Ease::OutQuad:
        return t * (2 - t);
    case Ease::InOutQuad:
        return t < 0.5f ? 2 * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) / 2;
    case Ease::InBack:
        // Dips below 0 first: at t = 0.5 it gives 2.70158 * 0.125 - 1.70158 * 0.25, about -0.088.
        return (kBack + 1) * t * t * t - kBack * t * t;
    case Ease::OutBack: {
        float u = t - 1;
        return 1 + (kBack + 1) * u * u * u + kBack * u * u;
    }
    case Ease::InOutBack: {
        // The halves meet at 0.5: at t = 0.5 the second has u = -1 and gives (-1 + 2) / 2.
        float u = 2 * t;
        if (t < 0.5f)
            return u * u * ((kBackInOut + 1) * u - kBackInOut) / 2;
        u -= 2;
        return (u * u * ((kBackInOut + 1) * u + kBackInOut) + 2) / 2;
    }
    }
    return t;
}

int Tweener::add(std::unique_ptr<Tween> t) {
    t->id = nextId_++;
    if (nextId_ <= 0) // wrapped after two billion tweens
        nextId_ = 1;
    int id = t->id;
    tweens_.push_back(std::move(t));
    return id;
}

int Tweener::value(float from, float to, float duration, Ease ease,
                   std::function<void(float)> setter, std::function<void()> onComplete,
                   bool realTime) {
    auto t = std::make_unique<Tween>();
    t->kind = Kind::Number;
    t->realTime = realTime;
    t->ease = ease;
    t->duration = duration;
    t->from = from;
    t->to = to;
    t->setter = std::move(setter);
    t->onComplete = std::move(onComplete);
    return add(std::move(t));
}

int Tweener::scale(Entity& e, Vec3 to, float duration, Ease ease, std::function<void()> onComplete,
                   bool realTime) {
    // Two live scale tweens on one entity would overwrite each other's result every frame.
    for (auto& t : tweens_)
        if (!t->dead && t->kind == Kind::Scale && t->owner.get() == &e)
            t->dead = dirty_ = true;
    auto t = std::make_unique<Tween>();
    t->kind = Kind::Scale;
    t->realTime = realTime;
    t->ease = ease;
    t->duration = duration;
    t->toScale = to;
    t->owner = &e;
    t->hasOwner = true;
    t->onComplete = std::move(onComplete);
    return add(std::move(t));
}

Tweener::Tween* Tweener::find(int id) {
    for (auto& t : tweens_)
        if (t->id == id && !t->dead)
            return t.get();
    return nullptr;
}

const Tweener::Tween* Tweener::find(int id) const {
    for (auto& t : tweens_)
        if (t->id == id && !t->dead)
            return t.get();
    return nullptr;
}

void Tweener::attach(int id, Entity& e) {
    if (Tween* t = find(id)) {
        t->owner = &e;
        t->hasOwner = true;
    }
}

int Tweener::delay(int id, float seconds) {
    // Also pauses a tween that has already begun, since `animate` counts `wait` down before it
    // adds to `elapsed`.
    if (Tween* t = find(id))
        t->wait = std::max(0.0f, seconds);
    return id;
}

bool Tweener::cancel(int id) {
    Tween* t = find(id);
    if (!t)
        return false;
    t->dead = dirty_ = true;
    return true;
}

int Tweener::cancelAll(Entity& e) {
    int n = 0;
    for (auto& t : tweens_)
        if (!t->dead && t->hasOwner && t->owner.get() == &e) {
            t->dead = dirty_ = true;
            ++n;
        }
    return n;
}

bool Tweener::isTweening(int id) const {
    return find(id) != nullptr;
}

size_t Tweener::count() const {
    return static_cast<size_t>(
        std::count_if(tweens_.begin(), tweens_.end(), [](auto& t) { return !t->dead; }));
}

void Tweener::animate(World& world, float dt) {
    const float realDt = world.time().unscaledDeltaTime;
    ++depth_;
    // Tweens started by callbacks during this pass begin next frame.
    const size_t n = tweens_.size();
    for (size_t i = 0; i < n; ++i) {
        // A callback that adds a tween may reallocate the vector; this pointer to the boxed tween
        // stays valid because erasing waits for the end of the pass.
        Tween* t = tweens_[i].get();
        if (t->dead)
            continue;
        Entity* owner = t->owner.get();
        // `hasOwner` tells a tween whose entity is gone from one that was never tied to an entity;
        // both have a null `owner`.
        if (t->hasOwner && (!owner || owner->destroyRequested())) {
            t->dead = dirty_ = true;
            continue;
        }
        float step = t->realTime ? realDt : dt;
        if (t->wait > 0) {
            t->wait -= step;
            if (t->wait > 0)
                continue;
            // With 0.01 s left to wait and a step of 0.016 s, `wait` becomes -0.006 and the tween
            // begins 0.006 s in.
            step = -t->wait; // what is left of this frame after the wait
            t->wait = 0;
        }
        if (!t->started) {
            t->started = true;
            // Read at the first step rather than in `scale`, so a change of scale made during the
            // wait is taken into account.
            if (t->kind == Kind::Scale)
                t->fromScale = owner->transform().localScale();
        }
        t->elapsed += step;
        // A duration of 0 or less finishes at the first step and never reaches the division below.
        bool done = t->duration <= 0 || t->elapsed >= t->duration;
        float k = done ? 1.0f : ease(t->ease, t->elapsed / t->duration);
        if (t->kind == Kind::Scale) {
            owner->transform().setLocalScale(done ? t->toScale
                                                  : t->fromScale + (t->toScale - t->fromScale) * k);
        } else if (t->setter) {
            t->setter(done ? t->to : t->from + (t->to - t->from) * k);
        }
        // The setter may have cancelled this very tween.
        if (t->dead || !done)
            continue;
        // Marked before the callback runs, so `isTweening` is already false inside it.
        t->dead = dirty_ = true;
        if (t->onComplete) {
            auto complete = std::move(t->onComplete);
            complete();
        }
    }
    // A nested pass leaves the erasing to the outermost one, which may still be walking the list.
    if (--depth_ == 0)
        compact();
}

void Tweener::compact() {
    if (!dirty_ || depth_ > 0)
        return;
    std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return t->dead; });
    dirty_ = false;
}

void Tweener::sceneUnloading(World&) {
    // Tied tweens stay; `animate` ends them once their entity is gone.
    for (auto& t : tweens_)
        if (!t->hasOwner)
            t->dead = dirty_ = true;
    compact();
}

} // namespace td
