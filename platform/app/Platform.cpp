// The one place that knows every platform module: each one's entry, in the frame's order.
#include "platform/ads/Module.h"
#include "platform/anim/Module.h"
#include "platform/app/App.h"
#include "platform/audio/Module.h"
#include "platform/input/Input.h"
#include "platform/input/Module.h"
#include "platform/physics/Module.h"
#include "platform/render/Module.h"
#include "platform/render/Renderer.h"
#include "platform/shake/Module.h"
#include "platform/tween/Module.h"
#include "platform/ui/Module.h"
#include "platform/ui/UiSystem.h"
#include "platform/vcam/Module.h"

namespace td {

namespace {

/// Window events reach the renderer through the input service, which owns SDL's event queue;
/// without one the renderer reads the queue itself (windowed runs only).
void connectWindowEvents(World& world, bool headless) {
    Renderer* renderer = world.service<Renderer>();
    if (!renderer)
        return;
    if (Input* input = world.service<Input>())
        input->sdlEvents().add(
            [renderer, &world](const SDL_Event& e) { renderer->handleEvent(world, e); });
    else
        renderer->setPumpEvents(!headless);
}

} // namespace

void registerPlatformTypes(TypeRegistry& reg) {
    physics::registerTypes(reg);
    anim::registerTypes(reg);
    shake::registerTypes(reg);
    vcam::registerTypes(reg);
    render::registerTypes(reg);
    ui::registerTypes(reg);
    audio::registerTypes(reg);
}

void installPlatformServices(World& world, const AppOptions& appOptions, bool headless,
                             const AudioCatalogue& catalogue) {
    AppOptions options = appOptions;
    options.headless = headless;
    world.platform().headless = headless;
    world.platform().mobile = options.touch;
#if defined(__ANDROID__) || defined(__IPHONEOS__)
    world.platform().mobile = true; // a phone steers by touch
#endif
    world.platform().placePicture(options.width, options.height);
    // Services run in each phase in the order added. Input first: the frame's first phase
    // polls it before anything else reads input.
    input::install(world, options);
    // The interface's fonts load on a thread while the window and the graphics driver open.
    std::unique_ptr<UiSystem> interface = ui::make(world);
    interface->loadFontsAhead();
    physics::install(world, options);
    // Particles, then the window and renderer, before the interface so its overlay draws over
    // the scene.
    render::install(world, options);
    // Animation, then tweens, then shakes and the virtual cameras, which write the final
    // camera pose from everything moved before them.
    anim::install(world, options);
    tween::install(world, options);
    shake::install(world, options);
    vcam::install(world, options);
    // After the input service (it reads the pointer once input has polled) and after the
    // renderer (it draws over the finished scene, before the renderer presents).
    ui::install(world, options, std::move(interface));
    audio::install(world, options, catalogue);
    ads::install(world, options);
    // Keep last: it looks for services added above.
    connectWindowEvents(world, headless);
}

} // namespace td
