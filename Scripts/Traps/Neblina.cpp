/*
 * Moves the fog along its local x axis and damages the player through the shared contact helper.
 * Solid contacts and trigger entries are both handled with the same damage, so either kind of
 * collider works.
 */
#include "Scripts/Traps/Neblina.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

namespace {
constexpr float kDamage = 6;
} // namespace

void Neblina::update() {
    transform().translate(td::Vec3{speed * world().time().deltaTime, 0, 0}, td::Space::Self);
}

void Neblina::onCollisionEnter(const td::Collision& collision) {
    damagePlayerOnContact(collision, kDamage);
}

void Neblina::onTriggerEnter(td::Collider& other) {
    damagePlayerOnContact(other.entity(), kDamage);
}

void Neblina::reflect(td::TypeBuilder<Neblina>& t) {
    t.field("speed", &Neblina::speed);
}
