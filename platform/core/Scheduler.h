#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/CompactList.h"
#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace td {

class World;
struct MethodInfo;

/// Who gets called when: the start queue, the per-frame, late and fixed-step lists (only types
/// that override a callback are listed for it), routines and repeating calls. `World::frame`
/// decides the order; this keeps the lists.
class Scheduler {
public:
    explicit Scheduler(World& world);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    /// Lists an enabled component on an active entity: queued for its start (once) and listed
    /// for the callbacks its type overrides.
    void schedule(Component& c);
    /// Takes it off the per-frame, late and fixed-step lists (disabled or deactivated).
    void unschedule(Component& c);
    /// Forgets a queued start (the component is being destroyed).
    void cancelStart(Component& c);

    /// Starts every queued component that is still enabled, in queue order.
    void runStarts();
    /// True when a start is queued.
    bool startsPending() const { return !startQueue_.empty(); }
    void runUpdates() { runList(kUpdate); }
    void runLateUpdates() { runList(kLate); }
    void runFixedUpdates() { runList(kFixed); }
    /// Closes the gaps left in the lists by components that left them.
    void compact();

    /// Ends every routine at once, without callbacks (the world is going away).
    void destroyRoutines();
    /// Starts a routine owned by `owner`; its first step runs at once.
    RoutineId startRoutine(Component& owner, Routine r);
    void stopRoutine(Component& owner, RoutineId id);
    void stopRoutines(Component& owner);
    /// Resumes the routines due: those waiting for a physics step (`physicsStep`) or those
    /// waiting for game seconds, real seconds or the next frame. Never one that suspended in
    /// this same pass.
    void runRoutines(bool physicsStep);

    /// Calls the no-argument operation `method` of `c` after `delay`, then every `period`
    /// seconds of game time (once when `period` < 0).
    void addInvoke(Component& c, std::string_view method, float delay, float period);
    /// Cancels `c`'s pending calls of `method` (every one when empty).
    void cancelInvoke(Component& c, std::string_view method);
    bool isInvoking(const Component& c, std::string_view method) const;
    /// Makes the calls that are due.
    void runInvokes();

private:
    enum ListKind { kUpdate, kLate, kFixed, kListCount };
    template <int K> static int32_t& slotOf(Component& c) { return c.listIndex_[K]; }
    struct RoutineSlot {
        Routine::Handle handle;
        Component* owner;
        uint64_t id;
        bool dead;
    };
    struct InvokeSlot {
        Component* owner;
        const MethodInfo* method;
        double next;
        float period; // < 0: once
        bool dead;
    };

    void runList(ListKind k);
    void resume(RoutineSlot& s);

    World& world_;
    CompactList<Component, slotOf<kUpdate>> updates_;
    CompactList<Component, slotOf<kLate>> lates_;
    CompactList<Component, slotOf<kFixed>> fixeds_;
    std::vector<Component*> startQueue_;
    std::vector<RoutineSlot> routines_;
    bool routinesDirty_ = false;
    int routineDepth_ = 0;
    uint64_t nextRoutineId_ = 1;
    Routine::Handle runningRoutine_;
    std::vector<InvokeSlot> invokes_;
    bool invokesDirty_ = false;
};

} // namespace td
