#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"

namespace td {

/// One entry of a button's or slider's event list: an operation called by name on a
/// component of an entity, with an optional argument. In scene data:
/// {"target": "Canvas/Menu", "component": "MovePanels", "method": "Open", "arg": 2}.
struct UiCall {
    EntityRef target;
    std::string component;
    std::string method;
    /// None, int, float, bool or string; none lets a slider pass its new value.
    Value arg;
};

/// Calls every entry in order. `dynamicArg` (when not none) replaces the argument of entries
/// that have none. Failures (a destroyed target, a missing component or operation, a wrong
/// argument) are logged as errors naming `source` and `event`; the other entries still run.
void invokeCalls(World& world, const std::vector<UiCall>& calls, const Value& dynamicArg,
                 const Entity& source, std::string_view event);

template <> struct FieldCodec<UiCall> {
    static constexpr const char* name = "interface call";
    static void read(const Json& j, UiCall& v, LoadContext& ctx);
    static Json write(const UiCall& v);
    static void copy(const UiCall& s, UiCall& d, const CloneContext& c) {
        d = s;
        d.target = s.target.get() ? c.remap(s.target.get()) : nullptr;
    }
};

} // namespace td
