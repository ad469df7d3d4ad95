#include "Scripts/TriggerStart.h"

#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void TriggerStart::start() {
    if (td::Entity* e = scriptObject.get())
        level = e->getComponent<GenerateLevel>();
    // Segment template files cannot name scene entities; they find the scene's pool instead.
    else
        level = world().findObjectOfType<GenerateLevel>();
    if (!level)
        world().log().error("TriggerStart on '" + entity().path() + "': no GenerateLevel found");
}

void TriggerStart::onTriggerEnter(td::Collider& other) {
    if (!other.entity().compareTag("Player"))
        return;
    if (GenerateLevel* g = level.get())
        g->DisableLevel();
}

void TriggerStart::reflect(td::TypeBuilder<TriggerStart>& t) {
    t.field("level", &TriggerStart::level).field("scriptObject", &TriggerStart::scriptObject);
}
