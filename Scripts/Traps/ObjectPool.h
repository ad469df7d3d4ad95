#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/Ref.h"

namespace td {
class World;
}

/// A growable pool of inactive entities made from one template. It hands out the first entity
/// that is not active and makes one more only when all are out. The pool's owner destroys the
/// entities with `DestroyAll` when it goes, so no pool outlives the level segment it serves.
class ObjectPool {
public:
    /// Makes `initialSize` inactive copies of `prefab` at once.
    ObjectPool(td::World& world, td::TemplateRef prefab, int initialSize);
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    /// Forgets every entity made so far (they are gone) and makes `initialSize` inactive copies
    /// of `prefab`, in the memory the pool already has.
    void refill(td::TemplateRef prefab, int initialSize);
    /// Room for `n` entities without growing the list.
    void reserve(size_t n) { pooledObjects_.reserve(n); }
    /// Makes one more inactive copy, appends it and returns it (null without a template).
    td::Entity* CreateNewObject();
    /// The first entity that is not active, or a new one when every entity is out.
    td::Entity* GetPooledObject();
    /// Destroys every entity the pool made.
    void DestroyAll();

    /// Every entity the pool ever made, in creation order.
    const std::vector<td::EntityRef>& pooledObjects() const { return pooledObjects_; }

private:
    td::World& world_;
    td::TemplateRef prefab_;
    std::vector<td::EntityRef> pooledObjects_;
};
