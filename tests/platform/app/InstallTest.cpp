#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ads/HouseAds.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/app/App.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/render/ParticleSimulator.h"
#include "platform/shake/ShakeSystem.h"
#include "platform/tween/Tween.h"
#include "platform/ui/UiSystem.h"
#include "platform/vcam/VirtualCameraSystem.h"

namespace {

template <class T> bool is(td::Service* s) {
    return s != nullptr && typeid(*s) == typeid(T);
}

} // namespace

// Services run in each phase in the order added, so the modules' entries must add them in the
// frame's order: input before everything that reads it, animation before the shakes and the
// virtual cameras, the interface after input, adverts after the interface.
TEST(PlatformInstall, AddsEveryModuleOnceInTheFramesOrderAndRegistersItsTypes) {
    td::World w;
    w.log().setEchoToStderr(false);
    td::AppOptions o;
    o.noRender = true;
    td::installPlatformServices(w, o, true, {});
    std::vector<td::Service*> s = w.servicesInOrder();
    ASSERT_EQ(s.size(), 10u);
    EXPECT_TRUE(is<td::Input>(s[0]));
    EXPECT_TRUE(is<td::PhysicsWorld>(s[1]));
    EXPECT_TRUE(is<td::ParticleSimulator>(s[2]));
    EXPECT_TRUE(is<td::AnimationSystem>(s[3]));
    EXPECT_TRUE(is<td::Tweener>(s[4]));
    EXPECT_TRUE(is<td::ShakeSystem>(s[5]));
    EXPECT_TRUE(is<td::VirtualCameraSystem>(s[6]));
    EXPECT_TRUE(is<td::UiSystem>(s[7]));
    EXPECT_TRUE(is<td::Audio>(s[8]));
    EXPECT_TRUE(is<td::HouseAdNetwork>(s[9]));
    // Each module registered its own component types with its service.
    for (const char* type :
         {"Rigidbody", "BoxCollider", "Animator", "CameraShaker", "VirtualCamera", "Camera",
          "ParticleSystem", "Canvas", "Button", "AudioSource"})
        EXPECT_NE(w.types().find(type), nullptr) << type;
}
