#include "Scripts/varValues.h"

#include "platform/core/Reflect.h"

void varValues::onCreate() {
    // Every run starts with 3 health points, whatever the scene holds.
    healthPlayer = 3;
}

void varValues::reflect(td::TypeBuilder<varValues>& t) {
    t.field("healthPlayer", &varValues::healthPlayer);
}
