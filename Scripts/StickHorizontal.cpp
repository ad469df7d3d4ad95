/*
 * Advances the entity's yaw on each update and hands each new contact to the shared damage helper.
 */
#include "Scripts/StickHorizontal.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void StickHorizontal::update() {
    // Lying flat, the whole turn about the vertical reads back as yaw.
    const float y = transform().eulerAngles().y;
    // Pitch and roll are rewritten, so only yaw carries over; at speed 30, a 0.1 s frame adds 3
    // degrees.
    transform().setEulerAngles({-90, y + velocidadRotacion * world().time().deltaTime, 0});
}

void StickHorizontal::onCollisionEnter(const td::Collision& collision) {
    damagePlayerOnContact(collision);
}

void StickHorizontal::reflect(td::TypeBuilder<StickHorizontal>& t) {
    t.field("velocidadRotacion", &StickHorizontal::velocidadRotacion);
}
