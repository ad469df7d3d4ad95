/*
 * Reads the saved skin index and switches each listed character on or off to match; with nothing
 * saved, index 0 is used.
 */
#include "Scripts/changePlayer.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void changePlayer::onCreate() {
    int equipped = world().store().getInt("equipedSkin", 0);
    for (size_t i = 0; i < player.size(); ++i)
        if (td::Entity* e = player[i].get())
            e->setActive(static_cast<int>(i) == equipped);
}

void changePlayer::reflect(td::TypeBuilder<changePlayer>& t) {
    t.field("player", &changePlayer::player);
}
