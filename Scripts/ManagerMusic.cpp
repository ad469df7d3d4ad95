/*
 * At creation, looks up the music entity by tag or makes it, and ends with references to that
 * entity and its AudioMusic either way. Without a template it stops early and leaves both
 * references as they were.
 */
#include "Scripts/ManagerMusic.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void ManagerMusic::onCreate() {
    td::World& w = world();
    td::Entity* music = w.findWithTag("GameMusic");
    if (!music) {
        w.log().info("121");
        td::Entity* prefab = persistentObjectPrefab.get();
        if (!prefab) {
            reportMissing(*this, "persistentObjectPrefab");
            return;
        }
        music = &w.instantiate(*prefab);
        // The lookup above goes by this tag, so later managers find this entity.
        music->setTag("GameMusic");
        w.dontDestroyOnLoad(*music);
    } else {
        w.log().info("222");
    }
    persistentObjectInstance = music;
    audioMusicInstance = music->getComponent<AudioMusic>();
}

void ManagerMusic::reflect(td::TypeBuilder<ManagerMusic>& t) {
    t.field("persistentObjectPrefab", &ManagerMusic::persistentObjectPrefab)
        .field("persistentObjectInstance", &ManagerMusic::persistentObjectInstance);
}
