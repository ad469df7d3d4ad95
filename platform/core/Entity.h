#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Transform.h"

namespace td {

class World;

/// A scene object: name, tag, layer, active flag, transform, parent, children and components.
class Entity {
public:
    Entity(World& world, uint32_t slot);
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    World& world() const { return world_; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    /// The engine's tag test.
    bool compareTag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

    /// The entity's own active flag.
    bool activeSelf() const { return activeSelf_; }
    /// Active itself and every ancestor active (and part of a live scene).
    bool activeInHierarchy() const { return activeInHierarchy_; }
    /// Activates or deactivates the entity; enable/disable callbacks run at once.
    void setActive(bool on);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    Entity* parent() const { return parent_; }
    /// Re-parents; with `keepWorld` the world position, rotation and scale stay as they are.
    void setParent(Entity* parent, bool keepWorld = true);
    const std::vector<Entity*>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    Entity* child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
    /// A descendant by a '/'-separated path of child names.
    Entity* find(std::string_view path) const;
    /// Names from the root down, joined with '/'.
    std::string path() const;
    Entity& root();

    /// Adds a component of type T (created and enabled at once when the entity is active).
    template <class T> T& addComponent();
    /// The first component of type T (or derived from it), or null.
    template <class T> T* getComponent() const;
    /// The first T on this entity or any descendant (active ones only unless asked).
    template <class T> T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    /// The first component whose type has this registered name.
    Component* getComponent(std::string_view typeName) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    /// `c` as a T (a subclass counts), or null: `dynamic_cast`, but asked once per type.
    template <class T> static T* componentAs(Component* c);
    /// Adds a component made elsewhere (the scene loader and instantiation use this).
    Component& addComponent(std::unique_ptr<Component> c, const TypeInfo& type);

    /// Asleep (see `World::sleepWhenFar`): its components get no per-frame, late or fixed-step
    /// calls until it wakes.
    bool asleep() const { return asleep_; }

    /// True from `World::destroy` until the entity is removed at the end of the frame.
    bool destroyRequested() const { return destroyRequested_; }
    uint32_t generation() const { return generation_; }
    bool persistent() const { return persistent_; }

    /// Grows whenever any entity changes its place in the hierarchy: activation, parent,
    /// children, components added, enabled or disabled, creation and destruction. Unchanged
    /// since an earlier read means every such fact is as it was then.
    static uint64_t structureStamp() { return structureStamp_; }

private:
    friend class World;
    friend class EntityStore;
    friend class EntityRef;
    void reset();
    void refreshActive(bool parentActive);
    static void structureChanged() { ++structureStamp_; }
    // Entities live on the game thread only.
    static inline uint64_t structureStamp_ = 0;

    World& world_;
    uint32_t slot_;
    uint32_t generation_ = 1;
    bool alive_ = false;
    bool live_ = false; // part of the running game (not a template or a staged load)
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroyRequested_ = false;
    bool persistent_ = false;
    bool asleep_ = false;
    int layer_ = 0;
    std::string name_;
    std::string tag_ = "Untagged";
    Transform transform_;
    Entity* parent_ = nullptr;
    std::vector<Entity*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

inline EntityRef::EntityRef(Entity* e) : e_(e), gen_(e ? e->generation_ : 0) {}
inline Entity* EntityRef::get() const {
    return (e_ && e_->generation_ == gen_ && e_->alive_) ? e_ : nullptr;
}

template <class T> T* Entity::componentAs(Component* c) {
    // A failing cast walks the class tree comparing names; what a type is does not change, so
    // it is asked once per component type and class.
    if constexpr (std::is_base_of_v<Component, T> && requires { static_cast<T*>(c); }) {
        const size_t slot = detail::typeSlot<std::remove_cv_t<T>>();
        if (c->casts_ && slot < detail::kCastSlots) {
            int8_t& known = c->casts_[slot];
            if (known == 0) {
                T* t = dynamic_cast<T*>(c);
                known = !t ? -1 : (t == static_cast<T*>(c) ? 1 : 2);
            }
            if (known == 1)
                return static_cast<T*>(c);
            if (known < 0)
                return nullptr;
        }
    }
    return dynamic_cast<T*>(c);
}

template <class T> T* Entity::getComponent() const {
    for (auto& c : components_)
        if (auto* t = componentAs<T>(c.get()))
            return t;
    return nullptr;
}

template <class T> T* Entity::getComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && live_)
        return nullptr;
    if (auto* t = getComponent<T>())
        return t;
    for (auto* ch : children_)
        if (auto* t = ch->getComponentInChildren<T>(includeInactive))
            return t;
    return nullptr;
}

template <class T>
void Entity::getComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && live_)
        return;
    for (auto& c : components_)
        if (auto* t = componentAs<T>(c.get()))
            out.push_back(t);
    for (auto* ch : children_)
        ch->getComponentsInChildren<T>(out, includeInactive);
}

template <class T> T* Component::getComponent() const {
    return entity_->getComponent<T>();
}

} // namespace td
