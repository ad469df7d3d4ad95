#include "Scripts/TriggerStart.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void TriggerStart::start() {
    findLevel();
    if (!level)
        world().log().error("TriggerStart on '" + entity().path() + "': no GenerateLevel found");
}

void TriggerStart::findLevel() {
    if (td::Entity* e = scriptObject.get())
        level = e->getComponent<GenerateLevel>();
    // Segment template files cannot name scene entities; they find the scene's pool instead.
    else
        level = world().findObjectOfType<GenerateLevel>();
}

void TriggerStart::onTriggerEnter(td::Collider& other) {
    if (!other.entity().compareTag("Player"))
        return;
    // The player may reach a freshly placed segment's trigger before the trigger has started.
    if (!level)
        findLevel();
    if (GenerateLevel* g = level.get())
        g->DisableLevel();
}

void TriggerStart::reflect(td::TypeBuilder<TriggerStart>& t) {
    t.field("level", &TriggerStart::level).field("scriptObject", &TriggerStart::scriptObject);
}
