#pragma once

#include <functional>

#include "platform/tween/Tween.h"

namespace td {

class RectTransform;
class CanvasGroup;

/// Tweens an element's anchored x from where it is to `to`. The tween ends quietly if the
/// element is destroyed. Without a Tweener service the value is set at once and
/// `onComplete` runs. Returns the tween's id (0 when it completed at once).
int tweenAnchoredX(RectTransform& rt, float to, float duration, Ease ease,
                   std::function<void()> onComplete = {}, bool realTime = false);

/// Tweens an element's anchored y, like `tweenAnchoredX`.
int tweenAnchoredY(RectTransform& rt, float to, float duration, Ease ease,
                   std::function<void()> onComplete = {}, bool realTime = false);

/// Tweens an opacity group's alpha from its value to `to`, like `tweenAnchoredX`.
int tweenAlpha(CanvasGroup& group, float to, float duration, Ease ease,
               std::function<void()> onComplete = {}, bool realTime = false);

} // namespace td
