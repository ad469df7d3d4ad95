/*
 * Checks how a material is read from JSON and written back, how bad input is reported, and that
 * values stay apart between named properties and between renderers. The reading tests share
 * readMaterial, which runs the field codec and turns its exception into text, so an empty string
 * means success. Writing is checked by passing the written text through the same reader. The last
 * test uses a whole scene and a copied entity instead.
 */
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "platform/core/Reflect.h"

using namespace td;

namespace {

/// Reads a material from JSON text; returns the error text (empty on success).
std::string readMaterial(World& w, const std::string& json, Material& out) {
    // The least context the codec accepts. Deferred references are dropped and templates come back
    // null, so it suits only values that refer to no entity.
    struct NoRefs : LoadContext {
        World& w;
        explicit NoRefs(World& world) : w(world) {}
        void deferRef(std::string, std::function<std::string(Entity*)>) override {}
        Entity* loadTemplate(const std::string&) override { return nullptr; }
        World& world() override { return w; }
    } ctx(w);
    try {
        FieldCodec<Material>::read(Json::parse(json), out, ctx);
    } catch (const FieldError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(Material, ReadsEveryKeyAndWritesItBack) {
    World w;
    Material m;
    ASSERT_EQ(readMaterial(
                  w,
                  R"({"color": "#ff8000", "texture": "bricks", "mapping": "world", "tiling": [2, 3],
        "offset": [0.5, 0.25], "emission": [0.1, 0.2, 0.3], "glossiness": 0.7, "unlit": true,
        "floats": {"_Rotation": 45}})",
                  m),
              "");
    // The hex pair 80 is 128, so green is 128 / 255, about 0.502. Six digits carry no alpha, which
    // must then be 1.
    EXPECT_EQ(m.color, Color(1, 128 / 255.0f, 0, 1));
    EXPECT_EQ(m.texture, TextureKind::Bricks);
    EXPECT_EQ(m.mapping, TextureMapping::World);
    EXPECT_EQ(m.tiling, Vec2(2, 3));
    // The "offset" key has no name of its own in the JSON; it is stored as the offset of
    // "_MainTex".
    EXPECT_EQ(m.textureOffset("_MainTex"), Vec2(0.5f, 0.25f));
    EXPECT_FLOAT_EQ(m.glossiness, 0.7f);
    EXPECT_TRUE(m.unlit);
    EXPECT_FLOAT_EQ(m.getFloat("_Rotation"), 45);

    // Starts from defaults, so values that differ from them can come only from the written text.
    Material back;
    ASSERT_EQ(readMaterial(w, FieldCodec<Material>::write(m).dump(), back), "");
    EXPECT_EQ(back.color, m.color);
    EXPECT_EQ(back.texture, m.texture);
    EXPECT_EQ(back.mainOffset(), m.mainOffset());
    EXPECT_FLOAT_EQ(back.getFloat("_Rotation"), 45);
}

TEST(Material, BadValuesNameTheKeyAtFault) {
    World w;
    // `mentions` is searched for anywhere in the message, so wording around it may change without
    // breaking the test.
    struct Case {
        const char* json;
        const char* mentions;
    } cases[] = {
        {R"({"colour": "#ff0000"})", "unknown material key 'colour'"},
        {R"({"texture": "marble"})", "texture: expected one of: none, checker"},
        {R"({"tiling": 2})", "tiling: expected a list of 2 numbers"},
        {R"({"floats": {"_Rotation": "fast"}})", "floats: '_Rotation': expected a number"},
        {R"({"glossiness": true})", "glossiness: expected a number"},
        {R"("red")", "expected a material object"},
    };
    for (const Case& c : cases) {
        Material m;
        std::string err = readMaterial(w, c.json, m);
        EXPECT_NE(err.find(c.mentions), std::string::npos) << c.json << " gave: " << err;
    }
}

TEST(Material, NamedPropertiesKeepTheirOwnValues) {
    Material m;
    // An unset float reads as 0, so hasFloat() is the way to tell it from a stored 0.
    EXPECT_EQ(m.getFloat("_Rotation"), 0);
    EXPECT_FALSE(m.hasFloat("_Rotation"));
    m.setFloat("_Rotation", 10);
    m.setFloat("_Exposure", 2);
    m.setFloat("_Rotation", 1e6f); // grows without bound, never wrapped
    EXPECT_EQ(m.getFloat("_Rotation"), 1e6f);
    EXPECT_EQ(m.getFloat("_Exposure"), 2);
    m.setTextureOffset("_MainTex", {0, 3.5f});
    // A second name must not disturb the first: "_MainTex" keeps (0, 3.5), and mainOffset() reads
    // that same entry.
    m.setTextureOffset("_DetailTex", {1, 1});
    EXPECT_EQ(m.textureOffset("_MainTex"), Vec2(0, 3.5f));
    EXPECT_EQ(m.mainOffset(), Vec2(0, 3.5f));
    EXPECT_EQ(m.textureOffset("_DetailTex"), Vec2(1, 1));
    EXPECT_EQ(m.textureOffset("_Missing"), Vec2());
}

TEST(Material, EachRendererOwnsItsMaterial) {
    World w;
    // Comes before the load, as the scene text names a MeshRenderer.
    td::render::registerTypes(w.types());
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "A", "components": [{"type": "MeshRenderer", "mesh": "sphere", "material": {"color": "#00ff00"}}]}
    ]})",
                                    "S"))
        << w.lastLoadError();
    Entity& a = *w.find("A");
    // The copy has to start with the same mesh and colour yet hold its own material. Changing it
    // to red below must therefore leave the original green, with its offset still at zero.
    Entity& copy = w.instantiate(a);
    auto* ma = a.getComponent<MeshRenderer>();
    auto* mc = copy.getComponent<MeshRenderer>();
    EXPECT_EQ(mc->mesh, MeshKind::Sphere);
    EXPECT_EQ(mc->material().color, Color(0, 1, 0, 1));
    mc->material().setColor(Color::red());
    mc->material().setTextureOffset("_MainTex", {0, 2});
    EXPECT_EQ(ma->material().color, Color(0, 1, 0, 1));
    EXPECT_EQ(ma->material().textureOffset("_MainTex"), Vec2());
    // Animation colour tracks reach the material through ColorTarget.
    ColorTarget* target = ma;
    target->setTargetColor(Color::white());
    EXPECT_EQ(ma->material().color, Color::white());
}
