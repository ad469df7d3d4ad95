/*
 * Registers Coin by passing its builder to the shared reflectPickup.
 */
#include "Scripts/Coin.h"

#include "platform/core/Reflect.h"

void Coin::reflect(td::TypeBuilder<Coin>& t) {
    reflectPickup(t);
}
