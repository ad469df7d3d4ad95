/*
 * Applies the shared duplicate test once, when the component is created.
 */
#include "Scripts/dontDentroyAds.h"

#include "Scripts/KeepAlive.h"

void dontDentroyAds::onCreate() {
    keepAliveUnlessDuplicated(*this);
}
