#pragma once

#include <string>

#include "platform/core/Registry.h"
#include "platform/input/Input.h"

namespace td {

/// A reference to a named input action, set in scene data by the action's name ("jump").
struct ActionRef {
    std::string name;

    /// The action, or null when unset, unknown or when the world has no input service.
    InputAction* get(World& world) const {
        if (name.empty())
            return nullptr;
        Input* in = world.service<Input>();
        return in ? in->findAction(name) : nullptr;
    }
    explicit operator bool() const { return !name.empty(); }
};

/// Scene value: the action's name, or null for none. Names the input service does not know are
/// load errors.
template <> struct FieldCodec<ActionRef> {
    static constexpr const char* name = "input action";
    static void read(const Json& j, ActionRef& v, LoadContext& ctx) {
        if (j.is_null()) {
            v = ActionRef{};
            return;
        }
        if (!j.is_string())
            throw FieldError("expected an input action name (a string) or null");
        std::string n = j.get<std::string>();
        if (Input* in = ctx.world().service<Input>(); in && !in->findAction(n))
            throw FieldError("no input action named '" + n + "' (known: " + in->actionNames() +
                             ")");
        v = ActionRef{n};
    }
    static Json write(const ActionRef& v) { return v.name.empty() ? Json() : Json(v.name); }
    static void copy(const ActionRef& s, ActionRef& d, const CloneContext&) {
        d = ActionRef{s.name};
    }
};

} // namespace td
