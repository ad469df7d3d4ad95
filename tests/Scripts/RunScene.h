/*
 * Builds a small run scene as JSON and gives tests two ways to reach into it before it is saved or
 * loaded. runScene returns the whole scene, entityJson walks a slash-separated path down the
 * children arrays, and component uses that walk to pick one component by type. Both lookups return
 * references into the caller's scene, so an assignment through them edits it in place. A name that
 * doesn't match throws, which makes a misspelt path stop the test instead of quietly adding a new
 * entry.
 */
#pragma once
// A compact run scene: one character, the HUD with every label and overlay, the game-over
// panel and the power effects. Tests tweak fields through `component(...)` before loading.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/Reflect.h"

namespace gametest {

// Each call parses a fresh copy, so one test's edits never reach another. Components point at
// entities by path from the root, which keeps Canvas/Hud/Score and Canvas/Over/Score apart;
// renaming an entity means changing the paths that lead to it too. The cooldown overlays and the
// Over panel start inactive.
inline td::Json runScene() {
    return td::Json::parse(R"({"entities": [
  {"name": "Vars", "components": [{"type": "varValues", "healthPlayer": 7}]},
  {"name": "Player", "tag": "Player", "layer": 8, "components": [
    {"type": "Rigidbody", "useGravity": false},
    {"type": "BoxCollider"},
    {"type": "Animator"},
    {"type": "MeshRenderer"},
    {"type": "Player_running", "movement": "movement", "jump": "jump"},
    {"type": "PlayerAttack", "attack": "attack"},
    {"type": "Health", "VarsValues": "Vars", "iFramesDuration": 1, "numberofFlashes": 2,
     "components": [{"entity": "Player", "type": "PlayerAttack"}],
     "MyShaker": "Camera",
     "ShakePreset": {"duration": 0.3, "position": [0.2, 0.2, 0], "rotation": [1, 1, 1]},
     "controllerUI": "HUD", "OverCanvas": "Canvas/Over", "healthCanvas": "Canvas/Hud",
     "playerRunningComponent": "Player"}]},
  {"name": "Camera", "components": [{"type": "CameraShaker"}]},
  {"name": "Effects", "children": [
    {"name": "Shield", "tag": "particleShield", "components": [{"type": "ParticleSystem"}]},
    {"name": "Heal", "tag": "particleHealth", "components": [{"type": "ParticleSystem"}]},
    {"name": "Coins", "tag": "particleDiamond", "components": [{"type": "ParticleSystem"}]}]},
  {"name": "HUD", "components": [{"type": "ControllerUI", "cooldownDuration": 5,
    "barShield": "Canvas/Hud/Shields", "barHealth": "Canvas/Hud/Packs", "barDiamond": "Canvas/Hud/Doubles",
    "barCoin1": "Canvas/Hud/Coins", "barCoin2": "Canvas/Hud/Diamonds",
    "scoreText": "Canvas/Hud/Score", "barTime": "Canvas/Hud/Time",
    "cooldownHealthBack": "Canvas/Hud/HealthBack", "cooldownShieldBack": "Canvas/Hud/ShieldBack",
    "cooldownCoinBack": "Canvas/Hud/CoinBack",
    "cooldownHealthText": "Canvas/Hud/HealthBack/Left", "cooldownShieldText": "Canvas/Hud/ShieldBack/Left",
    "cooldownCoinText": "Canvas/Hud/CoinBack/Left",
    "scoreDeadText": "Canvas/Over/Score", "timeDeadText": "Canvas/Over/Time"}]},
  {"name": "Canvas", "children": [
    {"name": "Hud", "children": [
      {"name": "Shields", "components": [{"type": "Text"}]},
      {"name": "Packs", "components": [{"type": "Text"}]},
      {"name": "Doubles", "components": [{"type": "Text"}]},
      {"name": "Coins", "components": [{"type": "Text"}]},
      {"name": "Diamonds", "components": [{"type": "Text"}]},
      {"name": "Score", "components": [{"type": "Text"}]},
      {"name": "Time", "components": [{"type": "Text"}]},
      {"name": "HealthBack", "active": false, "components": [{"type": "Image", "fillMethod": "radial360"}],
       "children": [{"name": "Left", "components": [{"type": "Text"}]}]},
      {"name": "ShieldBack", "active": false, "components": [{"type": "Image", "fillMethod": "radial360"}],
       "children": [{"name": "Left", "components": [{"type": "Text"}]}]},
      {"name": "CoinBack", "active": false, "components": [{"type": "Image", "fillMethod": "radial360"}],
       "children": [{"name": "Left", "components": [{"type": "Text"}]}]}]},
    {"name": "Over", "active": false, "children": [
      {"name": "Score", "components": [{"type": "Text"}]},
      {"name": "Time", "components": [{"type": "Text"}]}]}]}
]})");
}

/// The entity object at `path` ("Canvas/Hud/Score") in a scene's JSON.
inline td::Json& entityJson(td::Json& scene, std::string_view path) {
    // A pointer, because the walk has to move on to another array at each level, which a reference
    // can't do.
    td::Json* list = &scene["entities"];
    td::Json* found = nullptr;
    while (!path.empty()) {
        // For "Canvas/Hud/Score" the first round takes "Canvas" and leaves "Hud/Score". In the
        // last round there is no slash, so substr takes all of "Score" and the path becomes empty,
        // which ends the loop.
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        found = nullptr;
        // There is no early exit, so among siblings of the same name the last one wins. Entities
        // without a name compare as empty text.
        for (auto& e : *list)
            if (e.value("name", "") == name)
                found = &e;
        if (!found)
            throw std::runtime_error("fixture has no entity " + std::string(name));
        // Only a path with more to follow needs children, so the last entity named may be a leaf.
        if (!path.empty()) {
            if (!found->contains("children"))
                throw std::runtime_error("fixture entity has no children: " + std::string(name));
            list = &(*found)["children"];
        }
    }
    // The reference points into the scene's own arrays, so use it before adding siblings to any
    // array on the path, as growing one can move its elements.
    return *found;
}

/// The component object of `type` on the entity at `path`.
inline td::Json& component(td::Json& scene, std::string_view path, std::string_view type) {
    // The first component of the type is returned; a second one of the same type on the entity
    // can't be reached this way.
    for (auto& c : entityJson(scene, path)["components"])
        if (c["type"] == type)
            return c;
    throw std::runtime_error("fixture entity has no " + std::string(type));
}

} // namespace gametest
