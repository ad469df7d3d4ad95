#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"

namespace td {
class Collider;
class Input;
class Rigidbody;
} // namespace td
class Health;
class Player_running;

/// Plays the run by itself, for headless runs, demos and benchmarks: it sits on the player's
/// character and drives it through the input service's injection API, exactly as a player on
/// a keyboard would. Every frame it looks at the floors, hazards and pickups ahead (box queries
/// on their physics layers), tries a fan of short plans (a lane to steer to, with or without a
/// jump and an air jump) on a simple model of the runner, and follows the best: no falls, no
/// hits, as many coins as it can reach.
class Autopilot : public td::Component {
public:
    /// Seconds ahead that every plan looks.
    float horizon = 2.4f;
    /// The lanes it may steer to: centre lines from -laneLimit to +laneLimit, laneStep apart.
    float laneLimit = 3.0f;
    float laneStep = 0.5f;
    /// Extra clearance kept around hazards, in world units.
    float margin = 0.15f;
    /// Physics layers of the floors (entities tagged "Ground"), the hazards and the pickups.
    td::LayerMask groundLayers{1u << 0};
    td::LayerMask hazardLayers{1u << 13};
    td::LayerMask pickupLayers{1u << 14};
    /// Layers of the breakable walls, which it breaks with the axe.
    td::LayerMask wallLayers{1u << 10};
    /// Physics layers of the enemies' bodies (tag "Enemy"): obstacles, and targets for the axe.
    td::LayerMask enemyLayers{1u << 9};

    /// Plays every plan to its end instead of giving up on those that can no longer win: the
    /// same choices, slower (for checking that they are the same).
    bool tryEveryPlan = false;

    /// The lane chosen in the last frame.
    float targetZ() const { return target_; }
    /// Jump and air-jump requests made so far.
    int jumpsRequested() const { return jumps_; }
    /// Swings asked for so far.
    int attacksRequested() const { return attacks_; }
    /// Plans given up before their end so far.
    int64_t plansCutShort() const { return cutShort_; }

    void start() override;
    void update() override;
    void onDisable() override;

    static void reflect(td::TypeBuilder<Autopilot>& t);

private:
    struct Box {
        td::Vec3 min, max;
    };
    /// A hazard as it is now, and how it moves.
    struct Hazard {
        Box box;
        enum class Motion : uint8_t { None, Slide, Wander, Fly, Sweep } motion = Motion::None;
        // Slide: the slide parameter, its rate (signed), and the z of both ends.
        float u = 0, rate = 0, z1 = 0, z2 = 0;
        // Wander: the point it heads for and its speed.
        td::Vec3 goal;
        float speed = 0;
        td::Vec3 origin; // where the box centre is now
        // Fly (debris, falling boxes): velocity and downward pull, never below `floorY`.
        td::Vec3 velocity;
        float gravity = 0, floorY = -1e9f;
        // Sweep (sticks): the long axis now, its half length and thickness, degrees a second.
        td::Vec3 axis;
        float halfLength = 0, thickness = 0, sweep = 0;
        // Timed (laser gates): harmful from `onFrom` for `onFor` seconds in every `period`.
        bool timed = false;
        float onFrom = 0, onFor = 0, period = 0;
    };
    /// A trampoline pad: landing on it or running over it throws the runner up.
    struct Pad {
        Box box;
        float lift = 0; // vertical velocity it adds
    };
    /// A fan's air stream: inside it, while it blows, the runner drifts sideways.
    struct Push {
        Box box;
        float drift = 0;     // units a second along z
        float blowsFrom = 0; // seconds from now
    };
    struct Pickup {
        Box box;
        float value = 0;
    };
    /// One candidate: a lane, and when (if ever) to jump and to air-jump.
    struct Plan {
        float lane = 0;
        float jumpAt = -1;   // seconds from now, or < 0 for no jump
        float doubleAt = -1; // seconds after the jump's top, or < 0 for none
    };
    struct Outcome {
        float cost = 0;
        bool fell = false;
        bool hit = false;
        bool pruned = false; // given up: it could no longer come below the bound
    };
    /// A plan to try, and the steering cost it pays whatever happens.
    struct Try {
        float steering = 0;
        uint16_t plan = 0;
    };

    /// Where a hazard is at one step of the plans. Sweep: the direction of its long axis then.
    struct Moment {
        Box box;
        float dx = 0, dz = 0;
        uint8_t hazard = 0; // index in hazards_
    };
    /// What the plans meet at one step: the runner's x is the same in all of them, so the
    /// floors, hazards, pickups, pushes and pads that can matter there are picked once a frame
    /// (ranges into the lists below).
    struct Step {
        float t = 0, x = 0;
        // The most the pickups can be worth from this step on, and from the next step on.
        float gain = 0, gainAfter = 0;
        uint16_t floors = 0, floorsEnd = 0, moments = 0, momentsEnd = 0, pickups = 0,
                 pickupsEnd = 0, pushes = 0, pushesEnd = 0, pads = 0, padsEnd = 0;
    };

    void gather(td::PhysicsWorld& physics, td::Vec3 from, float reach);
    void prepareSteps();
    /// Plays a plan on the model of the runner. It gives up (`pruned`) once its cost can no
    /// longer end at or below `bound`.
    Outcome simulate(const Plan& plan, float bound) const;
    /// What steering to the plan's lane costs: both away from where the runner is and from the
    /// lane chosen last.
    float steeringCost(const Plan& plan) const;
    /// The highest top of the step's floors under (px, pz), the floors grown by `grow`.
    float floorUnder(const Step& s, float px, float pz, float grow) const;
    /// Where hazard `h`'s box is `t` seconds from now.
    Box hazardAt(const Hazard& h, float t) const;
    /// Whether a timed hazard is harmful `t` seconds from now (the others always are).
    bool harmfulAt(const Hazard& h, float t) const;
    /// Hazard `h` `t` seconds from now, as `touches` reads it.
    Moment momentOf(const Hazard& h, float t) const;
    /// True when the runner's box `me` touches hazard `h` at moment `m`.
    bool touches(const Hazard& h, const Moment& m, const Box& me) const;
    // What each trap looks like to the planner. Each returns true when the collider was one of
    // its trap and has been taken care of.
    bool readSlidingSpike(td::Entity& e, Hazard& h) const;
    bool readWanderingSpike(td::Entity& e, Hazard& h) const;
    bool readLaserGate(td::Entity& e, Hazard& h) const;
    bool readStick(td::Entity& e, const td::Collider& c, Hazard& h) const;
    bool readFlying(td::Entity& e, Hazard& h) const;
    bool readFan(td::Entity& e, const td::Collider& c);
    bool readTrampoline(td::Entity& e, const td::Collider& c);
    // The enemies, one reader each. Moving blades are read as the whole space they sweep, which
    // is where the runner must not be whatever their phase; arrows and barrels fly on.
    bool readProjectile(td::Entity& e, Hazard& h) const;
    bool readSwingingAxe(td::Entity& e, const td::Collider& c, Hazard& h) const;
    bool readSlidingAxe(td::Entity& e, const td::Collider& c, Hazard& h) const;
    bool readPatrol(td::Entity& e, const td::Collider& c, Hazard& h) const;
    bool readWarriorWeapon(td::Entity& e, Hazard& h) const;
    bool readBomb(td::Entity& e, Hazard& h) const;
    /// A defuse button worth stepping on while its bombs count down.
    bool readDefuseButton(td::Entity& e, const td::Collider& c);
    /// The axe is there, switched on and out of its cooldown.
    bool attackReady();
    /// Swings the axe at a breakable wall just ahead (found by the look ahead).
    void attackWalls(td::Input& input);
    /// Swings the axe at a live enemy in reach.
    void attackEnemies(td::Input& input);
    void release();
    /// The first component of `e` that is a T, as `getComponent<T>`, without its dynamic casts
    /// after the first time each component class is seen.
    template <class T> T* find(const td::Entity& e) const;
    /// Whether `c` is a T, as a dynamic cast would say.
    template <class T> bool is(td::Component& c) const;
    /// The nearest entity from `e` up (itself included, `levels` in all) that carries a T.
    template <class T> T* findUpward(td::Entity& e, int levels = 4) const;

    /// What one component class is known to be: bits of the classes the readers look for, those
    /// asked about so far (`known`) and those it is (`is`).
    struct TypeFacts {
        const std::type_info* type = nullptr;
        uint64_t known = 0, is = 0;
    };
    TypeFacts& factsOf(const std::type_info& type) const;
    /// A collider's world bounds, worked out again only when it may have changed.
    struct Bounds {
        const td::Collider* collider = nullptr;
        const td::Entity* entity = nullptr;
        uint32_t generation = 0;
        uint64_t stamp = 0;
        td::Vec3 scale, center;
        td::ColliderShape shape;
        Box box;
    };
    Box boundsOf(const td::Collider& c) const;

    td::Ref<Player_running> runner_;
    td::Ref<Health> health_;
    td::Ref<td::Rigidbody> body_;
    float halfHeight_ = 0.9f;
    float radius_ = 0.35f;
    std::vector<td::Collider*> hits_;
    std::vector<td::ColliderSolid> ahead_; // everything the look ahead found
    mutable std::vector<TypeFacts> types_; // open addressing on the type's address
    mutable TypeFacts spare_;              // for when the table is full
    mutable std::vector<Bounds> bounds_;   // one slot per collider address, overwritten
    std::vector<Box> floors_;
    std::vector<Hazard> hazards_;
    std::vector<Pickup> pickups_;
    std::vector<Pad> pads_;
    std::vector<Push> pushes_;
    std::vector<Plan> plans_;
    std::vector<Try> order_;
    std::vector<Step> steps_;
    std::vector<uint8_t> stepFloors_, stepPickups_, stepPushes_, stepPads_;
    std::vector<Moment> moments_;
    float lowest_ = 0; // the lowest floor top ahead
    float top0_ = 0;   // the floor top under the runner now
    // The runner's state when planning starts.
    td::Vec3 pos_;
    float vy_ = 0;
    bool grounded_ = true;
    int jumpCount_ = 0;
    float target_ = 0;
    int jumps_ = 0;
    int attacks_ = 0;
    int64_t cutShort_ = 0;
    bool steering_ = false;
};
