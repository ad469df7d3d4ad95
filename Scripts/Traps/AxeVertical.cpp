/*
 * Computes the blade's height from the time elapsed since the current leg began, and its spin
 * directly from the game clock. The marker distance is measured once in start and turns speed into
 * a fraction of the leg, while the marker positions are read again each frame. At the end of a leg
 * the markers swap roles and the leg clock restarts.
 */
#include "Scripts/Traps/AxeVertical.h"

#include <cmath>

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void AxeVertical::start() {
    td::Entity* a = puntoInicio.get();
    td::Entity* b = puntoFinal.get();
    if (!a)
        reportMissing(*this, "puntoInicio");
    if (!b)
        reportMissing(*this, "puntoFinal");
    // This is the full distance in space, although only the height is moved. Markers 3 apart
    // sideways and 4 in height give 5, so at speed 2 a leg lasts 2.5 seconds.
    distancia = a && b ? td::distance(a->transform().position(), b->transform().position()) : 0;
    if (a && b && distancia <= 0)
        world().log().error("AxeVertical on '" + entity().path() +
                            "': 'puntoInicio' and 'puntoFinal' are at the same place; the blade "
                            "only spins");
    tiempoInicio = static_cast<float>(world().time().time);
}

void AxeVertical::update() {
    const double now = world().time().time;
    td::Entity* a = puntoInicio.get();
    td::Entity* b = puntoFinal.get();
    if (a && b) {
        // Coinciding markers would divide by zero: the blade stays at the marker.
        float f =
            distancia > 0
                ? td::clamp01(static_cast<float>(velocidadMover * (now - tiempoInicio) / distancia))
                : 0.0f;
        td::Entity* from = enDireccionPositiva ? a : b;
        td::Entity* to = enDireccionPositiva ? b : a;
        float y0 = from->transform().position().y;
        float y1 = to->transform().position().y;
        td::Vec3 p = transform().position();
        transform().setPosition({p.x, y0 + (y1 - y0) * f, p.z});
        // The clamped fraction has already put the blade at the end height, so the next leg starts
        // exactly there. Its clock starts at this frame, and time past the end is not carried
        // over.
        if (distancia > 0 && f >= 1) {
            enDireccionPositiva = !enDireccionPositiva;
            tiempoInicio = static_cast<float>(now);
        }
    }
    // The spin follows the game clock; wrapped first, so long runs keep their precision.
    float spin = static_cast<float>(std::fmod(now * velocidadRotar, 360.0));
    // This runs even when a marker is missing. At 90 degrees per second and a clock of 10, 900
    // wraps to 180; the fixed x and z angles replace any tilt the blade was placed with.
    transform().setEulerAngles({90, spin, 90});
}

void AxeVertical::reflect(td::TypeBuilder<AxeVertical>& t) {
    t.field("puntoInicio", &AxeVertical::puntoInicio)
        .field("puntoFinal", &AxeVertical::puntoFinal)
        .field("velocidadMover", &AxeVertical::velocidadMover)
        .field("velocidadRotar", &AxeVertical::velocidadRotar)
        .field("distancia", &AxeVertical::distancia)
        .field("tiempoInicio", &AxeVertical::tiempoInicio)
        .field("enDireccionPositiva", &AxeVertical::enDireccionPositiva);
}
