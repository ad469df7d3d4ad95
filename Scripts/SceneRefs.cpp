/*
 * Converts component references between scene data and memory. read checks the shape and the type
 * name at once but leaves finding the component to a deferred step, which fills the reference;
 * write names the entity and type, or gives null.
 */
#include "Scripts/SceneRefs.h"

#include "platform/core/Reflect.h"

namespace td {

void FieldCodec<ComponentRef>::read(const Json& j, ComponentRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v = {};
        return;
    }
    if (!j.is_object() || !j.contains("entity") || !j["entity"].is_string() ||
        !j.contains("type") || !j["type"].is_string())
        throw FieldError("expected {\"entity\": path, \"type\": component type}");
    int index = 0;
    for (auto& [k, x] : j.items()) {
        if (k == "index") {
            try {
                index = jsonInt<int>(x, 0);
            } catch (const FieldError& e) {
                throw FieldError(std::string("'index' must be a whole number from 0: ") + e.what());
            }
        } else if (k != "entity" && k != "type") {
            // A misspelt "index" would otherwise pass unnoticed and select component 0.
            throw FieldError("unknown key '" + k + "' in a component reference");
        }
    }
    std::string type = j["type"].get<std::string>();
    if (!ctx.world().types().find(type))
        throw FieldError("unknown component type '" + type + "'");
    // v is captured by reference, so it must stay at the same address until this runs. An empty
    // string reports success; other text is the error.
    ctx.deferRef(j["entity"].get<std::string>(), [&v, type, index](Entity* e) -> std::string {
        Component* c = componentOfType(*e, type, index);
        if (!c)
            return "entity '" + e->name() + "' has no " + type +
                   (index ? " number " + std::to_string(index) : std::string());
        v.entity = e;
        v.component = c;
        return {};
    });
}
Json FieldCodec<ComponentRef>::write(const ComponentRef& v) {
    Component* c = v.get();
    if (!c)
        return nullptr;
    return Json{{"entity", entityRefJson(&c->entity())}, {"type", c->typeInfo().name}};
}

} // namespace td
