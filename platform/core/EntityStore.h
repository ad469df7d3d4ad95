#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Entity.h"

namespace td {

class World;

/// Every entity slot of a world and the list of live roots. Slots are reused but never freed
/// while the world lives, so a stale `EntityRef` can always be tested safely.
class EntityStore {
public:
    explicit EntityStore(World& world) : world_(world) {}
    EntityStore(const EntityStore&) = delete;
    EntityStore& operator=(const EntityStore&) = delete;

    /// A fresh entity in a free slot (not live, no callbacks), under `parent` when given. A
    /// free slot whose child list already holds `children` is preferred, so copies of a
    /// template fit into recycled entities without growing their lists.
    Entity& alloc(std::string_view name, Entity* parent, size_t children = 0);
    /// Frees `e`'s slot and its children's; their handles read as null from now on.
    void release(Entity& e);

    /// Live roots of the running game, in creation order.
    const std::vector<Entity*>& roots() const { return roots_; }
    void addRoot(Entity& e) { roots_.push_back(&e); }
    void removeRoot(Entity& e) { std::erase(roots_, &e); }

    /// An entity by path from a root ("Canvas/HUD/Score"; a leading '/' is allowed): active
    /// ones only, or inactive ones too.
    Entity* find(std::string_view path, bool activeOnly = true) const {
        return findFrom(roots_, path, activeOnly);
    }
    /// The same lookup from any list of roots (a scene being built off to the side).
    static Entity* findFrom(const std::vector<Entity*>& roots, std::string_view path,
                            bool activeOnly);
    /// An active entity with this tag, or null.
    Entity* findWithTag(std::string_view tag) const;
    void findAllWithTag(std::string_view tag, std::vector<Entity*>& out) const;
    /// Number of live entities (not templates, not staged loads).
    size_t liveCount() const;

    /// Calls `f(Entity&)` for every active entity, in slot order.
    template <class F> void forEachActive(F&& f) const {
        for (auto& e : slots_)
            if (e->alive_ && e->activeInHierarchy_)
                f(*e);
    }

    /// Calls `f(Entity&)` for active entities in slot order until it returns true.
    template <class F> void findActive(F&& f) const {
        for (auto& e : slots_)
            if (e->alive_ && e->activeInHierarchy_ && f(*e))
                return;
    }

private:
    World& world_;
    std::vector<std::unique_ptr<Entity>> slots_;
    // Free slots by the room of their child lists: class k holds lists with room for at least
    // 2^(k-1) children and fewer than 2^k, but the last (class 0: none).
    static constexpr size_t kRoomClasses = 12;
    static constexpr size_t kNameRoom = 47;
    static constexpr size_t kComponentRoom = 8;
    static size_t roomClass(size_t n);
    std::vector<uint32_t> free_[kRoomClasses];
    std::vector<Entity*> roots_;
};

} // namespace td
