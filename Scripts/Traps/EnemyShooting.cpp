/*
 * Fires arrows from a fixed pool whenever three gates in `update` are open: the hold since an
 * arrow was last stopped, the interval since the last shot, and the cap on arrows in flight. A
 * shot raises the count in flight and stamps the interval clock; the handler passed along with the
 * arrow lowers the count and restarts the hold. The pool is built in `start`, which has to run
 * before any shot, and is destroyed with the archer.
 */
#include "Scripts/Traps/EnemyShooting.h"

#include "Scripts/SceneRefs.h"
#include "Scripts/Traps/ArrowLauncher.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void EnemyShooting::start() {
    if (auto* a = getComponent<td::Animator>())
        animator = a;
    else if (auto* c = entity().getComponentInChildren<td::Animator>(true))
        animator = c;
    if (!flechaPrefab)
        reportMissing(*this, "flechaPrefab");
    if (!spawnPoint)
        reportMissing(*this, "spawnPoint");
    arrows::makePool(world(), flechaPrefab, maxFlechasActivas, flechasPool);
    if (td::Entity* original = flechaPrefab.get())
        templateBody_ = original->getComponent<td::Rigidbody>();
}

void EnemyShooting::copiesMade(std::vector<td::CopiesMade>& out) const {
    out.push_back({flechaPrefab.get(), maxFlechasActivas});
}

void EnemyShooting::update() {
    const double now = world().time().time;
    // Both clocks start at 0, so with the defaults the first shot waits until the game clock
    // reaches 5. If no arrow is stopped, more follow about 2 seconds apart, until 4 are in flight.
    if (now - tiempoUltimoDisparo < tiempoDeDisparo)
        return;
    if (now - tiempoUltimoGeneracion < generacionIntervalo)
        return;
    if (flechasActivas >= maxFlechasActivas)
        return;
    if (td::Animator* a = animator.get())
        a->setTrigger("attack");
    GenerarFlecha();
}

void EnemyShooting::onDestroy() {
    arrows::destroyPool(world(), flechasPool);
}

void EnemyShooting::GenerarFlecha() {
    td::Entity* flecha = ObtenerFlechaDelPool();
    // Without a free arrow or a spawn point nothing changes: the interval clock and the count move
    // on a real launch alone.
    td::Entity* from = spawnPoint.get();
    if (!flecha || !from)
        return;
    // A pooled arrow may have flown before, so its body is reset before the launch sets it going
    // again.
    RestablecerRigidbody(*flecha);
    arrows::launch(*this, *flecha, *from,
                   [](td::Component& c) { static_cast<EnemyShooting&>(c).FlechaDestruida(); });
    tiempoUltimoGeneracion = static_cast<float>(world().time().time);
    flechasActivas += 1;
}

td::Entity* EnemyShooting::ObtenerFlechaDelPool() const {
    return arrows::firstFree(flechasPool);
}

void EnemyShooting::RestablecerRigidbody(td::Entity& flecha) const {
    arrows::resetBody(templateBody_.get(), flecha);
}

void EnemyShooting::FlechaDestruida() {
    // Undoes the increment made at the launch. With the defaults, an arrow stopped at 11 seconds
    // blocks shots until 16, even if the interval ran out at 12.
    flechasActivas -= 1;
    tiempoUltimoDisparo = static_cast<float>(world().time().time);
}

void EnemyShooting::reflect(td::TypeBuilder<EnemyShooting>& t) {
    t.field("flechaPrefab", &EnemyShooting::flechaPrefab)
        .field("spawnPoint", &EnemyShooting::spawnPoint)
        .field("generacionIntervalo", &EnemyShooting::generacionIntervalo)
        .field("tiempoDeDisparo", &EnemyShooting::tiempoDeDisparo)
        .field("maxFlechasActivas", &EnemyShooting::maxFlechasActivas)
        .field("tiempoUltimoDisparo", &EnemyShooting::tiempoUltimoDisparo)
        .field("tiempoUltimoGeneracion", &EnemyShooting::tiempoUltimoGeneracion)
        .field("flechasActivas", &EnemyShooting::flechasActivas)
        .field("flechasPool", &EnemyShooting::flechasPool)
        .field("animator", &EnemyShooting::animator)
        .method("GenerarFlecha", &EnemyShooting::GenerarFlecha)
        .method("FlechaDestruida", &EnemyShooting::FlechaDestruida);
}
