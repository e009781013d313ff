/*
 * Builds waits as closures over a start reading of the clock or counter, and drives chains of
 * nested coroutines. Awaiting a routine runs it at once; if it suspends, parent and child handles
 * link the two. Step then follows the child links to the innermost routine, tests its wait and
 * resumes it, climbing back as routines end. The outermost handle owns the whole chain.
 */
#include "engine/core/Routine.h"

#include <exception>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

RoutineWait WaitForNextFrame() {
    int frame = Time::FrameCount();
    return {[frame] { return Time::FrameCount() > frame; }};
}

RoutineWait WaitForSeconds(float seconds) {
    double end = Time::GameTime() + seconds;
    // The small tolerance keeps rounding in the summed clock from costing an extra frame.
    return {[end] { return Time::GameTime() >= end - 1e-9; }};
}

RoutineWait WaitForSecondsRealtime(float seconds) {
    double end = Time::RealTime() + seconds;
    return {[end] { return Time::RealTime() >= end - 1e-9; }};
}

RoutineWait WaitUntil(std::function<bool()> condition) { return {std::move(condition)}; }

RoutineWait WaitWhile(std::function<bool()> condition) {
    return {[c = std::move(condition)] { return !c(); }};
}

RoutineWait WaitForFixedUpdate() {
    long step = Time::FixedStepCount();
    return {[step] { return Time::FixedStepCount() > step; }};
}

void Routine::promise_type::unhandled_exception() {
    Log::Error("Routine threw an exception");
    std::terminate();
}

bool Routine::promise_type::ChildAwaiter::await_ready() {
    // Start the inner routine now; if it finishes at once the outer one goes straight on.
    Handle h = std::exchange(inner, {});
    h.resume();
    if (h.done() && !h.promise().child) {
        h.destroy();
        return true;
    }
    h.promise().parent = Handle::from_promise(*self);
    self->child = h;
    return false;
}

bool Routine::Done() const { return !m_Handle || m_Handle.done(); }

Routine::Handle Routine::Leaf(Handle h) {
    while (h.promise().child) h = h.promise().child;
    return h;
}

bool Routine::Step() {
    if (Done()) return true;
    // Resume the innermost routine; when it ends, hand control back to its parent at once.
    for (;;) {
        Handle leaf = Leaf(m_Handle);
        auto& p = leaf.promise();
        if (p.wait) {
            if (!p.wait()) return false;
            // Cleared before resuming, or this old wait would be tested again after an inner
            // routine ends.
            p.wait = nullptr;
        }
        leaf.resume();
        if (!leaf.done()) {
            // The inner routine's wait is tested in this same Step, so one already over does not
            // cost a frame.
            if (leaf.promise().child) continue;  // it started an inner routine that is waiting
            return false;
        }
        // The finished outermost frame is kept, since Done() still reads it; Destroy frees it.
        if (leaf == m_Handle) return true;
        Handle parent = leaf.promise().parent;
        // Unlink before destroying, or Leaf would follow a handle to a freed frame.
        parent.promise().child = {};
        leaf.destroy();
        // parent resumes in the same phase
    }
}

void Routine::DestroyChain(Handle h) {
    if (!h) return;
    if (h.promise().child) DestroyChain(h.promise().child);
    h.destroy();
}

void Routine::Destroy() {
    if (m_Handle) {
        DestroyChain(m_Handle);
        m_Handle = {};
    }
}
