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
    static void read(const Json& j, ActionRef& v, LoadContext& ctx);
    static Json write(const ActionRef& v);
    static void copy(const ActionRef& s, ActionRef& d, const CloneContext&) {
        d = ActionRef{s.name};
    }
};

} // namespace td
