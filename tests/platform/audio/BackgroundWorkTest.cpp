#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "AudioTestUtil.h"

using namespace td;
using namespace td::test;

namespace {

std::atomic<int> gMade{0};

std::unique_ptr<AudioClip> countedEffect(std::string_view name, int) {
    ++gMade;
    return constantClip(std::string(name), 0.1f, 0.01);
}

AudioOptions effectsAhead(bool hold) {
    AudioOptions o;
    o.preloadEffects = true;
    o.holdWorkUntilFirstFrame = hold;
    o.catalogue.effects = {{"a", countedEffect}, {"b", countedEffect}, {"c", countedEffect}};
    return o;
}

/// Waits (a few seconds at most) until `n` effects are made; false if they never are.
bool madeWithin(int n) {
    for (int i = 0; i < 1000 && gMade.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return gMade.load() >= n;
}

} // namespace

TEST(AudioWork, EffectsMadeAheadWaitForTheFirstFrameOnlyWhenAskedTo) {
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held until the first frame" : "at once");
        gMade = 0;
        World world;
        Audio& audio = world.addService(std::make_unique<Audio>(effectsAhead(hold)));
        if (hold) {
            // Nothing runs before a frame ends; an effect asked for is still made on the spot.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(gMade.load(), 0);
            ASSERT_NE(audio.clip("b"), nullptr);
            EXPECT_EQ(gMade.load(), 1);
            world.frame(1.0 / 60);
        }
        EXPECT_TRUE(madeWithin(3)) << gMade.load() << " of 3 made";
        // Each once, whoever made it first.
        for (const char* name : {"a", "b", "c"})
            EXPECT_NE(audio.clip(name), nullptr) << name;
        EXPECT_EQ(gMade.load(), 3);
    }
}

TEST(AudioWork, AServiceDestroyedBeforeItsFirstFrameDropsTheHeldWork) {
    gMade = 0;
    {
        World world;
        world.addService(std::make_unique<Audio>(effectsAhead(true)));
    }
    EXPECT_EQ(gMade.load(), 0);
}
