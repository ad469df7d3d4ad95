#include "Scripts/Twinkle.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/core/Transform.h"
#include "platform/core/World.h"

namespace {
// Hidden between flashes: small enough to vanish, never zero (a zero scale has no inverse).
constexpr float kHidden = 1e-4f;
} // namespace

void Twinkle::start() {
    scale_ = transform().localScale();
    rest_ = transform().localRotation();
    td::Vec3 p = transform().position();
    float phase = std::fmod(std::fabs(p.x * 0.37f + p.z * 0.61f + p.y * 0.23f), 1.0f);
    clock_ = phase * period;
    transform().setLocalScale(scale_ * kHidden);
}

void Twinkle::update() {
    if (period <= 0 || flash <= 0)
        return;
    clock_ += world().time().deltaTime;
    if (clock_ >= period)
        clock_ = std::fmod(clock_, period);
    float u = clock_ / flash;
    if (u >= 1) {
        // Hidden most of the time: an unchanged scale is left alone, so nothing that watches
        // the transform has to look at it again.
        const td::Vec3 hidden = scale_ * kHidden;
        if (!(transform().localScale() == hidden))
            transform().setLocalScale(hidden);
        return;
    }
    float s = std::max(kHidden, std::sin(u * td::kPi));
    transform().setLocalScale(scale_ * s);
    transform().setLocalRotation(rest_ * td::Quat::angleAxis(90 * u, {1, 0, 0}));
}

void Twinkle::reflect(td::TypeBuilder<Twinkle>& t) {
    // A glint is only seen.
    t.drawnOnly().field("period", &Twinkle::period).field("flash", &Twinkle::flash);
}
