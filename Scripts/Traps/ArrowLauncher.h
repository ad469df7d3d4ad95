#pragma once
// The pool and firing steps that the arrow launcher and the archer share.
#include <vector>

#include "Scripts/Traps/FlechaDestroyed.h"
#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"

namespace arrows {

/// Makes `count` inactive arrows from `prefab` into `pool` (none when `count` <= 0).
void makePool(td::World& w, const td::TemplateRef& prefab, int count,
              std::vector<td::EntityRef>& pool);
/// The first arrow of `pool`, in creation order, that is not active; null when all are.
td::Entity* firstFree(const std::vector<td::EntityRef>& pool);
/// Copies the template body's velocity, angular velocity and gravity flag onto the arrow's body.
void resetBody(const td::Rigidbody* templateBody, td::Entity& flecha);
/// Places the arrow at the spawn point, activates it and registers `launcher` once.
void launch(td::Component& launcher, td::Entity& flecha, const td::Entity& spawnPoint,
            FlechaDestroyed::Fn handler);
/// Destroys every arrow of `pool`: arrows go with their launcher.
void destroyPool(td::World& w, std::vector<td::EntityRef>& pool);

} // namespace arrows
