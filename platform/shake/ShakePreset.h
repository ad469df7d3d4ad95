#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

class World;

/// How one camera shake moves: assets/shakes/<name>.json.
struct ShakePreset {
    /// Seconds the shake lasts.
    float duration = 0.3f;
    /// Largest offset along the camera's own x, y, z, in world units.
    Vec3 position{0.2f, 0.2f, 0.0f};
    /// Largest turn about the camera's own x, y, z, in degrees.
    Vec3 rotation{1.0f, 1.0f, 2.0f};
    /// How fast the noise wanders, in noise cells per second (higher is more jittery).
    float frequency = 20.0f;
    /// Seconds over which the shake grows from nothing (0: at full strength at once).
    float fadeIn = 0.0f;
    /// Seconds over which it dies away before its end (0: stops dead).
    float fadeOut = 0.2f;

    /// The strength 0..1 at `t` seconds into the shake.
    float envelope(float t) const;
};

/// Parses preset JSON text; null with `error` set (starting with `label`) when invalid.
std::shared_ptr<const ShakePreset> parseShakePreset(std::string_view json, const std::string& label,
                                                    std::string& error);
/// Loads assets/shakes/<name>.json (cached by the ShakeSystem when the world has one).
std::shared_ptr<const ShakePreset> loadShakePreset(World& world, const std::string& name,
                                                   std::string& error);
/// Reads assets/shakes/<name>.json from disk, without any cache.
std::shared_ptr<const ShakePreset> readShakePresetFile(World& world, const std::string& name,
                                                       std::string& error);

/// A preset chosen in scene data by name ("hurt"), loaded with the scene.
struct ShakePresetRef {
    std::string name;
    std::shared_ptr<const ShakePreset> preset;

    const ShakePreset* get() const { return preset.get(); }
    explicit operator bool() const { return preset != nullptr; }
};

/// Scene value: the preset's name, an inline preset object, or null.
template <> struct FieldCodec<ShakePresetRef> {
    static constexpr const char* name = "shake preset";
    static void read(const Json& j, ShakePresetRef& v, LoadContext& ctx);
    static Json write(const ShakePresetRef& v);
    static void copy(const ShakePresetRef& s, ShakePresetRef& d, const CloneContext&) { d = s; }
};

} // namespace td
