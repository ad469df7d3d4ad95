/*
 * Keeps weak references to copies of one template and reuses the inactive ones. An entity's own
 * active flag is the sole record of whether it is free, so nothing has to be handed back.
 */
#include "Scripts/Traps/ObjectPool.h"

#include "platform/core/World.h"

ObjectPool::ObjectPool(td::World& world, td::TemplateRef prefab, int initialSize) : world_(world) {
    refill(prefab, initialSize);
}

void ObjectPool::refill(td::TemplateRef prefab, int initialSize) {
    prefab_ = prefab;
    pooledObjects_.clear();
    // Twice the starting count leaves room to grow: 10 copies reserve 20 slots.
    if (initialSize > 0)
        pooledObjects_.reserve(static_cast<size_t>(initialSize) * 2);
    for (int i = 0; i < initialSize; ++i)
        CreateNewObject();
}

td::Entity* ObjectPool::CreateNewObject() {
    const td::Entity* original = prefab_.get();
    if (!original)
        return nullptr;
    td::Entity& e = world_.instantiate(*original);
    e.setActive(false);
    pooledObjects_.emplace_back(&e);
    return &e;
}

td::Entity* ObjectPool::GetPooledObject() {
    // The entity comes back still inactive; the caller must activate it, or the next call returns
    // the same one.
    for (const td::EntityRef& ref : pooledObjects_)
        if (td::Entity* e = ref.get(); e && !e->activeSelf())
            return e;
    return CreateNewObject();
}

void ObjectPool::DestroyAll() {
    for (td::EntityRef& ref : pooledObjects_)
        if (td::Entity* e = ref.get())
            world_.destroy(*e);
}
