/*
 * Turns scene JSON into typed field values and keeps the table of component types behind loading
 * and calls by name. The field codecs check shape and range and throw FieldError, to which a
 * caller can add the place; an entity named by path is only queued with the LoadContext, as it may
 * not exist yet. The registry owns the type descriptions and indexes them by name and by C++ type.
 * A call by name checks the argument's kind against the description before it runs the operation.
 */
#include "platform/core/Registry.h"

#include <cstdlib>

#include <cxxabi.h>

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"

namespace td {

// Accepts minN to n numbers and writes only as many as the list holds, so a caller that allows a
// short list must fill `out` beforehand. A bad item throws after the items before it were written.
void detail::readFloats(const Json& j, float* out, size_t n, size_t minN, const char* what) {
    if (!j.is_array() || j.size() < minN || j.size() > n)
        throw FieldError(std::string("expected ") + what);
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number())
            throw FieldError(std::string("expected ") + what);
        try {
            out[i] = jsonFloat(j[i]);
        } catch (const FieldError& e) {
            throw FieldError("item " + std::to_string(i) + ": " + e.what());
        }
    }
}

static float hexByte(const std::string& s, size_t at) {
    return static_cast<float>(std::strtol(s.substr(at, 2).c_str(), nullptr, 16)) / 255.0f;
}

void FieldCodec<Color>::read(const Json& j, Color& v, LoadContext&) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // Checked before hexByte runs, because strtol reports no error for a bad digit: it stops
        // there and returns what it has.
        bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#' &&
                  s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
        if (!ok)
            throw FieldError("expected a colour like \"#ff8800\" or [r, g, b, a]");
        // "#ff8800" has no alpha digits, so alpha is 1; its middle pair 88 is 136 of 255, about
        // 0.533.
        v = {hexByte(s, 1), hexByte(s, 3), hexByte(s, 5), s.size() == 9 ? hexByte(s, 7) : 1.0f};
        return;
    }
    float c[4] = {1, 1, 1, 1};
    detail::readFloats(j, c, 4, 3, "a colour [r, g, b] or [r, g, b, a] in 0 to 1");
    v = {c[0], c[1], c[2], c[3]};
}

void FieldCodec<LayerMask>::read(const Json& j, LayerMask& v, LoadContext&) {
    if (j.is_object() && j.size() == 1 && j.contains("bits")) {
        try {
            v.bits = jsonInt<uint32_t>(j["bits"]);
        } catch (const FieldError& e) {
            throw FieldError(std::string("'bits': ") + e.what());
        }
        return;
    }
    if (!j.is_array())
        throw FieldError("expected a list of layer numbers 0 to 31 or {\"bits\": N}");
    // Collected apart from `v`, so a bad entry leaves the field's old mask. The list [0, 3] gives
    // 1 | 8 = 9, and a repeated layer changes nothing.
    uint32_t bits = 0;
    for (size_t i = 0; i < j.size(); ++i) {
        try {
            bits |= 1u << jsonInt<int>(j[i], 0, 31);
        } catch (const FieldError& e) {
            throw FieldError("layer " + std::to_string(i) + ": " + e.what());
        }
    }
    v.bits = bits;
}

void FieldCodec<TemplateRef>::read(const Json& j, TemplateRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v.root.reset();
        return;
    }
    if (j.is_string()) {
        Entity* root = ctx.loadTemplate(j.get<std::string>());
        if (!root)
            throw FieldError("cannot load template '" + j.get<std::string>() + "'");
        v.root = root;
        return;
    }
    if (j.is_object() && j.size() == 1 && j.contains("path") && j["path"].is_string()) {
        // The callback writes through a reference to the field, so the component that holds it
        // must stay alive and in place until the deferred references are resolved.
        ctx.deferRef(j["path"].get<std::string>(), [&v](Entity* e) {
            v.root = e;
            return std::string();
        });
        return;
    }
    throw FieldError("expected a template name or {\"path\": \"entity path\"}");
}

Json entityRefJson(Entity* e) {
    if (!e)
        return nullptr;
    return e->path();
}

std::string typeNameOf(const std::type_info& t) {
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string s = (status == 0 && d) ? d : t.name();
    std::free(d);
    // Keeps what follows the last "::", so td::Entity becomes Entity.
    auto colon = s.rfind("::");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

const FieldInfo* TypeInfo::field(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n)
            return &f;
    return nullptr;
}

const MethodInfo* TypeInfo::method(std::string_view n) const {
    for (auto& m : methods)
        if (m.name == n)
            return &m;
    return nullptr;
}

TypeInfo& TypeRegistry::addInfo(std::type_index t, std::string name) {
    auto it = byType_.find(t);
    if (it != byType_.end()) {
        // Registered again: start over so the latest description wins.
        TypeInfo& info = *it->second;
        // The old name leaves the index before the description is cleared, or it would still lead
        // here after the type returns under another name. The TypeInfo object itself is reused, so
        // pointers to it handed out earlier stay valid.
        byName_.erase(info.name);
        info = TypeInfo{};
        info.name = std::move(name);
        info.type = t;
        byName_[info.name] = &info;
        return info;
    }
    auto info = std::make_unique<TypeInfo>();
    info->name = std::move(name);
    info->type = t;
    TypeInfo* raw = info.get();
    // The vector holds pointers, so its growth does not move a TypeInfo that the two maps point
    // at.
    types_.push_back(std::move(info));
    byName_[raw->name] = raw;
    byType_[t] = raw;
    return *raw;
}

const TypeInfo* TypeRegistry::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::find(std::type_index t) const {
    auto it = byType_.find(t);
    return it == byType_.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::all() const {
    std::vector<const TypeInfo*> out;
    for (auto& t : types_)
        out.push_back(t.get());
    return out;
}

std::string callMethod(Component& c, std::string_view name, const Value& arg) {
    const MethodInfo* m = c.typeInfo().method(name);
    if (!m)
        return "component " + c.typeInfo().name + " has no operation '" + std::string(name) + "'";
    bool isString = std::holds_alternative<std::string>(arg);
    bool isNone = std::holds_alternative<std::monostate>(arg);
    // An operation without a parameter accepts an argument of whatever kind and ignores it; a
    // string never converts to or from the other kinds.
    if (m->arg == ArgKind::String && !isString)
        return "operation '" + std::string(name) + "' takes a string";
    if (m->arg != ArgKind::String && m->arg != ArgKind::None && (isString || isNone))
        return "operation '" + std::string(name) + "' takes a number or bool";
    // A float handed to an int operation must be a whole number an int holds.
    if (auto* f = std::get_if<float>(&arg); f && m->arg == ArgKind::Int && !fitsInteger<int>(*f))
        return "operation '" + std::string(name) + "' takes an integer, not " + Json(*f).dump();
    m->call(c, arg);
    return {};
}

Value jsonArg(const Json& j) {
    if (j.is_null())
        return std::monostate{};
    if (j.is_boolean())
        return j.get<bool>();
    // Tested before is_number, which is true for whole numbers too and would turn 3 into a float.
    if (j.is_number_integer())
        return jsonInt<int>(j);
    if (j.is_number())
        return jsonFloat(j);
    if (j.is_string())
        return j.get<std::string>();
    throw FieldError("an argument is a number, true/false or a string");
}

} // namespace td
