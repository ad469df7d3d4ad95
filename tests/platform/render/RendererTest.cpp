/*
 * Draws small scenes offscreen and judges the pixels read back, together with the renderer's
 * counts of meshes, draw calls and compiled programs. Scenes are JSON text put together from the
 * string pieces below, loaded into a RenderWorld and drawn one frame at a time. The RendererTest
 * cases share one RenderWorld, so each loads its own scene, and SetUp restores the settings that
 * tests change. Tests that count programs or compare two renderers make their own. Two further
 * tests run the game binary and open a window directly.
 */
#include <cstdlib>
#include <filesystem>

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "RenderFixture.h"
#include "platform/core/Reflect.h"
#include "platform/render/Window.h"
#include "support/Process.h"

using namespace td;
using namespace rendertest;

namespace {

// The pieces of a fixture scene: a camera at (0, 1, -5) looking along +z, a sun from behind the
// camera, default surroundings and a grass floor.
const char* kCamera =
    R"({"name": "Camera", "position": [0, 1, -5], "components": [{"type": "Camera"}]})";
const char* kSun = R"({"name": "Sun", "rotation": [50, 20, 0], "components": [{"type": "Light"}]})";
const char* kFloor = R"({"name": "Floor", "position": [0, 0, 10], "scale": [40, 1, 40],
   "components": [{"type": "MeshRenderer", "mesh": "plane",
                   "material": {"color": "#88aa66", "texture": "grass", "tiling": [10, 10]}}]})";

// Joins complete JSON objects with commas. The first gets none in front, because JSON does not
// accept a stray comma.
std::string scene(std::initializer_list<std::string> entities) {
    std::string s = R"({"entities": [)";
    bool first = true;
    for (const auto& e : entities) {
        s += (first ? "" : ",") + e;
        first = false;
    }
    return s + "]}";
}

// Both material and extra are pasted in as raw JSON. Material must be a whole object, and extra
// must bring its own leading comma, as in , "scale": 10, because it follows straight after the
// position.
std::string box(const std::string& name, Vec3 p, const std::string& material,
                const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(p.x) + "," +
           std::to_string(p.y) + "," + std::to_string(p.z) + "]" + extra +
           R"(, "components": [{"type": "MeshRenderer", "mesh": "box", "material": )" + material +
           "}]}";
}

const std::string kRedBox =
    box("Box", {0, 1, 0}, R"({"color": "#e02020"})", R"(, "rotation": [0, 30, 0])");

/// Saves frames for a person to look at when TD_RENDER_SHOTS names a folder.
void keep(const Image& img, const std::string& name) {
    // Unset and empty both mean that no pictures are wanted, so an ordinary run writes no files.
    // The result of the write is not looked at, so the pictures have no influence on whether a
    // test passes.
    const char* dir = std::getenv("TD_RENDER_SHOTS");
    if (!dir || !*dir)
        return;
    std::string file = std::string(dir) + "/" + name + ".png";
    stbi_write_png(file.c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4);
}

// A plain sum from 0 to 765, with no weighting for the eye. It serves to compare spots within a
// scene; 600, for example, means 200 per channel on average.
int brightness(Pixel p) {
    return p.r + p.g + p.b;
}

} // namespace

/// One offscreen renderer for the whole suite: making a GL context and compiling the shaders
/// is the slow part, and each test loads its own scene anyway.
class RendererTest : public ::testing::Test {
protected:
    // Owned by the suite: made before its first test, deleted after its last, and null outside
    // that span.
    static inline RenderWorld* rw = nullptr;
    static void SetUpTestSuite() { rw = new RenderWorld(320, 180); }
    static void TearDownTestSuite() {
        delete rw;
        rw = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // rw->renderer without checking it again.
        ASSERT_NE(rw->renderer, nullptr) << rw->error;
        // The world is shared and several tests change its quality level, so it is put back here
        // to keep results independent of test order. Level 3 is one with shadows but without the
        // edge smoothing of level 4.
        world().platform().qualityLevel = 3;
        world().setTimeScale(1);
    }
    World& world() { return *rw->world; }
    // ASSERT returns from this helper only. After a failed load the calling test is marked as
    // failed but carries on.
    void load(const std::string& json) { ASSERT_TRUE(rw->load(json)) << world().lastLoadError(); }
    Image frame() { return rw->frame(); }
};

TEST_F(RendererTest, DrawsAKnownMeshWhereItStandsAndTheSkyAboveIt) {
    load(scene({kCamera, kSun, kFloor, kRedBox}));
    Image img = frame();
    keep(img, "redbox");
    EXPECT_GT(img.distinctColours(), 50) << "the frame is (nearly) one flat colour";
    // The camera and the box are both at x 0 and y 1, so the box covers the centre of the picture.
    EXPECT_TRUE(isRed(img.at(0.5f, 0.5f))) << "the red box is not in the middle of the view";
    // The sky: blue at the top, paler toward the horizon.
    Pixel top = img.at(0.5f, 0.02f), lower = img.at(0.5f, 0.3f);
    EXPECT_TRUE(isBlue(top));
    EXPECT_GT(brightness(lower), brightness(top)) << "no gradient toward the horizon";
    Pixel floor = img.at(0.5f, 0.95f);
    EXPECT_GT(floor.g, floor.r);
    EXPECT_GT(floor.g, floor.b);
    EXPECT_EQ(world().platform().screenWidth, 320);
    EXPECT_EQ(world().platform().screenHeight, 180);
}

TEST_F(RendererTest, WorldPlusZIsOnTheLeftForACameraLookingAlongPlusX) {
    load(scene(
        {R"({"name": "Camera", "position": [0, 0, 0], "rotation": [0, 90, 0], "components": [{"type": "Camera"}]})",
         kSun, box("Left", {6, 0, 2}, R"({"color": "#e02020"})"),
         box("Right", {6, 0, -2}, R"({"color": "#2040e0"})")}));
    // The two boxes differ only in colour and in the sign of z, so a mirrored view would swap the
    // colours and fail both checks.
    Image img = frame();
    keep(img, "lefthanded");
    EXPECT_TRUE(isRed(img.at(0.3f, 0.5f))) << "the +z box is not on the left";
    EXPECT_TRUE(isBlue(img.at(0.7f, 0.5f))) << "the -z box is not on the right";
}

TEST_F(RendererTest, OutsideFacesAreTheOnesDrawnAndLit) {
    // A sphere lit from the camera's side: its middle faces the light. With the winding or
    // culling wrong the far inside would show, facing away from the light, and read dark.
    load(scene(
        {kCamera, R"({"name": "Sun", "rotation": [0, 0, 0], "components": [{"type": "Light"}]})",
         R"({"name": "Ball", "position": [0, 1, 0], "scale": 3, "components": [{"type": "MeshRenderer",
                    "mesh": "sphere", "material": {"color": "#ffffff"}}]})"}));
    Image img = frame();
    Pixel centre = img.at(0.5f, 0.5f);
    // The light shines along +z, the way the camera looks, so the middle of the ball meets it head
    // on. A white surface there should average at least 200 per channel.
    EXPECT_GT(brightness(centre), 600) << centre.r << " " << centre.g << " " << centre.b;
    // The rim, which faces sideways, is darker than the middle.
    Pixel rim = img.at(0.5f + 0.14f * 180 / 320, 0.5f);
    EXPECT_LT(brightness(rim), brightness(centre));
}

TEST_F(RendererTest, ShadowsDarkenTheFloorBesideABoxWhenTheQualityHasThem) {
    // The sun shines from behind the box toward the camera, so its shadow falls in front of it.
    std::string s = scene(
        {R"({"name": "Camera", "position": [0, 4, -3], "rotation": [35, 0, 0], "components": [{"type": "Camera"}]})",
         R"({"name": "Sun", "rotation": [55, 180, 0], "components": [{"type": "Light"}]})",
         box("Floor", {0, -0.5f, 0}, R"({"color": "#c0c0c0"})", R"(, "scale": [30, 1, 30])"),
         box("Box", {0, 0.5f, 2}, R"({"color": "#e02020"})")});
    // Draws the same scene at the given quality and returns two floor spots from the same row of
    // one image. Comparing them with each other, not across images, keeps general brightness
    // differences between quality levels out of the result.
    auto floorNearBox = [&](int quality) {
        world().platform().qualityLevel = quality;
        load(s);
        Image img = frame();
        keep(img, "shadow" + std::to_string(quality));
        // In front of the box, and off to the side in full light.
        return std::make_pair(brightness(img.at(0.5f, 0.625f)), brightness(img.at(0.25f, 0.625f)));
    };
    auto [shadowed, lit] = floorNearBox(3);
    EXPECT_LT(shadowed, lit * 0.8) << "no shadow in front of the box";
    // Without shadows the two spots should look nearly alike; the factor leaves 15 percent for
    // ordinary shading differences across the floor.
    auto [noShadow, lit0] = floorNearBox(0);
    EXPECT_GT(noShadow, lit0 * 0.85) << "the lowest quality has no shadows";
}

// Classifies renderer name strings and needs no GL context. One of the GPU names also contains
// "LLVM", so that word alone must not count as software. An empty or null name counts as not
// software.
TEST(Renderer, OnlyRasterisersOnTheCpuAreTold) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSoftwareRasteriser(c.renderer), c.software)
            << (c.renderer ? c.renderer : "(null)");
}

TEST_F(RendererTest, EachFrameShowsTheShadowOfWhereItsCasterIsNow) {
    // The picture must sample the shadow map drawn in its own frame, never a frame before.
    load(scene(
        {R"({"name": "Camera", "position": [0, 4, -3], "rotation": [35, 0, 0], "components": [{"type": "Camera"}]})",
         R"({"name": "Sun", "rotation": [55, 180, 0], "components": [{"type": "Light"}]})",
         box("Floor", {0, -0.5f, 0}, R"({"color": "#c0c0c0"})", R"(, "scale": [30, 1, 30])"),
         box("Box", {0, 0.5f, 2}, R"({"color": "#e02020"})")}));
    Entity* caster = world().find("Box");
    ASSERT_NE(caster, nullptr);
    // The reference is taken off to the side, in full light, and stays valid because only the box
    // moves afterwards.
    const int lit = brightness(frame().at(0.25f, 0.625f));
    // One draw per frame, read back as shown: a redraw would hide a map one draw late.
    for (float x : {0.0f, 12.0f, 0.0f, 12.0f, 12.0f, 0.0f}) {
        // Going back and forth between 0 and 12 flips the expected result, so a shadow map one
        // frame old would show the wrong state at each change. At 12 the shadow is well clear of
        // the spot being read. The repeated 12 also covers a frame in which nothing moved.
        caster->transform().setPosition({x, 0.5f, 2});
        world().frame(1.0 / 60);
        const int spot = brightness(rw->shown().at(0.5f, 0.625f));
        if (x == 0)
            EXPECT_LT(spot, lit * 0.8) << "no shadow in front of the box";
        else
            EXPECT_GT(spot, lit * 0.9) << "the shadow stayed where the box was";
    }
}

TEST_F(RendererTest, BatchesManyMeshesIntoAFewDrawCalls) {
    load(scene(
        {R"({"name": "Camera", "position": [0, 18, -30], "rotation": [30, 0, 0], "components": [{"type": "Camera"}]})",
         kSun}));
    const TextureKind textures[] = {TextureKind::Checker, TextureKind::Wood, TextureKind::Stone,
                                    TextureKind::Bricks, TextureKind::Metal};
    const MeshKind meshes[] = {MeshKind::Box, MeshKind::Sphere, MeshKind::Cylinder};
    for (int i = 0; i < 500; ++i) {
        const int row = i / 25, col = i % 25; // a grid 25 wide
        Entity& e = world().createEntity("M");
        // 25 columns and 20 rows, 1.6 apart: x runs from -20 to 18.4 and z from 0 to 30.4. The
        // camera is placed high and far back so that the whole grid is in view, which the count of
        // 500 below depends on.
        e.transform().setPosition(
            {static_cast<float>(col) * 1.6f - 20, 0, static_cast<float>(row) * 1.6f});
        auto& m = e.addComponent<MeshRenderer>();
        // 3 and 5 share no factor, so mesh and texture meet in all 15 pairs, and the colour
        // changes every five entities. The limit of 7 draws can hold only if texture and colour do
        // not split a batch.
        m.mesh = meshes[i % 3];
        m.material().texture = textures[i % 5];
        m.material().color = (i % 10) < 5 ? Color(0.9f, 0.3f, 0.2f) : Color(0.3f, 0.6f, 0.9f);
    }
    frame();
    EXPECT_EQ(rw->renderer->meshesDrawn(), 500);
    // Three meshes, each in the shadow map and in the view, and the sky.
    EXPECT_LE(rw->renderer->drawCalls(), 7);
    // The three meshes in the view and the sky make four draws even before the shadow map is
    // counted. Fewer would mean that something was not drawn or not counted.
    EXPECT_GE(rw->renderer->drawCalls(), 4);
}

TEST_F(RendererTest, OpaqueMeshesGoFrontToBackAndTheRecordHoldsEveryDraw) {
    // Made far to near and mixed, so neither creation order nor slot order is the answer.
    const float zs[] = {30, 4, 18, 9, 25, 2, 14, 40};
    std::vector<std::string> parts = {kCamera, kSun};
    for (size_t i = 0; i < std::size(zs); ++i)
        parts.push_back(box("B" + std::to_string(i), {0, 1, zs[i]}, R"({"color": "#ffffff"})"));
    // An alpha of 0x80 is about half, which should put the glass among the blended draws and leave
    // only the eight white boxes in the opaque batch.
    parts.push_back(box("Glass", {0, 1, 6}, R"({"color": "#ffffff80"})"));
    std::string s = R"({"entities": [)";
    // Joined by hand because scene() takes an initializer list, which cannot be made from a vector
    // filled at run time.
    for (size_t i = 0; i < parts.size(); ++i)
        s += (i ? "," : "") + parts[i];
    load(s + "]}");
    frame();
    FrameRecord r;
    rw->renderer->recordLastFrame(r);
    ASSERT_EQ(r.views.size(), 1u);
    const FrameRecord::View& v = r.views[0];
    ASSERT_EQ(v.opaque.size(), 1u);
    EXPECT_EQ(v.opaque[0].count, static_cast<int>(std::size(zs)));
    float last = -1e9f;
    for (int i = 0; i < v.opaque[0].count; ++i) {
        // Each instance takes 32 floats, and the value at offset 14 is read as its z position. For
        // instance 2 of a batch starting at 0 that is index 2 * 32 + 14 = 78. The camera looks
        // along +z, so z must grow from one instance to the next.
        const float z = v.instances[static_cast<size_t>(v.opaque[0].first + i) * 32 + 14];
        EXPECT_GT(z, last) << "instance " << i << " is nearer than the one before it";
        last = z;
    }
    ASSERT_EQ(v.blended.size(), 1u);
    // Opaque and blended instances share one array: eight boxes and one glass make 9 * 32 = 288
    // floats.
    EXPECT_EQ(v.instances.size(), (std::size(zs) + 1) * 32);
    // Adds up the recorded draws of every pass. A draw that the renderer counts but leaves out of
    // the record makes the two totals differ.
    const int draws = static_cast<int>(v.shadowDraws.size() + v.opaque.size() + v.blended.size()) +
                      (v.sky ? 1 : 0);
    EXPECT_EQ(draws, rw->renderer->drawCalls());
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 180);
}

TEST_F(RendererTest, SkipsWhatIsOutOfViewInactiveOrDisabled) {
    load(scene({kCamera, kSun, kRedBox, box("Behind", {0, 1, -20}, R"({"color": "#ffffff"})"),
                box("Hidden", {1, 1, 0}, R"({"color": "#ffffff"})", R"(, "active": false)"),
                box("Off", {-1, 1, 0}, R"({"color": "#ffffff"})")}));
    // Of the four boxes, one is behind the camera, one is inactive and one is disabled here, which
    // leaves only the red one. Enabling it again must raise the count to 2, so the renderer cannot
    // keep an old decision from an earlier frame.
    world().find("Off")->getComponent<MeshRenderer>()->setEnabled(false);
    frame();
    EXPECT_EQ(rw->renderer->meshesDrawn(), 1);
    world().find("Off")->getComponent<MeshRenderer>()->setEnabled(true);
    frame();
    EXPECT_EQ(rw->renderer->meshesDrawn(), 2);
}

TEST_F(RendererTest, EveryQualityLevelDrawsTheSceneAtTheWindowSize) {
    load(scene({kCamera, kSun, kFloor, kRedBox}));
    for (int q = 0; q < 6; ++q) {
        world().platform().qualityLevel = q;
        Image img = frame();
        keep(img, "quality" + std::to_string(q));
        // Levels may draw at a different internal scale, but the picture read back must still have
        // the size of the window.
        EXPECT_EQ(img.width, 320);
        EXPECT_EQ(img.height, 180);
        EXPECT_TRUE(isRed(img.at(0.5f, 0.5f))) << "quality " << q;
        EXPECT_TRUE(isBlue(img.at(0.5f, 0.02f))) << "quality " << q;
        EXPECT_EQ(rw->renderer->quality().resolutionScale, renderQuality(q).resolutionScale);
    }
}

TEST_F(RendererTest, AntiAliasingSoftensEdges) {
    // A white box on a black background: without anti-aliasing its edge pixels are either
    // colour; with it, the edge has in-between shades.
    load(scene(
        {R"({"name": "Camera", "position": [0, 0, -5], "rotation": [0, 0, 7],
                    "components": [{"type": "Camera", "useSky": false, "clearColor": "#000000"}]})",
         box("Box", {0, 0, 0}, R"({"color": "#ffffff", "unlit": true})", R"(, "scale": 2.5)")}));
    // Counts pixels between black and white by their red channel, which is enough in a picture
    // without colour. The camera is rolled by 7 degrees so that the box's edges cross the pixel
    // grid at a slant, and the box is unlit so that shading adds no greys of its own.
    auto midTones = [&](int quality) {
        world().platform().qualityLevel = quality;
        Image img = frame();
        int n = 0;
        for (size_t i = 0; i < img.rgba.size(); i += 4)
            if (img.rgba[i] > 30 && img.rgba[i] < 225)
                ++n;
        return n;
    };
    int sharp = midTones(3), smooth = midTones(4);
    EXPECT_GT(smooth, sharp + 40) << "sharp " << sharp << " smooth " << smooth;
}

TEST_F(RendererTest, SkyRotationTurnsTheCloudsButNotTheScene) {
    load(scene(
        {R"({"name": "Camera", "position": [0, 1, -5], "rotation": [-25, 0, 0], "components": [{"type": "Camera"}]})",
         kSun, R"({"name": "Env", "components": [{"type": "Environment", "cloudiness": 0.8}]})",
         box("Box", {0, 3.33f, 0}, R"({"color": "#e02020"})")}));
    // The camera looks up 25 degrees, which rises 5 * tan(25) = 2.33 over the distance to the box.
    // From a height of 1 that gives 3.33, the box's y, so the box sits in the centre of both
    // pictures.
    Image a = frame();
    Environment* env = Environment::active(world());
    ASSERT_NE(env, nullptr);
    env->skyMaterial().setFloat("_Rotation", 90);
    Image b = frame();
    keep(a, "sky0");
    keep(b, "sky90");
    int changed = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        if (std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 2] - b.rgba[i + 2]) > 24)
            ++changed;
    // A twentieth of the picture is 2880 pixels. A pixel counts as changed only when red and blue
    // together moved by more than 24, which keeps tiny rounding differences out.
    EXPECT_GT(changed, a.width * a.height / 20) << "the sky did not turn";
    EXPECT_TRUE(isRed(b.at(0.5f, 0.5f)));
}

TEST_F(RendererTest, FogFadesFarThingsTowardTheFogColour) {
    load(scene(
        {kCamera, kSun,
         R"({"name": "Env", "components": [{"type": "Environment", "fogColor": "#ff00ff", "fogStart": 5, "fogEnd": 40}]})",
         box("Near", {-1.2f, 1, 0}, R"({"color": "#00ff00", "unlit": true})"),
         box("Far", {10, 1, 60}, R"({"color": "#00ff00", "unlit": true})", R"(, "scale": 10)")}));
    // Unlit green against magenta fog makes the two easy to tell apart: red in a box can only come
    // from the fog. The near box stands about where the fog starts, and the far one, about 60
    // away, is past its end at 40.
    Image img = frame();
    Pixel nearP = img.at(0.5f - 0.12f, 0.5f), farP = img.at(0.6f, 0.5f);
    EXPECT_GT(nearP.g, 200);
    EXPECT_LT(nearP.r, 60);
    EXPECT_GT(farP.r, 200) << "the far box is not fogged";
    EXPECT_LT(farP.g, 60);
}

TEST_F(RendererTest, GlowBeyondTheFogsFarEdgeIsHiddenLikeEverythingElse) {
    // Lamps, coins, lasers and sparks used to shine through the fog as bright dots.
    const std::string env =
        R"({"name": "Env", "components": [{"type": "Environment", "fogColor": "#ff00ff", "fogStart": 5, "fogEnd": 40}]})";
    load(scene({kCamera, env}));
    // Taken from a scene with nothing but the camera and the fog, this is what the centre must
    // look like when a glowing thing is fully hidden.
    const Pixel sky = frame().at(0.5f, 0.5f);
    // Allows a summed difference below 24: 7 on each channel passes, 8 on each does not.
    auto near = [](Pixel a, Pixel b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 24;
    };

    load(scene({kCamera, kSun, env,
                box("Lamp", {0, 1, 60}, R"({"color": "#00ff00", "emission": "#00ff00"})",
                    R"(, "scale": 10)")}));
    // A solid box is expected to take on the magenta of the fog, so it is checked against that
    // colour. The beam and the sparks below must leave the background as it was, so they are
    // compared with the sky.
    Pixel lamp = frame().at(0.5f, 0.5f);
    EXPECT_GT(lamp.r, 200) << "the glowing box is not fogged";
    EXPECT_LT(lamp.g, 60) << "the glowing box shines through the fog";

    load(scene({kCamera, env, R"({"name": "Beam", "components": [{"type": "LineRenderer",
        "positions": [[-10, 1, 60], [10, 1, 60]], "startWidth": 4, "endWidth": 4,
        "startColor": "#00ff00", "endColor": "#00ff00"}]})"}));
    Pixel beam = frame().at(0.5f, 0.5f);
    EXPECT_TRUE(near(beam, sky)) << "a beam beyond the fog shows: " << beam.r << "," << beam.g
                                 << "," << beam.b;

    load(scene(
        {kCamera, env,
         R"({"name": "Sparks", "position": [0, 1, 60], "components": [{"type": "ParticleSystem",
        "playOnAwake": true, "rate": 200, "lifetime": 2, "speed": 0.2, "startSize": 5, "endSize": 5,
        "startColor": "#00ff00", "endColor": "#00ff00", "radius": 3, "additive": true}]})"}));
    // A second of steps lets the sparks build up first. The picture is then taken with capture()
    // because frame() would move time on by another step.
    rw->world->advance(1.0, 1.0 / 60);
    Image sparks = rw->capture();
    // Without enough live sparks the centre would match the sky anyway and the check below would
    // prove nothing, so this one ends the test.
    ASSERT_GT(rw->particles->liveCount(), 100);
    Pixel spark = sparks.at(0.5f, 0.5f);
    EXPECT_TRUE(near(spark, sky)) << "additive sparks beyond the fog show: " << spark.r << ","
                                  << spark.g << "," << spark.b;
}

TEST_F(RendererTest, TransparentSurfacesBlendWithWhatIsBehind) {
    // The half-transparent quad at z -2 stands between the camera at -5 and the box at 0. Blending
    // must leave both colours in the pixel: red alone means no glass, blue alone means that the
    // glass was drawn as solid.
    load(scene({kCamera, kSun, kRedBox,
                R"({"name": "Glass", "position": [0, 1, -2], "scale": 2,
                    "components": [{"type": "MeshRenderer", "mesh": "quad", "material": {"color": [0, 0, 1, 0.5], "unlit": true}}]})"}));
    Pixel p = frame().at(0.5f, 0.5f);
    EXPECT_GT(p.r, 60) << "the red box does not show through";
    EXPECT_GT(p.b, 60) << "the glass is not drawn";
}

TEST_F(RendererTest, LinesFaceTheCameraAndFollowTheirWidth) {
    // Draws a horizontal red line of the given width and returns how many pixel rows it covers in
    // the middle column. Soft edges are off so that the border rows do not fade out of what isRed
    // accepts.
    auto thickness = [&](float width) {
        load(scene({kCamera,
                    R"({"name": "Line", "components": [{"type": "LineRenderer", "softEdges": false,
            "positions": [[-3, 1, 0], [3, 1, 0]], "startWidth": )" +
                        std::to_string(width) + R"(, "endWidth": )" + std::to_string(width) +
                        R"(, "startColor": "#ff0000", "endColor": "#ff0000"}]})"}));
        Image img = frame();
        int rows = 0;
        // The half added to y aims at the middle of the row, so the truncation in at() gives back
        // exactly y and no row is read twice or missed through rounding.
        for (int y = 0; y < img.height; ++y)
            if (isRed(
                    img.at(0.5f, (static_cast<float>(y) + 0.5f) / static_cast<float>(img.height))))
                ++rows;
        return rows;
    };
    int thin = thickness(0.2f), thick = thickness(0.8f);
    EXPECT_GT(thin, 0) << "the line is not drawn";
    // The width grows four times but only more than three is required, since whole pixel rows can
    // round either count.
    EXPECT_GT(thick, thin * 3);
}

TEST_F(RendererTest, ParticlesAreDrawnWhereTheyFly) {
    load(scene(
        {kCamera, R"({"name": "Fx", "position": [0, 1, 0], "components": [{"type": "ParticleSystem",
        "playOnAwake": true, "rate": 200, "lifetime": 2, "speed": 0.2, "spread": 180, "startSize": 0.6, "endSize": 0.6,
        "startColor": "#ffff00", "endColor": "#ffff00", "radius": 0.8}]})"}));
    rw->world->advance(1.0, 1.0 / 60);
    Image img = rw->capture();
    keep(img, "particles");
    // 200 per second for one second with a lifetime of 2 s means that about 200 are alive and none
    // has died yet.
    EXPECT_GT(rw->particles->liveCount(), 150);
    Pixel p = img.at(0.5f, 0.5f);
    EXPECT_GT(p.r, 180);
    EXPECT_GT(p.g, 180);
    EXPECT_LT(p.b, 120) << "no yellow particles in the middle";
}

TEST_F(RendererTest, CameraWithoutSkyClearsToItsColourAndNoCameraStillWorks) {
    load(scene(
        {R"({"name": "Camera", "components": [{"type": "Camera", "useSky": false, "clearColor": "#20c040"}]})"}));
    Pixel p = frame().at(0.5f, 0.1f);
    // The clear colour has to reach the picture almost unchanged, within 3 steps per channel, so
    // later passes must not tint it.
    EXPECT_NEAR(p.r, 0x20, 3);
    EXPECT_NEAR(p.g, 0xc0, 3);
    EXPECT_NEAR(p.b, 0x40, 3);
    // Loading this scene replaces the one with the camera. The box is there but nothing views it,
    // so no mesh may be drawn and the frame must still come out at its usual size, only dark.
    load(scene({kRedBox}));
    Image img = frame();
    EXPECT_EQ(rw->renderer->meshesDrawn(), 0);
    EXPECT_LT(brightness(img.at(0.5f, 0.5f)), 90) << "no camera: a dark frame";
}

TEST_F(RendererTest, ScreenshotStepWritesAPngOrSaysWhyNot) {
    load(scene({kCamera, kSun, kFloor, kRedBox}));
    frame();
    testsupport::TempDir dir("render");
    std::string file = (dir.path / "shot.png").string();
    std::string error;
    // The return value says whether the step belongs to the renderer, not whether it worked;
    // problems are reported through error. The two failing screenshots below therefore still
    // return true, and only the unrelated "frames" step returns false.
    ASSERT_TRUE(rw->renderer->scenarioStep(world(), Json{{"screenshot", file}}, error));
    EXPECT_EQ(error, "");
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 3);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
    // Three channels were requested from stbi_load, so a pixel is 3 bytes whatever the file holds.
    // The centre is at (90 * 320 + 160) * 3 = 86880.
    const unsigned char* mid = data + (static_cast<size_t>(h / 2) * w + w / 2) * 3;
    EXPECT_TRUE(isRed({mid[0], mid[1], mid[2]})) << "the file is upside down or empty";
    stbi_image_free(data);

    std::string missing = (dir.path / "no" / "such" / "dir.png").string();
    ASSERT_TRUE(rw->renderer->scenarioStep(world(), Json{{"screenshot", missing}}, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    ASSERT_TRUE(rw->renderer->scenarioStep(world(), Json{{"screenshot", 3}}, error));
    EXPECT_NE(error.find("PNG file name"), std::string::npos) << error;
    EXPECT_FALSE(rw->renderer->scenarioStep(world(), Json{{"frames", 3}}, error))
        << "not a renderer step";
}

TEST(Renderer, WorldsWithTheirOwnRenderersDrawIndependently) {
    // Each renderer has its own window and GL context; drawing one world must not land in
    // another's.
    RenderWorld a(160, 90), b(160, 90);
    ASSERT_NE(a.renderer, nullptr) << a.error;
    ASSERT_NE(b.renderer, nullptr) << b.error;
    ASSERT_TRUE(a.load(
        scene({kCamera, kSun, box("Box", {0, 1, 0}, R"({"color": "#e02020", "unlit": true})")})));
    ASSERT_TRUE(b.load(
        scene({kCamera, kSun, box("Box", {0, 1, 0}, R"({"color": "#2040e0", "unlit": true})")})));
    // The second round draws a again after b has drawn. A renderer that relied on its context
    // still being the current one would go wrong there, while a single round could pass.
    for (int i = 0; i < 2; ++i) {
        Image ia = a.frame();
        Image ib = b.frame();
        EXPECT_TRUE(isRed(ia.at(0.5f, 0.5f)));
        EXPECT_TRUE(isBlue(ib.at(0.5f, 0.5f)));
    }
}

TEST(Renderer, AFrameMakesTheProgramsItDrawsWithAndTheRestFollowOneAFrame) {
    // A fresh renderer is needed because the one shared by RendererTest has already made programs
    // for other scenes.
    RenderWorld rw(160, 90);
    ASSERT_NE(rw.renderer, nullptr) << rw.error;
    rw.world->platform().qualityLevel = 3;
    ASSERT_TRUE(rw.load(scene({kCamera, kSun, kFloor, kRedBox})));
    EXPECT_EQ(rw.renderer->programsMade(), 0) << "nothing is compiled before a frame needs it";
    Image first = rw.frame();
    EXPECT_TRUE(isRed(first.at(0.5f, 0.5f)));
    // Lit with one shadow tap, the shadow pass and the sky without stars.
    EXPECT_EQ(rw.renderer->programsMade(), 3);

    // A frame that needs one not made yet draws with it at once: stars, a line.
    ASSERT_TRUE(rw.load(scene({kCamera, R"({"name": "Sky", "components": [{"type": "Environment",
        "stars": 1}]})",
                               R"({"name": "Line", "components": [{"type": "LineRenderer",
        "softEdges": false, "positions": [[-3, 1, 0], [3, 1, 0]], "startWidth": 0.5,
        "endWidth": 0.5, "startColor": "#ff0000", "endColor": "#ff0000"}]})"})));
    // Both the stars and the line need programs that the first scene did not. The line must show
    // in this very frame instead of waiting for its turn among those made ahead.
    Image lined = rw.frame();
    EXPECT_TRUE(isRed(lined.at(0.5f, 0.5f))) << "the line is not drawn";

    // At one program a frame, as many frames as there are programs is enough to make whatever is
    // left.
    for (int i = 0; i < Renderer::programCount(); ++i)
        rw.frame();
    EXPECT_EQ(rw.renderer->programsMade(), Renderer::programCount() - 1)
        << "all but the four-tap lit build, which High never draws with";
    rw.world->platform().qualityLevel = 4;
    // Level 4 is the first here to need the four-tap build, so this frame has to compile it and
    // still draw the box correctly. That completes the count.
    Image veryHigh = rw.frame();
    EXPECT_TRUE(isRed(veryHigh.at(0.5f, 0.5f)));
    EXPECT_EQ(rw.renderer->programsMade(), Renderer::programCount()) << "made when first drawn";
}

TEST(Renderer, ProgramsMadeAheadAreOnlyThoseTheQualityDrawsWith) {
    RenderWorld rw(160, 90);
    ASSERT_NE(rw.renderer, nullptr) << rw.error;
    rw.world->platform().qualityLevel = 3;
    ASSERT_TRUE(rw.load(scene({kCamera, kSun, kFloor, kRedBox})));
    // Twice as many frames as programs, so those still missing at the end have been left out on
    // purpose and are not just waiting. Two are missing here and one in the test above, where a
    // scene with stars had already made its sky program.
    for (int i = 0; i < 2 * Renderer::programCount(); ++i)
        rw.frame();
    // Neither the sky with stars (no scene of the game has them) nor four shadow taps.
    EXPECT_EQ(rw.renderer->programsMade(), Renderer::programCount() - 2);
}

TEST(Showcase, RendersAMeaningfulFrameOffscreen) {
    if (!std::filesystem::exists(TD_BINARY))
        GTEST_SKIP() << "the game binary is not built";
    testsupport::TempDir dir("showcase");
    std::string shot = (dir.path / "showcase.png").string();
    // Runs the built game as its own process for one second of the scene. Its data goes to the
    // temporary folder, along with the screenshot.
    auto r = testsupport::runBinary(
        "--headless --scene Showcase --seconds 1 --size 640x360 --data-dir " + dir.path.string() +
        " --screenshot " + shot);
    ASSERT_EQ(r.status, 0) << r.out;
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(shot.c_str(), &w, &h, &n, 4);
    ASSERT_NE(data, nullptr);
    Image img;
    img.width = w;
    img.height = h;
    // Four channels were requested, matching the rgba layout of Image. The pixels are copied so
    // that the loader's buffer can be freed right away and the Image helpers can be used on them.
    img.rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    keep(img, "showcase");
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    EXPECT_GT(img.distinctColours(), 400);
    EXPECT_TRUE(isBlue(img.at(0.5f, 0.03f))) << "no sky at the top";
    Pixel grass = img.at(0.9f, 0.8f);
    EXPECT_GT(grass.g, grass.r) << "no grass at the bottom right";
}

TEST(Window, AsksForLandscapeEitherWayUpBeforeItOpens) {
    // Starts from the opposite setting, so the check passes only if opening the window replaces
    // it. A hint left at its default could not show that.
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait");
    std::string error;
    auto win = Window::open(WindowOptions{320, 180, true, "orientation"}, error);
    // Some machines cannot open an offscreen window at all, which says nothing about the hint, so
    // the test is skipped there with the reason.
    if (!win)
        GTEST_SKIP() << "no offscreen window: " << error;
    const char* hint = SDL_GetHint(SDL_HINT_ORIENTATIONS);
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint, "LandscapeLeft LandscapeRight");
}
