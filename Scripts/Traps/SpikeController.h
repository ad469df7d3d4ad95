#pragma once

#include "platform/core/Registry.h"

/// A spinning spike that slides across the track between the z of two points.
class SpikeController : public td::Component {
public:
    /// Its world z is one end of the slide.
    td::EntityRef punto1;
    /// Its world z is the other end.
    td::EntityRef punto2;
    /// Slide parameter per second: a full slide takes 1 / movementSpeed seconds.
    float movementSpeed = 5;
    /// Spin in degrees per second about the spike's own z axis.
    float rotationSpeed = 60;
    /// Toward `punto2` when true, toward `punto1` when false.
    bool movingToEndPoint = true;
    /// Slide parameter in 0 to 1.
    float t = 0;

    void start() override;
    void update() override;
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<SpikeController>& t);
};
