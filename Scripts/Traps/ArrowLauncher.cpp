/*
 * Treats an inactive arrow as a free one, so the pool is a plain list of references with no
 * separate bookkeeping. After makePool has filled it, a shot takes firstFree, resetBody and launch
 * in that order, and destroyPool removes the arrows at the end.
 */
#include "Scripts/Traps/ArrowLauncher.h"

#include "Scripts/Traps/ArrowMovement.h"
#include "platform/core/World.h"

namespace arrows {

void makePool(td::World& w, const td::TemplateRef& prefab, int count,
              std::vector<td::EntityRef>& pool) {
    const td::Entity* original = prefab.get();
    if (!original || count <= 0)
        return;
    pool.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        td::Entity& flecha = w.instantiate(*original);
        flecha.setActive(false);
        pool.emplace_back(&flecha);
    }
}

td::Entity* firstFree(const std::vector<td::EntityRef>& pool) {
    // References whose arrow no longer exists are passed over, so losing an arrow only makes the
    // pool smaller.
    for (const td::EntityRef& ref : pool)
        if (td::Entity* e = ref.get(); e && !e->activeSelf())
            return e;
    return nullptr;
}

void resetBody(const td::Rigidbody* templateBody, td::Entity& flecha) {
    td::Rigidbody* body = flecha.getComponent<td::Rigidbody>();
    if (!templateBody || !body)
        return;
    body->setVelocity(templateBody->velocity());
    body->setAngularVelocity(templateBody->angularVelocity());
    body->useGravity = templateBody->useGravity;
}

void launch(td::Component& launcher, td::Entity& flecha, const td::Entity& spawnPoint,
            FlechaDestroyed::Fn handler) {
    // Position and rotation are set before activation because ArrowMovement takes its flight
    // direction from the up axis when it is enabled.
    flecha.transform().setPosition(spawnPoint.transform().position());
    flecha.transform().setRotation(spawnPoint.transform().rotation());
    flecha.setActive(true);
    // A recycled arrow may still hold the registration from an earlier flight; a second one would
    // lower the launcher's count twice for a single arrow.
    if (auto* movement = flecha.getComponent<ArrowMovement>())
        if (!movement->OnFlechaDestroyed.contains(launcher))
            movement->OnFlechaDestroyed.add(launcher, handler);
}

void destroyPool(td::World& w, std::vector<td::EntityRef>& pool) {
    for (td::EntityRef& ref : pool)
        if (td::Entity* e = ref.get())
            w.destroy(*e);
}

} // namespace arrows
