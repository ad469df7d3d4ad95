#include "Scripts/TriggerMddle.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void TriggerMddle::start() {
    findLevel();
    if (!level)
        world().log().error("TriggerMddle on '" + entity().path() + "': no GenerateLevel found");
}

void TriggerMddle::findLevel() {
    if (td::Entity* e = scriptObject.get())
        level = e->getComponent<GenerateLevel>();
    // Segment template files cannot name scene entities; they find the scene's pool instead.
    else
        level = world().findObjectOfType<GenerateLevel>();
}

void TriggerMddle::onTriggerEnter(td::Collider& other) {
    if (!other.entity().compareTag("Player"))
        return;
    // The player may reach a freshly placed segment's trigger before the trigger has started.
    if (!level)
        findLevel();
    if (GenerateLevel* g = level.get())
        g->EnableLevel();
}

void TriggerMddle::reflect(td::TypeBuilder<TriggerMddle>& t) {
    t.field("level", &TriggerMddle::level).field("scriptObject", &TriggerMddle::scriptObject);
}
