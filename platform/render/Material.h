#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// The procedural surface textures the renderer bakes at start-up. `None` is plain white.
enum class TextureKind {
    None,
    Checker,
    Stripes,
    Grass,
    Stone,
    Wood,
    Noise,
    Bricks,
    Tiles,
    Sand,
    Metal,
    Dots
};
inline constexpr int kTextureKindCount = 12;

template <> struct EnumNames<TextureKind> {
    static constexpr std::pair<TextureKind, const char*> items[] = {
        {TextureKind::None, "none"},       {TextureKind::Checker, "checker"},
        {TextureKind::Stripes, "stripes"}, {TextureKind::Grass, "grass"},
        {TextureKind::Stone, "stone"},     {TextureKind::Wood, "wood"},
        {TextureKind::Noise, "noise"},     {TextureKind::Bricks, "bricks"},
        {TextureKind::Tiles, "tiles"},     {TextureKind::Sand, "sand"},
        {TextureKind::Metal, "metal"},     {TextureKind::Dots, "dots"},
    };
};

/// How texture coordinates are found: the mesh's own, or projected from world position (so a
/// long floor keeps square tiles however it is scaled).
enum class TextureMapping { Mesh, World };

template <> struct EnumNames<TextureMapping> {
    static constexpr std::pair<TextureMapping, const char*> items[] = {
        {TextureMapping::Mesh, "mesh"},
        {TextureMapping::World, "world"},
    };
};

/// Surface description of one renderer: colour, texture and named shader properties. Every
/// renderer owns its own instance, so changing one never changes another.
class Material {
public:
    /// Base colour (multiplies the texture); opacity below 1 draws the surface blended.
    Color color = Color::white();
    TextureKind texture = TextureKind::None;
    TextureMapping mapping = TextureMapping::Mesh;
    /// Texture repeats per mesh unit (or per world unit with world mapping).
    Vec2 tiling{1, 1};
    /// Light given off regardless of lighting (rgb; fogged like the lit colour).
    Color emission = Color::black();
    /// 0 matte to 1 polished: the strength and tightness of the highlight.
    float glossiness = 0.2f;
    /// Ignores lights and shadows (flat colour, still fogged).
    bool unlit = false;

    /// The base colour.
    Color getColor() const { return color; }
    /// Sets the base colour.
    void setColor(Color c) { color = c; }
    /// Offset of a named texture; "_MainTex" is the surface texture.
    Vec2 textureOffset(std::string_view name) const;
    /// Sets the offset of a named texture; "_MainTex" moves the surface texture.
    void setTextureOffset(std::string_view name, Vec2 offset);
    /// A named float property, or 0 when it was never set.
    float getFloat(std::string_view name) const;
    /// Sets a named float property (the sky reads "_Rotation" in degrees).
    void setFloat(std::string_view name, float value);
    /// True when the float property was set.
    bool hasFloat(std::string_view name) const;

    /// Offset of the surface texture ("_MainTex").
    Vec2 mainOffset() const { return mainOffset_; }
    const std::vector<std::pair<std::string, float>>& floats() const { return floats_; }
    const std::vector<std::pair<std::string, Vec2>>& offsets() const { return offsets_; }

private:
    Vec2 mainOffset_{};
    // Few names per material; a flat list beats a map and never allocates once a name exists.
    std::vector<std::pair<std::string, float>> floats_;
    std::vector<std::pair<std::string, Vec2>> offsets_;
};

/// Materials in scene data: an object with any of "color", "texture", "mapping", "tiling",
/// "offset", "emission", "glossiness", "unlit" and "floats" ({"_Rotation": 0}).
template <> struct FieldCodec<Material> {
    static constexpr const char* name = "material";
    static void read(const Json& j, Material& v, LoadContext& ctx);
    static Json write(const Material& v);
    static void copy(const Material& s, Material& d, const CloneContext&) { d = s; }
};

} // namespace td
