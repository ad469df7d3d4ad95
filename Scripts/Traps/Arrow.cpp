/*
 * Fires arrows on a timer from a pool made once in start. Each frame update compares the game
 * clock with the last shot, and a shot recycles an inactive arrow through the shared helpers in
 * the arrows namespace. The count in flight rises here at launch and falls when the arrow's
 * deactivation calls back, so the two must stay paired for the cap to hold.
 */
#include "Scripts/Traps/Arrow.h"

#include "Scripts/SceneRefs.h"
#include "Scripts/Traps/ArrowLauncher.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void Arrow::start() {
    if (!flechaPrefab)
        reportMissing(*this, "flechaPrefab");
    if (!spawnPoint)
        reportMissing(*this, "spawnPoint");
    arrows::makePool(world(), flechaPrefab, maxFlechasActivas, flechasPool);
    if (td::Entity* original = flechaPrefab.get())
        templateBody_ = original->getComponent<td::Rigidbody>();
}

void Arrow::copiesMade(std::vector<td::CopiesMade>& out) const {
    out.push_back({flechaPrefab.get(), maxFlechasActivas});
}

void Arrow::update() {
    const double now = world().time().time;
    // With an interval of 2 and a last shot at 7.0, the next comes on the first frame at or after
    // 9.0, or later if the cap is still reached then.
    if (now - tiempoUltimaGeneracion >= generacionIntervalo && flechasActivas < maxFlechasActivas)
        GenerarFlecha();
}

void Arrow::onDestroy() {
    arrows::destroyPool(world(), flechasPool);
}

void Arrow::GenerarFlecha() {
    td::Entity* flecha = ObtenerFlechaDelPool();
    td::Entity* from = spawnPoint.get();
    // Leaving here changes neither the clock of the last shot nor the count, so update tries again
    // on the next frame.
    if (!flecha || !from)
        return;
    if (td::AudioSource* sound = audioSource.get())
        sound->play();
    // The reset comes before launch because activating the arrow sets its flight velocity, which a
    // later reset could overwrite.
    RestablecerRigidbody(*flecha);
    arrows::launch(*this, *flecha, *from,
                   [](td::Component& c) { static_cast<Arrow&>(c).FlechaDestruida(); });
    tiempoUltimaGeneracion = static_cast<float>(world().time().time);
    flechasActivas += 1;
}

td::Entity* Arrow::ObtenerFlechaDelPool() const {
    return arrows::firstFree(flechasPool);
}

void Arrow::RestablecerRigidbody(td::Entity& flecha) const {
    arrows::resetBody(templateBody_.get(), flecha);
}

void Arrow::FlechaDestruida() {
    // The handler is registered only at launch, so the switch-off of new arrows in makePool does
    // not lower this count.
    flechasActivas -= 1;
}

void Arrow::reflect(td::TypeBuilder<Arrow>& t) {
    t.field("flechaPrefab", &Arrow::flechaPrefab)
        .field("spawnPoint", &Arrow::spawnPoint)
        .field("generacionIntervalo", &Arrow::generacionIntervalo)
        .field("maxFlechasActivas", &Arrow::maxFlechasActivas)
        .field("tiempoUltimaGeneracion", &Arrow::tiempoUltimaGeneracion)
        .field("flechasActivas", &Arrow::flechasActivas)
        .field("flechasPool", &Arrow::flechasPool)
        .field("audioSource", &Arrow::audioSource)
        .method("GenerarFlecha", &Arrow::GenerarFlecha)
        .method("FlechaDestruida", &Arrow::FlechaDestruida);
}
