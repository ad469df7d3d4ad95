#pragma once
// A small arena for the enemies' tests: a player whose every hit counts, a bystander, and
// helpers to deliver contacts and to count trigger settings frame by frame.
#include <string>
#include <string_view>

#include "../GameWorld.h"
#include "Scripts/Health.h"
#include "platform/anim/Animator.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"

namespace enemytest {

/// A player without HUD or flash window, a crate that is not the player, and a "Player"-tagged
/// dummy that has no health.
inline const char* kArena = R"(
  {"name": "Vars", "components": [{"type": "varValues"}]},
  {"name": "Player", "tag": "Player", "position": [0, 30, 0], "components": [
    {"type": "Rigidbody", "useGravity": false, "freezeRotationX": true, "freezeRotationY": true,
     "freezeRotationZ": true},
    {"type": "BoxCollider"}, {"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Crate", "position": [0, 60, 0], "components": [{"type": "BoxCollider"}]},
  {"name": "Dummy", "tag": "Player", "position": [0, 90, 0], "components": [{"type": "BoxCollider"}]},
  {"name": "Axe", "tag": "PlayerAxe", "position": [0, 120, 0], "components": [{"type": "BoxCollider"}]})";

inline std::string scene(const std::string& more) {
    return std::string(R"({"entities": [)") + kArena + "," + more + "]}";
}

class EnemyWorld : public gametest::GameWorld {
public:
    EnemyWorld() : log(w.log()) {}
    td::LogCapture log;

    Health& hp() { return get<Health>("Player"); }
    td::Collider& col(std::string_view path) { return get<td::BoxCollider>(path); }
    td::Collision contact(std::string_view path) {
        td::Collision c;
        c.collider = &col(path);
        c.entity = &at(path);
        c.rigidbody = at(path).getComponent<td::Rigidbody>();
        return c;
    }
    td::Vec3 pos(std::string_view path) { return at(path).transform().position(); }
    double now() const { return w.time().time; }
    /// Error lines, leaving out the arena player's own (it has no HUD or runner on purpose).
    int errors() const {
        int n = 0;
        for (auto& l : log.lines())
            n += l.level == td::LogLevel::Error && l.text.rfind("Health on 'Player'", 0) != 0;
        return n;
    }
    /// True when `trigger` was set on `path`'s animator since the last look; clears it.
    bool took(std::string_view path, std::string_view trigger) {
        auto& a = get<td::Animator>(path);
        bool set = a.getTrigger(trigger);
        a.resetTrigger(trigger);
        return set;
    }
};

template <class W = EnemyWorld> using Fixture = gametest::Fixture<W>;

} // namespace enemytest
