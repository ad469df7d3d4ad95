#pragma once
// What the arming trigger and the defuse button share: the live bombs of a list.
#include <vector>

#include "Scripts/Traps/BombHandler.h"
#include "platform/core/Entity.h"

/// Calls `fn` on the bomb of every entry, in list order, skipping entries that are empty,
/// carry no `BombHandler` or belong to a bomb that has already exploded.
template <class Fn> void forEachBomb(const std::vector<td::EntityRef>& bombas, Fn fn) {
    for (const td::EntityRef& ref : bombas) {
        td::Entity* e = ref.get();
        if (!e || e->destroyRequested())
            continue;
        if (BombHandler* bomb = e->getComponent<BombHandler>())
            fn(*bomb);
    }
}
