#pragma once

#include "Scripts/Settings/BannerBand.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

/// Keeps a menu window and every button on it clear of the advert banner at the top of the
/// screen: the window moves down (and, on screens too short for it, shrinks) until it fits
/// between the band the banner takes and the bottom edge. A tap meant for a window's close
/// button then never lands on the advert. The window's scene position is where it sits when
/// there is room; MovePanels opens the window to `openScale()`.
class FitBelowBanner : public td::Component {
public:
    /// Canvas units kept free between the window and the banner band, and the screen's edges.
    float margin = 16;

    /// The scale the window shows at on the current screen (1 when it fits as designed).
    float openScale();

    void onEnable() override;
    void lateUpdate() override;

    static void reflect(td::TypeBuilder<FitBelowBanner>& t);

private:
    struct Fit {
        float scale = 1;
        td::Vec2 position{0, 0};
    };
    /// Works out where the window goes on the current screen; false when it is not laid out
    /// under a canvas.
    bool fit(Fit& out);
    void apply();

    bool haveDesign_ = false;
    td::Vec2 designPosition_{0, 0};
    /// The scale last handed out; a window resting at it follows the screen when it changes.
    float target_ = 1;
    BannerWatch watch_;
};
