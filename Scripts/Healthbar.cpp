/*
 * Chooses once, at start, whose health to follow, then copies that health into the current bar
 * every frame. The total bar is filled only at start, so later damage or healing does not move it.
 */
#include "Scripts/Healthbar.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace {
// A full bar is 10 points, not the starting health: 3 points fill it to 0.3.
constexpr float kBarPoints = 10.0f;
} // namespace

void Healthbar::start() {
    int equipped = world().store().getInt("equipedSkin", 0);
    // A negative or too large index, an empty slot or an entity without Health leaves the
    // `playerHealth` already set in place.
    if (equipped >= 0 && static_cast<size_t>(equipped) < player.size())
        if (td::Entity* e = player[static_cast<size_t>(equipped)].get())
            if (Health* h = e->getComponent<Health>())
                playerHealth = h;
    Health* h = playerHealth.get();
    if (!h) {
        reportMissing(*this, "playerHealth");
        return;
    }
    if (td::Image* img = totalhealthbar.get())
        img->setFillAmount(h->currentHealth / kBarPoints);
}

void Healthbar::update() {
    Health* h = playerHealth.get();
    td::Image* img = currenthealBar.get();
    if (h && img)
        img->setFillAmount(h->currentHealth / kBarPoints);
}

void Healthbar::reflect(td::TypeBuilder<Healthbar>& t) {
    t.field("playerHealth", &Healthbar::playerHealth)
        .field("totalhealthbar", &Healthbar::totalhealthbar)
        .field("currenthealBar", &Healthbar::currenthealBar)
        .field("player", &Healthbar::player);
}
