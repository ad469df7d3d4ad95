/*
 * Turns the advert switch, taken from the environment when the options leave it empty, into
 * settings and installs the house network with them.
 */
#include "platform/ads/Module.h"

#include <cstdlib>

#include "platform/ads/HouseAds.h"
#include "platform/core/AppOptions.h"
#include "platform/core/World.h"

namespace td::ads {

void install(World& world, const AppOptions& options) {
    HouseAdOptions ads;
    std::string adsSwitch = options.ads;
    if (adsSwitch.empty())
        if (const char* env = std::getenv("TRAPDASH_ADS"))
            adsSwitch = env;
    // A bad switch leaves `ads` at its defaults, so installation still goes ahead.
    if (std::string error; !parseHouseAdSwitch(adsSwitch, ads, error))
        world.log().error("TRAPDASH_ADS: " + error + "; adverts answer as usual");
    installAds(world, ads);
}

} // namespace td::ads
