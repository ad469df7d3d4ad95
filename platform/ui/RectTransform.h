#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"
#include "platform/ui/UiGeometry.h"

namespace td {

/// The placement of an interface element inside its parent's rectangle: anchors (fractions of
/// the parent), a pivot (fraction of itself), the pivot's offset from the anchors and a size
/// on top of the anchors' span, all in canvas units. The entity's local scale scales the
/// element (and its children) about its pivot; its local position and rotation are not used.
class RectTransform : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0, 0};
    Vec2 sizeDelta{100, 100};

    static void reflect(TypeBuilder<RectTransform>& t);

    /// The x of the anchored position.
    float anchoredX() const { return anchoredPosition.x; }
    /// Moves the pivot horizontally relative to the anchors.
    void setAnchoredX(float x) { anchoredPosition.x = x; }
    float anchoredY() const { return anchoredPosition.y; }
    void setAnchoredY(float y) { anchoredPosition.y = y; }
    void setAnchoredPosition(Vec2 p) { anchoredPosition = p; }
    void setSizeDelta(Vec2 s) { sizeDelta = s; }
    /// Sets both anchors at once.
    void setAnchors(Vec2 min, Vec2 max) {
        anchorMin = min;
        anchorMax = max;
    }
    /// Anchors that stretch over the whole parent, with no margin.
    void stretchToParent();

    /// The element's rectangle in its own space (relative to its pivot), in canvas units.
    /// Worked out from the parent chain; empty when the element is not under a canvas.
    UiRect rect() const;
    /// The element's rectangle on screen, in pixels from the bottom-left corner (local scales
    /// included). Empty when the element is not under a canvas.
    UiRect screenRect() const;
    /// How the element's own space maps to screen pixels.
    UiFrame screenFrame() const;
    /// True when some ancestor (or the entity itself) carries a canvas.
    bool underCanvas() const;
};

/// Places an element inside its parent: from the parent's own rectangle and frame, the
/// element's own rectangle and frame. A null `rt` (an entity without a rect) fills its
/// parent. `localScale` is the entity's local scale (x, y).
void placeRect(const RectTransform* rt, Vec2 localScale, const UiRect& parentRect,
               const UiFrame& parentFrame, UiRect& outRect, UiFrame& outFrame);

/// The own rectangle and frame of any entity under a canvas, from the top canvas down.
/// Returns false when no ancestor carries a canvas.
bool layoutOf(const Entity& e, UiRect& rect, UiFrame& frame);

} // namespace td
