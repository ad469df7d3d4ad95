/*
 * Slides a spike over the ground toward one randomly chosen target at a time and damages the
 * player it touches. The start picks the first target; each update then steps toward it, spins the
 * spike and draws a new target on arrival. currentTarget carries the choice from frame to frame,
 * and without one the spike only spins.
 */
#include "Scripts/Traps/Spike2Controller.h"

#include "Scripts/SceneRefs.h"
#include "Scripts/Traps/ContactDamage.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace {
// Horizontally this close to its target, the spike picks the next one.
constexpr float kArrivalDistance = 0.1f;
} // namespace

void Spike2Controller::start() {
    if (targetPoints.empty())
        reportMissing(*this, "targetPoints");
    ChooseRandomTarget();
}

void Spike2Controller::ChooseRandomTarget() {
    if (targetPoints.empty())
        return;
    // The point just reached stays in the draw; if it comes up again, the next update arrives at
    // once and draws anew.
    int i = world().random().range(0, static_cast<int>(targetPoints.size()));
    currentTarget = targetPoints[static_cast<size_t>(i)];
}

void Spike2Controller::update() {
    const float dt = world().time().deltaTime;
    td::Entity* target = currentTarget.get();
    td::Vec3 p = transform().position();
    if (target) {
        td::Vec3 tp = target->transform().position();
        p = td::moveTowards(p, {tp.x, p.y, tp.z}, movementSpeed * dt);
        transform().setPosition(p);
    }
    transform().rotate(td::Vec3{0, 0, 1}, rotationSpeed * dt, td::Space::Self);
    if (target) {
        td::Vec3 tp = target->transform().position();
        float dx = p.x - tp.x;
        float dz = p.z - tp.z;
        // Height is left out because the spike never closes it: a target 3 units higher would
        // otherwise never count as reached.
        if (dx * dx + dz * dz < kArrivalDistance * kArrivalDistance)
            ChooseRandomTarget();
    }
}

void Spike2Controller::onCollisionEnter(const td::Collision& collision) {
    damagePlayerOnContact(collision);
}

void Spike2Controller::reflect(td::TypeBuilder<Spike2Controller>& t) {
    t.field("targetPoints", &Spike2Controller::targetPoints)
        .field("movementSpeed", &Spike2Controller::movementSpeed)
        .field("rotationSpeed", &Spike2Controller::rotationSpeed)
        .field("currentTarget", &Spike2Controller::currentTarget);
}
