#include "Scripts/Coin.h"

void Coin::reflect(td::TypeBuilder<Coin>& t) {
    reflectPickup(t);
}
