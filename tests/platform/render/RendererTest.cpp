#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

#include "RenderFixture.h"
#include "support/Process.h"

using namespace td;
using namespace rendertest;

namespace {

// A red box straight ahead of a camera that looks along +z, on a grass floor, under a sun.
const char* kRedBoxScene = R"({"entities": [
  {"name": "Camera", "position": [0, 1, -5], "components": [{"type": "Camera"}]},
  {"name": "Sun", "rotation": [50, 30, 0], "components": [{"type": "Light"}]},
  {"name": "Env", "components": [{"type": "Environment"}]},
  {"name": "Floor", "position": [0, 0, 10], "scale": [40, 1, 40],
   "components": [{"type": "MeshRenderer", "mesh": "plane", "material": {"color": "#88aa66", "texture": "grass", "tiling": [10, 10]}}]},
  {"name": "Box", "position": [0, 1, 0], "rotation": [0, 30, 0],
   "components": [{"type": "MeshRenderer", "mesh": "box", "material": {"color": "#e02020"}}]}
]})";

/// Saves frames for a person to look at when TD_RENDER_SHOTS names a folder.
void keep(const Image& img, const std::string& name) {
    const char* dir = std::getenv("TD_RENDER_SHOTS");
    if (!dir || !*dir)
        return;
    std::vector<uint8_t> rgba = img.rgba;
    std::string file = std::string(dir) + "/" + name + ".png";
    stbi_write_png(file.c_str(), img.width, img.height, 4, rgba.data(), img.width * 4);
}

} // namespace

TEST(Renderer, DrawsAKnownMeshWhereItStandsAndTheSkyAboveIt) {
    RenderWorld rw;
    ASSERT_NE(rw.renderer, nullptr) << rw.error;
    ASSERT_TRUE(rw.load(kRedBoxScene)) << rw.world->lastLoadError();
    Image img = rw.frame();
    keep(img, "redbox");
    EXPECT_GT(img.distinctColours(), 50) << "the frame is (nearly) one flat colour";
    EXPECT_TRUE(isRed(img.at(0.5f, 0.5f))) << "the red box is not in the middle of the view";
    // The sky: blue at the top, paler toward the horizon.
    Pixel top = img.at(0.5f, 0.02f), lower = img.at(0.5f, 0.3f);
    EXPECT_TRUE(isBlue(top));
    EXPECT_GT(lower.r + lower.g + lower.b, top.r + top.g + top.b) << "no gradient toward the horizon";
    // The floor below the box is green.
    Pixel floor = img.at(0.5f, 0.95f);
    EXPECT_GT(floor.g, floor.r);
    EXPECT_GT(floor.g, floor.b);
}
