/*
 * Feeds a DriftAIControl made-up speeds and race states and checks the throttle, steering, speed
 * limit and back-off it answers with. The hooks installed in SetUp read the fixture's own fields,
 * so a test changes the race by writing to them. Most tests call ForwardStep through Steps, which
 * moves neither the car nor the world's clock; time passes only through Simulate and StepFixed.
 * Trigger handlers are called directly, without any overlap of colliders.
 */
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "game/ai/DriftAIControl.h"
#include "game/vehicle/CarController.h"

namespace {

// A straight route along +z and a bare car (no body) that the tests place by hand.
class Driver : public ::testing::Test {
protected:
    World world;
    WaypointCircuit* circuit = nullptr;
    CarController* car = nullptr;
    DriftAIControl* ai = nullptr;
    // Distance along the route handed to the AI, and the z at which a reset puts the car.
    float progress = 0.0f;
    bool started = true;
    // Counts calls of the LastCorrectPosition hook, which is how a reset is noticed.
    int resets = 0;

    void SetUp() override {
        GameObject* root = GameObject::Create("Route");
        std::vector<Ref<GameObject>> items;
        for (int i = 0; i <= 100; ++i) {
            GameObject* wp = GameObject::Create("Waypoint", &root->GetTransform());
            wp->GetTransform().SetPosition({0, 0, 10.0f * static_cast<float>(i)});
            items.emplace_back(wp);
        }
        // The circuit must not wake before it has its waypoints, so the object stays inactive
        // until the list is assigned. The route is 101 points, 10 m apart, 1000 m in all.
        root->SetActive(false);
        circuit = root->AddComponent<WaypointCircuit>();
        circuit->SetSmoothRoute(false);
        circuit->Waypoints() = items;
        root->SetActive(true);

        AiHooks::Circuit = [this] { return circuit; };
        AiHooks::ProgressDistance = [this](CarController&) { return progress; };
        AiHooks::RaceIsStarted = [this] { return started; };
        CarHooks::InGameScene = [] { return true; };  // cars drive here without a race
        CarHooks::LastCorrectPosition = [this](CarController&, Vector3& p, Vector3& d) {
            ++resets;
            p = {0, 0, progress};
            d = {0, 0, 1};
            return true;
        };
        GameObject* go = GameObject::Create("Car");
        car = go->AddComponent<CarController>();
        car->CarConfig.MaxSteerAngle = 30.0f;
        ai = go->AddComponent<DriftAIControl>();
    }
    void TearDown() override {
        // The hooks are global and capture this fixture. Left in place, they would point at a
        // destroyed object in the next test.
        AiHooks::Reset();
        CarHooks::Reset();
    }
    // Runs forward steps with the car at `kmh`.
    void Steps(int n, float kmh) {
        // One step is 0.02 s, so 50 steps are one second. The speed is converted from km/h to m/s.
        for (int i = 0; i < n; ++i) ai->ForwardStep(0.02f, kmh / 3.6f);
    }
    GameObject* Zone(float limit, bool brake) {
        GameObject* z = GameObject::Create("Zone");
        z->AddComponent<BoxCollider>()->SetIsTrigger(true);
        auto* zone = z->AddComponent<LimitSpeedTriggerZone>();
        zone->m_LimitSpeed = limit;
        zone->m_NeedBrake = brake;
        return z;
    }
};

TEST_F(Driver, StraightAheadGivesFullThrottleAndNoSteering) {
    Steps(1, 50.0f);
    EXPECT_FLOAT_EQ(ai->Vertical(), 1.0f);  // 160 km/h wanted
    EXPECT_FLOAT_EQ(ai->Horizontal(), 0.0f);
    EXPECT_FALSE(ai->Brake());
}

TEST_F(Driver, ATargetBehindGivesFullLockAndTheMinimumSpeed) {
    car->GetTransform().SetRotation(Quaternion::Euler(0, 100, 0));  // nose pointing +x, route to the left
    // The nose is 100 degrees off the route, more than a right angle, so the target counts as
    // behind. At 5 per second full lock takes 0.2 s, or 10 steps; 50 leave plenty of room.
    Steps(50, 29.0f);
    EXPECT_FLOAT_EQ(ai->Horizontal(), -1.0f) << "steering moves at its rate to full left lock";
    EXPECT_NEAR(ai->Vertical(), 1.0f, 1e-5f) << "30 km/h wanted, 29 driven";
    Steps(1, 40.0f);
    EXPECT_FLOAT_EQ(ai->Vertical(), 0.0f) << "above the minimum speed it only lifts off";
}

TEST_F(Driver, SteeringMovesAtItsRate) {
    // Turned the other way from the test above, so the steering is positive. A single step gives
    // 0.1, far from full lock, and so shows the rate itself.
    car->GetTransform().SetRotation(Quaternion::Euler(0, -100, 0));
    Steps(1, 20.0f);
    EXPECT_NEAR(ai->Horizontal(), 5.0f * 0.02f, 1e-5f);  // SetSteerAngleSensitivity 5 per second
}

TEST_F(Driver, SpeedLimitZones) {
    GameObject* lift = Zone(60.0f, false);
    ai->OnTriggerEnter(*lift->GetComponent<Collider>());
    EXPECT_TRUE(ai->HasLimit());
    Steps(1, 100.0f);
    EXPECT_FLOAT_EQ(ai->Vertical(), 0.0f) << "too fast without NeedBrake: lift off, no brake";

    GameObject* brake = Zone(60.0f, true);
    ai->OnTriggerEnter(*brake->GetComponent<Collider>());  // a later zone replaces the earlier
    Steps(1, 100.0f);
    EXPECT_FLOAT_EQ(ai->Vertical(), -1.0f);

    // Exit has to compare zones: where two overlap, leaving the first must not cancel the limit of
    // the second.
    ai->OnTriggerExit(*lift->GetComponent<Collider>());  // not the current zone: kept
    EXPECT_TRUE(ai->HasLimit());
    ai->OnTriggerExit(*brake->GetComponent<Collider>());
    EXPECT_FALSE(ai->HasLimit());
    EXPECT_FALSE(ai->NeedBrake());
    Steps(1, 100.0f);
    EXPECT_FLOAT_EQ(ai->Vertical(), 1.0f);
}

TEST_F(Driver, AStuckCarIsResetEarlyAndBacksOffLater) {
    // Standing still with the throttle open: stuck after ReverceWaitTime (2 s).
    Steps(100, 0.0f);
    // 100 steps make 2.0 s, which is not yet past the wait; the next two steps cross it.
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(ai->Reverse());
    Steps(2, 0.0f);
    EXPECT_EQ(resets, 1) << "within 6 s of game time since the last back-off (0): reset";
    EXPECT_FALSE(ai->Reverse());

    started = false;
    // With started false the AI's own update stays idle while the clock runs, so the 7 s do not
    // add to the stuck time. The loop below calls ForwardStep directly, which works without a
    // started race.
    world.Simulate(7.0f);  // game time past BetweenReverceTimeForReset
    for (int i = 0; i < 200 && !ai->Reverse(); ++i) Steps(1, 0.0f);
    EXPECT_TRUE(ai->Reverse());
    EXPECT_EQ(resets, 1);
    EXPECT_LT(ai->Vertical(), 0.0f) << "backs off with reversed throttle";
    const float steer = ai->Horizontal();
    started = true;
    int steps = 0;
    // The back-off is timed by the world's fixed steps, so started has to be true again. The cap
    // of 300 keeps a back-off that never ends from hanging the test.
    while (ai->Reverse() && steps < 300) {
        world.StepFixed(1);
        ++steps;
    }
    // 2 s at 0.02 s are 100 steps, and one more to pass the limit.
    EXPECT_NEAR(steps, 101, 1) << "the back-off lasts ReverceTime (2 s)";
    EXPECT_FALSE(ai->Reverse());
    EXPECT_EQ(ai->Horizontal(), steer);
}

TEST_F(Driver, NothingHappensBeforeTheStart) {
    started = false;
    world.StepFixed(10);
    EXPECT_EQ(ai->Vertical(), 0.0f);
}

TEST_F(Driver, SwitchTurnsOneGroupOnAndTheOtherOff) {
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    a->SetActive(false);
    GameObject* sw = GameObject::Create("Switch");
    auto* box = sw->AddComponent<BoxCollider>();
    auto* adjust = sw->AddComponent<AdjustSpeedTrigger>();
    adjust->speedTriggerEnable = a;
    adjust->speedTriggerDisable = b;
    adjust->OnTriggerEnter(*box);
    EXPECT_TRUE(a->ActiveSelf());
    EXPECT_FALSE(b->ActiveSelf());
    // Turned off by hand to show that the second entry does nothing: the switch acts only while
    // the group to disable is still on.
    a->SetActive(false);
    adjust->OnTriggerEnter(*box);  // one way: B is already off
    EXPECT_FALSE(a->ActiveSelf());
}

}  // namespace
