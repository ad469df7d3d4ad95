/*
 * Works out where interface elements lie from their anchors, pivots and sizes. layoutOf climbs to
 * the topmost canvas, then placeRect turns each parent's rectangle and frame into the child's on
 * the way back down. No result is kept here: rect, screenRect and screenFrame each repeat the
 * whole walk.
 */
#include "platform/ui/RectTransform.h"

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/Canvas.h"

namespace td {

void RectTransform::reflect(TypeBuilder<RectTransform>& t) {
    t.field("anchorMin", &RectTransform::anchorMin)
        .field("anchorMax", &RectTransform::anchorMax)
        .field("pivot", &RectTransform::pivot)
        .field("anchoredPosition", &RectTransform::anchoredPosition)
        .field("sizeDelta", &RectTransform::sizeDelta)
        .method("setAnchoredX", &RectTransform::setAnchoredX)
        .method("setAnchoredY", &RectTransform::setAnchoredY);
}

// With no extra size or offset the element covers its parent whatever the pivot, which is left as
// it was.
void RectTransform::stretchToParent() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    anchoredPosition = {0, 0};
    sizeDelta = {0, 0};
}

void placeRect(const RectTransform* rt, Vec2 localScale, const UiRect& parentRect,
               const UiFrame& parentFrame, UiRect& outRect, UiFrame& outFrame) {
    if (!rt) {
        outRect = parentRect;
        outFrame = {parentFrame.origin,
                    {parentFrame.scale.x * localScale.x, parentFrame.scale.y * localScale.y}};
        return;
    }
    Vec2 ps = parentRect.size();
    Vec2 aMin{parentRect.xMin + ps.x * rt->anchorMin.x, parentRect.yMin + ps.y * rt->anchorMin.y};
    Vec2 aMax{parentRect.xMin + ps.x * rt->anchorMax.x, parentRect.yMin + ps.y * rt->anchorMax.y};
    // With a parent spanning x 0 to 200, anchors 0 and 1, pivot 0.5 and size delta -20, the width
    // is 180, the pivot lands at 100 and the own rectangle runs from -90 to 90.
    Vec2 size = (aMax - aMin) + rt->sizeDelta;
    Vec2 pivotPos{aMin.x + (aMax.x - aMin.x) * rt->pivot.x + rt->anchoredPosition.x,
                  aMin.y + (aMax.y - aMin.y) * rt->pivot.y + rt->anchoredPosition.y};
    outRect = {-size.x * rt->pivot.x, -size.y * rt->pivot.y, size.x * (1 - rt->pivot.x),
               size.y * (1 - rt->pivot.y)};
    // The pivot is mapped by the parent's frame alone, so the element's own scale never moves its
    // pivot.
    outFrame = {parentFrame.apply(pivotPos),
                {parentFrame.scale.x * localScale.x, parentFrame.scale.y * localScale.y}};
}

bool layoutOf(const Entity& e, UiRect& rect, UiFrame& frame) {
    UiRect pr;
    UiFrame pf;
    // Recursing before looking for a canvas makes the topmost one win; a nested canvas is placed
    // by its RectTransform. On false, the outputs are left untouched.
    if (e.parent() && layoutOf(*e.parent(), pr, pf)) {
        Vec3 s = e.transform().localScale();
        placeRect(e.getComponent<RectTransform>(), {s.x, s.y}, pr, pf, rect, frame);
        return true;
    }
    // The top canvas covers the screen; canvases further down are laid out like any element.
    if (auto* c = e.getComponent<Canvas>()) {
        rect = c->rect();
        frame = c->frame();
        return true;
    }
    return false;
}

UiRect RectTransform::rect() const {
    UiRect r;
    UiFrame f;
    return layoutOf(entity(), r, f) ? r : UiRect{};
}

UiRect RectTransform::screenRect() const {
    UiRect r;
    UiFrame f;
    return layoutOf(entity(), r, f) ? f.apply(r) : UiRect{};
}

UiFrame RectTransform::screenFrame() const {
    UiRect r;
    UiFrame f;
    return layoutOf(entity(), r, f) ? f : UiFrame{};
}

bool RectTransform::underCanvas() const {
    for (const Entity* e = &entity(); e; e = e->parent())
        if (e->getComponent<Canvas>())
            return true;
    return false;
}

} // namespace td
