#pragma once

namespace td {
class Entity;
struct Collision;
} // namespace td

/// Takes `damage` points from `other`'s Health when `other` is the player (tagged "Player").
/// Returns true when a hit was dealt. Every trap that hurts on touch calls this from its
/// contact or trigger callbacks, so what counts as a hit stays the same for all of them.
bool damagePlayerOnContact(td::Entity& other, float damage = 1);
/// As above, for the other party of a solid contact (nothing when it has no collider).
bool damagePlayerOnContact(const td::Collision& collision, float damage = 1);
