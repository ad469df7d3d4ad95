#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace td {

namespace detail {
size_t nextTypeSlot();
/// A small number of its own for each C++ type, for lookups by type that would otherwise hash
/// the type's name or cast on every call (services, kept type lookups, components by class).
template <class T> size_t typeSlot() {
    static const size_t slot = nextTypeSlot();
    return slot;
}
/// Classes asked for by slot whose answers a component type keeps (see `TypeInfo::casts`).
inline constexpr size_t kCastSlots = 256;
} // namespace detail

class Entity;
class Transform;
class World;
struct TypeInfo;
class Collider;   // defined by platform/physics
struct Collision; // defined by platform/physics

/// Copies a component makes as it plays: of which original, and at most how many at once.
struct CopiesMade {
    const Entity* original = nullptr;
    int count = 0;
};

/// An argument of an operation called by name: none, int, float, bool or string.
using Value = std::variant<std::monostate, int, float, bool, std::string>;

/// Base of everything the engine calls back on an entity. Override only the callbacks you need:
/// the world schedules a type for per-frame, late and fixed-step calls only when it overrides
/// them.
class Component {
public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    /// Called once, when the entity is first active after loading or instantiation.
    virtual void onCreate() {}
    /// Called at every activation (and when the component is enabled).
    virtual void onEnable() {}
    /// Called at every deactivation, when the component is disabled, and before destruction.
    virtual void onDisable() {}
    /// Called once, before the first per-frame call, in the first frame the component is active.
    virtual void start() {}
    /// Called every frame while active and enabled.
    virtual void update() {}
    /// Called every frame after every `update` (cameras).
    virtual void lateUpdate() {}
    /// Called before every physics step.
    virtual void fixedUpdate() {}
    /// Called when the entity is destroyed (only if `onCreate` ran).
    virtual void onDestroy() {}
    /// A solid contact with another party began. Reaches disabled components too.
    virtual void onCollisionEnter(const Collision&) {}
    /// A collider entered this entity's trigger volume. Reaches disabled components too.
    virtual void onTriggerEnter(Collider&) {}
    /// A collider stays in this entity's trigger volume (every physics step).
    virtual void onTriggerStay(Collider&) {}
    /// A collider left this entity's trigger volume.
    virtual void onTriggerExit(Collider&) {}
    /// Adds the copies this component makes in play (arrows, barrels, explosions), so that
    /// whoever places it can have their memory made beforehand. Read on templates.
    virtual void copiesMade(std::vector<CopiesMade>&) const {}

    Entity& entity() const { return *entity_; }
    Transform& transform() const;
    World& world() const { return *world_; }
    const TypeInfo& typeInfo() const { return *type_; }

    /// The component's own enabled flag.
    bool enabled() const { return enabled_; }
    /// Enables or disables the component; enable/disable callbacks follow when the entity is
    /// active.
    void setEnabled(bool on);
    /// Enabled and on an entity that is active in the hierarchy.
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    /// The first component of type T on the same entity.
    template <class T> T* getComponent() const;

    /// Starts a routine; its first step runs before this returns.
    RoutineId startRoutine(Routine r);
    /// Ends one routine of this component.
    void stopRoutine(RoutineId id);
    /// Ends every routine of this component.
    void stopAllRoutines();

    /// Calls the operation `method` (no argument) after `delay` seconds of game time.
    void invoke(std::string_view method, float delay);
    /// Calls `method` after `delay` and then every `period` seconds of game time.
    void invokeRepeating(std::string_view method, float delay, float period);
    /// Cancels pending calls of `method`.
    void cancelInvoke(std::string_view method);
    /// Cancels every pending call of this component.
    void cancelInvoke();
    bool isInvoking(std::string_view method) const;

private:
    friend class World;
    friend class Entity;
    friend class Scheduler;
    Entity* entity_ = nullptr;
    World* world_ = nullptr;
    const TypeInfo* type_ = nullptr;
    // Its type's kept answers to "is it one of these classes" (`TypeInfo::casts`).
    int8_t* casts_ = nullptr;
    // The component this one was copied from (null when not a copy): a recycled one goes back
    // to the copies of that original, whose lists and strings it already fits.
    const Component* origin_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool liveEnabled_ = false; // the enable callback ran and the disable one has not yet
    bool queuedStart_ = false;
    int32_t listIndex_[3] = {-1, -1, -1};
};

template <class T> Ref<T>::Ref(T* c) : owner_(c ? &c->entity() : nullptr), ptr_(c) {}

} // namespace td
