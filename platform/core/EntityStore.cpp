#include "platform/core/EntityStore.h"

#include <algorithm>
#include <bit>

namespace td {

size_t EntityStore::roomClass(size_t n) {
    return std::min(static_cast<size_t>(std::bit_width(n)), kRoomClasses - 1);
}

Entity& EntityStore::alloc(std::string_view name, Entity* parent, size_t children) {
    // Only a slot of the class sure to have the room: one taken from a roomier class would
    // leave a later entity with more children a list that must grow. So each class keeps as
    // many free slots as its entities at most left free, and copies made again fit.
    const size_t need = children == 0 ? 0 : std::min(roomClass(children - 1) + 1, kRoomClasses - 1);
    std::vector<uint32_t>& from = free_[need];
    size_t at = from.size();
    if (need == kRoomClasses - 1) {
        // The last class has no upper bound: look for a list long enough.
        while (at > 0 && slots_[from[at - 1]]->children_.capacity() < children)
            --at;
    }
    Entity* e;
    if (at > 0) {
        e = slots_[from[at - 1]].get();
        from[at - 1] = from.back();
        from.pop_back();
    } else {
        slots_.push_back(std::make_unique<Entity>(world_, static_cast<uint32_t>(slots_.size())));
        e = slots_.back().get();
        // Room most entities never outgrow, kept when the slot is reused.
        e->name_.reserve(kNameRoom);
        e->components_.reserve(kComponentRoom);
        // Room for the child list's class, so that the slot goes back to the class it came for.
        e->children_.reserve(children == 0 ? 0 : std::bit_ceil(children));
        // Freeing a slot or adding a root never needs memory: there are never more of either
        // than slots.
        if (roots_.capacity() < slots_.size() || free_[0].capacity() < slots_.size()) {
            roots_.reserve(2 * slots_.size());
            for (auto& list : free_)
                list.reserve(2 * slots_.size());
        }
    }
    e->children_.reserve(children);
    e->alive_ = true;
    e->name_.assign(name);
    if (parent) {
        e->parent_ = parent;
        parent->children_.push_back(e);
    }
    return *e;
}

void EntityStore::release(Entity& e) {
    for (auto* c : e.children_)
        release(*c);
    e.children_.clear();
    e.components_.clear();
    e.alive_ = false;
    Entity::structureChanged();
    e.generation_++;
    e.reset();
    free_[roomClass(e.children_.capacity())].push_back(e.slot_);
}

Entity* EntityStore::findFrom(const std::vector<Entity*>& roots, std::string_view path,
                              bool activeOnly) {
    if (!path.empty() && path[0] == '/')
        path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Roots may share a name: the first that has the rest of the path wins.
    for (auto* r : roots)
        if (r->name_ == first && r->alive_) {
            Entity* e = r->find(rest);
            if (e && (!activeOnly || e->activeInHierarchy_))
                return e;
        }
    return nullptr;
}

Entity* EntityStore::findWithTag(std::string_view tag) const {
    for (auto& e : slots_)
        if (e->alive_ && e->activeInHierarchy_ && e->tag_ == tag)
            return e.get();
    return nullptr;
}

void EntityStore::findAllWithTag(std::string_view tag, std::vector<Entity*>& out) const {
    for (auto& e : slots_)
        if (e->alive_ && e->activeInHierarchy_ && e->tag_ == tag)
            out.push_back(e.get());
}

size_t EntityStore::liveCount() const {
    size_t n = 0;
    for (auto& e : slots_)
        if (e->alive_ && e->live_)
            ++n;
    return n;
}

} // namespace td
