#include "Scripts/Spin.h"

#include <cmath>

#include "platform/core/Entity.h"
#include "platform/core/Reflect.h"
#include "platform/core/Transform.h"
#include "platform/core/World.h"

void Spin::start() {
    rest_ = transform().localPosition();
    // Neighbours along the track bob out of step, as a wave, without any random numbers.
    td::Vec3 p = transform().position();
    phase_ = (p.x + p.z) * 0.45f;
}

void Spin::update() {
    float dt = world().time().deltaTime;
    if (speed != 0) {
        // Frames are mostly of one length: the turn of one frame is worked out when it changes.
        const float angle = speed * dt;
        if (!stepKnown_ || angle != stepAngle_ || !(axis == stepAxis_)) {
            step_ = td::Quat::angleAxis(angle, axis);
            stepAngle_ = angle;
            stepAxis_ = axis;
            stepKnown_ = true;
        }
        transform().setLocalRotation(transform().localRotation() * step_);
    }
    if (bobHeight != 0) {
        phase_ += bobSpeed * dt * 2 * td::kPi;
        if (phase_ > 2 * td::kPi)
            phase_ -= 2 * td::kPi;
        td::Vec3 p = rest_;
        p.y += std::sin(phase_) * bobHeight;
        transform().setLocalPosition(p);
    }
}

void Spin::reflect(td::TypeBuilder<Spin>& t) {
    // It only turns what is drawn.
    t.drawnOnly()
        .field("axis", &Spin::axis)
        .field("speed", &Spin::speed)
        .field("bobHeight", &Spin::bobHeight)
        .field("bobSpeed", &Spin::bobSpeed);
}
