// The one place that knows every platform module: their component types and services.
#include <cstdlib>

#include "platform/ads/HouseAds.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/anim/Animator.h"
#include "platform/app/App.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioSource.h"
#include "platform/input/Input.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/render/Camera.h"
#include "platform/render/Environment.h"
#include "platform/render/Light.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSimulator.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "platform/shake/CameraShaker.h"
#include "platform/shake/ShakeSystem.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"
#include "platform/vcam/VirtualCamera.h"
#include "platform/vcam/VirtualCameraSystem.h"

namespace td {

namespace {

/// The window and renderer (unless --no-render). Added before the interface's service so its
/// overlay draws over the scene.
void installRenderer(World& world, const AppOptions& options, bool headless) {
    if (options.noRender)
        return;
    RendererOptions ro;
    ro.width = options.width;
    ro.height = options.height;
    ro.headless = headless;
    ro.baked = world.platform().baked;
    std::string error;
    auto renderer = Renderer::create(ro, error);
    if (!renderer) {
        world.log().error("renderer: " + error + "; running without drawing");
        return;
    }
    // The drawable can be larger than the window on high-DPI screens; layout needs it from
    // the first frame on.
    world.platform().placePicture(renderer->window().drawableWidth(),
                                  renderer->window().drawableHeight());
    world.addService(std::move(renderer));
    if (!headless)
        world.platform().openUrlHandler = [](const std::string& url) { SDL_OpenURL(url.c_str()); };
}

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
    reg.add<Rigidbody>("Rigidbody");
    reg.add<BoxCollider>("BoxCollider");
    reg.add<SphereCollider>("SphereCollider");
    reg.add<CapsuleCollider>("CapsuleCollider");
    reg.add<Animator>("Animator");
    reg.add<CameraShaker>("CameraShaker");
    reg.add<VirtualCamera>("VirtualCamera");
    reg.add<ParticleSystem>("ParticleSystem");
    reg.add<Camera>("Camera");
    reg.add<Light>("Light");
    reg.add<Environment>("Environment");
    reg.add<MeshRenderer>("MeshRenderer");
    reg.add<LineRenderer>("LineRenderer");
    reg.add<Canvas>("Canvas");
    reg.add<RectTransform>("RectTransform");
    reg.add<Text>("Text");
    reg.add<Image>("Image");
    reg.add<Button>("Button");
    reg.add<Slider>("Slider");
    reg.add<CanvasGroup>("CanvasGroup");
    reg.add<AudioSource>("AudioSource");
}

void installPlatformServices(World& world, const AppOptions& options, bool headless,
                             const AudioCatalogue& catalogue) {
    world.platform().headless = headless;
    world.platform().mobile = options.touch;
#if defined(__ANDROID__) || defined(__IPHONEOS__)
    world.platform().mobile = true; // a phone steers by touch
#endif
    world.platform().placePicture(options.width, options.height);
    // Input first: the frame's first phase polls it before anything else reads input.
    world.addService(std::make_unique<Input>(!headless));
    world.addService(std::make_unique<PhysicsWorld>());
    // Particles simulate with or without drawing, so effects behave the same in every run.
    world.addService(std::make_unique<ParticleSimulator>());
    installRenderer(world, options, headless);
    // Animation, then tweens, then shakes and the virtual cameras, which write the final
    // camera pose from everything moved before them.
    world.addService(std::make_unique<AnimationSystem>());
    world.addService(std::make_unique<Tweener>());
    world.addService(std::make_unique<ShakeSystem>());
    world.addService(std::make_unique<VirtualCameraSystem>());
    // The interface: after the input service (it reads the pointer once input has polled)
    // and after the renderer (it draws over the finished scene, before the renderer presents).
    world.addService(std::make_unique<UiSystem>(world));
    // Sound: the real device in a window; headless the mix follows the game's frames.
    AudioOptions audio;
    audio.openDevice = !headless;
    audio.preloadEffects = true;
    audio.catalogue = catalogue;
    world.addService(std::make_unique<Audio>(audio));
    // Adverts: after the interface, so an advert on the screen sees the keys and presses the
    // interface saw, and holds the game's input before the game's components read it.
    HouseAdOptions ads;
    std::string adsSwitch = options.ads;
    if (adsSwitch.empty())
        if (const char* env = std::getenv("TRAPDASH_ADS"))
            adsSwitch = env;
    if (std::string error; !parseHouseAdSwitch(adsSwitch, ads, error))
        world.log().error("TRAPDASH_ADS: " + error + "; adverts answer as usual");
    installAds(world, ads);
    // Keep last: it looks for services added above.
    connectWindowEvents(world, headless);
}

} // namespace td
