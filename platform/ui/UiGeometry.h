#pragma once

#include <algorithm>

#include "platform/core/Math.h"

namespace td {

/// An axis-aligned rectangle; in screen pixels it is measured from the bottom-left corner.
struct UiRect {
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;

    float width() const { return xMax - xMin; }
    float height() const { return yMax - yMin; }
    Vec2 size() const { return {xMax - xMin, yMax - yMin}; }
    Vec2 min() const { return {xMin, yMin}; }
    Vec2 max() const { return {xMax, yMax}; }
    Vec2 center() const { return {(xMin + xMax) * 0.5f, (yMin + yMax) * 0.5f}; }
    /// True when `p` lies inside (edges included).
    bool contains(Vec2 p) const { return p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax; }
    /// True when the two share some area (touching edges do not count).
    bool overlaps(const UiRect& o) const {
        return xMin < o.xMax && o.xMin < xMax && yMin < o.yMax && o.yMin < yMax;
    }
    /// The smallest rectangle holding both.
    UiRect united(const UiRect& o) const {
        return {std::min(xMin, o.xMin), std::min(yMin, o.yMin), std::max(xMax, o.xMax),
                std::max(yMax, o.yMax)};
    }
    bool operator==(const UiRect&) const = default;
};

/// Maps an element's own space (origin at its pivot, canvas units) to screen pixels:
/// screen = origin + scale * p. Interface elements never rotate, so this is all a frame needs.
struct UiFrame {
    Vec2 origin{0, 0};
    Vec2 scale{1, 1};

    Vec2 apply(Vec2 p) const { return {origin.x + scale.x * p.x, origin.y + scale.y * p.y}; }
    /// The screen rectangle of a rectangle in own space (a negative scale flips it back).
    UiRect apply(const UiRect& r) const {
        Vec2 a = apply(r.min());
        Vec2 b = apply(r.max());
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    /// Own-space point of a screen point; a zero scale collapses onto the origin.
    Vec2 inverse(Vec2 s) const {
        return {scale.x != 0 ? (s.x - origin.x) / scale.x : 0.0f,
                scale.y != 0 ? (s.y - origin.y) / scale.y : 0.0f};
    }
    /// This frame followed by `outer` (outer(this(p))).
    UiFrame then(const UiFrame& outer) const {
        return {outer.apply(origin), {outer.scale.x * scale.x, outer.scale.y * scale.y}};
    }
};

} // namespace td
