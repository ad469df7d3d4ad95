#include "Scripts/LevelTiers.h"

#include "Scripts/GenerateLevel.h"
#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void LevelTiers::start() {
    GenerateLevel* pool = level.get();
    if (!pool) {
        reportMissing(*this, "level");
        return;
    }
    const std::vector<td::TemplateRef>* lists[] = {&tier1, &tier2, &tier3};
    size_t total = 0;
    for (int k = 0; k < 3; ++k)
        for (const td::TemplateRef& t : *lists[k]) {
            td::Entity* tmpl = t.get();
            if (!tmpl) {
                reportMissing(*this, "tier" + std::to_string(k + 1));
                continue;
            }
            td::Entity& e = world().instantiate(*tmpl, tmpl->transform().position(),
                                                tmpl->transform().rotation());
            e.setActive(false);
            waiting_.push_back({t, &e, k + 1});
            ++total;
        }
    pool->reservePool(pool->levelPrefabs.size() + total);
    if (td::Entity* p = world().findWithTag("Player"))
        player_ = p;
}

void LevelTiers::update() {
    GenerateLevel* pool = level.get();
    td::Entity* p = player_.get();
    if (!pool || !p || tier >= 3 || !pool->ready())
        return;
    const float start =
        pool->generationPoint ? pool->generationPoint->transform().position().x : 0.0f;
    distance = p->transform().position().x - start;
    const float at[] = {tier1Distance, tier2Distance, tier3Distance};
    while (tier < 3 && distance >= at[tier])
        join(++tier);
}

void LevelTiers::join(int tierIndex) {
    GenerateLevel* pool = level.get();
    for (Waiting& w : waiting_)
        if (w.tier == tierIndex)
            if (td::Entity* e = w.instance.get())
                pool->addToPool(w.templ, *e);
}

void LevelTiers::reflect(td::TypeBuilder<LevelTiers>& t) {
    t.field("level", &LevelTiers::level)
        .field("tier1", &LevelTiers::tier1)
        .field("tier1Distance", &LevelTiers::tier1Distance)
        .field("tier2", &LevelTiers::tier2)
        .field("tier2Distance", &LevelTiers::tier2Distance)
        .field("tier3", &LevelTiers::tier3)
        .field("tier3Distance", &LevelTiers::tier3Distance)
        .field("tier", &LevelTiers::tier)
        .field("distance", &LevelTiers::distance);
}
