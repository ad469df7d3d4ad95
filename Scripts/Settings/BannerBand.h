#pragma once

#include <cstdint>

#include "platform/core/PlatformState.h"
#include "platform/ui/UiGeometry.h"

/// The screen rectangle, in pixels (y up, as the interface's screen rects), that the advert
/// banner takes at the top edge of the current picture, centred.
td::UiRect topBannerRect(const td::PlatformState& ps);

/// Tells the banner fitters when their answer may have changed: the picture's size or the
/// hierarchy (activation, parents, components). Between such changes they keep what they
/// worked out instead of walking their windows every frame.
class BannerWatch {
public:
    /// True on the first call and whenever something the fit depends on changed since the
    /// last call that returned true and was then `settle`d.
    bool changed(const td::PlatformState& ps) const;
    /// Remembers the current state as answered.
    void settle(const td::PlatformState& ps);
    /// Forgets the remembered state, so the next `changed` is true.
    void reset() { known_ = false; }

private:
    bool known_ = false;
    int width_ = 0;
    int height_ = 0;
    uint64_t structure_ = 0;
};
