// What the player hears and sees when it acts or is hit: each action and hit has its own
// clip, and the whole model flashes on a hit.
#include <memory>
#include <string>

#include "GameWorld.h"
#include "RunScene.h"
#include "Scripts/Health.h"
#include "Scripts/PlayerAttack.h"
#include "Scripts/Player_running.h"
#include "Scripts/Sound/GameAudio.h"
#include "platform/audio/Audio.h"
#include "platform/core/Reflect.h"
#include "platform/render/MeshRenderer.h"

using namespace gametest;

namespace {

// Runs the full run scene with sound mixed but no device opened, and adds an audio source to the
// player plus a child mesh whose glow can be read. One test compares the number of playing clips
// before and after an action; the other follows the child's emission through a hit. Both need the
// constructor's wait, since a hit has to land after the opening shield.
class FeedbackWorld : public GameWorld {
public:
    td::Json scene = runScene();
    td::Audio* audio = nullptr;

    FeedbackWorld() {
        withPhysics();
        td::AudioOptions o = gameAudioOptions();
        o.openDevice = false;
        audio = &w.addService(std::make_unique<td::Audio>(o));
        // Taken by index, so the player must stay the second entity of runScene().
        td::Json& player = scene["entities"][1];
        player["components"].push_back({{"type", "AudioSource"}});
        player["children"] = td::Json::parse(R"([{"name": "Arm", "components": [
            {"type": "MeshRenderer", "material": {"emission": [0, 0, 0.2, 1]}}]}])");
        load(scene.dump());
        seconds(5.05); // the free shield of the run's start runs out
    }
    td::Color armGlow() { return get<td::MeshRenderer>("Player/Arm").material().emission; }
};

using PlayerFeedback = Fixture<FeedbackWorld>;

} // namespace

TEST_F(PlayerFeedback, EveryActionAndHitPlaysItsOwnClip) {
    struct Case {
        const char* what;
        const char* clip;
    } cases[] = {{"jump", "jump"},
                 {"air jump", "air_jump"},
                 {"axe", "axe_swing"},
                 {"hit", "hit"},
                 {"death", "death"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(audio->hasClip(c.clip));
        // A new world for each case, so that a death or a jump cannot affect the next one.
        FeedbackWorld run;
        auto& runner = run.get<Player_running>("Player");
        std::string what = c.what;
        if (what == "air jump") {
            runner.isGrounded = true;
            runner.Jump();
            run.frames(40); // the jump's own clip has ended
        }
        // Counted after the setup above, so sounds already playing cancel out and the action alone
        // must add one.
        int before = run.audio->playingCount();
        if (what == "jump") {
            runner.isGrounded = true;
            runner.Jump();
        } else if (what == "air jump") {
            runner.Jump();
        } else if (what == "axe") {
            run.get<PlayerAttack>("Player").PerformAttack();
        } else if (what == "hit") {
            run.get<Health>("Player").TakeDamage(1);
        } else {
            // Enough to kill. The count may rise by one only, so a death must not add a hit clip
            // to its own.
            run.get<Health>("Player").TakeDamage(100);
        }
        run.frames(1);
        EXPECT_EQ(run.audio->playingCount(), before + 1);
    }
}

TEST_F(PlayerFeedback, AHitMakesTheWholeModelGlowRedAndGivesItsOwnGlowBack) {
    const td::Color own{0, 0, 0.2f, 1};
    EXPECT_EQ(armGlow(), own);
    get<Health>("Player").TakeDamage(1);
    // No frame has run since the hit: the red is set within TakeDamage itself.
    EXPECT_GT(armGlow().r, 0.5f);
    seconds(0.3); // the white half of the first flash
    EXPECT_EQ(armGlow(), own);
    seconds(0.8);
    EXPECT_EQ(armGlow(), own);
}
