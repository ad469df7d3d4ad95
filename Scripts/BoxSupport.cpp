/*
 * Reacts to the player's first entry by starting one rotation routine per live support, each
 * heading for pitch -90 with the yaw and roll read at that moment. The flag set after the loop
 * blocks later entries, even while the routines still run. Each routine takes its duration from
 * the angle to cover and advances through slerp once a frame.
 */
#include "Scripts/BoxSupport.h"

#include <cmath>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

td::Quat slerp(td::Quat a, td::Quat b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negation are the same rotation; flipping b when the dot product is
    // negative picks the shorter arc.
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Nearly equal rotations (under about 3.6 degrees apart) are blended linearly, because the
    // division by sin(theta) below would approach zero.
    if (d > 0.9995f) {
        td::Quat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                   a.w + (b.w - a.w) * t};
        return q.normalized();
    }
    float theta = std::acos(std::min(d, 1.0f));
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s;
    float wb = std::sin(t * theta) / s;
    return td::Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                    a.w * wa + b.w * wb}
        .normalized();
}

void BoxSupport::onTriggerEnter(td::Collider& other) {
    if (!other.entity().compareTag("Player") || rotacionRealizada)
        return;
    for (td::EntityRef& s : Supports)
        if (td::Entity* e = s.get()) {
            td::Vec3 now = e->transform().eulerAngles();
            startRoutine(RotarObjetoGradualmente(s, td::Quat::euler(-90, now.y, now.z)));
        }
    rotacionRealizada = true;
}

td::Routine BoxSupport::RotarObjetoGradualmente(td::EntityRef objeto, td::Quat rotacionFinal) {
    td::Entity* e = objeto.get();
    if (!e)
        co_return;
    float elapsed = 0;
    td::Quat from = e->transform().rotation().normalized();
    td::Quat to = rotacionFinal.normalized();
    float d = std::fabs(from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w);
    d = std::min(d, 1.0f);
    // The dot product gives the cosine of half the angle: d = 0.7071 means 90 degrees, which takes
    // 3 s at 30 degrees per second. An angle of 0 skips the loop and goes straight to the final
    // rotation.
    const float angle = d > 0.999999f ? 0.0f : 2 * std::acos(d) * td::kRad2Deg;
    const float rotationTime = angle / velocidadRotacion;
    bool audioPlayed = false;
    while (elapsed < rotationTime) {
        elapsed += world().time().deltaTime;
        // Each frame starts from where the last one left off, so the tip slows toward its end.
        e->transform().setRotation(
            slerp(e->transform().rotation(), to, td::clamp01(elapsed / rotationTime)));
        if (!audioPlayed && elapsed >= 1) {
            if (td::AudioSource* a = audioSource.get())
                a->play();
            audioPlayed = true;
        }
        co_await td::NextFrame();
        // The support may have been destroyed during the wait, so the reference is resolved again
        // before each use.
        e = objeto.get();
        if (!e)
            co_return;
    }
    e->transform().setRotation(to);
}

void BoxSupport::reflect(td::TypeBuilder<BoxSupport>& t) {
    t.field("velocidadRotacion", &BoxSupport::velocidadRotacion)
        .field("rotacionRealizada", &BoxSupport::rotacionRealizada)
        .field("Supports", &BoxSupport::Supports)
        .field("audioSource", &BoxSupport::audioSource);
}
