/*
 * Animates a single number of a UI component, its anchored x or y or its group opacity, from the
 * value it has now to a target. The public functions read the start value and pass it with a small
 * setter to `run`, which hands the stepping to the world's `Tweener` service and returns the
 * tween's id.
 */
#include "platform/ui/UiTweens.h"

#include "platform/core/Entity.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/RectTransform.h"

namespace td {

namespace {

/// Runs a number tween tied to `owner`, or applies its end at once without a Tweener.
template <class C>
int run(C& target, float from, float to, float duration, Ease ease, void (*set)(C&, float),
        std::function<void()> onComplete, bool realTime) {
    Tweener* tw = target.world().template service<Tweener>();
    if (!tw) {
        set(target, to);
        // Runs before the caller has received the return value, so a callback must not count on a
        // stored id.
        if (onComplete)
            onComplete();
        return 0;
    }
    // The step callback holds a `Ref` instead of `target` itself, so a step does nothing once
    // `ref.get()` gives null.
    Ref<C> ref(&target);
    int id = tw->value(
        from, to, duration, ease,
        [ref, set](float v) {
            if (C* c = ref.get())
                set(*c, v);
        },
        std::move(onComplete), realTime);
    tw->attach(id, target.entity());
    return id;
}

} // namespace

// The start is read at the call: with x at 40 and `to` at 100, it runs from 40 to 100.
int tweenAnchoredX(RectTransform& rt, float to, float duration, Ease ease,
                   std::function<void()> onComplete, bool realTime) {
    return run<RectTransform>(
        rt, rt.anchoredX(), to, duration, ease,
        [](RectTransform& r, float v) { r.setAnchoredX(v); }, std::move(onComplete), realTime);
}

int tweenAnchoredY(RectTransform& rt, float to, float duration, Ease ease,
                   std::function<void()> onComplete, bool realTime) {
    return run<RectTransform>(
        rt, rt.anchoredY(), to, duration, ease,
        [](RectTransform& r, float v) { r.setAnchoredY(v); }, std::move(onComplete), realTime);
}

// Writes `alpha` directly, and `to` is not clamped here.
int tweenAlpha(CanvasGroup& group, float to, float duration, Ease ease,
               std::function<void()> onComplete, bool realTime) {
    return run<CanvasGroup>(
        group, group.alpha, to, duration, ease, [](CanvasGroup& g, float v) { g.alpha = v; },
        std::move(onComplete), realTime);
}

} // namespace td
