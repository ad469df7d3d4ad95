#include "Scripts/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "Scripts/Box.h"
#include "Scripts/Diamond.h"
#include "Scripts/Health.h"
#include "Scripts/Pickup.h"
#include "Scripts/PlayerAttack.h"
#include "Scripts/Player_running.h"
#include "Scripts/StickHorizontal.h"
#include "Scripts/Traps/ArrowMovement.h"
#include "Scripts/Traps/Axe.h"
#include "Scripts/Traps/AxeVertical.h"
#include "Scripts/Traps/Barril.h"
#include "Scripts/Traps/BombHandler.h"
#include "Scripts/Traps/ButtonBomb.h"
#include "Scripts/Traps/Debris.h"
#include "Scripts/Traps/EnemyMovementAndRotation.h"
#include "Scripts/Traps/Fan.h"
#include "Scripts/Traps/HealthEnemy.h"
#include "Scripts/Traps/Laser.h"
#include "Scripts/Traps/LaserControl.h"
#include "Scripts/Traps/SkeletonWarrior.h"
#include "Scripts/Traps/Spike2Controller.h"
#include "Scripts/Traps/SpikeController.h"
#include "Scripts/Traps/Trampoline.h"
#include "Scripts/Traps/Wall.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

using td::Vec3;

namespace {

constexpr float kStep = 0.05f; // seconds per step of a simulated plan
constexpr float kGravity = 9.81f;
constexpr size_t kMaxTracked = 64; // hazards and pickups a plan keeps track of
constexpr float kJumpDelays[] = {-1, 0, 0.15f, 0.3f, 0.5f, 0.8f};
constexpr float kAirJumpDelays[] = {-1, 0}; // after the top of the jump
// A fall or a hit this long after a plan's last jump can still be dodged by a later decision:
// it counts against the plan, but does not make it a dead end.
constexpr float kCommitted = 1.0f;

/// Axis-aligned bounds of a collider in world space.
template <class Box> Box boundsNow(const td::Collider& c) {
    const td::Transform& t = c.entity().transform();
    td::ColliderShape s = c.shapeFor(t.lossyScale());
    Vec3 centre = t.transformPoint(c.center());
    Vec3 h;
    if (s.kind == td::ColliderShape::Kind::Box) {
        td::Quat q = t.rotation();
        Vec3 ax = q * Vec3{s.halfExtents.x, 0, 0};
        Vec3 ay = q * Vec3{0, s.halfExtents.y, 0};
        Vec3 az = q * Vec3{0, 0, s.halfExtents.z};
        h = {std::fabs(ax.x) + std::fabs(ay.x) + std::fabs(az.x),
             std::fabs(ax.y) + std::fabs(ay.y) + std::fabs(az.y),
             std::fabs(ax.z) + std::fabs(ay.z) + std::fabs(az.z)};
    } else if (s.kind == td::ColliderShape::Kind::Sphere) {
        h = {s.radius, s.radius, s.radius};
    } else {
        float e = std::max(s.radius, s.height * 0.5f);
        h = {e, e, e};
    }
    return {centre - h, centre + h};
}

template <class Box> bool overlaps(const Box& a, const Box& b) {
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y &&
           a.min.z < b.max.z && a.max.z > b.min.z;
}

/// The slide parameter of a spike `t` seconds from now: a triangle wave between 0 and 1.
float slideAt(float u, float rate, float t) {
    // Unfold the bounce: moving back from u is the same as moving on from 2 - u.
    float s = rate >= 0 ? u + rate * t : (2 - u) - rate * t;
    float w = std::fmod(s, 2.0f);
    if (w < 0)
        w += 2;
    return w <= 1 ? w : 2 - w;
}

int nextClassBit() {
    static int next = 0;
    return next++;
}

/// A bit of its own for each class the readers look for.
template <class T> int classBit() {
    static const int bit = nextClassBit();
    return bit;
}

constexpr size_t kTypeSlots = 128;
constexpr size_t kBoundsSlots = 256;

/// Room left for rounding when a plan's cost so far is compared with the best plan's.
float slackOver(float cost) {
    return 1.0f + 1e-4f * std::fabs(cost);
}

} // namespace

Autopilot::TypeFacts& Autopilot::factsOf(const std::type_info& type) const {
    if (types_.size() != kTypeSlots)
        types_.assign(kTypeSlots, TypeFacts{});
    size_t slot = (reinterpret_cast<uintptr_t>(&type) >> 4) * 0x9E3779B97F4A7C15ull >> 57;
    for (size_t probe = 0; probe < kTypeSlots; ++probe, slot = (slot + 1) % kTypeSlots) {
        TypeFacts& f = types_[slot];
        if (f.type == &type)
            return f;
        if (!f.type) {
            f.type = &type;
            return f;
        }
    }
    spare_ = TypeFacts{};
    return spare_;
}

Autopilot::Box Autopilot::boundsOf(const td::Collider& c) const {
    // Most of what the look ahead finds stands still from frame to frame; its bounds are kept
    // until its transform (or one above it), its centre or its shape changes.
    if (bounds_.size() != kBoundsSlots)
        bounds_.assign(kBoundsSlots, Bounds{});
    const td::Entity& e = c.entity();
    const td::Transform& t = e.transform();
    Bounds& b = bounds_[(reinterpret_cast<uintptr_t>(&c) >> 4) * 0x9E3779B97F4A7C15ull >> 56];
    if (b.collider == &c && b.entity == &e && b.generation == e.generation() &&
        t.worldStamp() <= b.stamp && b.center == c.center() && c.shapeFor(b.scale) == b.shape)
        return b.box;
    b.collider = &c;
    b.entity = &e;
    b.generation = e.generation();
    b.stamp = td::Transform::lastStamp();
    b.scale = t.lossyScale();
    b.center = c.center();
    b.shape = c.shapeFor(b.scale);
    b.box = boundsNow<Box>(c);
    return b.box;
}

template <class T> bool Autopilot::is(td::Component& c) const {
    const int bit = classBit<T>();
    if (bit >= 64)
        return dynamic_cast<T*>(&c) != nullptr;
    const uint64_t mask = uint64_t{1} << bit;
    TypeFacts& f = factsOf(typeid(c));
    if (!(f.known & mask)) {
        f.known |= mask;
        if (dynamic_cast<T*>(&c))
            f.is |= mask;
    }
    return (f.is & mask) != 0;
}

template <class T> T* Autopilot::find(const td::Entity& e) const {
    for (const auto& c : e.components())
        if (is<T>(*c))
            return static_cast<T*>(c.get());
    return nullptr;
}

template <class T> T* Autopilot::findUpward(td::Entity& e, int levels) const {
    for (td::Entity* x = &e; x && levels-- > 0; x = x->parent())
        if (T* c = find<T>(*x))
            return c;
    return nullptr;
}

void Autopilot::start() {
    runner_ = getComponent<Player_running>();
    health_ = getComponent<Health>();
    body_ = getComponent<td::Rigidbody>();
    if (auto* capsule = getComponent<td::CapsuleCollider>()) {
        td::ColliderShape s = capsule->shapeFor(transform().lossyScale());
        halfHeight_ = s.height * 0.5f;
        radius_ = s.radius;
    }
    if (!runner_ || !body_)
        world().log().error("Autopilot on '" + entity().path() +
                            "': needs a Player_running and a Rigidbody");
    hits_.reserve(256);
    ahead_.reserve(512);
    floors_.reserve(64);
    hazards_.reserve(kMaxTracked);
    pickups_.reserve(kMaxTracked);
    pads_.reserve(16);
    pushes_.reserve(16);
    const size_t steps = static_cast<size_t>(std::max(0.0f, horizon / kStep)) + 1;
    steps_.reserve(steps);
    stepFloors_.reserve(steps * 8);
    moments_.reserve(steps * 16);
    stepPickups_.reserve(steps * 16);
    stepPushes_.reserve(steps * 4);
    stepPads_.reserve(steps * 4);
    order_.reserve(plans_.size());
    plans_.clear();
    for (float lane = -laneLimit; lane <= laneLimit + 1e-4f; lane += laneStep)
        for (float jump : kJumpDelays)
            for (float air : kAirJumpDelays) {
                if (jump < 0 && air >= 0)
                    continue;
                plans_.push_back({lane, jump, air});
            }
    target_ = transform().position().z;
}

void Autopilot::release() {
    if (!steering_)
        return;
    if (auto* input = world().service<td::Input>())
        input->injectVector("movement", {0, 0});
    steering_ = false;
}

void Autopilot::onDisable() {
    release();
}

Autopilot::Box Autopilot::hazardAt(const Hazard& h, float t) const {
    Box b = h.box;
    if (h.motion == Hazard::Motion::Slide) {
        float z = h.z1 + (h.z2 - h.z1) * slideAt(h.u, h.rate, t);
        float dz = z - h.origin.z;
        b.min.z += dz;
        b.max.z += dz;
    } else if (h.motion == Hazard::Motion::Wander) {
        Vec3 to = h.goal - h.origin;
        to.y = 0;
        float d = to.length();
        float travel = h.speed * t;
        Vec3 move = d > 1e-4f ? to * (std::min(travel, d) / d) : Vec3{};
        // Past its goal it picks another point we cannot know: widen the box as time goes on.
        float spread = travel > d ? std::min(1.5f, 0.6f * (travel - d)) : 0.0f;
        b.min = b.min + move - Vec3{spread, 0, spread};
        b.max = b.max + move + Vec3{spread, 0, spread};
    } else if (h.motion == Hazard::Motion::Fly) {
        Vec3 move = h.velocity * t - Vec3{0, 0.5f * h.gravity * t * t, 0};
        if (b.min.y + move.y < h.floorY)
            move.y = h.floorY - b.min.y;
        b.min = b.min + move;
        b.max = b.max + move;
    }
    return b;
}

bool Autopilot::harmfulAt(const Hazard& h, float t) const {
    if (!h.timed || h.period <= 0)
        return true;
    // A little slack either side of the on phase: the beam's switch is not instant for us.
    float phase = std::fmod(t - h.onFrom + 0.1f, h.period);
    if (phase < 0)
        phase += h.period;
    return !(phase > h.onFor + 0.2f);
}

Autopilot::Moment Autopilot::momentOf(const Hazard& h, float t) const {
    Moment m;
    if (h.motion != Hazard::Motion::Sweep) {
        m.box = hazardAt(h, t);
        return m;
    }
    // A turn about +y by a: x' = x cos a + z sin a, z' = -x sin a + z cos a.
    float a = h.sweep * t * td::kDeg2Rad;
    float ca = std::cos(a), sa = std::sin(a);
    m.dx = h.axis.x * ca + h.axis.z * sa;
    m.dz = -h.axis.x * sa + h.axis.z * ca;
    return m;
}

bool Autopilot::touches(const Hazard& h, const Moment& m, const Box& me) const {
    if (h.motion != Hazard::Motion::Sweep)
        return overlaps(me, m.box);
    if (me.max.y <= h.box.min.y || me.min.y >= h.box.max.y)
        return false;
    // Distance in the ground plane from the runner's centre to the stick's segment.
    float px = (me.min.x + me.max.x) * 0.5f - h.origin.x;
    float pz = (me.min.z + me.max.z) * 0.5f - h.origin.z;
    float along = std::clamp(px * m.dx + pz * m.dz, -h.halfLength, h.halfLength);
    float ex = px - m.dx * along, ez = pz - m.dz * along;
    float reach = h.thickness + (me.max.x - me.min.x) * 0.5f;
    return ex * ex + ez * ez < reach * reach;
}

bool Autopilot::readSlidingSpike(td::Entity& e, Hazard& h) const {
    auto* slide = find<SpikeController>(e);
    if (!slide)
        return false;
    td::Entity* a = slide->punto1.get();
    td::Entity* b = slide->punto2.get();
    if (a && b) {
        h.motion = Hazard::Motion::Slide;
        h.u = slide->t;
        h.rate = slide->movingToEndPoint ? slide->movementSpeed : -slide->movementSpeed;
        // Keep the collider's own offset from the spike's position.
        float offset = h.origin.z - e.transform().position().z;
        h.z1 = a->transform().position().z + offset;
        h.z2 = b->transform().position().z + offset;
    }
    return true;
}

bool Autopilot::readWanderingSpike(td::Entity& e, Hazard& h) const {
    auto* wander = find<Spike2Controller>(e);
    if (!wander)
        return false;
    if (td::Entity* goal = wander->currentTarget.get()) {
        h.motion = Hazard::Motion::Wander;
        Vec3 g = goal->transform().position();
        Vec3 p = e.transform().position();
        h.goal = h.origin + Vec3{g.x - p.x, 0, g.z - p.z};
        h.speed = wander->movementSpeed;
    }
    return true;
}

bool Autopilot::readLaserGate(td::Entity& e, Hazard& h) const {
    // The gate's own trigger covers where its beam shines, on or off.
    auto* gate = find<LaserControl>(e);
    if (!gate)
        return false;
    const float off = std::max(0.0f, gate->tiempoEncendido);
    const float on = std::max(0.0f, gate->tiempoRecarga);
    const float left = std::max(0.0f, gate->remaining());
    h.timed = true;
    h.period = off + on;
    h.onFor = on;
    // On now: it came on (on - left) seconds ago. Off now: it comes on in `left` seconds.
    h.onFrom = gate->estaEncendido ? left - on : left;
    return true;
}

bool Autopilot::readStick(td::Entity& e, const td::Collider& c, Hazard& h) const {
    auto* stick = find<StickHorizontal>(e);
    if (!stick)
        return false;
    // The stick's length runs along its own y; lying flat, that axis turns about the vertical.
    const td::Transform& t = e.transform();
    td::ColliderShape s = c.shapeFor(t.lossyScale());
    Vec3 axis = t.up();
    axis.y = 0;
    float len = axis.length();
    h.motion = Hazard::Motion::Sweep;
    h.origin = t.transformPoint(c.center());
    h.axis = len > 1e-4f ? axis * (1 / len) : Vec3{1, 0, 0};
    h.halfLength = s.kind == td::ColliderShape::Kind::Box ? s.halfExtents.y : s.height * 0.5f;
    h.thickness = s.kind == td::ColliderShape::Kind::Box
                      ? std::max(s.halfExtents.x, s.halfExtents.z)
                      : s.radius;
    h.sweep = stick->velocidadRotacion;
    return true;
}

bool Autopilot::readFlying(td::Entity& e, Hazard& h) const {
    if (auto* piece = find<Debris>(e)) {
        // Debris flies in its parent's axes from where it is now.
        td::Entity* parent = e.parent();
        h.motion = Hazard::Motion::Fly;
        h.velocity = parent ? parent->transform().rotation() * piece->velocity : piece->velocity;
        h.gravity = piece->gravity;
        return true;
    }
    if (find<::Box>(e)) {
        // A crate resting on its plank stays where it is until the plank tips; only one that
        // has started to drop is followed down to the track.
        if (auto* body = find<td::Rigidbody>(e); body && body->velocity().y < -0.05f) {
            h.motion = Hazard::Motion::Fly;
            h.velocity = body->velocity();
            h.gravity = body->useGravity ? kGravity : 0;
            h.floorY = 0; // a falling box comes to rest on the track
        }
        return true;
    }
    return false;
}

bool Autopilot::readFan(td::Entity& e, const td::Collider& c) {
    auto* fan = find<Fan>(e);
    if (!fan)
        return false;
    if (pushes_.size() >= pushes_.capacity())
        return true;
    // Runner_running sets the velocity every frame, so each physics step's push adds one
    // step's worth of displacement: force / mass x step length, per second.
    const float mass = body_ ? std::max(0.01f, body_->mass) : 1.0f;
    const float drift = fan->fuerzaVentilador / mass * world().time().fixedDeltaTime;
    Push p;
    p.box = boundsOf(c);
    p.drift = fan->left ? drift : -drift;
    p.blowsFrom = fan->active ? 0 : std::max(0.0f, fan->time - fan->cooldown);
    pushes_.push_back(p);
    return true;
}

bool Autopilot::readTrampoline(td::Entity& e, const td::Collider& c) {
    auto* pad = find<Trampoline>(e);
    if (!pad || pad->isScaling || pads_.size() >= pads_.capacity())
        return false;
    const float mass = body_ ? std::max(0.01f, body_->mass) : 1.0f;
    pads_.push_back({boundsOf(c), pad->jumpForce / mass});
    return true;
}

bool Autopilot::readProjectile(td::Entity& e, Hazard& h) const {
    if (!find<ArrowMovement>(e) && !find<Barril>(e))
        return false;
    if (auto* body = find<td::Rigidbody>(e)) {
        h.motion = Hazard::Motion::Fly;
        h.velocity = body->velocity();
        h.gravity = body->useGravity ? kGravity : 0;
        h.floorY = 0; // a barrel rolls along the track
    }
    return true;
}

bool Autopilot::readSwingingAxe(td::Entity& e, const td::Collider& c, Hazard& h) const {
    Axe* axe = findUpward<Axe>(e);
    if (!axe)
        return false;
    // The blade turns about its pivot's z: it can be anywhere on the arc below the pivot.
    const Vec3 pivot = axe->transform().position();
    const Box now = boundsOf(c);
    const Vec3 centre = (now.min + now.max) * 0.5f;
    const Vec3 half = (now.max - now.min) * 0.5f;
    const float r = std::sqrt((centre.x - pivot.x) * (centre.x - pivot.x) +
                              (centre.y - pivot.y) * (centre.y - pivot.y));
    const float reach = r + std::max(half.x, half.y);
    h.box.min = {pivot.x - reach, pivot.y - reach, now.min.z};
    h.box.max = {pivot.x + reach, pivot.y, now.max.z};
    h.origin = (h.box.min + h.box.max) * 0.5f;
    return true;
}

bool Autopilot::readSlidingAxe(td::Entity& e, const td::Collider& c, Hazard& h) const {
    auto* axe = find<AxeVertical>(e);
    if (!axe)
        return false;
    td::Entity* a = axe->puntoInicio.get();
    td::Entity* b = axe->puntoFinal.get();
    if (a && b) {
        const Box now = boundsOf(c);
        const float half = (now.max.y - now.min.y) * 0.5f;
        float y0 = a->transform().position().y, y1 = b->transform().position().y;
        h.box.min.y = std::min(y0, y1) - half;
        h.box.max.y = std::max(y0, y1) + half;
        h.origin = (h.box.min + h.box.max) * 0.5f;
    }
    return true;
}

bool Autopilot::readPatrol(td::Entity& e, const td::Collider& c, Hazard& h) const {
    EnemyMovementAndRotation* patrol = findUpward<EnemyMovementAndRotation>(e);
    if (!patrol)
        return false;
    td::Entity* a = patrol->puntoA.get();
    td::Entity* b = patrol->puntoB.get();
    if (a && b) {
        // Spinning, its blades reach round it; travelling, it covers the line between markers.
        const Vec3 self = patrol->transform().position();
        const Box now = boundsOf(c);
        const Vec3 centre = (now.min + now.max) * 0.5f;
        const float reach = std::sqrt((centre.x - self.x) * (centre.x - self.x) +
                                      (centre.z - self.z) * (centre.z - self.z)) +
                            0.3f;
        const Vec3 pa = a->transform().position(), pb = b->transform().position();
        h.box.min = {std::min(pa.x, pb.x) - reach, now.min.y, std::min(pa.z, pb.z) - reach};
        h.box.max = {std::max(pa.x, pb.x) + reach, now.max.y, std::max(pa.z, pb.z) + reach};
        h.origin = (h.box.min + h.box.max) * 0.5f;
    }
    return true;
}

bool Autopilot::readWarriorWeapon(td::Entity& e, Hazard& h) const {
    SkeletonWarrior* warrior = findUpward<SkeletonWarrior>(e, 6);
    if (!warrior || &warrior->entity() == &e)
        return false;
    // The swing carries the weapon round the warrior's shoulder: keep out of its reach.
    const Vec3 p = warrior->transform().position();
    h.box.min = {p.x - 1.5f, p.y, p.z - 1.3f};
    h.box.max = {p.x + 1.5f, p.y + 2.6f, p.z + 1.3f};
    h.origin = (h.box.min + h.box.max) * 0.5f;
    return true;
}

bool Autopilot::readBomb(td::Entity& e, Hazard& h) const {
    auto* bomb = find<BombHandler>(e);
    if (!bomb)
        return false;
    // A bomb close to zero is as wide as the blast it is about to make.
    if (bomb->isInvoking("ReducirContador") && bomb->tiempoRestante <= 2) {
        h.box.min = h.box.min - Vec3{1.2f, 0, 1.2f};
        h.box.max = h.box.max + Vec3{1.2f, 1.0f, 1.2f};
    }
    return true;
}

bool Autopilot::readDefuseButton(td::Entity& e, const td::Collider& c) {
    auto* button = find<ButtonBomb>(e);
    if (!button)
        return false;
    bool counting = false;
    for (const td::EntityRef& ref : button->bombas)
        if (td::Entity* b = ref.get())
            if (auto* bomb = find<BombHandler>(*b))
                counting = counting || bomb->isInvoking("ReducirContador");
    if (counting && pickups_.size() < kMaxTracked) {
        // A flat pad: the runner's body touches it from just above.
        Box box = boundsOf(c);
        box.max.y += 0.3f;
        pickups_.push_back({box, 8.0f});
    }
    return true;
}

bool Autopilot::attackReady() {
    auto* attack = getComponent<PlayerAttack>();
    if (!attack || !attack->isActiveAndEnabled())
        return false;
    return attack->cooldown <= world().time().time - attack->tiempoUltimoAtaque;
}

void Autopilot::attackEnemies(td::Input& input) {
    if (!attackReady())
        return;
    const Vec3 p = transform().position();
    const Vec3 centre{p.x + 1.2f, p.y, p.z}, half{0.7f, 0.5f, 0.9f};
    for (const td::ColliderSolid& s : ahead_) {
        if (s.collider->isTrigger() || !enemyLayers.contains(s.collider->entity().layer()) ||
            !s.overlaps(centre - half, centre + half))
            continue;
        td::Entity& e = s.collider->entity();
        auto* enemy = find<HealthEnemy>(e);
        if (e.compareTag("Enemy") && enemy && !enemy->isDead) {
            input.injectPerformed("attack");
            ++attacks_;
            return;
        }
    }
}

void Autopilot::attackWalls(td::Input& input) {
    if (!attackReady())
        return;
    // The swing reaches from the runner's centre to two units ahead; swing once the wall's
    // face is well inside that, a few frames before the body would run into it.
    const Vec3 p = transform().position();
    const Vec3 centre{p.x + 1.35f, p.y, p.z}, half{0.35f, 0.4f, 0.3f};
    for (const td::ColliderSolid& s : ahead_) {
        td::Entity& e = s.collider->entity();
        if (s.collider->isTrigger() || !wallLayers.contains(e.layer()) ||
            !s.overlaps(centre - half, centre + half))
            continue;
        if (e.compareTag("wall") && find<Wall>(e)) {
            input.injectPerformed("attack");
            ++attacks_;
            return;
        }
    }
}

void Autopilot::gather(td::PhysicsWorld& physics, Vec3 from, float reach) {
    Vec3 centre{from.x + reach * 0.5f, from.y, from.z};
    Vec3 half{reach * 0.5f + 2, 8, 9};
    // One query for everything ahead, the walls and enemies in the axe's reach included; each
    // pass below takes its own layers, in the order the query met them.
    const td::LayerMask all{groundLayers.bits | hazardLayers.bits | enemyLayers.bits |
                            pickupLayers.bits | wallLayers.bits};
    physics.overlapAabb(centre - half, centre + half, all, ahead_, true);
    auto pick = [&](td::LayerMask mask, bool triggers) -> const std::vector<td::Collider*>& {
        hits_.clear();
        for (const td::ColliderSolid& s : ahead_)
            if (mask.contains(s.collider->entity().layer()) &&
                (triggers || !s.collider->isTrigger()))
                hits_.push_back(s.collider);
        return hits_;
    };

    floors_.clear();
    pads_.clear();
    for (td::Collider* c : pick(groundLayers, false))
        if (c->entity().compareTag("Ground") && floors_.size() < floors_.capacity()) {
            floors_.push_back(boundsOf(*c));
            readTrampoline(c->entity(), *c);
        }

    hazards_.clear();
    pushes_.clear();
    for (td::Collider* c : pick(hazardLayers, true)) {
        if (hazards_.size() >= kMaxTracked)
            break;
        Hazard h;
        h.box = boundsOf(*c);
        h.origin = (h.box.min + h.box.max) * 0.5f;
        td::Entity& e = c->entity();
        if (readFan(e, *c))
            continue;
        // A beam is read through its gate, which knows when it will be on.
        if (find<Laser>(e))
            continue;
        if (!readSlidingSpike(e, h) && !readWanderingSpike(e, h) && !readLaserGate(e, h) &&
            !readStick(e, *c, h) && !readFlying(e, h) && !readProjectile(e, h) &&
            !readSwingingAxe(e, *c, h) && !readSlidingAxe(e, *c, h) && !readPatrol(e, *c, h) &&
            !readWarriorWeapon(e, h))
            readBomb(e, h);
        hazards_.push_back(h);
    }
    // Enemies' bodies stay solid until they are gone, dead or not: go round them.
    for (td::Collider* c : pick(enemyLayers, false)) {
        if (hazards_.size() >= kMaxTracked)
            break;
        if (!c->entity().compareTag("Enemy"))
            continue;
        Hazard h;
        h.box = boundsOf(*c);
        h.origin = (h.box.min + h.box.max) * 0.5f;
        hazards_.push_back(h);
    }

    pickups_.clear();
    for (td::Collider* c : pick(pickupLayers, true)) {
        if (pickups_.size() >= kMaxTracked)
            break;
        if (readDefuseButton(c->entity(), *c))
            continue;
        auto* p = find<::Pickup>(c->entity());
        // A pickup already taken lingers for a moment before it goes.
        if (!p || p->isAudioPlayed || p->coins1 > 0)
            continue;
        pickups_.push_back({boundsOf(*c), is<Diamond>(*p) ? 3.0f : 1.0f});
    }
}

float Autopilot::floorUnder(const Step& s, float px, float pz, float grow) const {
    float top = -1e9f;
    for (uint16_t i = s.floors; i < s.floorsEnd; ++i) {
        const Box& f = floors_[stepFloors_[i]];
        if (px >= f.min.x - grow && px <= f.max.x + grow && pz >= f.min.z - grow &&
            pz <= f.max.z + grow)
            top = std::max(top, f.max.y);
    }
    return top;
}

void Autopilot::prepareSteps() {
    const float vx = runner_->moveSpeed;
    steps_.clear();
    stepFloors_.clear();
    moments_.clear();
    stepPickups_.clear();
    stepPushes_.clear();
    stepPads_.clear();
    auto at = [](size_t n) { return static_cast<uint16_t>(n); };

    lowest_ = 1e9f;
    top0_ = -1e9f;
    for (const Box& f : floors_) {
        lowest_ = std::min(lowest_, f.max.y);
        if (pos_.x >= f.min.x - 0.1f && pos_.x <= f.max.x + 0.1f && pos_.z >= f.min.z - 0.1f &&
            pos_.z <= f.max.z + 0.1f)
            top0_ = std::max(top0_, f.max.y);
    }
    if (floors_.empty())
        lowest_ = pos_.y - halfHeight_;

    // Every plan runs on at the same speed, so at each step the runner is at the same x in all
    // of them: only what can be at that x is kept for the plans to look at.
    const float stride = std::fabs(vx * kStep) + 0.01f; // a landing is placed within a step
    const int count = static_cast<int>(horizon / kStep);
    float x = pos_.x;
    for (int i = 0; i < count; ++i) {
        Step s;
        s.t = static_cast<float>(i) * kStep;
        x += vx * kStep;
        s.x = x;
        s.floors = at(stepFloors_.size());
        for (size_t k = 0; k < floors_.size(); ++k)
            if (floors_[k].min.x - 0.1f <= x + stride && floors_[k].max.x + 0.1f >= x - stride)
                stepFloors_.push_back(static_cast<uint8_t>(k));
        s.floorsEnd = at(stepFloors_.size());

        s.pushes = at(stepPushes_.size());
        for (size_t k = 0; k < pushes_.size(); ++k) {
            const Push& p = pushes_[k];
            if (s.t >= p.blowsFrom && x + radius_ > p.box.min.x && x - radius_ < p.box.max.x)
                stepPushes_.push_back(static_cast<uint8_t>(k));
        }
        s.pushesEnd = at(stepPushes_.size());
        s.pads = at(stepPads_.size());
        for (size_t k = 0; k < pads_.size(); ++k)
            if (x + radius_ > pads_[k].box.min.x && x - radius_ < pads_[k].box.max.x)
                stepPads_.push_back(static_cast<uint8_t>(k));
        s.padsEnd = at(stepPads_.size());

        // The runner's box with the margin, along x.
        const float wideMin = (x - radius_) - margin, wideMax = (x + radius_) + margin;
        s.moments = at(moments_.size());
        for (size_t k = 0; k < hazards_.size(); ++k) {
            const Hazard& h = hazards_[k];
            if (!harmfulAt(h, s.t))
                continue;
            Moment m = momentOf(h, s.t);
            m.hazard = static_cast<uint8_t>(k);
            if (h.motion == Hazard::Motion::Sweep) {
                const float reach = h.thickness + radius_ + margin;
                if (std::fabs(x - h.origin.x) > h.halfLength * 1.001f + reach + 0.01f)
                    continue;
            } else if (!(wideMin < m.box.max.x && wideMax > m.box.min.x)) {
                continue;
            }
            moments_.push_back(m);
        }
        s.momentsEnd = at(moments_.size());

        s.pickups = at(stepPickups_.size());
        for (size_t k = 0; k < pickups_.size(); ++k)
            if (x - radius_ < pickups_[k].box.max.x && x + radius_ > pickups_[k].box.min.x)
                stepPickups_.push_back(static_cast<uint8_t>(k));
        s.pickupsEnd = at(stepPickups_.size());
        steps_.push_back(s);
    }

    // The most the pickups can still be worth from each step on: each counts until the last
    // step that can reach it.
    size_t last[kMaxTracked];
    std::fill(std::begin(last), std::end(last), steps_.size());
    for (size_t i = 0; i < steps_.size(); ++i)
        for (uint16_t j = steps_[i].pickups; j < steps_[i].pickupsEnd; ++j)
            last[stepPickups_[j]] = i;
    for (size_t k = 0; k < pickups_.size(); ++k)
        if (last[k] < steps_.size())
            steps_[last[k]].gain += pickups_[k].value * 10;
    float ahead = 0;
    for (size_t i = steps_.size(); i-- > 0;) {
        steps_[i].gainAfter = ahead;
        ahead += steps_[i].gain;
        steps_[i].gain = ahead;
    }
}

float Autopilot::steeringCost(const Plan& plan) const {
    return 0.4f * std::fabs(plan.lane - pos_.z) + 0.3f * std::fabs(plan.lane - target_);
}

Autopilot::Outcome Autopilot::simulate(const Plan& plan, float bound) const {
    const Player_running& run = *runner_;
    const float mass = std::max(0.01f, body_->mass);
    const float vx = run.moveSpeed;
    const float lateral = run.lateralSpeed * kStep;

    float x = pos_.x, z = pos_.z, feet = pos_.y - halfHeight_, vy = vy_;
    bool flag = grounded_;
    int count = jumpCount_;
    // Running on, the body keeps its footing until its centre passes the edge; landing, it
    // wants some floor under it (the plan's steps are coarse, the landing spot is a guess).
    bool resting = std::fabs(feet - top0_) < 0.15f && std::fabs(vy) < 1.0f;
    bool jumped = false, airJumped = false;
    float topAt = 0;
    float decided = 0; // when the plan's last jump request is made
    uint64_t hit = 0, taken = 0, bounced = 0;
    Outcome out;
    float value = 0;
    const float steering = steeringCost(plan);

    for (const Step& s : steps_) {
        const float t = s.t;
        // Jump requests, handled as Player_running::Jump handles them.
        auto request = [&]() {
            if (flag) {
                vy = run.jumpForce / mass;
                flag = false;
                count = 1;
            } else if (count <= 1) {
                vy = run.secondJumpForce / mass;
                ++count;
            } else {
                return false;
            }
            resting = false;
            return true;
        };
        if (plan.jumpAt >= 0 && !jumped && t >= plan.jumpAt) {
            jumped = true;
            decided = t;
            if (!request())
                out.cost += 5; // a request that does nothing is a wasted plan
            topAt = t + std::max(0.0f, vy) / kGravity;
        }
        if (jumped && plan.doubleAt >= 0 && !airJumped && t >= topAt + plan.doubleAt) {
            airJumped = true;
            decided = t;
            if (!request())
                out.cost += 5;
        }

        z += std::clamp(plan.lane - z, -lateral, lateral);
        x = s.x;
        for (uint16_t i = s.pushes; i < s.pushesEnd; ++i) {
            const Push& p = pushes_[stepPushes_[i]];
            if (z + radius_ > p.box.min.z && z - radius_ < p.box.max.z && feet < p.box.max.y &&
                feet + 2 * halfHeight_ > p.box.min.y)
                z += p.drift * kStep;
        }
        for (uint16_t i = s.pads; i < s.padsEnd; ++i) {
            const size_t k = stepPads_[i];
            const Pad& p = pads_[k];
            if (!(bounced & (uint64_t{1} << k)) && z > p.box.min.z - 0.1f &&
                z < p.box.max.z + 0.1f && feet <= p.box.max.y + 0.1f &&
                feet >= p.box.max.y - 0.4f && vy <= 0.5f) {
                bounced |= uint64_t{1} << k;
                vy += p.lift; // added to whatever the runner had, as the pad does
                resting = false;
            }
        }
        float top = floorUnder(s, x, z, 0.1f);
        if (resting) {
            if (std::fabs(top - feet) > 0.2f)
                resting = false; // ran off the edge: the grounded flag stays as it was
        }
        if (!resting) {
            const float before = feet;
            vy -= kGravity * kStep;
            feet += vy * kStep;
            bool landed = false, missed = false;
            if (top > -1e8f && vy <= 0 && feet <= top) {
                if (before >= top - 0.35f) {
                    // Coming down onto the floor (the body sinks in a little on impact). Where,
                    // within this step, did the feet reach its top? Too near the edge counts as
                    // a miss: the steps are coarse and the real body is round.
                    float f = before > feet
                                  ? std::clamp((before - top) / (before - feet), 0.0f, 1.0f)
                                  : 1.0f;
                    float landX = x - vx * kStep * (1 - f);
                    landed = floorUnder(s, landX, z, -0.25f) >= top - 0.01f;
                    missed = !landed;
                } else {
                    missed = true; // ran into the floor's side from below its top
                }
            }
            if (landed) {
                feet = top;
                vy = 0;
                resting = true;
                flag = true;
                count = 0;
            } else if (missed || feet < lowest_ - 0.8f) {
                if (t - decided < kCommitted) {
                    out.fell = true;
                    out.cost += 1e6f - 1e4f * t;
                } else {
                    out.cost += 400 - 20 * t;
                }
                break;
            }
        }

        Box me{{x - radius_, feet, z - radius_},
               {x + radius_, feet + 2 * halfHeight_, z + radius_}};
        Box wide{me.min - Vec3{margin, 0, margin}, me.max + Vec3{margin, 0, margin}};
        for (uint16_t i = s.moments; i < s.momentsEnd; ++i) {
            const Moment& m = moments_[i];
            if (hit & (uint64_t{1} << m.hazard))
                continue;
            if (touches(hazards_[m.hazard], m, wide)) {
                hit |= uint64_t{1} << m.hazard;
                if (t - decided < kCommitted) {
                    out.hit = true;
                    out.cost += 3000 - 100 * t; // the sooner, the worse
                } else {
                    out.cost += 150 - 10 * t;
                }
            }
        }
        for (uint16_t i = s.pickups; i < s.pickupsEnd; ++i) {
            const size_t k = stepPickups_[i];
            if (taken & (uint64_t{1} << k))
                continue;
            if (overlaps(me, pickups_[k].box)) {
                taken |= uint64_t{1} << k;
                value += pickups_[k].value * (10 - 3 * t / horizon);
            }
        }
        // Costs only grow from here, and only the pickups still ahead can take some back.
        if (out.cost - (value + s.gainAfter) + steering > bound) {
            out.pruned = true;
            return out;
        }
    }
    out.cost -= value;
    out.cost += (jumped ? 1.5f : 0) + (airJumped ? 1.0f : 0);
    out.cost += steeringCost(plan);
    return out;
}

void Autopilot::update() {
    if (world().time().deltaTime <= 0)
        return;
    Player_running* run = runner_.get();
    td::Rigidbody* body = body_.get();
    auto* physics = world().service<td::PhysicsWorld>();
    auto* input = world().service<td::Input>();
    if (!run || !body || !physics || !input || !run->enabled || !run->isActiveAndEnabled() ||
        (health_ && health_->dead)) {
        release();
        return;
    }

    pos_ = transform().position();
    vy_ = body->velocity().y;
    grounded_ = run->isGrounded;
    jumpCount_ = run->jumpCount;
    gather(*physics, pos_, run->moveSpeed * horizon + 6);
    prepareSteps();
    attackWalls(*input);
    attackEnemies(*input);

    // Steering alone is tried first; jumps only when no lane is clean (a hit or a fall ahead),
    // which is most of the time the cheaper answer and never the worse one. The first plan of
    // the lowest cost wins. Plans are tried cheapest steering first, and each gives up as soon
    // as it can no longer come below the best so far (all it could win back are the pickups
    // still ahead), which picks the same plan as trying every one to the end.
    const Plan* best = nullptr;
    size_t bestKey = 0;
    float bestCost = 0;
    bool clean = false;
    const float gain = steps_.empty() ? 0.0f : steps_.front().gain;
    for (int pass = 0; pass < 2 && !clean; ++pass) {
        order_.clear();
        for (size_t i = 0; i < plans_.size(); ++i)
            if ((plans_[i].jumpAt < 0) == (pass == 0))
                order_.push_back({steeringCost(plans_[i]), static_cast<uint16_t>(i)});
        std::sort(order_.begin(), order_.end(), [](const Try& a, const Try& b) {
            return a.steering < b.steering || (a.steering == b.steering && a.plan < b.plan);
        });
        for (size_t n = 0; n < order_.size(); ++n) {
            const Try& tr = order_[n];
            const float bound = best && !tryEveryPlan ? bestCost + slackOver(bestCost) : 1e30f;
            if (tr.steering - gain > bound) {
                cutShort_ += static_cast<int64_t>(order_.size() - n);
                break; // and every plan after it
            }
            const Plan& p = plans_[tr.plan];
            Outcome o = simulate(p, bound);
            if (o.pruned) {
                ++cutShort_;
                continue;
            }
            const size_t key = static_cast<size_t>(pass) * plans_.size() + tr.plan;
            if (!best || o.cost < bestCost || (o.cost == bestCost && key < bestKey)) {
                best = &p;
                bestKey = key;
                bestCost = o.cost;
                clean = !o.fell && !o.hit;
            }
        }
    }
    if (!best)
        return;

    target_ = best->lane;
    float steer = std::clamp((target_ - pos_.z) * 4.0f, -1.0f, 1.0f);
    // The movement action's x is right-positive; steering toward +z is a push to the left.
    input->injectVector("movement", {-steer, 0});
    steering_ = true;
    if (best->jumpAt == 0) {
        input->injectPerformed("jump");
        ++jumps_;
    }
}

void Autopilot::reflect(td::TypeBuilder<Autopilot>& t) {
    t.field("horizon", &Autopilot::horizon)
        .field("laneLimit", &Autopilot::laneLimit)
        .field("laneStep", &Autopilot::laneStep)
        .field("margin", &Autopilot::margin)
        .field("groundLayers", &Autopilot::groundLayers)
        .field("hazardLayers", &Autopilot::hazardLayers)
        .field("pickupLayers", &Autopilot::pickupLayers)
        .field("wallLayers", &Autopilot::wallLayers)
        .field("enemyLayers", &Autopilot::enemyLayers);
}
