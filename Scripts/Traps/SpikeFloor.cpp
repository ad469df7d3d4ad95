/*
 * Passes both solid contacts and trigger entries to the shared contact damage, so either collider
 * kind hurts.
 */
#include "Scripts/Traps/SpikeFloor.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/physics/Collider.h"

void SpikeFloor::onCollisionEnter(const td::Collision& collision) {
    damagePlayerOnContact(collision);
}

void SpikeFloor::onTriggerEnter(td::Collider& other) {
    damagePlayerOnContact(other.entity());
}
