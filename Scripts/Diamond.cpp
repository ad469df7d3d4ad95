/*
 * Registers Diamond through reflectPickup, the same helper Coin uses.
 */
#include "Scripts/Diamond.h"

#include "platform/core/Reflect.h"

void Diamond::reflect(td::TypeBuilder<Diamond>& t) {
    reflectPickup(t);
}
