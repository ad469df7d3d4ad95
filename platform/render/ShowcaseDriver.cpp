/*
 * Runs a set of looping visual effects from world time: a pulsing line width, a turning sky,
 * spinning and bobbing entities, a scrolling texture and timed particle bursts. The start step
 * records each spinner's resting height, which the update step then bobs around. An effect whose
 * reference is null is skipped.
 */
#include "platform/render/ShowcaseDriver.h"

#include "platform/core/World.h"
#include "platform/render/Environment.h"

namespace td {

void ShowcaseDriver::start() {
    baseHeights_.clear();
    // A null spinner still gets an entry, so index i means the same entity in both lists.
    for (auto& e : spinners)
        baseHeights_.push_back(e ? e->transform().localPosition().y : 0.0f);
}

void ShowcaseDriver::update() {
    const float t = static_cast<float>(world().time().time);
    const float dt = world().time().deltaTime;
    if (LineRenderer* l = line.get()) {
        // Starts at 0, peaks at 1 after half of pulseSeconds and returns; a period of zero or less
        // holds minWidth and avoids the division.
        float p = pulseSeconds > 0 ? 0.5f - 0.5f * std::cos(t / pulseSeconds * 2 * kPi) : 0.0f;
        float w = lerp(minWidth, maxWidth, p);
        l->setWidth(w, w);
    }
    if (Environment* env = Environment::active(world()))
        env->skyMaterial().setFloat("_Rotation", t * skySpeed);
    for (size_t i = 0; i < spinners.size(); ++i) {
        Entity* e = spinners[i].get();
        if (!e)
            continue;
        Transform& tr = e->transform();
        tr.rotate(Vec3::up(), spinSpeed * dt, Space::World);
        if (i < baseHeights_.size()) {
            Vec3 p = tr.localPosition();
            // Computed from the recorded height, not the current one, so the bob cannot drift;
            // each spinner runs one radian ahead of the previous.
            p.y = baseHeights_[i] + bobHeight * std::sin(t * 2.2f + static_cast<float>(i));
            tr.setLocalPosition(p);
        }
    }
    if (MeshRenderer* m = scroller.get())
        m->material().setTextureOffset("_MainTex", {0, t * scrollSpeed});
    if (ParticleSystem* p = burster.get()) {
        sinceBurst_ += dt;
        if (burstSeconds > 0 && sinceBurst_ >= burstSeconds) {
            // Drops any overshoot, so one update emits at most one burst.
            sinceBurst_ = 0;
            p->emit(burstCount);
        }
    }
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
        .field("burstCount", &ShowcaseDriver::burstCount);
}

} // namespace td
