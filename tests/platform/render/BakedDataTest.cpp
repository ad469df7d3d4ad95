/*
 * Checks that the picture does not depend on the state of the baked data kept on disk. Each draw
 * builds a new world and renderer over the same cache directory, and the pixels are compared
 * exactly. The draws rely on their order: the first fills the directory, the second uses it, the
 * third meets damaged files and the last follows their repair.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "platform/render/Textures.h"
#include "support/Process.h"

using namespace td;
using namespace rendertest;
namespace fs = std::filesystem;

namespace {

// The bricks texture and the cloudy environment bring both kinds of baked data into the picture.
const char* kScene = R"({"entities": [
  {"name": "Camera", "position": [0, 1, -5], "components": [{"type": "Camera"}]},
  {"name": "Sun", "rotation": [50, 20, 0], "components": [{"type": "Light"}]},
  {"name": "Env", "components": [{"type": "Environment", "cloudiness": 0.8}]},
  {"name": "Floor", "position": [0, 0, 10], "scale": [40, 1, 40],
   "components": [{"type": "MeshRenderer", "mesh": "plane",
                   "material": {"color": "#ffffff", "texture": "bricks", "tiling": [10, 10]}}]}]})";

/// One frame of the fixture scene drawn by a renderer keeping its baked data in `cache`.
Image draw(const std::string& cache) {
    auto world = std::make_unique<World>();
    td::render::registerTypes(world->types());
    world->log().setEchoToStderr(false);
    RendererOptions o;
    o.width = 160;
    o.height = 90;
    o.baked = {"", cache};
    std::string error;
    auto r = Renderer::create(o, error);
    EXPECT_NE(r, nullptr) << error;
    // ASSERT macros need a function returning void, so failure gives an empty image here, which
    // the caller's colour count then rejects.
    if (!r)
        return {};
    Renderer& renderer = world->addService(std::move(r));
    EXPECT_TRUE(world->loadSceneFromText(kScene, "Fixture")) << world->lastLoadError();
    // One frame of fixed length, so each draw shows the scene at the same moment.
    world->frame(1.0 / 60);
    Image img;
    renderer.capture(*world, img.rgba, img.width, img.height, false);
    return img;
}

} // namespace

TEST(BakedData, DamagedCacheFilesAreRemadeAndTheFrameIsTheSameAsFromAFreshBake) {
    testsupport::TempDir dir("baked-render");
    const std::string cache = (dir.path / "cache").string();
    Image fresh = draw(cache);
    // Guards the comparisons below: blank pictures would also equal each other.
    ASSERT_GT(fresh.distinctColours(), 50);
    const fs::path textures = dir.path / "cache/surface-textures.bin";
    ASSERT_TRUE(fs::exists(textures));
    fs::path clouds;
    // The file name has a varying part after "clouds-", so it is looked up by prefix; rfind with
    // position 0 matches only at the start.
    for (const auto& e : fs::directory_iterator(dir.path / "cache"))
        if (e.path().filename().string().rfind("clouds-", 0) == 0)
            clouds = e.path();
    ASSERT_FALSE(clouds.empty()) << "the cloud layer is not kept";

    // From the cache: the same picture.
    EXPECT_EQ(draw(cache).rgba, fresh.rgba);

    // Cut one file short and fill the other with the same number of foreign bytes.
    fs::resize_file(textures, fs::file_size(textures) / 3);
    // Read before the file is truncated. Keeping the length means the damage can be noticed only
    // from the contents.
    const auto cloudBytes = fs::file_size(clouds);
    std::ofstream(clouds, std::ios::binary | std::ios::trunc)
        << std::string(static_cast<size_t>(cloudBytes), '\x5a');
    EXPECT_EQ(draw(cache).rgba, fresh.rgba) << "damaged baked data reached the screen";

    // Both were put right.
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_TRUE(
        baked::read(textures.string(), surfaceTexturesKey(), surfaceTexturesBytes(), out, why))
        << why;
    EXPECT_EQ(fs::file_size(clouds), cloudBytes);
    EXPECT_EQ(draw(cache).rgba, fresh.rgba);
}
