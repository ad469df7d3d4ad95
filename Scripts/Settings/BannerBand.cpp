/*
 * Works out the banner's pixel rectangle, and keeps the last answered screen size and hierarchy
 * stamp so that callers refit only on a change; they call settle once they have acted on it.
 */
#include "Scripts/Settings/BannerBand.h"

#include "platform/ads/HouseAds.h"
#include "platform/core/Entity.h"

td::UiRect topBannerRect(const td::PlatformState& ps) {
    auto w = static_cast<float>(ps.screenWidth), h = static_cast<float>(ps.screenHeight);
    // If the banner is 640 wide on a 1080 wide screen, it spans 220 to 860.
    float half = td::houseBannerPixelWidth(td::AdSize::banner(), w, h) * 0.5f;
    float height = td::houseBannerPixelHeight(td::AdSize::banner(), w, h);
    return {w * 0.5f - half, h - height, w * 0.5f + half, h};
}

bool BannerWatch::changed(const td::PlatformState& ps) const {
    return !known_ || ps.screenWidth != width_ || ps.screenHeight != height_ ||
           td::Entity::structureStamp() != structure_;
}

void BannerWatch::settle(const td::PlatformState& ps) {
    known_ = true;
    width_ = ps.screenWidth;
    height_ = ps.screenHeight;
    structure_ = td::Entity::structureStamp();
}
