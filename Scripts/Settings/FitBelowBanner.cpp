#include "Scripts/Settings/FitBelowBanner.h"

#include <algorithm>
#include <cmath>

#include "Scripts/Settings/BannerBand.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Selectable.h"

namespace {

// Grows `box` (in the window's own space at scale 1) over every button below `e`: a close
// button may stand out past the window's corner and must stay clear too.
void addButtons(const td::Entity& e, const td::UiRect& rect, const td::UiFrame& frame,
                td::UiRect& box) {
    for (const td::Entity* c : e.children()) {
        td::UiRect r;
        td::UiFrame f;
        td::placeRect(c->getComponent<td::RectTransform>(), {1, 1}, rect, frame, r, f);
        if (c->getComponent<td::Selectable>())
            box = box.united(f.apply(r));
        addButtons(*c, r, f, box);
    }
}

} // namespace

bool FitBelowBanner::fit(Fit& out) {
    auto* rt = entity().getComponent<td::RectTransform>();
    const td::Entity* parent = entity().parent();
    td::UiRect pr;
    td::UiFrame pf;
    if (!rt || !parent || !td::layoutOf(*parent, pr, pf) || pf.scale.y <= 0)
        return false;
    if (!haveDesign_) {
        designPosition_ = rt->anchoredPosition;
        haveDesign_ = true;
    }
    // The window as designed, at scale 1, in its parent's units: own rect plus its buttons.
    td::UiRect own;
    td::UiFrame at;
    td::placeRect(rt, {1, 1}, pr, {}, own, at);
    td::UiRect box = own;
    addButtons(entity(), own, {}, box);
    td::Vec2 pivot = at.origin + (designPosition_ - rt->anchoredPosition);

    float band = topBannerRect(world().platform()).height() / pf.scale.y;
    float left = pr.xMin + margin, right = pr.xMax - margin;
    float bottom = pr.yMin + margin, top = pr.yMax - band - margin;
    float s = 1;
    if (box.width() > 0 && right > left)
        s = std::min(s, (right - left) / box.width());
    if (box.height() > 0 && top > bottom)
        s = std::min(s, (top - bottom) / box.height());
    s = std::max(s, 0.1f);

    // Move the pivot as little as possible to bring the scaled box inside the free area.
    auto clampAxis = [](float p, float lo, float hi, float boxMin, float boxMax) {
        if (p + boxMax > hi)
            p = hi - boxMax;
        if (p + boxMin < lo)
            p = lo - boxMin;
        return p;
    };
    td::Vec2 moved{clampAxis(pivot.x, left, right, s * box.xMin, s * box.xMax),
                   clampAxis(pivot.y, bottom, top, s * box.yMin, s * box.yMax)};
    out.scale = s;
    out.position = designPosition_ + (moved - pivot);
    return true;
}

void FitBelowBanner::apply() {
    Fit f;
    if (!fit(f))
        return;
    entity().getComponent<td::RectTransform>()->anchoredPosition = f.position;
    // Only a window at rest follows the screen; an open or close animation keeps its course,
    // and the fit is looked at again each frame until the window is at rest.
    float now = entity().transform().localScale().x;
    if (std::abs(now - target_) >= 1e-4f)
        return;
    if (std::abs(f.scale - target_) >= 1e-4f) {
        entity().transform().setLocalScale({f.scale, f.scale, f.scale});
        target_ = f.scale;
    }
    watch_.settle(world().platform());
}

float FitBelowBanner::openScale() {
    Fit f;
    if (!fit(f)) {
        target_ = 1;
        return target_;
    }
    entity().getComponent<td::RectTransform>()->anchoredPosition = f.position;
    target_ = f.scale;
    return target_;
}

void FitBelowBanner::onEnable() {
    watch_.reset();
    apply();
}

void FitBelowBanner::lateUpdate() {
    // The fit walks the window's buttons; it can only change with the screen or the hierarchy.
    if (watch_.changed(world().platform()))
        apply();
}

void FitBelowBanner::reflect(td::TypeBuilder<FitBelowBanner>& t) {
    t.field("margin", &FitBelowBanner::margin);
}
