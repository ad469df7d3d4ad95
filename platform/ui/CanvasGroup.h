#pragma once

#include "platform/core/Component.h"
#include "platform/core/Registry.h"

namespace td {

/// An opacity group: fades the element and everything below it, and can make the whole
/// subtree ignore the pointer. Groups nest by multiplying their alphas.
class CanvasGroup : public Component {
public:
    /// Opacity of the subtree, 0 to 1. At 0 the subtree neither draws nor takes the pointer.
    float alpha = 1.0f;
    /// When false, no button or slider below responds (and the subtree lets the pointer
    /// through to whatever lies beneath it).
    bool interactable = true;
    /// When false, the pointer passes through the subtree.
    bool blocksRaycasts = true;

    static void reflect(TypeBuilder<CanvasGroup>& t);

    /// Sets the opacity (clamped to 0..1).
    void setAlpha(float a);
    float getAlpha() const { return alpha; }
    void setInteractable(bool on) { interactable = on; }
    void setBlocksRaycasts(bool on) { blocksRaycasts = on; }
};

} // namespace td
