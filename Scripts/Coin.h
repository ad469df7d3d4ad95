#pragma once

#include "Scripts/Pickup.h"

/// A coin on the track: counts "coins1".
class Coin : public Pickup {
public:
    const char* storeKey() const override { return "coins1"; }
    static void reflect(td::TypeBuilder<Coin>& t);
};
