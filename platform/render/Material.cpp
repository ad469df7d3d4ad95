/*
 * Keeps a material's named offsets and floats in flat lists searched by exact name, and converts
 * whole materials from and to JSON. "_MainTex" bypasses the offset list and has its own member,
 * which the "offset" key sets. Reading stores offsets and floats through the setters, so a
 * repeated name overwrites its entry instead of adding a second one.
 */
#include "platform/render/Material.h"

#include "platform/core/Reflect.h"

namespace td {

namespace {

constexpr std::string_view kMainTex = "_MainTex";

// Puts the key in front of a codec's error and rethrows it, so the message names the setting that
// failed.
template <class T> void readKey(const Json& j, const char* key, T& v, LoadContext& ctx) {
    try {
        FieldCodec<T>::read(j, v, ctx);
    } catch (const FieldError& e) {
        throw FieldError(std::string(key) + ": " + e.what());
    }
}

} // namespace

Vec2 Material::textureOffset(std::string_view name) const {
    if (name == kMainTex)
        return mainOffset_;
    for (auto& [n, v] : offsets_)
        if (n == name)
            return v;
    return {};
}

void Material::setTextureOffset(std::string_view name, Vec2 offset) {
    if (name == kMainTex) {
        mainOffset_ = offset;
        return;
    }
    for (auto& [n, v] : offsets_)
        if (n == name) {
            v = offset;
            return;
        }
    // Reached only when no entry matched, which keeps names unique. Appending may move the list,
    // so references into `offsets()` do not survive it.
    offsets_.emplace_back(std::string(name), offset);
}

float Material::getFloat(std::string_view name) const {
    for (auto& [n, v] : floats_)
        if (n == name)
            return v;
    // A stored 0 gives the same result; `hasFloat` tells the two apart.
    return 0.0f;
}

void Material::setFloat(std::string_view name, float value) {
    for (auto& [n, v] : floats_)
        if (n == name) {
            v = value;
            return;
        }
    floats_.emplace_back(std::string(name), value);
}

bool Material::hasFloat(std::string_view name) const {
    for (auto& [n, v] : floats_)
        if (n == name)
            return true;
    return false;
}

void FieldCodec<Material>::read(const Json& j, Material& v, LoadContext& ctx) {
    if (!j.is_object())
        throw FieldError("expected a material object such as {\"color\": \"#ff0000\", \"texture\": "
                         "\"checker\"}");
    // Fields are written in place: absent keys keep the values `v` already had, and an error
    // part-way leaves the earlier keys applied.
    for (auto& [key, val] : j.items()) {
        if (key == "color")
            readKey(val, "color", v.color, ctx);
        else if (key == "texture")
            readKey(val, "texture", v.texture, ctx);
        else if (key == "mapping")
            readKey(val, "mapping", v.mapping, ctx);
        else if (key == "tiling")
            readKey(val, "tiling", v.tiling, ctx);
        else if (key == "offset") {
            // Read into a local first because the main offset is private and is set by name.
            Vec2 o;
            readKey(val, "offset", o, ctx);
            v.setTextureOffset(kMainTex, o);
        } else if (key == "emission")
            readKey(val, "emission", v.emission, ctx);
        else if (key == "glossiness")
            readKey(val, "glossiness", v.glossiness, ctx);
        else if (key == "unlit")
            readKey(val, "unlit", v.unlit, ctx);
        else if (key == "floats") {
            if (!val.is_object())
                throw FieldError("floats: expected an object of name: number");
            for (auto& [fname, fval] : val.items()) {
                try {
                    // Merges into the floats already present; names missing from the JSON stay.
                    v.setFloat(fname, jsonFloat(fval));
                } catch (const FieldError& e) {
                    throw FieldError("floats: '" + fname + "': " + e.what());
                }
            }
        } else {
            throw FieldError(
                "unknown material key '" + key +
                "' (known: color, texture, mapping, tiling, offset, emission, glossiness, unlit, "
                "floats)");
        }
    }
}

Json FieldCodec<Material>::write(const Material& v) {
    Json j;
    j["color"] = FieldCodec<Color>::write(v.color);
    j["texture"] = FieldCodec<TextureKind>::write(v.texture);
    j["mapping"] = FieldCodec<TextureMapping>::write(v.mapping);
    j["tiling"] = FieldCodec<Vec2>::write(v.tiling);
    j["offset"] = FieldCodec<Vec2>::write(v.mainOffset());
    j["emission"] = FieldCodec<Color>::write(v.emission);
    j["glossiness"] = v.glossiness;
    j["unlit"] = v.unlit;
    // Starts as an empty object so that a material without floats writes {} and not null, which
    // `read` would reject.
    Json floats = Json::object();
    for (auto& [n, f] : v.floats())
        floats[n] = f;
    j["floats"] = floats;
    return j;
}

} // namespace td
