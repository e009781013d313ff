/*
 * Checks when routines pause, resume and end. A waiting component records its progress in a step
 * counter, and the tests advance the world by hand and read it. Game-time waits follow the time
 * scale, real-time waits do not.
 */
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace {

struct Waiter : Component {
    int step = 0;
    Routine GameWait() {
        step = 1;
        co_await WaitForSeconds(1.0f);
        step = 2;
    }
    Routine RealWait() {
        step = 1;
        co_await WaitForSecondsRealtime(1.0f);
        step = 2;
    }
    Routine Inner() {
        co_await WaitForNextFrame();
        step += 10;
    }
    Routine Outer() {
        co_await Inner();
        step += 1;
        co_await Inner();
        step += 1;
    }
};

class Routines : public ::testing::Test {
protected:
    World world;
    // Declared after the world because members are built in order and the object needs a world to
    // live in.
    Waiter* w = GameObject::Create("w")->AddComponent<Waiter>();
};

TEST_F(Routines, GameTimeWaitStopsWhileTheTimeScaleIsZero) {
    w->StartRoutine(w->GameWait());
    // StartRoutine runs the body at once up to its first wait.
    EXPECT_EQ(w->step, 1);
    Time::SetTimeScale(0.0f);
    world.Simulate(3.0f);
    EXPECT_EQ(w->step, 1);
    Time::SetTimeScale(1.0f);
    world.Simulate(1.1f);
    EXPECT_EQ(w->step, 2);
}

TEST_F(Routines, RealTimeWaitGoesOnWhilePaused) {
    w->StartRoutine(w->RealWait());
    Time::SetTimeScale(0.0f);
    world.Simulate(1.1f);
    EXPECT_EQ(w->step, 2);
}

TEST_F(Routines, NestedRoutinesRunToTheirEnd) {
    w->StartRoutine(w->Outer());
    world.Frame(0.016f);
    // Frame one gives 10 + 1 and enters the second Inner; frame two adds 11 more.
    EXPECT_EQ(w->step, 11);
    world.Frame(0.016f);
    EXPECT_EQ(w->step, 22);
    EXPECT_EQ(w->RunningRoutineCount(), 0);
}

TEST_F(Routines, StopAndDeactivationEndRoutines) {
    RoutineId id = w->StartRoutine(w->GameWait());
    w->StopRoutine(id);
    world.Simulate(2.0f);
    EXPECT_EQ(w->step, 1);
    w->StartRoutine(w->GameWait());
    w->GetGameObject()->SetActive(false);
    EXPECT_EQ(w->RunningRoutineCount(), 0);
}

TEST_F(Routines, WaitUntilConditionResumesInTheSameFrameItHolds) {
    bool flag = false;
    int resumed = 0;
    // The closure must stay a named local: the routine reads its captures through it after each
    // wait.
    auto r = [&]() -> Routine {
        co_await WaitUntil([&] { return flag; });
        resumed = Time::FrameCount();
    };
    w->StartRoutine(r());
    world.Frame(0.016f);
    flag = true;
    world.Frame(0.016f);
    EXPECT_EQ(resumed, 2);
}

}  // namespace
