#include "Scripts/Diamond.h"

void Diamond::reflect(td::TypeBuilder<Diamond>& t) {
    reflectPickup(t);
}
