/*
 * Stores an action reference in JSON as the bare action name, with null for an unset one in both
 * directions.
 */
#include "platform/input/ActionRef.h"

#include "platform/core/Reflect.h"

namespace td {

void FieldCodec<ActionRef>::read(const Json& j, ActionRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v = ActionRef{};
        return;
    }
    if (!j.is_string())
        throw FieldError("expected an input action name (a string) or null");
    std::string n = j.get<std::string>();
    // Without an input service there is no list to check against, so the name is kept unchecked.
    if (Input* in = ctx.world().service<Input>(); in && !in->findAction(n))
        throw FieldError("no input action named '" + n + "' (known: " + in->actionNames() + ")");
    v = ActionRef{n};
}

Json FieldCodec<ActionRef>::write(const ActionRef& v) {
    return v.name.empty() ? Json() : Json(v.name);
}

} // namespace td
