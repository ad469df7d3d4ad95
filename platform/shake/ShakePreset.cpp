/*
 * Turns JSON into shared, read-only shake presets and computes a shake's strength over time. A
 * scene value enters through the codec: a name goes to the world's ShakeSystem, or straight to
 * disk without one, and an inline object goes directly to the parser. Both routes end in
 * parseShakePreset, which turns a thrown PresetError into null and an error text; the codec then
 * raises that text as a FieldError.
 */
#include "platform/shake/ShakePreset.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/shake/ShakeSystem.h"

namespace td {

namespace {

// A type of its own, so that the catch around build turns only preset mistakes into error text;
// other exceptions pass through.
struct PresetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

float nonNegative(const Json& j, const char* key, float fallback, const std::string& label) {
    if (!j.contains(key))
        return fallback;
    try {
        return jsonFloat(j[key], 0);
    } catch (const FieldError& e) {
        throw PresetError(label + ": \"" + key + "\" must be a number of 0 or more (" + e.what() +
                          ")");
    }
}

Vec3 axes(const Json& j, const char* key, Vec3 fallback, const std::string& label) {
    if (!j.contains(key))
        return fallback;
    const Json& a = j[key];
    try {
        // One number fills all three axes: 0.5 becomes {0.5, 0.5, 0.5}. A wrong shape or a bad
        // element falls through to the single throw below.
        if (a.is_number()) {
            float v = jsonFloat(a, 0);
            return {v, v, v};
        }
        if (a.is_array() && a.size() == 3)
            return {jsonFloat(a[0], 0), jsonFloat(a[1], 0), jsonFloat(a[2], 0)};
    } catch (const FieldError&) {
    }
    throw PresetError(label + ": \"" + key +
                      "\" must be [x, y, z] amplitudes of 0 or more (or one number)");
}

ShakePreset build(const Json& j, const std::string& label) {
    if (!j.is_object())
        throw PresetError(label + ": a shake preset is an object with \"duration\"");
    // A misspelt key such as "fadeout" fails here instead of quietly leaving the default in place;
    // "comment" is accepted and ignored.
    for (auto& [k, v] : j.items())
        if (k != "comment" && k != "duration" && k != "position" && k != "rotation" &&
            k != "frequency" && k != "fadeIn" && k != "fadeOut")
            throw PresetError(label + ": unknown key '" + k + "'");
    ShakePreset p;
    p.duration = nonNegative(j, "duration", p.duration, label);
    // A missing duration has kept the default 0.3 and passes; with 0, envelope would return 0 at
    // every time.
    if (p.duration <= 0)
        throw PresetError(label + ": \"duration\" must be above 0");
    p.position = axes(j, "position", p.position, label);
    p.rotation = axes(j, "rotation", p.rotation, label);
    p.frequency = nonNegative(j, "frequency", p.frequency, label);
    p.fadeIn = nonNegative(j, "fadeIn", p.fadeIn, label);
    p.fadeOut = nonNegative(j, "fadeOut", p.fadeOut, label);
    return p;
}

bool safeName(const std::string& n) {
    if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos)
        return false;
    // A slash may pick a subfolder, as in "boss/hit". The cast is needed because isalnum is
    // undefined for negative char values.
    return std::all_of(n.begin(), n.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/' ||
               c == ' ';
    });
}

} // namespace

float ShakePreset::envelope(float t) const {
    if (t < 0 || t >= duration)
        return 0;
    // The fades multiply where they overlap, and a zero fade is skipped to avoid dividing by it.
    // With the default preset, t = 0.2 gives 1 * (0.3 - 0.2) / 0.2 = 0.5.
    float in = fadeIn > 0 ? std::min(1.0f, t / fadeIn) : 1.0f;
    float out = fadeOut > 0 ? std::min(1.0f, (duration - t) / fadeOut) : 1.0f;
    return in * out;
}

std::shared_ptr<const ShakePreset> parseShakePreset(std::string_view json, const std::string& label,
                                                    std::string& error) {
    Json doc;
    try {
        doc = Json::parse(json.begin(), json.end(), nullptr, true, true);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        auto at = what.find("parse error");
        error = label + ": malformed JSON: " + (at == std::string::npos ? what : what.substr(at));
        return nullptr;
    }
    try {
        return std::make_shared<const ShakePreset>(build(doc, label));
    } catch (const PresetError& e) {
        error = e.what();
    }
    return nullptr;
}

std::shared_ptr<const ShakePreset> loadShakePreset(World& world, const std::string& name,
                                                   std::string& error) {
    // On a cache miss the system calls readShakePresetFile, not this function, which would call
    // back into it without end.
    if (auto* sys = world.service<ShakeSystem>())
        return sys->preset(world, name, error);
    return readShakePresetFile(world, name, error);
}

std::shared_ptr<const ShakePreset> readShakePresetFile(World& world, const std::string& name,
                                                       std::string& error) {
    if (!safeName(name)) {
        error = "shake preset '" + name + "': not a valid asset name";
        return nullptr;
    }
    std::string path = world.assetDir() + "/shakes/" + name + ".json";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open shake preset '" + name + "'";
        return nullptr;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return parseShakePreset(ss.str(), path, error);
}

Json FieldCodec<ShakePresetRef>::write(const ShakePresetRef& v) {
    return v.preset ? Json(v.name) : Json(nullptr);
}

void FieldCodec<ShakePresetRef>::read(const Json& j, ShakePresetRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v = {};
        return;
    }
    std::string error;
    if (j.is_object()) {
        v.name = "<inline>";
        // Dumped to text again so that it passes the same checks as a file; it skips the cache, so
        // each read builds its own preset.
        v.preset = parseShakePreset(j.dump(), "inline shake preset", error);
    } else if (j.is_string()) {
        v.name = j.get<std::string>();
        v.preset = loadShakePreset(ctx.world(), v.name, error);
    } else {
        throw FieldError("expected a shake preset name (a string), a preset object or null");
    }
    if (!v.preset)
        throw FieldError(error);
}

} // namespace td
