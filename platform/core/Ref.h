#pragma once

#include <cstdint>

namespace td {

class Entity;
class Component;

/// A reference to an entity that may be destroyed: resolves to null once the entity is gone.
/// Entities live in slots that the world never frees, so the pointer stays readable and the
/// generation tells whether it still names the same entity.
class EntityRef {
public:
    EntityRef() = default;
    EntityRef(Entity* e); // NOLINT: implicit on purpose, refs are set from pointers everywhere
    EntityRef(std::nullptr_t) {}

    /// The entity, or null when it was destroyed (or never set).
    Entity* get() const;
    Entity* operator->() const { return get(); }
    Entity& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const EntityRef& o) const { return get() == o.get(); }
    void reset() {
        e_ = nullptr;
        gen_ = 0;
    }
    /// The raw slot, even when stale; used by the world to remap clones.
    Entity* raw() const { return e_; }

private:
    Entity* e_ = nullptr;
    uint32_t gen_ = 0;
};

/// A reference to a component of type T; null once its entity was destroyed.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* c); // NOLINT: implicit
    T* get() const { return owner_.get() ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    void reset() {
        owner_.reset();
        ptr_ = nullptr;
    }
    const EntityRef& owner() const { return owner_; }

private:
    EntityRef owner_;
    T* ptr_ = nullptr;
};

/// A template to instantiate: the root entity of a loaded template (or any entity to copy).
struct TemplateRef {
    EntityRef root;
    Entity* get() const { return root.get(); }
    explicit operator bool() const { return root.get() != nullptr; }
};

/// A set of physics layers, one bit per layer 0 to 31.
struct LayerMask {
    uint32_t bits = 0;
    bool contains(int layer) const { return layer >= 0 && layer < 32 && (bits >> layer) & 1u; }
    bool operator==(const LayerMask&) const = default;
};

} // namespace td
