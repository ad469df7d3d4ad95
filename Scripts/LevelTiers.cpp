#include "Scripts/LevelTiers.h"

#include <string>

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
    size_t total = pool->levelPrefabs.size();
    for (const auto* list : lists)
        total += list->size();
    entries_.reserve(total);
    // The pool's own templates: entry i is pool slot i once the pool has been built.
    for (size_t i = 0; i < pool->levelPrefabs.size(); ++i)
        entries_.push_back({pool->levelPrefabs[i], {}, 0, static_cast<int>(i), false});
    for (int k = 0; k < 3; ++k)
        for (const td::TemplateRef& t : *lists[k]) {
            td::Entity* tmpl = t.get();
            if (!tmpl) {
                reportMissing(*this, "tier" + std::to_string(k + 1));
                continue;
            }
            // Made from memory made ready for it, as the pool's own copies are.
            world().prepareCopy(*tmpl);
            td::Entity& e = world().instantiate(*tmpl, tmpl->transform().position(),
                                                tmpl->transform().rotation());
            e.setActive(false);
            entries_.push_back({t, &e, k + 1, -1, false});
        }
    pool->reservePool(entries_.size());
    // Memory for the copies that will replace any segment of pool and tiers, with what any two
    // of them copy in play standing beside: the pool's own templates too, as the tiers' copies
    // in play may need more than the pool alone made room for.
    std::vector<const td::Entity*> inPlay;
    for (const Entry& e : entries_)
        inPlay.push_back(e.templ.get());
    GenerateLevel::prepareCopies(world(), inPlay, inPlay);
    if (td::Entity* p = world().findWithTag("Player"))
        player_ = p;
}

void LevelTiers::update() {
    GenerateLevel* pool = level.get();
    td::Entity* p = player_.get();
    if (!pool || !p || broken_ || !pool->ready())
        return;
    if (tier < 3) {
        const float start =
            pool->generationPoint ? pool->generationPoint->transform().position().x : 0.0f;
        distance = p->transform().position().x - start;
        const float at[] = {tier1Distance, tier2Distance, tier3Distance};
        while (tier < 3 && distance >= at[tier]) {
            ++tier;
            dirty_ = true;
        }
    }
    dirty_ |= notePlaced(*pool);
    if (dirty_ && settled(*pool))
        rearrange(*pool);
}

bool LevelTiers::notePlaced(GenerateLevel& pool) {
    const int cur = pool.currentLevelIndex;
    if (cur < 0 || static_cast<size_t>(cur) >= pool.levelPool.size())
        return false;
    const td::Entity* seg = pool.levelPool[static_cast<size_t>(cur)].get();
    if (!seg || !seg->activeSelf())
        return false;
    for (Entry& e : entries_)
        if (e.slot == cur && !e.placed) {
            e.placed = true;
            return true;
        }
    return false;
}

bool LevelTiers::settled(const GenerateLevel& pool) {
    const int prev = pool.previousIndex;
    if (prev == pool.currentLevelIndex)
        return true;
    if (prev < 0 || static_cast<size_t>(prev) >= pool.levelPool.size())
        return true;
    const td::Entity* e = pool.levelPool[static_cast<size_t>(prev)].get();
    return !e || !e->activeSelf();
}

void LevelTiers::rearrange(GenerateLevel& pool) {
    dirty_ = false;
    // The pool's entries must still be the ones handed to it; anything else rearranged it.
    size_t inPool = 0;
    for (const Entry& e : entries_)
        inPool += e.slot >= 0;
    if (pool.levelPool.size() != inPool || pool.levelPrefabs.size() != inPool) {
        world().log().error("LevelTiers on '" + entity().path() +
                            "': the pool was changed from elsewhere; tiers stop here");
        broken_ = true;
        return;
    }
    const int cur = pool.currentLevelIndex;
    const int prev = pool.previousIndex;
    int waiting = 0;
    for (Entry& e : entries_) {
        // Take back the copy in the pool: it may be a fresh one since the entry was handed over.
        if (e.slot >= 0)
            e.instance = pool.levelPool[static_cast<size_t>(e.slot)];
        if (e.tier <= tier && !e.placed)
            ++waiting;
    }
    unplaced = waiting;
    // The segment in play always stays, and the draw needs two entries: with nothing left to
    // meet for the first time, every joined template is in the draw.
    bool all = waiting == 0;
    auto keep = [&](const Entry& e) {
        return e.tier <= tier && (all || !e.placed || (e.slot >= 0 && e.slot == cur));
    };
    int kept = 0;
    for (const Entry& e : entries_)
        kept += keep(e);
    if (kept < 2)
        all = true;
    pool.levelPrefabs.clear();
    pool.levelPool.clear();
    int newCur = -1;
    int newPrev = -1;
    for (Entry& e : entries_) {
        const bool inPlay = e.slot >= 0 && e.slot == cur;
        const bool wasPrev = e.slot >= 0 && e.slot == prev;
        if (!keep(e)) {
            e.slot = -1;
            continue;
        }
        e.slot = static_cast<int>(pool.levelPool.size());
        if (inPlay)
            newCur = e.slot;
        if (wasPrev)
            newPrev = e.slot;
        pool.levelPrefabs.push_back(e.templ);
        pool.levelPool.push_back(e.instance);
    }
    if (newCur < 0)
        newCur = 0;
    // The segment before the one in play has already been swapped for a fresh, inactive copy;
    // if it left the pool, point at another inactive entry, never at the one in play.
    if (newPrev < 0 || newPrev == newCur)
        newPrev = newCur == 0 && pool.levelPool.size() > 1 ? 1 : 0;
    pool.currentLevelIndex = newCur;
    pool.previousIndex = newPrev;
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
        .field("distance", &LevelTiers::distance)
        .field("unplaced", &LevelTiers::unplaced);
}
