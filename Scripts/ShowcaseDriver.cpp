/*
 * Animates a scene from the game clock. `start` records the spinners' resting heights and queues
 * the pop-in tweens. `update` then derives line width, bobbing and texture offset from total time,
 * while sky angle, spin and the burst timer add up frame deltas. Empty references are skipped, so
 * a scene may use just some effects.
 */
#include "Scripts/ShowcaseDriver.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/Environment.h"
#include "platform/tween/Tween.h"

using namespace td;

void ShowcaseDriver::start() {
    baseHeights_.clear();
    // An empty entry still pushes a height, so index i means the same spinner in both lists.
    for (auto& e : spinners)
        baseHeights_.push_back(e ? e->transform().localPosition().y : 0.0f);
    Tweener* tweener = world().service<Tweener>();
    for (size_t i = 0; i < popIn.size() && tweener; ++i) {
        Entity* e = popIn[i].get();
        if (!e)
            continue;
        // Read before the scale is zeroed, since it is the tween's target. Without a tweener the
        // loop never runs and the entities keep their full size.
        Vec3 full = e->transform().localScale();
        e->transform().setLocalScale({0, 0, 0});
        int id = tweener->scale(*e, full, popSeconds, Ease::OutBack);
        tweener->delay(id, 0.12f * static_cast<float>(i));
    }
}

void ShowcaseDriver::burstNow() {
    if (ParticleSystem* p = burster.get())
        p->emit(burstCount);
    // A burst fired by a button also restarts the wait for the next timed one.
    sinceBurst_ = 0;
}

void ShowcaseDriver::setSkySpeed(float degreesPerSecond) {
    skySpeed = degreesPerSecond;
}

void ShowcaseDriver::cycleQuality() {
    PlatformState& ps = world().platform();
    int n = std::max(1, static_cast<int>(ps.qualityNames.size()));
    ps.qualityLevel = (ps.qualityLevel + 1) % n;
    world().log().info("Quality: " + ps.qualityNames[static_cast<size_t>(ps.qualityLevel)]);
}

void ShowcaseDriver::update() {
    const float t = static_cast<float>(world().time().time);
    const float dt = world().time().deltaTime;
    if (LineRenderer* l = line.get()) {
        // With 1.5 s per cycle, p is 0 at t = 0, 1 at 0.75 s and 0 again at 1.5 s; a zero period
        // holds the line at `minWidth`.
        float p = pulseSeconds > 0 ? 0.5f - 0.5f * std::cos(t / pulseSeconds * 2 * kPi) : 0.0f;
        float w = lerp(minWidth, maxWidth, p);
        l->setWidth(w, w);
    }
    skyAngle_ += skySpeed * dt;
    if (Environment* env = Environment::active(world()))
        env->skyMaterial().setFloat("_Rotation", skyAngle_);
    for (size_t i = 0; i < spinners.size(); ++i) {
        Entity* e = spinners[i].get();
        if (!e)
            continue;
        Transform& tr = e->transform();
        tr.rotate(Vec3::up(), spinSpeed * dt, Space::World);
        if (i < baseHeights_.size()) {
            Vec3 p = tr.localPosition();
            // Set from the recorded height, not added to the current one, so the bob can't drift;
            // i shifts each phase by one radian.
            p.y = baseHeights_[i] + bobHeight * std::sin(t * 2.2f + static_cast<float>(i));
            tr.setLocalPosition(p);
        }
    }
    if (MeshRenderer* m = scroller.get())
        m->material().setTextureOffset("_MainTex", {0, t * scrollSpeed});
    sinceBurst_ += dt;
    if (burstSeconds > 0 && sinceBurst_ >= burstSeconds)
        burstNow();
}

void ShowcaseDriver::reflect(TypeBuilder<ShowcaseDriver>& t) {
    t.field("line", &ShowcaseDriver::line)
        .field("minWidth", &ShowcaseDriver::minWidth)
        .field("maxWidth", &ShowcaseDriver::maxWidth)
        .field("pulseSeconds", &ShowcaseDriver::pulseSeconds)
        .field("skySpeed", &ShowcaseDriver::skySpeed)
        .field("spinners", &ShowcaseDriver::spinners)
        .field("spinSpeed", &ShowcaseDriver::spinSpeed)
        .field("bobHeight", &ShowcaseDriver::bobHeight)
        .field("scroller", &ShowcaseDriver::scroller)
        .field("scrollSpeed", &ShowcaseDriver::scrollSpeed)
        .field("burster", &ShowcaseDriver::burster)
        .field("burstSeconds", &ShowcaseDriver::burstSeconds)
        .field("burstCount", &ShowcaseDriver::burstCount)
        .field("popIn", &ShowcaseDriver::popIn)
        .field("popSeconds", &ShowcaseDriver::popSeconds)
        .method("Burst", &ShowcaseDriver::burstNow)
        .method("SetSkySpeed", &ShowcaseDriver::setSkySpeed)
        .method("CycleQuality", &ShowcaseDriver::cycleQuality);
}
