/*
 * Exposes the group to reflection both as fields and as setters; of these only `setAlpha` limits
 * its input, so a value written straight to `alpha` is not clamped here.
 */
#include "platform/ui/CanvasGroup.h"

#include "platform/core/Math.h"
#include "platform/core/Reflect.h"

namespace td {

void CanvasGroup::reflect(TypeBuilder<CanvasGroup>& t) {
    t.field("alpha", &CanvasGroup::alpha)
        .field("interactable", &CanvasGroup::interactable)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .method("setAlpha", &CanvasGroup::setAlpha)
        .method("setInteractable", &CanvasGroup::setInteractable)
        .method("setBlocksRaycasts", &CanvasGroup::setBlocksRaycasts);
}

void CanvasGroup::setAlpha(float a) {
    alpha = clamp01(a);
}

} // namespace td
