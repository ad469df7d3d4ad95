#pragma once

#include "platform/core/Registry.h"

/// Keeps the advert entity across scene loads, unless a second music entity exists when it is
/// made.
class dontDentroyAds : public td::Component {
public:
    void onCreate() override;

    static void reflect(td::TypeBuilder<dontDentroyAds>&) {}
};
