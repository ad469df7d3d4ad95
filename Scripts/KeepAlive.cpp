/*
 * Counts the tagged entities in the world, so a single one, `c`'s own included, is left alone.
 */
#include "Scripts/KeepAlive.h"

#include <vector>

#include "platform/core/World.h"

void keepAliveUnlessDuplicated(td::Component& c) {
    td::World& w = c.world();
    std::vector<td::Entity*> music;
    w.findAllWithTag("GameMusic", music);
    if (music.size() > 1)
        w.destroy(c.entity());
    w.dontDestroyOnLoad(c.entity());
}
