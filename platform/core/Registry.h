#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Component.h"
#include "platform/core/Entity.h"
#include "platform/core/JsonNumber.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace td {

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

template <> struct FieldCodec<int> {
    static constexpr const char* name = "int";
    static void read(const Json& j, int& v, LoadContext&) { v = jsonInt<int>(j); }
    static Json write(const int& v) { return v; }
    static void copy(const int& s, int& d, const CloneContext&) { d = s; }
};
template <> struct FieldCodec<float> {
    static constexpr const char* name = "float";
    static void read(const Json& j, float& v, LoadContext&) { v = jsonFloat(j); }
    static Json write(const float& v) { return v; }
    static void copy(const float& s, float& d, const CloneContext&) { d = s; }
};
template <> struct FieldCodec<bool> {
    static constexpr const char* name = "bool";
    static void read(const Json& j, bool& v, LoadContext&) {
        if (!j.is_boolean())
            throw FieldError("expected true or false");
        v = j.get<bool>();
    }
    static Json write(const bool& v) { return v; }
    static void copy(const bool& s, bool& d, const CloneContext&) { d = s; }
};
template <> struct FieldCodec<std::string> {
    static constexpr const char* name = "string";
    static void read(const Json& j, std::string& v, LoadContext&) {
        if (!j.is_string())
            throw FieldError("expected a string");
        v = j.get<std::string>();
    }
    static Json write(const std::string& v) { return v; }
    static void copy(const std::string& s, std::string& d, const CloneContext&) { d = s; }
};

namespace detail {
void readFloats(const Json& j, float* out, size_t n, size_t minN, const char* what);
}

template <> struct FieldCodec<Vec2> {
    static constexpr const char* name = "vector2";
    static void read(const Json& j, Vec2& v, LoadContext&) {
        detail::readFloats(j, &v.x, 2, 2, "a list of 2 numbers");
    }
    static Json write(const Vec2& v) { return Json::array({v.x, v.y}); }
    static void copy(const Vec2& s, Vec2& d, const CloneContext&) { d = s; }
};
template <> struct FieldCodec<Vec3> {
    static constexpr const char* name = "vector3";
    static void read(const Json& j, Vec3& v, LoadContext&) {
        detail::readFloats(j, &v.x, 3, 3, "a list of 3 numbers");
    }
    static Json write(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }
    static void copy(const Vec3& s, Vec3& d, const CloneContext&) { d = s; }
};
/// Colours: [r, g, b] or [r, g, b, a] in 0 to 1, or "#rrggbb" / "#rrggbbaa".
template <> struct FieldCodec<Color> {
    static constexpr const char* name = "colour";
    static void read(const Json& j, Color& v, LoadContext&);
    static Json write(const Color& v) { return Json::array({v.r, v.g, v.b, v.a}); }
    static void copy(const Color& s, Color& d, const CloneContext&) { d = s; }
};
/// Rotations are written as Euler angles in degrees.
template <> struct FieldCodec<Quat> {
    static constexpr const char* name = "rotation";
    static void read(const Json& j, Quat& v, LoadContext&) {
        Vec3 e;
        detail::readFloats(j, &e.x, 3, 3, "a list of 3 angles in degrees");
        v = Quat::euler(e);
    }
    static Json write(const Quat& v) {
        Vec3 e = v.eulerAngles();
        return Json::array({e.x, e.y, e.z});
    }
    static void copy(const Quat& s, Quat& d, const CloneContext&) { d = s; }
};
/// Layer masks: a list of layer numbers, or {"bits": N}.
template <> struct FieldCodec<LayerMask> {
    static constexpr const char* name = "layer mask";
    static void read(const Json& j, LayerMask& v, LoadContext&);
    static Json write(const LayerMask& v) {
        Json a = Json::array();
        for (int i = 0; i < 32; ++i)
            if (v.contains(i))
                a.push_back(i);
        return a;
    }
    static void copy(const LayerMask& s, LayerMask& d, const CloneContext&) { d = s; }
};

Json entityRefJson(Entity* e);

/// Entity references: a path string (null or absent for none).
template <> struct FieldCodec<EntityRef> {
    static constexpr const char* name = "entity reference";
    static void read(const Json& j, EntityRef& v, LoadContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        if (!j.is_string())
            throw FieldError("expected an entity path (a string) or null");
        ctx.deferRef(j.get<std::string>(), [&v](Entity* e) {
            v = e;
            return std::string();
        });
    }
    static Json write(const EntityRef& v) { return entityRefJson(v.get()); }
    static void copy(const EntityRef& s, EntityRef& d, const CloneContext& c) {
        d = s.get() ? c.remap(s.get()) : nullptr;
    }
};

std::string typeNameOf(const std::type_info& t);

/// Component references: the path of the entity that carries the component.
template <class T> struct FieldCodec<Ref<T>> {
    static constexpr const char* name = "component reference";
    static void read(const Json& j, Ref<T>& v, LoadContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        if (!j.is_string())
            throw FieldError("expected an entity path (a string) or null");
        ctx.deferRef(j.get<std::string>(), [&v](Entity* e) -> std::string {
            T* c = e->template getComponent<T>();
            if (!c)
                return "entity '" + e->name() + "' has no " + typeNameOf(typeid(T));
            v = c;
            return {};
        });
    }
    static Json write(const Ref<T>& v) { return entityRefJson(v.get() ? &v->entity() : nullptr); }
    static void copy(const Ref<T>& s, Ref<T>& d, const CloneContext& c) {
        if (!s.get()) {
            d.reset();
            return;
        }
        Entity* e = c.remap(&s->entity());
        if (e == &s->entity()) {
            d = s;
            return;
        }
        d = e->template getComponent<T>();
    }
};

/// Template references: the template's name under assets/templates (without ".json").
template <> struct FieldCodec<TemplateRef> {
    static constexpr const char* name = "template";
    static void read(const Json& j, TemplateRef& v, LoadContext& ctx);
    static Json write(const TemplateRef& v) { return entityRefJson(v.get()); }
    static void copy(const TemplateRef& s, TemplateRef& d, const CloneContext& c) {
        d.root = s.get() ? c.remap(s.get()) : nullptr;
    }
};

/// Lists of any field type.
template <class T> struct FieldCodec<std::vector<T>> {
    static constexpr const char* name = "list";
    static void read(const Json& j, std::vector<T>& v, LoadContext& ctx) {
        if (!j.is_array())
            throw FieldError("expected a list");
        // Size once: element fix-ups hold pointers into the vector.
        v.assign(j.size(), T{});
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                FieldCodec<T>::read(j[i], v[i], ctx);
            } catch (const FieldError& e) {
                throw FieldError("item " + std::to_string(i) + ": " + e.what());
            }
        }
    }
    static Json write(const std::vector<T>& v) {
        Json a = Json::array();
        for (auto& x : v)
            a.push_back(FieldCodec<T>::write(x));
        return a;
    }
    static void copy(const std::vector<T>& s, std::vector<T>& d, const CloneContext& c) {
        d.assign(s.size(), T{});
        for (size_t i = 0; i < s.size(); ++i)
            FieldCodec<T>::copy(s[i], d[i], c);
    }
};

/// Enums registered with a name table: read and written as one of the names.
template <class E>
struct EnumNames; // specialise: static constexpr std::pair<E, const char*> items[]

template <class E> struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr const char* name = "choice";
    static void read(const Json& j, E& v, LoadContext&) {
        if (j.is_string()) {
            for (auto& [val, n] : EnumNames<E>::items)
                if (j.get<std::string>() == n) {
                    v = val;
                    return;
                }
        }
        std::string all;
        for (auto& [val, n] : EnumNames<E>::items)
            all += std::string(all.empty() ? "" : ", ") + n;
        throw FieldError("expected one of: " + all);
    }
    static Json write(const E& v) {
        for (auto& [val, n] : EnumNames<E>::items)
            if (val == v)
                return n;
        return nullptr;
    }
    static void copy(const E& s, E& d, const CloneContext&) { d = s; }
};

enum class ArgKind { None, Int, Float, Bool, String };

struct FieldInfo {
    std::string name;
    std::string typeName;
    std::function<void(Component&, const Json&, LoadContext&)> read;
    std::function<Json(const Component&)> write;
    std::function<void(const Component&, Component&, const CloneContext&)> copy;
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
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    uint32_t callbacks = 0;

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

    /// Registers a field by its scene name.
    template <class F, class C>
    requires std::is_base_of_v<C, T> TypeBuilder& field(std::string name, F C::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.typeName = FieldCodec<F>::name;
        f.read = [member](Component& c, const Json& j, LoadContext& ctx) {
            FieldCodec<F>::read(j, static_cast<T&>(c).*member, ctx);
        };
        f.write = [member](const Component& c) {
            return FieldCodec<F>::write(static_cast<const T&>(c).*member);
        };
        f.copy = [member](const Component& s, Component& d, const CloneContext& ctx) {
            FieldCodec<F>::copy(static_cast<const T&>(s).*member, static_cast<T&>(d).*member, ctx);
        };
        info_.fields.push_back(std::move(f));
        return *this;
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
    TypeInfo& info_;
};

/// All known component types, by name and by C++ type.
class TypeRegistry {
public:
    /// Registers T under `name`; T::reflect(TypeBuilder<T>&) is called when T has one.
    template <class T> TypeBuilder<T> add(std::string name) {
        TypeInfo& info = addInfo(typeid(T), std::move(name));
        info.create = [] { return std::unique_ptr<Component>(new T()); };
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
