/*
 * Keeps a number within a range, shows it through the anchors of a fill and a handle, and turns
 * pointer positions back into values. Pointer input and stepping go through setValue to set, which
 * clamps, stores, moves the rects and then notifies. A drag needs pointerDown first, because that
 * records the grip offset valueAt subtracts.
 */
#include "platform/ui/Slider.h"

#include <cmath>

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

namespace td {

void Slider::reflect(TypeBuilder<Slider>& t) {
    reflectSelectable(t);
    t.field("value", &Slider::value)
        .field("minValue", &Slider::minValue)
        .field("maxValue", &Slider::maxValue)
        .field("wholeNumbers", &Slider::wholeNumbers)
        .field("direction", &Slider::direction)
        .field("fillRect", &Slider::fillRect)
        .field("handleRect", &Slider::handleRect)
        .field("onValueChanged", &Slider::onValueChanged)
        .method("setValue", &Slider::setValue)
        .method("setValueWithoutNotify", &Slider::setValueWithoutNotify);
}

float Slider::clampValue(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    // std::clamp would let NaN through, so it becomes the lower bound first.
    if (std::isnan(v))
        v = lo;
    v = std::clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

void Slider::set(float v, bool notify) {
    v = clampValue(v);
    // The rects also depend on the range and direction, so they are refreshed even when the value
    // stays. No handler runs here, which stops the recursion when a handler sets the same value
    // again.
    if (v == value) {
        updateRects();
        return;
    }
    value = v;
    updateRects();
    if (notify) {
        invokeCalls(world(), onValueChanged, Value{value}, entity(), "onValueChanged");
        valueChanged.raise(value);
    }
}

void Slider::setValue(float v) {
    set(v, true);
}
void Slider::setValueWithoutNotify(float v) {
    set(v, false);
}

float Slider::normalizedValue() const {
    if (maxValue == minValue)
        return 0;
    // A range that runs downward works too: min 10, max 0 and value 4 give -6 / -10 = 0.6.
    return clamp01((value - minValue) / (maxValue - minValue));
}

void Slider::step(int steps) {
    float range = std::fabs(maxValue - minValue);
    float delta = wholeNumbers ? 1.0f : range * 0.1f;
    // The sign makes positive steps head for maxValue even when it is the smaller bound.
    setValue(value + static_cast<float>(steps) * delta * (maxValue >= minValue ? 1.0f : -1.0f));
}

void Slider::onEnable() {
    Selectable::onEnable();
    // Clamped directly rather than through set, so enabling runs no change handlers.
    value = clampValue(value);
    updateRects();
}

void Slider::updateRects() {
    float t = normalizedValue();
    int axis = horizontal() ? 0 : 1;
    auto setAxis = [axis](Vec2& v, float x) { (axis == 0 ? v.x : v.y) = x; };
    if (Entity* f = fillRect.get())
        if (auto* rt = f->getComponent<RectTransform>()) {
            // At t = 0.25 a reversed fill spans 0.75 to 1 and the handle sits at 0.75; anchors on
            // the other axis are left alone.
            setAxis(rt->anchorMin, reversed() ? 1 - t : 0);
            setAxis(rt->anchorMax, reversed() ? 1 : t);
        }
    if (Entity* h = handleRect.get())
        if (auto* rt = h->getComponent<RectTransform>()) {
            float at = reversed() ? 1 - t : t;
            setAxis(rt->anchorMin, at);
            setAxis(rt->anchorMax, at);
        }
}

Image* Slider::defaultGraphic() const {
    if (Entity* h = handleRect.get())
        if (auto* img = h->getComponent<Image>())
            return img;
    return getComponent<Image>();
}

UiRect Slider::trackRect() const {
    Entity* area = nullptr;
    if (Entity* h = handleRect.get())
        area = h->parent();
    if (!area)
        if (Entity* f = fillRect.get())
            area = f->parent();
    if (!area)
        area = &entity();
    UiRect r;
    UiFrame fr;
    if (!layoutOf(*area, r, fr))
        return {};
    return fr.apply(r);
}

float Slider::valueAt(Vec2 p) const {
    UiRect track = trackRect();
    float len = horizontal() ? track.width() : track.height();
    // A track without length keeps the value and avoids dividing by zero.
    if (len <= 0)
        return value;
    float t = horizontal() ? (p.x - grip_ - track.xMin) / len : (p.y - grip_ - track.yMin) / len;
    t = clamp01(t);
    if (reversed())
        t = 1 - t;
    return lerp(minValue, maxValue, t);
}

void Slider::pointerDown(Vec2 p) {
    grip_ = 0;
    if (Entity* h = handleRect.get())
        if (auto* rt = h->getComponent<RectTransform>()) {
            UiRect hr = rt->screenRect();
            // With the handle's centre at 200, a press at 206 stores 6, which valueAt takes off
            // again, so the handle does not jump to the pointer.
            if (hr.contains(p))
                grip_ = horizontal() ? p.x - hr.center().x : p.y - hr.center().y;
        }
    setValue(valueAt(p));
}

void Slider::pointerDrag(Vec2 p) {
    setValue(valueAt(p));
}

} // namespace td
