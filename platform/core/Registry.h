#pragma once

#include <array>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Component.h"
#include "platform/core/Entity.h"
#include "platform/core/FieldError.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace td {

using Json = nlohmann::json;

class Entity;
class World;

/// What reading scene data needs: reference fix-ups (resolved once the whole tree exists) and
/// template loading.
class LoadContext {
public:
    virtual ~LoadContext() = default;
    /// Queues `apply` to run with the entity at `path` (relative to the file's top) once every
    /// entity of the file exists. `apply` returns an error text, or empty when fine.
    virtual void deferRef(std::string path, std::function<std::string(Entity*)> apply) = 0;
    /// Loads (once) the template with this name and returns its root.
    virtual Entity* loadTemplate(const std::string& name) = 0;
    virtual World& world() = 0;
};

/// Maps entities of an original tree to their copies while instantiating.
class CloneContext {
public:
    virtual ~CloneContext() = default;
    /// The copy of `e` when it is inside the copied tree, else `e` itself.
    virtual Entity* remap(Entity* e) const = 0;
};

/// How a field type is read from scene data, written for the scenario player and copied when
/// an entity is instantiated. Specialise it for new field types.
template <class T, class Enable = void> struct FieldCodec;

namespace detail {
void readFloats(const Json& j, float* out, size_t n, size_t minN, const char* what);
}

Json entityRefJson(Entity* e);
std::string typeNameOf(const std::type_info& t);

/// Enums registered with a name table: read and written as one of the names.
template <class E>
struct EnumNames; // specialise: static constexpr std::pair<E, const char*> items[]

enum class ArgKind { None, Int, Float, Bool, String };

struct FieldInfo {
    std::string name;
    std::string typeName;
    std::function<void(Component&, const Json&, LoadContext&)> read;
    std::function<Json(const Component&)> write;
    std::function<void(const Component&, Component&, const CloneContext&)> copy;
    /// Exchanges the field's values of two components of the type (keeps their buffers).
    std::function<void(Component&, Component&)> swap;
};

struct MethodInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const Value&)> call;
};

enum CallbackBits : uint32_t { kCallUpdate = 1, kCallLateUpdate = 2, kCallFixedUpdate = 4 };

/// What the engine knows of a component type: its name, how to make one, its fields and its
/// operations callable by name.
struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    /// Destroys the component and makes a default one of the type in the same place.
    std::function<void(Component&)> renew;
    /// Set when the type has `static void swapWorkingMemory(T&, T&)`: exchanges the memory of
    /// the private lists a component builds as it runs, leaving both empty, so a recycled one
    /// keeps that memory across being made afresh.
    std::function<void(Component&, Component&)> swapWorkingMemory;
    /// Set when the type has `static void prepareWorkingMemory(T&)`: makes, on a copy made
    /// ahead of play, the memory its working lists will need once it plays.
    std::function<void(Component&)> prepareWorkingMemory;
    /// True when a component of the type holds memory of its own that a copy fills (a list or
    /// string field, or working memory): such a component is kept for later copies of the same
    /// original, which it fits as it is.
    bool holdsBuffers = false;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    uint32_t callbacks = 0;
    /// Its per-frame, late and fixed-step calls change only what is drawn, and only the picture
    /// cares where its entity stands: a world that draws nothing leaves those calls out, and
    /// animators there leave alone parts that hold nothing else.
    bool drawnOnly = false;
    /// What components of this type are, kept as they are asked (`Entity::getComponent`): by
    /// the `detail::typeSlot` of the class asked for, 0 not asked yet, -1 not one, 1 one at
    /// the same address, 2 one elsewhere in the object (asked with a cast every time).
    mutable std::array<int8_t, detail::kCastSlots> casts{};

    const FieldInfo* field(std::string_view n) const;
    const MethodInfo* method(std::string_view n) const;
};

namespace detail {
template <class T> uint32_t callbackMask() {
    uint32_t m = 0;
    if constexpr (!std::is_same_v<decltype(&T::update), void (Component::*)()>)
        m |= kCallUpdate;
    if constexpr (!std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>)
        m |= kCallLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::fixedUpdate), void (Component::*)()>)
        m |= kCallFixedUpdate;
    return m;
}
template <class A> ArgKind argKindOf() {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, int>)
        return ArgKind::Int;
    else if constexpr (std::is_same_v<D, float>)
        return ArgKind::Float;
    else if constexpr (std::is_same_v<D, bool>)
        return ArgKind::Bool;
    else
        return ArgKind::String;
}
/// Converts a call argument to the operation's parameter type.
template <class A> std::decay_t<A> argAs(const Value& v);
} // namespace detail

template <class T> class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    /// Marks the type's per-frame work as changing only what is drawn (see `TypeInfo`).
    TypeBuilder& drawnOnly() {
        info_.drawnOnly = true;
        return *this;
    }

    /// Registers a field by its scene name (defined in "platform/core/Reflect.h", which the
    /// file that describes a type includes).
    template <class F, class C>
    requires std::is_base_of_v<C, T> TypeBuilder& field(std::string name, F C::*member) {
        return addField(std::move(name), member, static_cast<void (T::*)()>(nullptr));
    }
    /// As above, for a field kept behind a setter: `changed` runs on the component after the
    /// field was read from scene data, copied into it or swapped with another's.
    template <class F, class C, class H>
    requires std::is_base_of_v<C, T> && std::is_base_of_v<H, T> TypeBuilder&
    field(std::string name, F C::*member, void (H::*changed)()) {
        return addField(std::move(name), member, changed);
    }
    /// Registers an operation with no argument.
    template <class R, class C>
    requires std::is_base_of_v<C, T> TypeBuilder& method(std::string name, R (C::*fn)()) {
        info_.methods.push_back({std::move(name), ArgKind::None,
                                 [fn](Component& c, const Value&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }
    /// Registers a const operation with no argument.
    template <class R, class C>
    requires std::is_base_of_v<C, T> TypeBuilder& method(std::string name, R (C::*fn)() const) {
        info_.methods.push_back({std::move(name), ArgKind::None,
                                 [fn](Component& c, const Value&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }
    /// Registers an operation with one int, float, bool or string argument.
    template <class R, class C, class A>
    requires std::is_base_of_v<C, T> TypeBuilder& method(std::string name, R (C::*fn)(A)) {
        info_.methods.push_back(
            {std::move(name), detail::argKindOf<A>(), [fn](Component& c, const Value& v) {
                 (static_cast<T&>(c).*fn)(detail::argAs<A>(v));
             }});
        return *this;
    }
    TypeInfo& info() { return info_; }

private:
    template <class F, class C, class H>
    TypeBuilder& addField(std::string name, F C::*member, void (H::*changed)());
    TypeInfo& info_;
};

/// Exchanges two lists and empties both (for `swapWorkingMemory`).
template <class L> void swapEmptied(L& a, L& b) {
    using std::swap;
    swap(a, b);
    a.clear();
    b.clear();
}

/// All known component types, by name and by C++ type.
class TypeRegistry {
public:
    /// Registers T under `name`; T::reflect(TypeBuilder<T>&) is called when T has one.
    template <class T> TypeBuilder<T> add(std::string name) {
        TypeInfo& info = addInfo(typeid(T), std::move(name));
        info.create = [] { return std::unique_ptr<Component>(new T()); };
        info.renew = [](Component& c) {
            T* t = static_cast<T*>(&c);
            t->~T();
            ::new (static_cast<void*>(t)) T();
        };
        if constexpr (requires(T & a, T & b) { T::swapWorkingMemory(a, b); }) {
            info.swapWorkingMemory = [](Component& a, Component& b) {
                T::swapWorkingMemory(static_cast<T&>(a), static_cast<T&>(b));
            };
            info.holdsBuffers = true;
        }
        if constexpr (requires(T & a) { T::prepareWorkingMemory(a); })
            info.prepareWorkingMemory = [](Component& c) {
                T::prepareWorkingMemory(static_cast<T&>(c));
            };
        info.callbacks = detail::callbackMask<T>();
        TypeBuilder<T> b(info);
        if constexpr (requires(TypeBuilder<T> & tb) { T::reflect(tb); })
            T::reflect(b);
        return b;
    }
    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(std::type_index t) const;
    template <class T> const TypeInfo& findOrAdd() {
        if (auto* i = find(typeid(T)))
            return *i;
        return add<T>(typeNameOf(typeid(T))).info();
    }
    std::vector<const TypeInfo*> all() const;

private:
    TypeInfo& addInfo(std::type_index t, std::string name);
    std::vector<std::unique_ptr<TypeInfo>> types_;
    std::unordered_map<std::string, TypeInfo*> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
};

/// Calls an operation by name; converts between int, float and bool where that is lossless
/// enough. Returns an error text, or empty on success.
std::string callMethod(Component& c, std::string_view name, const Value& arg);

/// An operation argument written in data: null, true/false, a whole number that fits an int, a
/// number that fits a float, or a string. Anything else is a FieldError.
Value jsonArg(const Json& j);

template <class A> std::decay_t<A> detail::argAs(const Value& v) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, std::string>) {
        if (auto* s = std::get_if<std::string>(&v))
            return *s;
        return {};
    } else {
        if (auto* i = std::get_if<int>(&v))
            return static_cast<D>(*i);
        if (auto* f = std::get_if<float>(&v))
            return static_cast<D>(*f);
        if (auto* b = std::get_if<bool>(&v))
            return static_cast<D>(*b);
        return D{};
    }
}

} // namespace td
