/*
 * Gives a test a world that already has a physics service, short builders for entities with
 * colliders, and a component that logs the contact callbacks of its entity. A test places bodies
 * through the builders, advances time with steps() and then asks the physics service or reads an
 * entity's log. The log fills only while steps run, so it has to be attached before the steps it
 * should record.
 */
#pragma once
// A world with physics and helpers that build bodies and colliders in code.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

namespace physicstest {

/// Records the contact and trigger callbacks its entity receives, with the step they came in.
struct ContactLog : td::Component {
    struct Entry {
        std::string what;
        td::Collider* other;
        uint64_t step;
    };
    std::vector<Entry> entries;
    // Overwritten by each collision enter, so it describes the latest one; the entries keep the
    // whole sequence.
    td::Collision lastCollision;

    void onCollisionEnter(const td::Collision& c) override {
        lastCollision = c;
        add("collision", c.collider);
    }
    void onTriggerEnter(td::Collider& o) override { add("enter", &o); }
    void onTriggerStay(td::Collider& o) override { add("stay", &o); }
    void onTriggerExit(td::Collider& o) override { add("exit", &o); }

    int count(const std::string& what) const {
        int n = 0;
        for (auto& e : entries)
            n += e.what == what;
        return n;
    }
    // Gives the step of the first matching entry, not the latest. 0 is returned when nothing
    // matches, so use count() to tell whether the callback came at all.
    uint64_t stepOf(const std::string& what) const {
        for (auto& e : entries)
            if (e.what == what)
                return e.step;
        return 0;
    }

private:
    void add(const char* what, td::Collider* o) {
        entries.push_back({what, o, world().physicsStepCount()});
    }
};

class PhysicsTest : public ::testing::Test {
protected:
    PhysicsTest() : physics(world.addService(std::make_unique<td::PhysicsWorld>())) {
        world.log().setEchoToStderr(false);
    }

    /// Runs `n` frames of exactly one physics step each.
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            world.frame(world.time().fixedDeltaTime);
    }

    // No Rigidbody is added, which is what leaves the box static. The entity keeps scale 1, so
    // `size` is the full edge length in world units.
    td::Entity& staticBox(const std::string& name, td::Vec3 pos, td::Vec3 size,
                          bool trigger = false) {
        td::Entity& e = world.createEntity(name);
        e.transform().setPosition(pos);
        auto& c = e.addComponent<td::BoxCollider>();
        c.setSize(size);
        c.setTrigger(trigger);
        return e;
    }

    // Centre at y -0.5 and height 1 put the upper face at y 0, so heights in a test can be read as
    // heights above ground.
    td::Entity& ground() { return staticBox("Ground", {0, -0.5f, 0}, {40, 1, 40}); }

    td::Entity& dynamicBox(const std::string& name, td::Vec3 pos, float mass = 1.0f) {
        td::Entity& e = world.createEntity(name);
        e.transform().setPosition(pos);
        e.addComponent<td::BoxCollider>();
        auto& rb = e.addComponent<td::Rigidbody>();
        rb.mass = mass;
        return e;
    }

    td::Entity& floatingSphere(const std::string& name, td::Vec3 pos, float radius = 0.5f) {
        td::Entity& e = world.createEntity(name);
        e.transform().setPosition(pos);
        e.addComponent<td::SphereCollider>().setRadius(radius);
        e.addComponent<td::Rigidbody>().useGravity = false;
        return e;
    }

    // rb() and col() dereference the lookup unchecked: the entity must already have the component.
    static td::Rigidbody& rb(td::Entity& e) { return *e.getComponent<td::Rigidbody>(); }
    static td::Collider& col(td::Entity& e) { return *e.getComponent<td::Collider>(); }
    // Attaches the log on the first call and returns the same one afterwards.
    static ContactLog& logOf(td::Entity& e) {
        if (auto* l = e.getComponent<ContactLog>())
            return *l;
        return e.addComponent<ContactLog>();
    }

    // Must stay declared before `physics`: members are initialised in declaration order, and the
    // initialiser of `physics` calls into `world`.
    td::World world;
    td::PhysicsWorld& physics;
};

} // namespace physicstest
