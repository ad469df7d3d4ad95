/*
 * Keeps raw component pointers in the start queue, the callback lists, the routine slots and the
 * repeating-call slots, and walks them when the world's frame asks. The callbacks it makes may
 * come back in to schedule, stop or cancel, so the walks go by index, removals leave a null or a
 * dead mark, and storage is closed up afterwards. A component must leave all of these before it is
 * freed, as World::teardown arranges. Routine frames belong to the slots here and are destroyed on
 * finish, on stop or with the scheduler.
 */
#include "platform/core/Scheduler.h"

#include <algorithm>

#include "platform/core/World.h"

namespace td {

Scheduler::Scheduler(World& world) : world_(world) {
    updates_.reserve(1024);
    lates_.reserve(1024);
    fixeds_.reserve(1024);
    startQueue_.reserve(256);
    routines_.reserve(256);
    invokes_.reserve(64);
}

Scheduler::~Scheduler() {
    destroyRoutines();
}

void Scheduler::destroyRoutines() {
    // Dead slots are passed over: their frame is either gone already or is the running one, which
    // resume destroys.
    for (auto& r : routines_)
        if (!r.dead && r.handle)
            r.handle.destroy();
    routines_.clear();
}

// ---------------------------------------------------------------- starts and lists

void Scheduler::schedule(Component& c) {
    // The start is queued even for a sleeping entity, since only the callback lists below depend
    // on being awake. The two flags keep a component that is switched off and on again from being
    // queued twice.
    if (!c.started_ && !c.queuedStart_) {
        c.queuedStart_ = true;
        startQueue_.push_back(&c);
    }
    if (c.entity_->asleep())
        return;
    // Nobody would see what these calls do.
    if (c.type_->drawnOnly && !world_.drawsFrames())
        return;
    const uint32_t calls = c.type_->callbacks;
    if (calls & kCallUpdate)
        updates_.add(c);
    if (calls & kCallLateUpdate)
        lates_.add(c);
    if (calls & kCallFixedUpdate)
        fixeds_.add(c);
}

void Scheduler::unschedule(Component& c) {
    updates_.remove(c);
    lates_.remove(c);
    fixeds_.remove(c);
}

void Scheduler::cancelStart(Component& c) {
    if (!c.queuedStart_)
        return;
    // The entry is blanked, not erased, because runStarts may be walking the queue by index at
    // this moment.
    std::replace(startQueue_.begin(), startQueue_.end(), &c, static_cast<Component*>(nullptr));
    c.queuedStart_ = false;
}

void Scheduler::runStarts() {
    // A start may activate more components; they join the queue and start in this same pass.
    for (size_t i = 0; i < startQueue_.size(); ++i) {
        Component* c = startQueue_[i];
        if (!c)
            continue;
        // Both marks are cleared before the call, so a cancel made from inside start() finds
        // nothing left to do.
        startQueue_[i] = nullptr;
        c->queuedStart_ = false;
        // A component disabled since it was queued loses its place without being marked started,
        // so the next schedule queues it again.
        if (!c->started_ && c->liveEnabled_) {
            c->started_ = true;
            c->start();
        }
    }
    startQueue_.clear();
}

void Scheduler::runList(ListKind k) {
    auto walk = [](auto& list, auto call) {
        for (size_t i = 0; i < list.size(); ++i) {
            Component* c = list[i];
            // A listed component whose start has not run yet is passed over. Null entries are left
            // by components that were removed.
            if (c && c->started_)
                call(*c);
        }
        list.compact();
    };
    switch (k) {
    case kUpdate:
        walk(updates_, [](Component& c) { c.update(); });
        break;
    case kLate:
        walk(lates_, [](Component& c) { c.lateUpdate(); });
        break;
    case kFixed:
        walk(fixeds_, [](Component& c) { c.fixedUpdate(); });
        break;
    case kListCount:
        break;
    }
}

void Scheduler::compact() {
    updates_.compact();
    lates_.compact();
    fixeds_.compact();
}

// ---------------------------------------------------------------- routines

RoutineId Scheduler::startRoutine(Component& owner, Routine r) {
    // From here the frame is owned by this function until a slot takes it, so the early return
    // below has to destroy it.
    Routine::Handle h = r.release();
    if (!h)
        return {};
    if (!owner.entity_->activeInHierarchy()) {
        // Routines cannot start on inactive entities.
        h.destroy();
        return {};
    }
    h.promise().world = &world_;
    uint64_t id = nextRoutineId_++;
    // The slot exists before the first step runs, so the routine can already be stopped by its
    // owner during that step and resume can find it by id.
    routines_.push_back({h, &owner, id, false});
    resume(routines_.back());
    return {id};
}

void Scheduler::resume(RoutineSlot& slotRef) {
    // The slot vector may grow while the routine runs; keep what we need by value.
    Routine::Handle h = slotRef.handle;
    uint64_t id = slotRef.id;
    // A routine may start another, which resumes inside it; the outer handle is put back
    // afterwards so that the stop functions still recognise it as running.
    Routine::Handle prev = runningRoutine_;
    runningRoutine_ = h;
    ++routineDepth_;
    h.promise().wait = WaitKind::None;
    h.resume();
    --routineDepth_;
    runningRoutine_ = prev;
    // The slot is looked up again by id, because slotRef may dangle once the vector has grown.
    for (auto& s : routines_)
        if (s.id == id) {
            if (h.done() || s.dead) {
                h.destroy();
                s.handle = {};
                s.dead = true;
                routinesDirty_ = true;
            }
            break;
        }
}

void Scheduler::runRoutines(bool physicsStep) {
    const Time& time = world_.time();
    const uint64_t steps = world_.physicsStepCount();
    // Routines started during the pass land beyond n and are left alone; their first step has
    // already run in startRoutine.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        if (routines_[i].dead)
            continue;
        auto& p = routines_[i].handle.promise();
        bool due = false;
        if (physicsStep) {
            // A routine that suspended at step count 7 is not due while the count is 7, but is at
            // 8.
            due = p.wait == WaitKind::NextPhysicsStep && p.suspendedStep < steps;
        } else if (p.suspendedFrame < time.frameCount) {
            switch (p.wait) {
            case WaitKind::NextFrame:
                due = true;
                break;
            case WaitKind::Seconds:
                // The small slack lets a clock that rounding left just short of wakeAt still count
                // as reached.
                due = time.time >= p.wakeAt - 1e-9;
                break;
            case WaitKind::RealSeconds:
                due = time.realTime >= p.wakeAt - 1e-9;
                break;
            default:
                break;
            }
        }
        if (due)
            resume(routines_[i]);
    }
    // Slots are erased only with no routine on the stack, so the indexes and lookups of an outer
    // pass stay valid.
    if (routinesDirty_ && routineDepth_ == 0) {
        std::erase_if(routines_, [](const RoutineSlot& s) { return s.dead; });
        routinesDirty_ = false;
    }
}

void Scheduler::stopRoutine(Component& owner, RoutineId id) {
    for (auto& s : routines_)
        if (s.id == id.value && s.owner == &owner && !s.dead) {
            s.dead = true;
            routinesDirty_ = true;
            // The running routine is only marked: its frame cannot be destroyed while its code
            // executes.
            if (s.handle != runningRoutine_ && s.handle) {
                s.handle.destroy();
                s.handle = {};
            }
        }
}

void Scheduler::stopRoutines(Component& owner) {
    for (auto& s : routines_)
        if (s.owner == &owner && !s.dead) {
            s.dead = true;
            routinesDirty_ = true;
            // A routine that stops itself is destroyed once it suspends (see resume).
            if (s.handle && s.handle != runningRoutine_) {
                s.handle.destroy();
                s.handle = {};
            }
        }
}

// ---------------------------------------------------------------- repeating calls

void Scheduler::addInvoke(Component& c, std::string_view method, float delay, float period) {
    const MethodInfo* m = c.type_->method(method);
    if (!m || m->arg != ArgKind::None) {
        world_.log().error("Trying to invoke method " + c.type_->name + "." + std::string(method) +
                           " that has no operation without arguments by that name");
        return;
    }
    // A negative delay counts as none, so the call is due at the next runInvokes.
    invokes_.push_back({&c, m, world_.time().time + std::max(0.0f, delay), period, false});
}

void Scheduler::cancelInvoke(Component& c, std::string_view method) {
    for (auto& s : invokes_)
        if (s.owner == &c && !s.dead && (method.empty() || s.method->name == method)) {
            s.dead = true;
            invokesDirty_ = true;
        }
}

bool Scheduler::isInvoking(const Component& c, std::string_view method) const {
    for (auto& s : invokes_)
        if (s.owner == &c && !s.dead && (method.empty() || s.method->name == method))
            return true;
    return false;
}

void Scheduler::runInvokes() {
    const double now = world_.time().time;
    // Calls added by the methods called below wait for the next pass, even with no delay.
    size_t n = invokes_.size();
    for (size_t i = 0; i < n; ++i) {
        if (invokes_[i].dead || now < invokes_[i].next - 1e-9)
            continue;
        Component* owner = invokes_[i].owner;
        const MethodInfo* m = invokes_[i].method;
        // The slot is brought up to date before the call, since the method may cancel it or add
        // others and move the vector. The next time is counted from the due time, not from now:
        // due at 10.0 with period 0.5 and called at 10.1, it is next due at 10.5.
        if (invokes_[i].period < 0) {
            invokes_[i].dead = true;
            invokesDirty_ = true;
        } else {
            // A period of 0 calls once per frame.
            invokes_[i].next =
                invokes_[i].period > 0 ? invokes_[i].next + invokes_[i].period : now + 1e-6;
        }
        m->call(*owner, Value{});
    }
    if (invokesDirty_) {
        std::erase_if(invokes_, [](const InvokeSlot& s) { return s.dead; });
        invokesDirty_ = false;
    }
}

} // namespace td
