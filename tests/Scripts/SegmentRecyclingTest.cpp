// A segment that comes round again is made from the memory of the copies destroyed before it:
// it must be what a first copy is, however the last one was played.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "RunPool.h"
#include "Scripts/ActiveRandom.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/Pickup.h"
#include "Scripts/Player_running.h"
#include "Scripts/Traps/BombHandler.h"
#include "Scripts/Traps/HealthEnemy.h"
#include "Scripts/Traps/Wall.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"

#if !defined(__SANITIZE_ADDRESS__)
#include "support/AllocCounter.h"
#endif

using namespace gametest;

namespace {

constexpr int kPlayerLayer = 8, kHazardLayer = 13;

/// The real run scene with every segment template in the pool and no tiers.
td::Json everySegment(std::vector<std::string>& names) {
    td::Json scene = shippedRunScene();
    names = segmentTemplates(scene);
    return withPool(std::move(scene), names);
}

/// Everything a copy holds before it is first switched on: every entity's path (from the
/// copy's root), flags and local pose, every component's type, enabled flag and scene fields
/// (references inside the copy written from its root too).
std::vector<std::string> snapshot(const td::Entity& root) {
    const std::string base = root.path();
    auto relative = [&](std::string s) {
        for (const std::string& from : {"\"" + base + "/", "\"" + base + "\""}) {
            const std::string to = from.back() == '/' ? "\"./" : "\".\"";
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at))
                s.replace(at, from.size(), to);
        }
        return s;
    };
    std::vector<std::string> out;
    std::vector<const td::Entity*> stack{&root};
    while (!stack.empty()) {
        const td::Entity* e = stack.back();
        stack.pop_back();
        const std::string path = "." + e->path().substr(base.size());
        const td::Transform& t = e->transform();
        std::ostringstream s;
        s << path << " active=" << e->activeSelf() << " tag=" << e->tag() << " layer=" << e->layer()
          << " pos=" << t.localPosition().x << ',' << t.localPosition().y << ','
          << t.localPosition().z << " rot=" << t.localRotation().x << ',' << t.localRotation().y
          << ',' << t.localRotation().z << ',' << t.localRotation().w
          << " scale=" << t.localScale().x << ',' << t.localScale().y << ',' << t.localScale().z;
        out.push_back(s.str());
        for (auto& c : e->components()) {
            std::string line =
                path + " " + c->typeInfo().name + " enabled=" + std::to_string(c->enabled());
            for (auto& f : c->typeInfo().fields)
                line += " " + f.name + "=" + relative(f.write(*c).dump());
            out.push_back(line);
        }
        for (auto it = e->children().rbegin(); it != e->children().rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

bool underActiveRandom(const td::Entity* e) {
    for (; e; e = e->parent())
        if (e->getComponent<ActiveRandom>())
            return true;
    return false;
}

/// What a player sees of a segment in play: living enemies, whole walls, bombs, pickups still
/// to take, and which of its random props are out. Props aside, things under a random prop
/// are left out of the counts (they come and go with it).
struct Seen {
    int enemies = 0, walls = 0, bombs = 0, pickups = 0;
    std::vector<bool> props;
    bool operator==(const Seen& o) const {
        return enemies == o.enemies && walls == o.walls && bombs == o.bombs && pickups == o.pickups;
    }
};

template <class T> std::vector<T*> inside(td::Entity& root) {
    std::vector<T*> out;
    root.getComponentsInChildren(out, true);
    return out;
}

Seen look(td::Entity& seg) {
    Seen s;
    for (auto* h : inside<HealthEnemy>(seg))
        s.enemies +=
            h->entity().activeInHierarchy() && !h->isDead && !underActiveRandom(&h->entity());
    for (auto* w : inside<Wall>(seg))
        s.walls += w->entity().activeInHierarchy() && !underActiveRandom(&w->entity());
    for (auto* b : inside<BombHandler>(seg))
        s.bombs += b->entity().activeInHierarchy() && !underActiveRandom(&b->entity());
    for (auto* p : inside<Pickup>(seg))
        s.pickups += p->entity().activeInHierarchy() && !underActiveRandom(&p->entity());
    for (auto* r : inside<ActiveRandom>(seg))
        s.props.push_back(r->entity().activeSelf());
    return s;
}

/// Does to a segment in play what a player can: kills its enemies, breaks its walls, takes
/// its pickups and sets off its bombs.
void wreck(GameWorld& g, td::Entity& seg, td::Collider& player) {
    for (auto* h : inside<HealthEnemy>(seg)) {
        h->TakeDamage();
        h->Deactivate();
    }
    for (auto* w : inside<Wall>(seg))
        w->Active();
    for (auto* p : inside<Pickup>(seg))
        if (p->entity().activeInHierarchy())
            p->onTriggerEnter(player);
    for (auto* b : inside<BombHandler>(seg)) {
        b->tiempoInicial = 1;
        b->Inicio();
    }
    g.frames(150);
}

/// The run scene with every template in its pool, loaded and one frame in.
class SegmentRecycling : public ::testing::Test {
protected:
    /// Loads it with `seed`; false unless the game, its pool of every template and the
    /// player are there.
    bool load(uint64_t seed) {
        g.w.setAssetDir(TD_ASSET_DIR);
        g.withInput();
        g.withPhysics();
        g.w.random().seed(seed);
        g.load(everySegment(names).dump());
        g.frames(1);
        td::Entity* game = g.w.findAny("Game");
        levelPtr = game ? game->getComponent<GenerateLevel>() : nullptr;
        player = g.w.findWithTag("Player");
        return levelPtr && player && levelPtr->levelPool.size() == names.size();
    }

    GameWorld g;
    std::vector<std::string> names;
    GenerateLevel* levelPtr = nullptr;
    td::Entity* player = nullptr;
};

} // namespace

TEST_F(SegmentRecycling, ASegmentComingRoundAgainIsLikeItsFirstCopyHoweverItWasPlayed) {
    ASSERT_TRUE(load(5));
    GenerateLevel& level = *levelPtr;
    auto* body = player->getComponent<td::Collider>();
    ASSERT_NE(body, nullptr);
    // The runner stands still out of harm's way, so the track never moves on by itself and the
    // segments tried far ahead are only what this test does to them.
    player->getComponent<Player_running>()->setEnabled(false);
    g.w.service<td::PhysicsWorld>()->setLayerCollision(kPlayerLayer, kHazardLayer, false);
    auto farAhead = [&](td::Entity& seg, size_t i) {
        td::Vec3 p = seg.transform().position();
        seg.transform().setPosition({p.x + 5000.0f + 1000.0f * static_cast<float>(i), p.y, p.z});
    };

    std::map<std::string, std::vector<std::vector<bool>>> props;
    for (size_t i = 0; i < names.size(); ++i) {
        // The runner stands on the current segment.
        if (static_cast<int>(i) == level.currentLevelIndex)
            continue;
        SCOPED_TRACE(names[i]);
        // What every copy must hold: the template itself.
        const std::vector<std::string> want = snapshot(*level.levelPrefabs[i].get());
        Seen fresh;
        for (int use = 0; use < 7; ++use) {
            // A new copy; from the second use on it is made from the memory of played ones.
            level.previousIndex = static_cast<int>(i);
            level.DisableLevel();
            g.frames(1);
            td::Entity* seg = level.levelPool[i].get();
            ASSERT_NE(seg, nullptr);
            ASSERT_EQ(snapshot(*seg), want) << "use " << use;
            farAhead(*seg, i);
            seg->setActive(true);
            g.frames(30);
            const Seen seen = look(*seg);
            if (use == 0)
                fresh = seen;
            EXPECT_TRUE(seen == fresh)
                << "use " << use << ": enemies " << seen.enemies << " (" << fresh.enemies
                << "), walls " << seen.walls << " (" << fresh.walls << "), bombs " << seen.bombs
                << " (" << fresh.bombs << "), pickups " << seen.pickups << " (" << fresh.pickups
                << ")";
            props[names[i]].push_back(seen.props);
            wreck(g, *seg, *body);
        }
    }
    // Random props are drawn afresh at every use: over seven uses each one was both out and
    // gone at least once.
    for (auto& [name, uses] : props) {
        if (uses.front().empty())
            continue;
        SCOPED_TRACE(name);
        for (size_t p = 0; p < uses.front().size(); ++p) {
            int out = 0;
            for (auto& u : uses)
                out += u.at(p);
            EXPECT_GT(out, 0) << "prop " << p;
            EXPECT_LT(out, static_cast<int>(uses.size())) << "prop " << p;
        }
    }
}

TEST_F(SegmentRecycling, TheCopyThatReplacesAPlayedSegmentTakesNothingFromTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build replaces the allocator";
#else
    ASSERT_TRUE(load(9));
    GenerateLevel& level = *levelPtr;
    player->getComponent<Player_running>()->setEnabled(false);
    g.w.service<td::PhysicsWorld>()->setLayerCollision(kPlayerLayer, kHazardLayer, false);
    // Every template's first replacement, once its segment has played far ahead beside the
    // runner's: its launchers hold their arrows and barrels and its bombs their explosions
    // while the copy is made.
    for (size_t i = 0; i < names.size(); ++i) {
        if (static_cast<int>(i) == level.currentLevelIndex)
            continue;
        SCOPED_TRACE(names[i]);
        td::Entity* seg = level.levelPool[i].get();
        ASSERT_NE(seg, nullptr);
        td::Vec3 p = seg->transform().position();
        seg->transform().setPosition({p.x + 5000.0f + 1000.0f * static_cast<float>(i), p.y, p.z});
        seg->setActive(true);
        g.frames(30);
        level.previousIndex = static_cast<int>(i);
        const long before = testsupport::allocations();
        level.DisableLevel();
        EXPECT_EQ(testsupport::allocations() - before, 0);
        g.frames(1);
    }
#endif
}
