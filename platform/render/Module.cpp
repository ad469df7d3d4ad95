#include "platform/render/Module.h"

#include <SDL.h>

#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/render/Camera.h"
#include "platform/render/Environment.h"
#include "platform/render/Light.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSimulator.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"

namespace td::render {

void registerTypes(TypeRegistry& types) {
    // Only the picture reads these or where their entities stand. Not the camera: the sound's
    // listener and labels over the world read its pose too.
    types.add<ParticleSystem>("ParticleSystem").drawnOnly();
    types.add<Camera>("Camera");
    types.add<Light>("Light").drawnOnly();
    types.add<Environment>("Environment");
    types.add<MeshRenderer>("MeshRenderer").drawnOnly();
    types.add<LineRenderer>("LineRenderer").drawnOnly();
}

void install(World& world, const AppOptions& options) {
    registerTypes(world.types());
    world.addService(std::make_unique<ParticleSimulator>());
    if (options.noRender) {
        world.setDrawsFrames(false);
        return;
    }
    RendererOptions ro;
    ro.width = options.width;
    ro.height = options.height;
    ro.headless = options.headless;
    ro.baked = world.platform().baked;
    std::string error;
    auto renderer = Renderer::create(ro, error);
    if (!renderer) {
        world.log().error("renderer: " + error + "; running without drawing");
        world.setDrawsFrames(false);
        return;
    }
    // The drawable can be larger than the window on high-DPI screens; layout needs it from
    // the first frame on.
    world.platform().placePicture(renderer->window().drawableWidth(),
                                  renderer->window().drawableHeight());
    world.addService(std::move(renderer));
    if (!options.headless)
        world.platform().openUrlHandler = [](const std::string& url) { SDL_OpenURL(url.c_str()); };
}

} // namespace td::render
