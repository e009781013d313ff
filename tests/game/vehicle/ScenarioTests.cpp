// Whole-car scenarios on the test ground: every shipped car over the real physics.
#include <cstdint>
#include <cstring>

#include "engine/physics/Rigidbody.h"
#include "game/content/CarTestGround.h"
#include "tests/game/vehicle/VehicleTestFixture.h"

namespace {

// Each scenario picks a regime, places a car on the test ground, drives it through CarTestDrive
// and checks the resulting motion. UseRegime comes first because a car reads its regime at
// creation. Run advances until its step limit or until the callback returns false, so callbacks
// serve both as stop conditions and as per-step samplers. A car counts as upright while its up
// vector has y above 0.5, a tilt of less than 60 degrees.
bool Upright(CarController& car) { return car.GetTransform().Up().y > 0.5f; }

}  // namespace

TEST_F(VehicleTest, EveryCarReaches100WithinTenSecondsAndStopsAgain) {
    UseRegime("RaceRegime");
    for (const std::string& t : CarTemplates()) {
        CarTestDrive d(*world, t, {0, 0, -450});
        ASSERT_TRUE(d.Valid()) << t;
        d.Settle();
        d.SetControls(0, 1, false);
        int steps = d.Run(600, [&] { return d.Car().SpeedInHour() < 100.0f; });
        EXPECT_GE(d.Car().SpeedInHour(), 100.0f) << t << " after " << steps * 0.02f << " s";
        d.SetControls(0, -1, false);
        // Input -1 also drives a standing car backwards, so the run has to end at the first step
        // where the speed is down to 0.1. Braking for a fixed time could measure the car already
        // reversing.
        d.Run(1000, [&] { return d.Car().CurrentSpeed() > 0.1f; });
        EXPECT_LT(d.Car().CurrentSpeed(), 0.1f) << t;
        EXPECT_TRUE(Upright(d.Car())) << t;
    }
}

TEST_F(VehicleTest, HandBrakeHoldsEveryCarOnTheSlope) {
    UseRegime("RaceRegime");
    Quaternion up = Quaternion::Euler(-CarTestGround::SlopeDegrees, 0, 0);
    for (const std::string& t : CarTemplates()) {
        // The car is pitched to match the slope and starts 0.05 above it, so that it drops onto
        // its wheels instead of starting inside the ground.
        CarTestDrive d(*world, t, CarTestGround::SlopePoint(30.0f) + Vector3(0, 0.05f, 0), up);
        d.SetControls(0, 0, true);
        d.Run(100);
        // The reference position is taken after 100 steps (2 s), which keeps the initial drop out
        // of the measured drift. The next 150 steps (3 s) may move the car by less than 0.05.
        Vector3 p0 = d.Car().GetTransform().Position();
        d.Run(150);
        EXPECT_LT(Vector3::Distance(p0, d.Car().GetTransform().Position()), 0.05f) << t;
        EXPECT_LT(d.Car().CurrentSpeed(), 0.05f) << t;
    }
}

TEST_F(VehicleTest, FullLockAt60StaysOnItsWheelsInTheRaceRegime) {
    UseRegime("RaceRegime");
    for (const std::string& t : CarTemplates()) {
        CarTestDrive d(*world, t, {0, 0, 2000});
        d.Settle();
        d.SetControls(0, 1, false);
        d.Run(800, [&] { return d.Car().SpeedInHour() < 60.0f; });
        d.SetControls(1, 0, false);
        bool upright = true;
        // Sampling every step catches a car that rolls over and lands on its wheels again, which a
        // single check at the end would miss. Returning true keeps the run going for all 250
        // steps.
        d.Run(250, [&] {
            upright = upright && Upright(d.Car());
            return true;
        });
        EXPECT_TRUE(upright) << t;
    }
}

TEST_F(VehicleTest, HandBrakeSlidesPastTwentyDegreesInTheDriftRegime) {
    UseRegime("DriftRegime");
    for (const std::string& t : CarTemplates()) {
        CarTestDrive d(*world, t, {0, 0, 2000});
        d.Settle();
        d.SetControls(0, 1, false);
        d.Run(800, [&] { return d.Car().SpeedInHour() < 70.0f; });
        d.SetControls(1, 0.5f, true);
        float widest = 0.0f;
        bool upright = true;
        d.Run(100, [&] {
            // VelocityAngle is signed, positive when the velocity points right of the nose, so the
            // absolute value lets a slide to either side count.
            widest = std::max(widest, std::fabs(d.Car().VelocityAngle()));
            upright = upright && Upright(d.Car());
            return true;
        });
        EXPECT_GT(widest, 20.0f) << t;
        EXPECT_TRUE(upright) << t;
    }
}

TEST_F(VehicleTest, CarHittingTheWallAt250StaysOutsideIt) {
    UseRegime("RaceRegime");
    const std::string t = CarTemplates().front();
    CarTestDrive d(*world, t, {250, 0, CarTestGround::WallFaceZ - 40});
    d.Settle();
    int hits = 0;
    d.Car().CollisionAction.Add([&](CarController&, const Collision* c) { hits += c ? 1 : 0; });
    // 250 km/h is about 69.4 m/s, or 1.39 m per 0.02 s step. The origin starts 40 m before the
    // wall face and gets there in about 29 steps, which leaves some 120 of the 150 steps to watch
    // the car after the impact.
    d.Car().RB()->SetVelocity({0, 0, 250.0f / 3.6f});
    float front = 0.0f;
    d.Run(150, [&] {
        Vector3 p = d.Car().GetTransform().Position();
        // Keeps the furthest z reached, so a car that enters the wall and is pushed back out still
        // fails.
        front = std::max(front, p.z);
        return true;
    });
    EXPECT_LT(front, CarTestGround::WallFaceZ) << "the car's origin never passes the wall face";
    EXPECT_LT(d.Car().GetTransform().Position().z, CarTestGround::WallFaceZ);
    EXPECT_GT(d.Car().GetTransform().Position().y, -1.0f) << "not pushed through the ground";
    EXPECT_GE(hits, 1) << "the impact is raised as CollisionAction";
}

TEST_F(VehicleTest, SameScenarioTwiceGivesTheSameStateEveryStep) {
    UseRegime("DriftRegime");
    auto run = [&](std::vector<uint64_t>& hashes) {
        CarTestDrive d(*world, CarTemplates().back(), {0, 0, 2000});
        int step = 0;
        d.Run(400, [&] {
            ++step;
            // The controls depend only on the step count: straight at full throttle up to step
            // 150, steering 0.8 from step 151, hand brake held from step 201 to 259.
            d.SetControls(step > 150 ? 0.8f : 0.0f, 1.0f, step > 200 && step < 260);
            CarController& car = d.Car();
            Vector3 p = car.GetTransform().Position(), v = car.RB()->Velocity(), w = car.RB()->AngularVelocity();
            float values[] = {p.x, p.y, p.z, v.x, v.y, v.z, w.x, w.y, w.z, car.EngineRPM(), car.CurrentSteerAngle(),
                              static_cast<float>(car.CurrentGear())};
            uint64_t h = 1469598103934665603ULL;
            for (float f : values) {
                uint32_t bits;
                // Hashing the raw bits makes the comparison exact: a difference in the last bit of
                // one float changes the step's hash, where a tolerance would hide it. The values
                // are mixed in a fixed order, so swapped values count as a difference too.
                std::memcpy(&bits, &f, sizeof bits);
                h = (h ^ bits) * 1099511628211ULL;
            }
            hashes.push_back(h);
            return true;
        });
    };
    std::vector<uint64_t> first, second;
    run(first);
    world->DestroyAll();
    world.reset();  // the old world must be gone before the new one becomes current
    world = std::make_unique<World>();
    // SetUp seeded the generator with 7 before the first run, and the second run needs the same
    // starting state.
    Random::InitState(7);
    run(second);
    ASSERT_EQ(first.size(), second.size());
    // ASSERT stops at the first mismatch, so the message gives the step where the runs diverge; i
    // counts from 0.
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "step " << i;
}
