#pragma once

#include "Scripts/Pickup.h"

/// A diamond on the track: counts "coins2".
class Diamond : public Pickup {
public:
    const char* storeKey() const override { return "coins2"; }
    static void reflect(td::TypeBuilder<Diamond>& t);
};
