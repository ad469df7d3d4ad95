/*
 * Computes how far the element must drop from its scene position to clear the banner, and moves it
 * there. apply takes the largest need in the group, converts it from pixels to canvas units and
 * records the result; lateUpdate calls it again only if the element was moved or the watch reports
 * a change.
 */
#include "Scripts/Settings/ClearOfBanner.h"

#include <algorithm>

#include "Scripts/Settings/BannerBand.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/RectTransform.h"

td::Vec2 ClearOfBanner::designPosition() {
    // Read once, before apply first moves the element; a later reading would take a dropped
    // position for the scene's.
    if (!haveDesign_) {
        if (auto* rt = entity().getComponent<td::RectTransform>())
            design_ = rt->anchoredPosition;
        haveDesign_ = true;
    }
    return design_;
}

float ClearOfBanner::dropNeeded() {
    auto* rt = entity().getComponent<td::RectTransform>();
    if (!rt || !rt->underCanvas())
        return 0;
    td::UiFrame f = rt->screenFrame();
    if (f.scale.y <= 0)
        return 0;
    // Where the element would be at its scene position, in screen pixels.
    td::Vec2 d = designPosition() - rt->anchoredPosition;
    // Measured from the scene position, not the current one: an element already dropped would
    // otherwise need no drop and jump back up.
    td::Vec2 shift{d.x * f.scale.x, d.y * f.scale.y};
    td::UiRect r = rt->screenRect();
    r.xMin += shift.x;
    r.xMax += shift.x;
    r.yMin += shift.y;
    r.yMax += shift.y;

    td::UiRect band = topBannerRect(world().platform());
    float pad = margin * f.scale.y;
    float bottom = band.yMin - pad;
    if (r.xMax <= band.xMin - pad || r.xMin >= band.xMax + pad || r.yMax <= bottom)
        return 0;
    // With a scale of 2, margin 12 and band.yMin 1000, bottom is 976; a top edge at 1040 needs 64
    // pixels, which apply turns into 32 units.
    return r.yMax - bottom;
}

void ClearOfBanner::apply() {
    auto* rt = entity().getComponent<td::RectTransform>();
    if (!rt)
        return;
    float drop = dropNeeded();
    if (!group.empty() && entity().parent()) {
        for (const td::Entity* sibling : entity().parent()->children()) {
            auto* other = sibling->getComponent<ClearOfBanner>();
            // Each sibling reports its need from its own scene position, so the members agree on
            // the drop in whatever order they run.
            if (other && other != this && other->group == group && sibling->activeInHierarchy())
                drop = std::max(drop, other->dropNeeded());
        }
    }
    float scale = rt->underCanvas() ? rt->screenFrame().scale.y : 0;
    td::Vec2 want = designPosition();
    if (drop > 0 && scale > 0)
        want.y -= drop / scale;
    if (want.x != rt->anchoredPosition.x || want.y != rt->anchoredPosition.y)
        rt->setAnchoredPosition(want);
    applied_ = rt->anchoredPosition;
    watch_.settle(world().platform());
}

void ClearOfBanner::onEnable() {
    watch_.reset();
    apply();
}

void ClearOfBanner::lateUpdate() {
    // The drop depends only on the screen, the hierarchy and where the element sits.
    auto* rt = entity().getComponent<td::RectTransform>();
    bool moved =
        rt && (rt->anchoredPosition.x != applied_.x || rt->anchoredPosition.y != applied_.y);
    if (moved || watch_.changed(world().platform()))
        apply();
}

void ClearOfBanner::reflect(td::TypeBuilder<ClearOfBanner>& t) {
    t.field("margin", &ClearOfBanner::margin);
    t.field("group", &ClearOfBanner::group);
}
