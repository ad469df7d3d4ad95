#include "Scripts/GenerateLevel.h"

#include <algorithm>
#include <functional>
#include <string>

#include "Scripts/SceneRefs.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Reflect.h"
#include "platform/core/Routine.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiSystem.h"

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
/// Adds what `e` and everything below it copy in play, `times` over, by original.
void copiesBelow(const td::Entity& e, int times,
                 std::vector<std::pair<const td::Entity*, int>>& out,
                 std::vector<td::CopiesMade>& scratch, int depth = 0) {
    // A copy that copies itself must not send this round for ever.
    if (depth > 8)
        return;
    for (const auto& c : e.components()) {
        scratch.clear();
        c->copiesMade(scratch);
        const std::vector<td::CopiesMade> made = scratch;
        for (const td::CopiesMade& m : made) {
            if (!m.original || m.count <= 0)
                continue;
            const int n = m.count * times;
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const auto& p) { return p.first == m.original; });
            if (it == out.end())
                out.emplace_back(m.original, n);
            else
                it->second += n;
            copiesBelow(*m.original, n, out, scratch, depth + 1);
        }
    }
    for (const td::Entity* ch : e.children())
        copiesBelow(*ch, times, out, scratch, depth);
}

/// Calls `f` on every component at or below `e`.
template <class F> void eachComponentBelow(const td::Entity& e, F&& f) {
    for (const auto& c : e.components())
        f(*c);
    for (const td::Entity* ch : e.children())
        eachComponentBelow(*ch, f);
}

/// Calls `f` on every component of type T at or below `e`.
template <class T, class F> void eachBelow(const td::Entity& e, F&& f) {
    eachComponentBelow(e, [&f](const td::Component& c) {
        if (const auto* x = dynamic_cast<const T*>(&c))
            f(*x);
    });
}

template <class T> size_t countBelow(const td::Entity& e) {
    size_t n = 0;
    eachBelow<T>(e, [&n](const T&) { ++n; });
    return n;
}

/// The two of `ts` holding the most components of type T, the most first.
template <class T>
std::pair<const td::Entity*, const td::Entity*> twoMost(const std::vector<const td::Entity*>& ts) {
    const td::Entity* best[2] = {nullptr, nullptr};
    size_t counts[2] = {0, 0};
    for (const td::Entity* t : ts) {
        const size_t n = t ? countBelow<T>(*t) : 0;
        if (n > counts[0]) {
            best[1] = best[0];
            counts[1] = counts[0];
            best[0] = t;
            counts[0] = n;
        } else if (n > counts[1]) {
            best[1] = t;
            counts[1] = n;
        }
    }
    return {best[0], best[1]};
}

/// What a tree holds of the components whose engine lists grow with what is in play.
struct Tally {
    size_t animators = 0, canvases = 0, sources = 0;
};

/// Tallies `e`'s tree, and has the audio make the sound effects its sources play (they are
/// made the first time they are asked for).
Tally tally(const td::Entity& e, td::Audio* audio) {
    Tally t;
    eachComponentBelow(e, [&t, audio](const td::Component& c) {
        if (dynamic_cast<const td::Animator*>(&c)) {
            ++t.animators;
        } else if (dynamic_cast<const td::Canvas*>(&c)) {
            ++t.canvases;
        } else if (const auto* s = dynamic_cast<const td::AudioSource*>(&c)) {
            ++t.sources;
            if (audio && !s->clip.empty())
                audio->clip(s->clip.name);
        }
    });
    return t;
}

/// The sum of the two largest of `counts`.
size_t twoLargest(std::vector<size_t> counts) {
    std::sort(counts.begin(), counts.end(), std::greater<>());
    return (counts.size() > 0 ? counts[0] : 0) + (counts.size() > 1 ? counts[1] : 0);
}

template <class T> size_t liveCount(td::World& w) {
    std::vector<T*> live;
    w.findObjectsOfType(live);
    return live.size();
}

// Routine frames in play are small (a pickup's removal, a support tipping, an explosion's
// lifetime: up to 192 bytes, at most eight at once in a long run); this leaves room to spare.
constexpr size_t kRoutineFrameBytes = 512;
constexpr int kRoutineFrames = 16;

/// The engine's lists that grow with what is in play get room for the most that can be live
/// at once (what is live now, the two segments in play holding the most and everything they
/// copy), and what is made on first use is made now, so that no frame in play takes memory.
void reserveForPlay(td::World& w, const std::vector<const td::Entity*>& inPlay,
                    const std::vector<td::Entity*>& held) {
    auto* audio = w.service<td::Audio>();
    std::vector<size_t> animators, canvases, sources;
    for (const td::Entity* t : inPlay) {
        if (!t)
            continue;
        const Tally n = tally(*t, audio);
        animators.push_back(n.animators);
        canvases.push_back(n.canvases);
        sources.push_back(n.sources);
    }
    Tally most{twoLargest(animators), twoLargest(canvases), twoLargest(sources)};
    for (const td::Entity* h : held) {
        const Tally n = tally(*h, audio);
        most.animators += n.animators;
        most.canvases += n.canvases;
        most.sources += n.sources;
    }
    if (auto* anims = w.service<td::AnimationSystem>())
        anims->reserve(most.animators + liveCount<td::Animator>(w));
    if (auto* ui = w.service<td::UiSystem>())
        ui->reserveCanvases(most.canvases + liveCount<td::Canvas>(w));
    if (audio) {
        std::vector<td::AudioSource*> live;
        w.findObjectsOfType(live);
        for (const td::AudioSource* s : live)
            if (!s->clip.empty())
                audio->clip(s->clip.name);
        audio->reserveSpatial(most.sources + live.size());
    }
    td::reserveRoutineFrames(kRoutineFrameBytes, kRoutineFrames);
    // Without a renderer the main camera is found by a search whose list is made on first use.
    td::Camera::main(w);
}

} // namespace

void GenerateLevel::prepareCopies(td::World& w, const std::vector<const td::Entity*>& inPlay,
                                  const std::vector<const td::Entity*>& toCopy) {
    // Two segments are in play at once (the runner's and the next), so the copies standing are,
    // for each original, what the two segments that copy it most make together.
    std::vector<std::pair<const td::Entity*, int>> most, second, mine;
    std::vector<td::CopiesMade> scratch;
    for (const td::Entity* t : inPlay) {
        if (!t)
            continue;
        mine.clear();
        copiesBelow(*t, 1, mine, scratch);
        for (const auto& made : mine) {
            const td::Entity* original = made.first;
            const int n = made.second;
            auto it = std::find_if(most.begin(), most.end(),
                                   [original](const auto& p) { return p.first == original; });
            if (it == most.end()) {
                most.emplace_back(original, n);
                second.emplace_back(original, 0);
                continue;
            }
            int& runnerUp = second[static_cast<size_t>(it - most.begin())].second;
            if (n > it->second) {
                runnerUp = it->second;
                it->second = n;
            } else {
                runnerUp = std::max(runnerUp, n);
            }
        }
    }
    std::vector<td::Entity*> held;
    for (size_t i = 0; i < most.size(); ++i)
        for (int k = 0; k < most[i].second + second[i].second; ++k)
            held.push_back(&w.holdCopy(*most[i].first));
    // The physics world makes its memory for the two segments with the most colliders in play
    // together, with everything they copy standing beside.
    if (auto* physics = w.service<td::PhysicsWorld>()) {
        const auto largest = twoMost<td::Collider>(inPlay);
        std::vector<const td::Entity*> standing(held.begin(), held.end());
        standing.push_back(largest.first);
        standing.push_back(largest.second);
        physics->rehearse(standing);
    }
    reserveForPlay(w, inPlay, held);
    for (const td::Entity* t : toCopy)
        if (t)
            w.prepareCopy(*t);
    for (td::Entity* e : held)
        w.releaseCopy(*e);
}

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
    // The pool's own copies are made from memory made ready for them (their animators bound,
    // their lists sized), so that their first use in play takes nothing more.
    for (const td::TemplateRef& t : levelPrefabs)
        if (const td::Entity* e = t.get())
            world().prepareCopy(*e);
    levelPool.clear();
    levelPool.reserve(levelPrefabs.size());
    for (size_t i = 0; i < levelPrefabs.size(); ++i)
        levelPool.emplace_back(makeInstance(i));
    std::vector<const td::Entity*> templates;
    templates.reserve(levelPrefabs.size());
    for (const td::TemplateRef& t : levelPrefabs)
        templates.push_back(t.get());
    prepareCopies(world(), templates, templates);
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
