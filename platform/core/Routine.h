#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

namespace td {

class World;
class Component;

enum class WaitKind : uint8_t { None, Seconds, RealSeconds, NextFrame, NextPhysicsStep };

namespace detail {
/// Coroutine frames come from free lists kept per size, so a routine started in a steady frame
/// (a pickup's removal) reuses memory instead of touching the heap.
void* routineAlloc(std::size_t n);
void routineFree(void* p, std::size_t n) noexcept;
} // namespace detail

/// Makes sure `count` frames of every size up to `bytes` wait in the free lists, so that the
/// first routines a scene starts take no memory either.
void reserveRoutineFrames(std::size_t bytes, int count);

/// A timed routine: a coroutine owned by a component, started with `Component::startRoutine`.
/// Its first step runs at once; it then resumes after `co_await Seconds(t)` (game time),
/// `co_await RealSeconds(t)`, `co_await NextFrame()` or `co_await NextPhysicsStep()`.
/// Deactivating or destroying its entity ends it; disabling its component does not.
class Routine {
public:
    struct promise_type {
        World* world = nullptr;
        WaitKind wait = WaitKind::None;
        double wakeAt = 0;
        uint64_t suspendedFrame = 0; // frame count when it suspended
        uint64_t suspendedStep = 0;  // physics step count when it suspended

        static void* operator new(std::size_t n) { return detail::routineAlloc(n); }
        static void operator delete(void* p, std::size_t n) noexcept { detail::routineFree(p, n); }

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_)
                h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_)
            h_.destroy();
    }
    /// Gives up ownership of the coroutine frame (the world's scheduler takes it).
    Handle release() { return std::exchange(h_, {}); }

private:
    Handle h_;
};

namespace detail {
double routineClock(World& w, WaitKind kind);
/// Records when the routine suspended, so it never resumes in the same pass.
void stampSuspend(World& w, Routine::promise_type& p);
} // namespace detail

/// Waits `seconds` of game time (stands still while the time scale is 0).
struct Seconds {
    float seconds;
    explicit Seconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& p = h.promise();
        p.wait = WaitKind::Seconds;
        p.wakeAt = detail::routineClock(*p.world, WaitKind::Seconds) + seconds;
        detail::stampSuspend(*p.world, p);
    }
    void await_resume() const noexcept {}
};

/// Waits `seconds` of real (unscaled) time.
struct RealSeconds {
    float seconds;
    explicit RealSeconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& p = h.promise();
        p.wait = WaitKind::RealSeconds;
        p.wakeAt = detail::routineClock(*p.world, WaitKind::RealSeconds) + seconds;
        detail::stampSuspend(*p.world, p);
    }
    void await_resume() const noexcept {}
};

/// Waits until the next frame's routine phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& p = h.promise();
        p.wait = WaitKind::NextFrame;
        detail::stampSuspend(*p.world, p);
    }
    void await_resume() const noexcept {}
};

/// Waits until after the next physics step.
struct NextPhysicsStep {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& p = h.promise();
        p.wait = WaitKind::NextPhysicsStep;
        detail::stampSuspend(*p.world, p);
    }
    void await_resume() const noexcept {}
};

/// Identifies a started routine, for `Component::stopRoutine`.
struct RoutineId {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
};

} // namespace td
