/*
 * Looks up two audio sources on creation, publishes the component through a static pointer, and
 * forwards named one-shot sounds to the source on its own entity.
 */
#include "Scripts/SoundManager.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

SoundManager* SoundManager::instance = nullptr;

void SoundManager::onCreate() {
    instance = this;
    source = getComponent<td::AudioSource>();
    // Only the first child is looked at; with no child, MusicSource stays unset and PlaySound
    // works as before.
    if (td::Entity* first = entity().child(0))
        MusicSource = first->getComponent<td::AudioSource>();
}

void SoundManager::onDestroy() {
    // Cleared rather than left pointing at a destroyed manager (worlds come and go in tests).
    if (instance == this)
        instance = nullptr;
}

void SoundManager::PlaySound(const std::string& _sound) {
    td::AudioSource* s = source.get();
    if (!s) {
        reportMissing(*this, "source");
        return;
    }
    s->playOneShot(_sound);
}

void SoundManager::reflect(td::TypeBuilder<SoundManager>& t) {
    t.method("PlaySound", &SoundManager::PlaySound);
}
