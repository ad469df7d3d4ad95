#pragma once
// A small world for the game's component tests: every platform and game type registered,
// scenes built from JSON text, frames stepped at a fixed 1/60 s.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Scripts/Game.h"
#include "platform/app/App.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/input/Module.h"
#include "platform/physics/Module.h"
#include "platform/physics/PhysicsWorld.h"
#include "support/Headless.h"

namespace gametest {

constexpr double kStep = 1.0 / 60.0;

/// The world and helpers; test fixtures derive from `Fixture<...>` of it or of a subclass.
class GameWorld {
public:
    td::World w;

    GameWorld() {
        w.log().setEchoToStderr(false);
        td::registerPlatformTypes(w.types());
        registerGameTypes(w.types());
    }

    /// Adds the physics and input services (before a scene is loaded).
    void withPhysics() {
        td::physics::install(w, testsupport::headlessOptions());
        physics = w.service<td::PhysicsWorld>();
    }
    void withInput() {
        td::input::install(w, testsupport::headlessOptions());
        input = w.service<td::Input>();
    }

    /// Loads a scene from JSON text as the run scene; fails the test when it does not load.
    void load(const std::string& json, const std::string& name = "1") {
        if (!w.loadSceneFromText(json, name, 1))
            throw std::runtime_error("scene did not load: " + w.lastLoadError());
    }

    td::Entity& at(std::string_view path) const {
        td::Entity* e = w.findAny(path);
        if (!e)
            throw std::runtime_error("no entity at " + std::string(path));
        return *e;
    }
    template <class T> T& get(std::string_view path) const {
        T* c = at(path).getComponent<T>();
        if (!c)
            throw std::runtime_error("no such component on " + std::string(path));
        return *c;
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            w.frame(kStep);
    }
    void seconds(double s) { w.advance(s, kStep); }

    td::PhysicsWorld* physics = nullptr;
    td::Input* input = nullptr;
};

/// A GoogleTest fixture around a world class, so tests can also build extra worlds of it.
template <class W> class Fixture : public ::testing::Test, public W {};

} // namespace gametest
