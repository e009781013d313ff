#pragma once
// Routines: C++20 coroutines owned by a component and resumed by the world once per frame,
// after the frame calls (see docs/frame.md). A routine runs to its first wait when started.
//
//   Routine Countdown() {
//       co_await WaitForSeconds(1.0f);      // game time: stops while the time scale is 0
//       co_await WaitForSecondsRealtime(1); // real time: goes on while paused
//       co_await WaitForNextFrame();
//       co_await WaitUntil([&] { return ready; });
//       co_await OtherRoutine();            // runs the inner routine to its end
//   }
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

/// A wait: the routine resumes at the first routine phase in which `ready` returns true.
struct RoutineWait {
    std::function<bool()> ready;
};

RoutineWait WaitForNextFrame();
/// Seconds of game time (scaled by the time scale).
RoutineWait WaitForSeconds(float seconds);
/// Seconds of real time (unaffected by the time scale).
RoutineWait WaitForSecondsRealtime(float seconds);
RoutineWait WaitUntil(std::function<bool()> condition);
RoutineWait WaitWhile(std::function<bool()> condition);
/// Resumes after the next fixed step has run.
RoutineWait WaitForFixedUpdate();

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        std::function<bool()> wait;  // empty: ready to run
        Handle child;                // inner routine being awaited
        Handle parent;
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        struct WaitAwaiter {
            promise_type* self;
            RoutineWait w;
            bool await_ready() const { return false; }
            void await_suspend(Handle) { self->wait = std::move(w.ready); }
            void await_resume() {}
        };
        WaitAwaiter await_transform(RoutineWait w) { return {this, std::move(w)}; }

        struct ChildAwaiter {
            promise_type* self;
            Handle inner;
            bool await_ready();
            void await_suspend(Handle) {}
            void await_resume() {}
        };
        ChildAwaiter await_transform(Routine inner);
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : m_Handle(std::exchange(o.m_Handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Destroy();
            m_Handle = std::exchange(o.m_Handle, {});
        }
        return *this;
    }
    ~Routine() { Destroy(); }

    bool Valid() const { return static_cast<bool>(m_Handle); }
    bool Done() const;
    /// Runs the routine (its innermost awaited routine) if its wait is over. Returns Done().
    bool Step();

private:
    friend struct promise_type;
    explicit Routine(Handle h) : m_Handle(h) {}
    void Destroy();
    static Handle Leaf(Handle h);
    static void DestroyChain(Handle h);
    Handle m_Handle;
};

inline Routine::promise_type::ChildAwaiter Routine::promise_type::await_transform(Routine inner) {
    return {this, std::exchange(inner.m_Handle, {})};
}

/// Identifies a started routine on its component; 0 is "none".
using RoutineId = uint64_t;
