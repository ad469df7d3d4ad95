#include "Scripts/GenerateLevel.h"

#include <algorithm>
#include <string>

#include "Scripts/SceneRefs.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void GenerateLevel::start() {
    ready_ = checkScene();
    if (!ready_)
        return;
    currentLevelIndex = world().random().range(0, static_cast<int>(levelPrefabs.size()));
    InitializeLevelPool();
    ActivateCurrentLevel();
}

bool GenerateLevel::checkScene() {
    bool ok = true;
    if (levelPrefabs.size() < 2) {
        world().log().error("GenerateLevel on '" + entity().path() +
                            "': needs at least two segment templates, has " +
                            std::to_string(levelPrefabs.size()));
        ok = false;
    }
    for (size_t i = 0; i < levelPrefabs.size(); ++i) {
        td::Entity* t = levelPrefabs[i].get();
        if (!t) {
            reportMissing(*this, "levelPrefabs[" + std::to_string(i) + "]");
            ok = false;
        } else if (t->childCount() == 0) {
            world().log().error("GenerateLevel on '" + entity().path() + "': segment template '" +
                                t->name() + "' has no end marker (its first child)");
            ok = false;
        }
    }
    if (!generationPoint) {
        reportMissing(*this, "generationPoint");
        ok = false;
    }
    return ok;
}

namespace {
size_t entityCount(const td::Entity& e) {
    size_t n = 1;
    for (const td::Entity* c : e.children())
        n += entityCount(*c);
    return n;
}
} // namespace

td::Entity* GenerateLevel::makeInstance(size_t i) {
    const td::Entity* tmpl = levelPrefabs[i].get();
    if (!tmpl) {
        reportMissing(*this, "levelPrefabs[" + std::to_string(i) + "]");
        return nullptr;
    }
    td::Entity& e =
        world().instantiate(*tmpl, tmpl->transform().position(), tmpl->transform().rotation());
    e.setActive(false);
    // A segment switched on far from the runner costs nothing until the runner nears it.
    if (const td::Entity* runner = world().findWithTag("Player"))
        world().sleepWhenFar(e, *runner, kWakeDistance);
    return &e;
}

void GenerateLevel::InitializeLevelPool() {
    // Segments in play start enemies, fans and explosions: their animation files are read now
    // rather than in the frame that first shows one.
    if (auto* anims = world().service<td::AnimationSystem>())
        anims->preloadAll(world());
    levelPool.clear();
    levelPool.reserve(levelPrefabs.size());
    for (size_t i = 0; i < levelPrefabs.size(); ++i)
        levelPool.emplace_back(makeInstance(i));
    // The copy that replaces a segment is made while the old one still stands: memory for one
    // more copy of any template, made now, keeps those frames off the heap from the start. A
    // second copy of the largest template stands by while that memory is made, so that there is
    // room besides for what segments in play make as they go (arrows, barrels, explosions).
    size_t largest = 0, most = 0;
    for (size_t i = 0; i < levelPrefabs.size(); ++i)
        if (const td::Entity* t = levelPrefabs[i].get())
            if (size_t n = entityCount(*t); n > most) {
                most = n;
                largest = i;
            }
    td::Entity* spare = most > 0 ? makeInstance(largest) : nullptr;
    for (size_t i = 0; i < levelPrefabs.size(); ++i)
        if (const td::Entity* t = levelPrefabs[i].get())
            world().prepareCopy(*t);
    if (spare)
        world().destroy(*spare);
}

void GenerateLevel::ActivateCurrentLevel() {
    if (!inPool(currentLevelIndex, "currentLevelIndex"))
        return;
    td::Entity* e = levelPool[static_cast<size_t>(currentLevelIndex)].get();
    if (!e)
        return;
    e->transform().setPosition(generationPoint->transform().position());
    e->setActive(true);
}

bool GenerateLevel::inPool(int index, const char* field) {
    // Scene data and the scenario player can set the indices; the pool must never be indexed
    // outside itself (nor past the templates a fresh instance comes from).
    const size_t n = std::min(levelPool.size(), levelPrefabs.size());
    if (index >= 0 && static_cast<size_t>(index) < n)
        return true;
    world().log().error("GenerateLevel on '" + entity().path() + "': " + field + " " +
                        std::to_string(index) + " is outside the pool (0 to " +
                        std::to_string(static_cast<long long>(n) - 1) + ")");
    return false;
}

void GenerateLevel::ActivateNextLevel() {
    if (!inPool(currentLevelIndex, "currentLevelIndex"))
        return;
    const int n = static_cast<int>(std::min(levelPool.size(), levelPrefabs.size()));
    if (n < 2) {
        // The draw below never ends with one entry to choose from.
        world().log().error("GenerateLevel on '" + entity().path() +
                            "': the pool has fewer than two segments");
        return;
    }
    previousIndex = currentLevelIndex;
    int next = currentLevelIndex;
    while (next == currentLevelIndex)
        next = world().random().range(0, n);
    td::Entity* prev = levelPool[static_cast<size_t>(previousIndex)].get();
    td::Entity* seg = levelPool[static_cast<size_t>(next)].get();
    if (!prev || !seg)
        return;
    // Only the end marker's x counts; height and lateral position always come from the
    // generation point.
    td::Entity* endMarker = prev->child(0);
    float x = endMarker ? endMarker->transform().position().x : prev->transform().position().x;
    td::Vec3 g = generationPoint ? generationPoint->transform().position() : td::Vec3{};
    seg->transform().setPosition({x, g.y, g.z});
    seg->setActive(true);
    currentLevelIndex = next;
}

void GenerateLevel::EnableLevel() {
    if (!ready_) {
        world().log().error("GenerateLevel on '" + entity().path() +
                            "': no segment pool to place from");
        return;
    }
    ActivateNextLevel();
}

void GenerateLevel::DisableLevel() {
    if (!ready_ || !inPool(previousIndex, "previousIndex"))
        return;
    auto slot = static_cast<size_t>(previousIndex);
    if (td::Entity* old = levelPool[slot].get())
        world().destroy(*old);
    levelPool[slot] = makeInstance(slot);
}

void GenerateLevel::reservePool(size_t n) {
    levelPrefabs.reserve(n);
    levelPool.reserve(n);
}

void GenerateLevel::reflect(td::TypeBuilder<GenerateLevel>& t) {
    t.field("levelPrefabs", &GenerateLevel::levelPrefabs)
        .field("generationPoint", &GenerateLevel::generationPoint)
        .field("levelPool", &GenerateLevel::levelPool)
        .field("currentLevelIndex", &GenerateLevel::currentLevelIndex)
        .field("previousIndex", &GenerateLevel::previousIndex)
        .method("EnableLevel", &GenerateLevel::EnableLevel)
        .method("DisableLevel", &GenerateLevel::DisableLevel);
}
