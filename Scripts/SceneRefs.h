#pragma once
// Scene-reference helpers shared by the game's components: a reference to one component of an
// entity chosen by type name, and the error line for a reference the scene forgot to set.
#include <string>
#include <string_view>

#include "platform/core/Registry.h"
#include "platform/core/World.h"

/// One component of an entity, named in scene data as {"entity": "Knight", "type": "PlayerAttack"}
/// (add "index": 1 for the second component of that type). Reads as null once the entity is gone.
struct ComponentRef {
    td::EntityRef entity;
    td::Component* component = nullptr;

    /// The component, or null when unset or its entity was destroyed.
    td::Component* get() const { return entity.get() ? component : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
};

namespace td {

/// The position of `c` among the components of its entity with the same type.
inline int sameTypeIndex(const Component& c) {
    int n = 0;
    for (auto& other : c.entity().components()) {
        if (other.get() == &c)
            return n;
        if (&other->typeInfo() == &c.typeInfo())
            ++n;
    }
    return 0;
}

/// The `index`-th component of the type named `type` on `e`, or null.
inline Component* componentOfType(const Entity& e, std::string_view type, int index) {
    for (auto& c : e.components())
        if (c->typeInfo().name == type && index-- == 0)
            return c.get();
    return nullptr;
}

template <> struct FieldCodec<ComponentRef> {
    static constexpr const char* name = "component (entity and type)";
    static void read(const Json& j, ComponentRef& v, LoadContext& ctx);
    static Json write(const ComponentRef& v);
    static void copy(const ComponentRef& s, ComponentRef& d, const CloneContext& ctx) {
        Component* c = s.get();
        if (!c) {
            d = {};
            return;
        }
        Entity* e = ctx.remap(&c->entity());
        d.entity = e;
        d.component =
            e == &c->entity() ? c : componentOfType(*e, c->typeInfo().name, sameTypeIndex(*c));
    }
};

} // namespace td

/// Logs that a scene reference the component needs is not set, naming the entity and field.
inline void reportMissing(const td::Component& c, std::string_view field) {
    c.world().log().error(c.typeInfo().name + " on '" + c.entity().path() + "': '" +
                          std::string(field) + "' is not set");
}
