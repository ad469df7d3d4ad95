/*
 * Slides a spike back and forth between two z values while spinning it, and damages the player on
 * contact. Each update moves t up or down, flips movingToEndPoint at either end, and then turns t
 * into a position.
 */
#include "Scripts/Traps/SpikeController.h"

#include "Scripts/SceneRefs.h"
#include "Scripts/Traps/ContactDamage.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void SpikeController::start() {
    if (!punto1)
        reportMissing(*this, "punto1");
    if (!punto2)
        reportMissing(*this, "punto2");
}

void SpikeController::update() {
    const float dt = world().time().deltaTime;
    const float step = dt * movementSpeed;
    if (movingToEndPoint) {
        t += step;
        // Clamping drops the overshoot before the way back: t 0.9 plus a step of 0.25 becomes 1,
        // and the next frame gives 0.75.
        if (t >= 1) {
            t = 1;
            movingToEndPoint = false;
        }
    } else {
        t -= step;
        if (t <= 0) {
            t = 0;
            movingToEndPoint = true;
        }
    }
    td::Entity* a = punto1.get();
    td::Entity* b = punto2.get();
    // With either point missing the spike keeps its place, though t and the spin go on.
    if (a && b) {
        float z1 = a->transform().position().z;
        float z2 = b->transform().position().z;
        td::Vec3 p = transform().position();
        // Ends at z 2 and 10 with t 0.25 give 4; x and y stay as they are.
        p.z = z1 + (z2 - z1) * td::clamp01(t);
        transform().setPosition(p);
    }
    transform().rotate(td::Vec3{0, 0, 1}, rotationSpeed * dt, td::Space::Self);
}

void SpikeController::onCollisionEnter(const td::Collision& collision) {
    damagePlayerOnContact(collision);
}

void SpikeController::reflect(td::TypeBuilder<SpikeController>& b) {
    b.field("punto1", &SpikeController::punto1)
        .field("punto2", &SpikeController::punto2)
        .field("movementSpeed", &SpikeController::movementSpeed)
        .field("rotationSpeed", &SpikeController::rotationSpeed)
        .field("movingToEndPoint", &SpikeController::movingToEndPoint)
        .field("t", &SpikeController::t);
}
