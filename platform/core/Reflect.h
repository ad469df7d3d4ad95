/*
 * Turns typed component fields into four operations that need only a `Component&`: read from JSON,
 * write to JSON, copy and swap. `addField` picks the `FieldCodec` for the field's type at compile
 * time and stores lambdas around it in a `FieldInfo`. Plain values are converted on the spot, with
 * a FieldError on bad input, while entity and component references are handed to the `LoadContext`
 * as a path and a callback that fills the field. Copied references go through
 * `CloneContext::remap`, and lists apply the element type's codec to each item.
 */
#pragma once
// Describing component types to the engine: how each field type is read from scene data,
// written for the scenario player and copied. Include it in the .cpp file that writes a
// type's `reflect`; component headers need only "platform/core/Registry.h", which stays
// clear of the JSON library.
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/JsonNumber.h"
#include "platform/core/Registry.h"

namespace td {

template <> struct FieldCodec<int> {
    static constexpr const char* name = "int";
    static void read(const Json& j, int& v, LoadContext&) { v = jsonInt<int>(j); }
    static Json write(const int& v) { return v; }
    static void copy(const int& s, int& d, const CloneContext&) { d = s; }
};
// Whole numbers are accepted too. Writing widens to double, so 0.1f appears as
// 0.10000000149011612.
template <> struct FieldCodec<float> {
    static constexpr const char* name = "float";
    static void read(const Json& j, float& v, LoadContext&) { v = jsonFloat(j); }
    static Json write(const float& v) { return v; }
    static void copy(const float& s, float& d, const CloneContext&) { d = s; }
};
template <> struct FieldCodec<bool> {
    static constexpr const char* name = "bool";
    static void read(const Json& j, bool& v, LoadContext&) {
        // 0, 1 and "true" are not converted; only a real JSON boolean passes.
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

template <> struct FieldCodec<Vec2> {
    static constexpr const char* name = "vector2";
    static void read(const Json& j, Vec2& v, LoadContext&) {
        // The floats are filled through a pointer to the first one, so x and y must stay adjacent
        // and in list order. The same goes for the three members of Vec3.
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
        // The quaternion does not keep the angles it was read from, so other numbers for the same
        // rotation may be written: -30 about x comes out as about 330.
        Vec3 e = v.eulerAngles();
        return Json::array({e.x, e.y, e.z});
    }
    static void copy(const Quat& s, Quat& d, const CloneContext&) { d = s; }
};
/// Layer masks: a list of layer numbers, or {"bits": N}.
template <> struct FieldCodec<LayerMask> {
    static constexpr const char* name = "layer mask";
    static void read(const Json& j, LayerMask& v, LoadContext&);
    // Uses the list form whichever form was read: bits 5 becomes [0, 2], and an empty mask becomes
    // [].
    static Json write(const LayerMask& v) {
        Json a = Json::array();
        for (int i = 0; i < 32; ++i)
            if (v.contains(i))
                a.push_back(i);
        return a;
    }
    static void copy(const LayerMask& s, LayerMask& d, const CloneContext&) { d = s; }
};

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
        // The callback keeps a reference to `v`, so the field must not move or be destroyed before
        // the context has run it. The empty string it returns means there was no error.
        ctx.deferRef(j.get<std::string>(), [&v](Entity* e) {
            v = e;
            return std::string();
        });
    }
    static Json write(const EntityRef& v) { return entityRefJson(v.get()); }
    static void copy(const EntityRef& s, EntityRef& d, const CloneContext& c) {
        // A reference to a destroyed entity is copied as null, not as a stale slot.
        d = s.get() ? c.remap(s.get()) : nullptr;
    }
};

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
        // The component can be looked up only once the entity is known, so a missing one is
        // reported through the returned text instead of a FieldError.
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
        // The same entity coming back means the target was not remapped, so the copy keeps
        // pointing at the original component. Otherwise the component of type T is looked up on
        // the mapped entity.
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
            // Adds the index, counted from 0, as the error passes up; nested lists build a path
            // such as "item 0: item 3: expected a string".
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
        // The element codec writes into existing slots, so the size is set first. This wipes `d`,
        // so `s` must be a different list.
        d.assign(s.size(), T{});
        for (size_t i = 0; i < s.size(); ++i)
            FieldCodec<T>::copy(s[i], d[i], c);
    }
};

// Serves enums whose `EnumNames<E>::items` pairs values with names. Names must match exactly, and
// if a name or value is listed twice the first pair wins.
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
        // Reached by unknown names and by values that are not strings, so both get the list of
        // accepted names.
        std::string all;
        for (auto& [val, n] : EnumNames<E>::items)
            all += std::string(all.empty() ? "" : ", ") + n;
        throw FieldError("expected one of: " + all);
    }
    static Json write(const E& v) {
        for (auto& [val, n] : EnumNames<E>::items)
            if (val == v)
                return n;
        // A value without a listed name is written as null, which `read` would refuse.
        return nullptr;
    }
    static void copy(const E& s, E& d, const CloneContext&) { d = s; }
};

// `C` and `H` are deduced separately from `T`, so members and hooks inherited from a base class
// can be registered as well. `changed` may be null, meaning no hook.
template <class T>
template <class F, class C, class H>
TypeBuilder<T>& TypeBuilder<T>::addField(std::string name, F C::*member, void (H::*changed)()) {
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = FieldCodec<F>::name;
    f.read = [member, changed](Component& c, const Json& j, LoadContext& ctx) {
        // The cast is unchecked: these lambdas may only be given components that really are a `T`.
        T& t = static_cast<T&>(c);
        // If the codec throws, the hook is skipped and a list may be left partly filled. When the
        // hook does run, references in the field may still be waiting for their callbacks.
        FieldCodec<F>::read(j, t.*member, ctx);
        if (changed)
            (t.*changed)();
    };
    f.write = [member](const Component& c) {
        return FieldCodec<F>::write(static_cast<const T&>(c).*member);
    };
    // Only the destination's hook runs, since the source is const and keeps its value.
    f.copy = [member, changed](const Component& s, Component& d, const CloneContext& ctx) {
        T& t = static_cast<T&>(d);
        FieldCodec<F>::copy(static_cast<const T&>(s).*member, t.*member, ctx);
        if (changed)
            (t.*changed)();
    };
    // Uses no codec and no remapping: the members trade contents directly. Both hooks wait until
    // both sides hold their new values.
    f.swap = [member, changed](Component& a, Component& b) {
        using std::swap;
        T& x = static_cast<T&>(a);
        T& y = static_cast<T&>(b);
        swap(x.*member, y.*member);
        if (changed) {
            (x.*changed)();
            (y.*changed)();
        }
    };
    // Strings, lists and whatever holds them: anything that is more than its bytes.
    if constexpr (!std::is_trivially_copyable_v<F>)
        info_.holdsBuffers = true;
    // Fields are kept in the order of the `addField` calls, and returning the builder lets those
    // calls be chained.
    info_.fields.push_back(std::move(f));
    return *this;
}

} // namespace td
