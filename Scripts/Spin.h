#pragma once

#include "platform/core/Math.h"
#include "platform/core/Registry.h"

/// Turns its entity about one of its own axes at a steady rate and lets it bob up and down:
/// coins, diamonds and other things that should catch the eye.
class Spin : public td::Component {
public:
    /// The axis to turn about, in the entity's own space.
    td::Vec3 axis{0, 1, 0};
    /// Degrees per second (negative turns the other way).
    float speed = 180;
    /// Height of the bob above and below the resting place (0: no bob).
    float bobHeight = 0;
    /// Bobs per second.
    float bobSpeed = 1;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<Spin>& t);

private:
    td::Vec3 rest_;
    float phase_ = 0;
    td::Quat step_;
    td::Vec3 stepAxis_;
    float stepAngle_ = 0;
    bool stepKnown_ = false;
};
