/*
 * Reads, writes and runs the calls that interface events make on components by name. Reading
 * checks the component type, the operation and the kind of argument against the registered types,
 * then leaves the target to a deferred callback that fills it in once the entity is known. Running
 * looks the component up again each time, since the target may have gone after loading.
 */
#include "platform/ui/UiCall.h"

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace td {

void invokeCalls(World& world, const std::vector<UiCall>& calls, const Value& dynamicArg,
                 const Entity& source, std::string_view event) {
    // Index, not iterators: an operation may, in principle, edit the list it was called from.
    for (size_t i = 0; i < calls.size(); ++i) {
        const UiCall& call = calls[i];
        // Stays empty on success. The checks below run in this order because looking up the
        // component and naming the entity's path both need a live target.
        std::string err;
        Entity* target = call.target.get();
        Component* comp = target ? target->getComponent(call.component) : nullptr;
        if (!target)
            err = "its target entity is gone";
        else if (!comp)
            err = "entity '" + target->path() + "' has no " + call.component;
        else
            err = callMethod(*comp, call.method,
                             std::holds_alternative<std::monostate>(call.arg) ? dynamicArg
                                                                              : call.arg);
        if (!err.empty())
            world.log().error("UI: " + source.path() + " " + std::string(event) + " call " +
                              std::to_string(i + 1) + " (" + call.component + "." + call.method +
                              "): " + err);
    }
}

void FieldCodec<UiCall>::read(const Json& j, UiCall& v, LoadContext& ctx) {
    if (!j.is_object())
        throw FieldError("expected {\"target\": path, \"component\": name, \"method\": name}");
    // Unknown keys are refused so that a misspelt one does not pass unnoticed. "comment" is
    // accepted but not stored, so write does not bring it back.
    for (auto& [k, val] : j.items())
        if (k != "target" && k != "component" && k != "method" && k != "arg" && k != "comment")
            throw FieldError("unknown key '" + k + "' (expected target, component, method, arg)");
    if (!j.contains("target") || !j["target"].is_string())
        throw FieldError("\"target\" must be an entity path");
    if (!j.contains("component") || !j["component"].is_string())
        throw FieldError("\"component\" must name a component type");
    if (!j.contains("method") || !j["method"].is_string())
        throw FieldError("\"method\" must name an operation");
    v.component = j["component"].get<std::string>();
    v.method = j["method"].get<std::string>();
    // Clears whatever argument v held before, so an entry without "arg" reads as none.
    v.arg = std::monostate{};
    if (j.contains("arg")) {
        if (j["arg"].is_structured())
            throw FieldError("\"arg\" must be a number, true/false or a string");
        try {
            v.arg = jsonArg(j["arg"]);
        } catch (const FieldError& e) {
            throw FieldError(std::string("\"arg\": ") + e.what());
        }
    }
    const TypeInfo* type = ctx.world().types().find(v.component);
    if (!type)
        throw FieldError("unknown component type '" + v.component + "'");
    const MethodInfo* m = type->method(v.method);
    if (!m)
        throw FieldError(v.component + " has no operation '" + v.method + "'");
    bool isString = std::holds_alternative<std::string>(v.arg);
    // None passes the kind checks below, since the event may still supply its own value when the
    // call is made.
    bool isNone = std::holds_alternative<std::monostate>(v.arg);
    if (m->arg == ArgKind::String && !isString && !isNone)
        throw FieldError("operation '" + v.method + "' takes a string");
    if ((m->arg == ArgKind::Int || m->arg == ArgKind::Float || m->arg == ArgKind::Bool) && isString)
        throw FieldError("operation '" + v.method + "' takes a number or true/false");
    // The pointer is set only when the argument is held as a float; an int or bool skips this
    // test.
    if (auto* f = std::get_if<float>(&v.arg); f && m->arg == ArgKind::Int && !fitsInteger<int>(*f))
        throw FieldError("operation '" + v.method + "' takes an integer");
    std::string component = v.component;
    // The callback writes through a reference to v, so v must stay at the same address until it
    // has run. It returns an error text, or an empty string once the target is set.
    ctx.deferRef(j["target"].get<std::string>(), [&v, component](Entity* e) -> std::string {
        if (!e->getComponent(component))
            return "entity '" + e->name() + "' has no " + component;
        v.target = e;
        return {};
    });
}

Json FieldCodec<UiCall>::write(const UiCall& v) {
    Json j = {{"target", entityRefJson(v.target.get())},
              {"component", v.component},
              {"method", v.method}};
    // At most one branch matches. None matches no branch and leaves "arg" out, which read turns
    // back into none.
    if (auto* i = std::get_if<int>(&v.arg))
        j["arg"] = *i;
    else if (auto* f = std::get_if<float>(&v.arg))
        j["arg"] = *f;
    else if (auto* b = std::get_if<bool>(&v.arg))
        j["arg"] = *b;
    else if (auto* s = std::get_if<std::string>(&v.arg))
        j["arg"] = *s;
    return j;
}

} // namespace td
