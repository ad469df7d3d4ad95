/*
 * Runs the audio service with a real device request, once with SDL's dummy driver and once with a
 * driver name that does not exist. ScopedEnv selects the driver through the environment, so it has
 * to be set up before the Audio object is made. In the first case the device's own thread moves
 * the mix, in the second the world's frames do.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "AudioTestUtil.h"
#include "platform/audio/AudioSource.h"

using namespace td;
using namespace td::test;

namespace {

/// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was set but empty.
    bool had;
    ScopedEnv(const char* n, const char* value) : name(n) {
        // The old value is copied before setenv, which may overwrite what getenv returned.
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had)
            old = o;
        ::setenv(n, value, 1);
    }
    ~ScopedEnv() {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

TEST(Device, TheDeviceThreadPullsTheMix) {
    // Declared first, so it is destroyed last: the old value returns after the audio is gone, also
    // when the test is skipped.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    AudioOptions o;
    o.openDevice = true;
    Audio audio(o);
    if (!audio.hasDevice())
        GTEST_SKIP() << "SDL's dummy audio driver is not available here";
    audio.addClip(constantClip("blip", 0.3f, 0.05));
    PlayParams p;
    p.clip = audio.clip("blip");
    VoiceHandle h = audio.mixer().play(p);
    EXPECT_TRUE(audio.mixer().isPlaying(h));
    // The device plays in real time: a 50 ms clip is over well within a few seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (audio.mixer().isPlaying(h) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(audio.mixer().isPlaying(h));

    // Filled with ones, so a zero peak proves that mixInto wrote silence.
    std::vector<float> out(64, 1.0f);
    audio.mixInto(out.data(), 32);
    EXPECT_EQ(peakOf(out), 0.0f) << "with a device the game side cannot pull samples";
}

TEST(Device, NoDeviceIsLoggedAndTheMixFollowsTheFrames) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    World world;
    world.log().setEchoToStderr(false);
    // In place before the service is made, to catch what its constructor logs.
    LogCapture log(world.log());
    world.types().add<AudioSource>("AudioSource");
    AudioOptions o;
    o.openDevice = true;
    Audio& audio = world.addService(std::make_unique<Audio>(o));
    EXPECT_FALSE(audio.hasDevice());
    audio.addClip(constantClip("blip", 0.3f, 0.25));
    auto& s = world.createEntity("S").addComponent<AudioSource>();
    s.clip = "blip";
    s.play();
    // 0.2 s is inside the 0.25 s clip; 0.1 s more passes its end.
    world.advance(0.2);
    EXPECT_TRUE(s.isPlaying());
    world.advance(0.1);
    EXPECT_FALSE(s.isPlaying());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
    EXPECT_TRUE(log.contains("playing silently"));
}
