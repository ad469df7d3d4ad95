#include "Scripts/Settings/ClearOfBanner.h"

#include <algorithm>

#include "platform/ads/HouseAds.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/RectTransform.h"

td::Vec2 ClearOfBanner::designPosition() {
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
    td::Vec2 shift{d.x * f.scale.x, d.y * f.scale.y};
    td::UiRect r = rt->screenRect();
    r.xMin += shift.x;
    r.xMax += shift.x;
    r.yMin += shift.y;
    r.yMax += shift.y;

    const td::PlatformState& ps = world().platform();
    auto w = static_cast<float>(ps.screenWidth), h = static_cast<float>(ps.screenHeight);
    float pad = margin * f.scale.y;
    float half = td::houseBannerPixelWidth(td::AdSize::banner(), w, h) * 0.5f + pad;
    float bottom = h - td::houseBannerPixelHeight(td::AdSize::banner(), w, h) - pad;
    if (r.xMax <= w * 0.5f - half || r.xMin >= w * 0.5f + half || r.yMax <= bottom)
        return 0;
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
}

void ClearOfBanner::onEnable() {
    apply();
}

void ClearOfBanner::lateUpdate() {
    apply();
}

void ClearOfBanner::reflect(td::TypeBuilder<ClearOfBanner>& t) {
    t.field("margin", &ClearOfBanner::margin);
    t.field("group", &ClearOfBanner::group);
}
