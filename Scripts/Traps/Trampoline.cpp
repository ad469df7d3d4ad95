/*
 * Launches the player on contact and plays a squash animation spread over frames by a routine. The
 * isScaling flag links the two: the routine holds it while it runs, and the contact handler turns
 * contacts away until it clears.
 */
#include "Scripts/Traps/Trampoline.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

void Trampoline::start() {
    originalScale = transform().localScale();
}

void Trampoline::onCollisionEnter(const td::Collision& collision) {
    td::Entity* other = collision.entity;
    // Ignoring contacts during a squash also keeps two routines from writing the scale at once.
    if (!other || !other->compareTag("Player") || isScaling)
        return;
    if (td::AudioSource* a = audioSource.get())
        a->play();
    startRoutine(PerformJumpAnimation());
    ApplyJumpForce(other->getComponent<td::Rigidbody>());
}

void Trampoline::ApplyJumpForce(td::Rigidbody* body) {
    if (body)
        body->addForce(td::Vec3{0, 1, 0} * jumpForce, td::ForceMode::Impulse);
}

td::Routine Trampoline::PerformJumpAnimation() {
    isScaling = true;
    float elapsed = 0;
    while (elapsed < shrinkDuration) {
        // Halfway through the duration the factor is 1 - 0.5 * 0.5 = 0.75; it nears 0.5 at the
        // end.
        float s = 1 - 0.5f * td::clamp01(elapsed / shrinkDuration);
        transform().setLocalScale(originalScale * s);
        elapsed += world().time().deltaTime;
        co_await td::NextFrame();
    }
    // Writing the stored scale back, not a computed one, keeps repeated bounces from adding up
    // rounding errors.
    transform().setLocalScale(originalScale);
    isScaling = false;
}

void Trampoline::reflect(td::TypeBuilder<Trampoline>& t) {
    t.field("jumpForce", &Trampoline::jumpForce)
        .field("shrinkDuration", &Trampoline::shrinkDuration)
        .field("originalScale", &Trampoline::originalScale)
        .field("isScaling", &Trampoline::isScaling)
        .field("audioSource", &Trampoline::audioSource);
}
