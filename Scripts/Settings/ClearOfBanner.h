#pragma once

#include <string>

#include "Scripts/Settings/BannerBand.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

/// Keeps an element pinned near the top edge (a currency counter) out from under the advert
/// banner: on screens narrow enough for the centred banner to reach it, the element drops
/// below the banner's band; elsewhere it stays where the scene puts it. Elements that share a
/// `group` under the same parent drop together, so a row of counters stays a row.
class ClearOfBanner : public td::Component {
public:
    /// Canvas units kept free around the banner.
    float margin = 12;
    /// Siblings with the same non-empty group move by the largest drop any of them needs.
    std::string group;

    void onEnable() override;
    void lateUpdate() override;

    static void reflect(td::TypeBuilder<ClearOfBanner>& t);

private:
    /// Screen pixels this element must drop from its scene position to clear the banner.
    float dropNeeded();
    td::Vec2 designPosition();
    void apply();

    bool haveDesign_ = false;
    td::Vec2 design_{0, 0};
    /// Where `apply` left the element, and what it was worked out for.
    td::Vec2 applied_{0, 0};
    BannerWatch watch_;
};
