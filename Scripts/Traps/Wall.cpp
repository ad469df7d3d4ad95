/*
 * Turns hits on a wall into a break by forwarding them to the WallHandler found at start.
 * Collisions and direct calls of Active end in the same Activate.
 */
#include "Scripts/Traps/Wall.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void Wall::start() {
    td::Entity* e = scriptObject.get();
    wallScript = e ? e->getComponent<WallHandler>() : nullptr;
}

void Wall::onCollisionEnter(const td::Collision& collision) {
    if (!collision.collider)
        return;
    td::Entity& e = collision.collider->entity();
    // Anything but the player or the axe, such as debris or scenery, leaves the wall standing.
    if (!e.compareTag("Player") && !e.compareTag("PlayerAxe"))
        return;
    if (WallHandler* h = wallScript.get())
        h->Activate();
}

void Wall::Active() {
    // Before its start (or with no WallHandler to find) the wall cannot break.
    if (WallHandler* h = wallScript.get())
        h->Activate();
}

void Wall::reflect(td::TypeBuilder<Wall>& t) {
    t.field("scriptObject", &Wall::scriptObject)
        .field("wallScript", &Wall::wallScript)
        .method("Active", &Wall::Active);
}
