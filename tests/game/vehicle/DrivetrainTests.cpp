// Drivetrain, gearbox, rev limiter, brakes, hand brake, braking ground and reset on the real
// car over the real physics.
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "game/content/CarTestGround.h"
#include "game/vehicle/VehicleMath.h"
#include "tests/game/vehicle/VehicleTestFixture.h"

namespace {

// Reads the torque from the physics wheel, so the tests see what reached the simulation and not
// what the car meant to apply. Wheels 0 and 1 are the front pair, 2 and 3 the rear pair.
float Motor(CarController& car, int i) { return car.Wheels()[static_cast<size_t>(i)].PhysicsWheel->MotorTorque(); }
float Brake(CarController& car, int i) { return car.Wheels()[static_cast<size_t>(i)].PhysicsWheel->BrakeTorque(); }

/// Drives forward on full throttle until the speed (km/h) is reached.
void DriveUpTo(CarTestDrive& d, float kmh) {
    // The controls stay at full throttle after the helper returns, so callers set their own next.
    d.SetControls(0, 1, false);
    // Run steps until the callback returns false or the count is used up; 1500 steps are 30 s at
    // 50 steps per second.
    d.Run(1500, [&] { return d.Car().SpeedInHour() < kmh; });
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_GE(d.Car().SpeedInHour(), kmh);
}

}  // namespace

// The engine speed sums the driven wheels except the first but divides by the count of all of
// them. For AWD that is (200 + 300 + 400) / 4 = 225, not the mean of 250.
TEST(VehicleMathTest, EngineSeesTheDrivenWheelsAfterTheFirst) {
    const float rpm[4] = {100, 200, 300, 400};
    struct Case { DriveType type; float expected; };
    for (Case c : {Case{DriveType::RWD, 400.0f / 2}, Case{DriveType::FWD, 200.0f / 2}, Case{DriveType::AWD, 900.0f / 4}}) {
        int first, last;
        // Both ends of the range are inclusive and returned by reference.
        VehicleMath::DriveWheelRange(c.type, first, last);
        EXPECT_FLOAT_EQ(VehicleMath::DriveWheelSpeed(rpm, first, last), c.expected) << DriveTypeName(c.type);
    }
    CarConfig cfg;
    cfg.GearsRatio = {3, 2};
    cfg.MainRatio = 4;
    cfg.ReversGearRatio = 2.5f;
    // The list is reverse, neutral, then the forward gears, each times the main ratio: 2.5 * 4, 0,
    // 3 * 4, 2 * 4. With reverse as gear -1, a gear's index is its number plus 1.
    EXPECT_EQ(VehicleMath::BuildAllGearsRatio(cfg), (std::vector<float>{10, 0, 12, 8}));
}

TEST_F(VehicleTest, StandstillThrottleSelectsFirstOrReverse) {
    struct Case { float vertical; int gear; int direction; };
    for (Case c : {Case{1.0f, 1, 1}, Case{-1.0f, -1, -1}}) {
        CarTestDrive d(*world, CarTemplates().front());
        d.Settle();
        EXPECT_EQ(d.Car().CurrentGear(), 0) << "a new car waits in neutral";
        d.SetControls(0, c.vertical, false);
        // Stops as soon as the car rolls at 2 m/s, before a later shift could replace first gear.
        d.Run(150, [&] { return d.Car().CurrentSpeed() < 2.0f; });
        EXPECT_EQ(d.Car().CurrentGear(), c.gear) << c.vertical;
        EXPECT_EQ(d.Car().CarDirection(), c.direction) << c.vertical;
        EXPECT_GT(d.Car().CurrentSpeed(), 1.0f);
    }
}

TEST_F(VehicleTest, BrakingKeepsGearDropsMotorTorqueAndStaysOnAfterRelease) {
    for (const std::string& t : CarTemplates()) {
        CarTestDrive d(*world, t);
        d.Settle();
        DriveUpTo(d, 40);
        CarController& car = d.Car();
        int gear = car.CurrentGear();
        // Makes sure that there is torque to lose, otherwise the zero checks below would prove
        // nothing.
        ASSERT_GT(Motor(car, car.LastDriveWheel()), 0.0f) << t;
        // Straight from full throttle to full brake, as a controller's trigger does.
        d.SetControls(0, -1, false);
        d.Run(1);
        EXPECT_EQ(car.CurrentGear(), gear) << t;
        // The foot brake acts on all four wheels at full strength from the very first step.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Brake(car, i), car.MaxBrakeTorque()) << t << " wheel " << i;
        for (int i = car.FirstDriveWheel(); i <= car.LastDriveWheel(); ++i)
            EXPECT_EQ(Motor(car, i), 0.0f) << t << " wheel " << i << ": no engine torque against the brakes";
        d.SetControls(0, 0, false);
        d.Run(5);
        EXPECT_EQ(car.CurrentBrake(), car.MaxBrakeTorque()) << t << ": released pedals keep the brakes on";
        // Torque stays off as well, so a car with released pedals isn't driven against its own
        // brakes.
        EXPECT_EQ(Motor(car, car.LastDriveWheel()), 0.0f) << t;
    }
}

TEST_F(VehicleTest, HandBrakeBrakesOnlyTheRearWheelsWhateverTheThrottle) {
    CarTestDrive d(*world, CarTemplates().front());
    d.Settle();
    DriveUpTo(d, 30);
    // The last value, -1, is the telling one: even with the foot brake fully down, the hand brake
    // leaves the front wheels free.
    for (float vertical : {1.0f, 0.0f, -1.0f}) {
        d.SetControls(0, vertical, true);
        d.Run(2);
        EXPECT_EQ(Brake(d.Car(), 0), 0.0f) << vertical;
        EXPECT_EQ(Brake(d.Car(), 1), 0.0f) << vertical;
        EXPECT_EQ(Brake(d.Car(), 2), d.Car().MaxBrakeTorque()) << vertical;
        EXPECT_EQ(Brake(d.Car(), 3), d.Car().MaxBrakeTorque()) << vertical;
    }
}

TEST_F(VehicleTest, BeforeTheStartThrottleBouncesOnTheLimiterWithoutDrive) {
    bool started = false;
    // The flag stays false throughout, so the car sees a race that hasn't started yet.
    CarHooks::RaceIsStarted = [&] { return started; };
    CarTestDrive d(*world, CarTemplates().front());
    d.Settle();
    // Certain backfires turn a random effect into something that can be counted.
    d.Car().CarConfig.ProbabilityBackfire = 1.0f;
    int backfires = 0;
    d.Car().BackFireAction.Add([&] { ++backfires; });
    d.SetControls(0, 1, false);
    // Extreme start values, so that the first sample replaces both.
    float low = 1e9f, high = 0.0f;
    int cutOffs = 0;
    bool wasInCutOff = false;
    d.Run(200, [&] {
        CarController& car = d.Car();
        // Only the step that enters a cut-off counts; a cut-off lasting several steps would
        // otherwise be counted more than once.
        if (car.InCutOff() && !wasInCutOff) ++cutOffs;
        wasInCutOff = car.InCutOff();
        // The first two seconds are left out, since the engine is still climbing from idle and
        // would give a false low.
        if (d.Time() > 2.0f) {
            low = std::min(low, car.EngineRPM());
            high = std::max(high, car.EngineRPM());
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Motor(car, i), 0.0f);
        // Returning true keeps the run going for all 200 steps, 4 s.
        return true;
    });
    EXPECT_GE(cutOffs, 3);
    EXPECT_GE(backfires, cutOffs) << "probability 1 fires at every cut-off";
    EXPECT_GE(high, d.Car().CarConfig.CutOffRPM);
    // The revs must really fall between cut-offs, by more than half the configured offset, and not
    // just hover at the limit.
    EXPECT_LT(low, d.Car().CarConfig.CutOffRPM - 0.5f * d.Car().CarConfig.CutOffOffsetRPM);
    EXPECT_GE(low, d.Car().GetInCutOffRPM() - 50.0f);
    EXPECT_EQ(d.Car().CurrentGear(), 0);
    EXPECT_LT(d.Car().CurrentSpeed(), 0.2f);
}

TEST_F(VehicleTest, GearboxShiftsUpUnlessADrivenWheelSpinsAndDropsToNeutralAtIdle) {
    CarTestDrive d(*world, CarTemplates().front());
    d.Settle();
    CarController& car = d.Car();
    // A spinning driven wheel (smoothed forward slip above the threshold) holds first gear;
    // the slip is forced just before the car's step, the gearbox reads it before remeasuring.
    auto* forcer = car.GetGameObject()->AddComponent<ScriptedCarDriver>();
    bool forceSlip = true;
    forcer->Drive = [&](CarController& c) {
        if (forceSlip)
            for (int i = c.FirstDriveWheel(); i <= c.LastDriveWheel(); ++i) c.Wheels()[static_cast<size_t>(i)].CurrentForwardSleep = 5.0f;
    };
    d.SetControls(0, 1, false);
    bool sawCutOff = false;
    // Values from the step before, so that the entry into the cut-off can be compared with them.
    float lastMotor = 0.0f;
    int lastGear = 0;
    d.Run(400, [&] {
        EXPECT_LE(car.CurrentGear(), 1);
        if (car.InCutOff() && !sawCutOff) {
            // The step that enters a cut-off touches neither torque nor gear.
            EXPECT_EQ(Motor(car, car.LastDriveWheel()), lastMotor);
            EXPECT_EQ(car.CurrentGear(), lastGear);
        }
        sawCutOff |= car.InCutOff();
        lastMotor = Motor(car, car.LastDriveWheel());
        lastGear = car.CurrentGear();
        // Ends the run at the first cut-off, which leaves lastMotor holding the torque of that
        // very step.
        return !sawCutOff;
    });
    // Had the torque been zero, the equality checked at the cut-off would have held trivially.
    EXPECT_NE(lastMotor, 0.0f);
    EXPECT_TRUE(sawCutOff) << "first gear ran to the limiter";
    // With the slip no longer forced, the same throttle must take the car up through the gears,
    // which shows that slip alone was holding first.
    forceSlip = false;
    int highest = 0;
    d.Run(600, [&] {
        highest = std::max(highest, car.CurrentGear());
        return true;
    });
    EXPECT_GE(highest, 3);

    // Coasting down: no drop to neutral while rolling above idle in first gear.
    d.SetControls(0, 0, false);
    // Starts above any real gear, so the first sample taken while rolling replaces it.
    int lowestWhileRolling = 99;
    d.Run(3000, [&] {
        if (car.CurrentSpeed() > 1.5f) lowestWhileRolling = std::min(lowestWhileRolling, car.CurrentGear());
        return car.CurrentSpeed() > 0.5f;
    });
    EXPECT_GE(lowestWhileRolling, 0);
    d.SetControls(0, -1, false);
    d.Run(200, [&] { return car.CurrentSpeed() > 0.05f; });
    // Holding the pedal back at a standstill selects reverse, so it is released before neutral is
    // checked.
    d.SetControls(0, 0, false);
    d.Run(5);
    EXPECT_EQ(car.CurrentGear(), 0);
}

// Coasting alone costs speed too, so the run without the patch is the baseline that is subtracted
// from the other two.
TEST_F(VehicleTest, BrakingGroundSlowsInProportionToWheelsAboveItsSpeed) {
    // Coasting 1 s at 60 km/h with 0, 2 (left side) or 4 wheels on the patch.
    struct Case { float x; int wheels; };
    float loss[3];
    int idx = 0;
    const float patchHalf = 10.0f;
    // For two wheels the car's centre lies 0.55 beyond the patch's edge, so only its left side is
    // over it.
    for (Case c : {Case{0.0f, 0}, Case{CarTestGround::BrakingPatchX + patchHalf + 0.55f, 2}, Case{CarTestGround::BrakingPatchX, 4}}) {
        // Up to speed on the road beside the patch, then moved sideways onto it at speed.
        CarTestDrive d(*world, CarTemplates().front(), {c.x + 100.0f, 0, -450});
        d.Settle();
        Rigidbody* rb = d.Car().RB();
        DriveUpTo(d, 62);
        d.SetControls(0, 0, false);
        Vector3 p = rb->Position();
        // Only the position changes, so the car arrives with its speed. The height is kept, which
        // avoids a drop onto the patch.
        rb->SetPosition({c.x, p.y, 50.0f});
        // A few steps let the wheels find the new ground before the first reading.
        d.Run(5);
        float v0 = d.Car().CurrentSpeed();
        // Fifty steps are one second. Four wheels take about 8 m/s from roughly 17, so the car
        // stays above the 20 km/h limit (5.6 m/s) for the whole measurement.
        d.Run(50);
        loss[idx++] = v0 - d.Car().CurrentSpeed();
    }
    EXPECT_NEAR(loss[1] - loss[0], 2.0f * 2.0f * 1.0f, 0.8f) << "two wheels: 2 × 2 m/s per s";
    EXPECT_NEAR(loss[2] - loss[0], 4.0f * 2.0f * 1.0f, 1.2f) << "four wheels: 4 × 2 m/s per s";

    // Below TargetSpeedIfBrakingGround (20 km/h) the patch does nothing.
    float slowLoss[2];
    idx = 0;
    for (float x : {0.0f, CarTestGround::BrakingPatchX}) {
        CarTestDrive d(*world, CarTemplates().front(), {x + 100.0f, 0, -450});
        d.Settle();
        // 15 km/h is already below the limit, so the patch must add nothing to the normal coasting
        // loss.
        DriveUpTo(d, 15);
        d.SetControls(0, 0, false);
        Vector3 p = d.Car().RB()->Position();
        d.Car().RB()->SetPosition({x, p.y, 50.0f});
        d.Run(5);
        float v0 = d.Car().CurrentSpeed();
        d.Run(25);
        slowLoss[idx++] = v0 - d.Car().CurrentSpeed();
    }
    EXPECT_NEAR(slowLoss[1], slowLoss[0], 0.15f);
}

TEST_F(VehicleTest, ResetPutsTheCarLeftOfTheRoutePointAtRestInNeutral) {
    const Vector3 point{20, 0.2f, 50};
    const Vector3 dir = Vector3(1, 0, 1).Normalized();
    // Stands in for the route: returning true tells the car that a position and a direction were
    // supplied.
    CarHooks::LastCorrectPosition = [&](CarController&, Vector3& p, Vector3& d) {
        p = point;
        d = dir;
        return true;
    };
    CarTestDrive d(*world, CarTemplates().front());
    d.Settle();
    DriveUpTo(d, 50);
    int collisions = 0;
    // A marker address that is never dereferenced. It differs from null, so null afterwards can
    // only have come from the callback.
    const Collision* last = reinterpret_cast<const Collision*>(1);
    d.Car().CollisionAction.Add([&](CarController&, const Collision* c) {
        ++collisions;
        last = c;
    });
    // A reset volume on the car's path.
    GameObject* trigger = GameObject::Create("ResetVolume");
    trigger->SetTag("ResetCarTrigger");
    // Placed 8 m ahead; at 50 km/h, about 14 m/s, the car gets there in some 30 of the 60 steps
    // allowed.
    Vector3 ahead = d.Car().GetTransform().Position() + d.Car().GetTransform().Forward() * 8.0f;
    trigger->GetTransform().SetPosition(ahead + Vector3(0, 1, 0));
    auto* box = trigger->AddComponent<BoxCollider>();
    box->SetSize({10, 3, 2});
    box->SetIsTrigger(true);
    d.Run(60, [&] { return collisions == 0; });
    ASSERT_EQ(collisions, 1);
    EXPECT_EQ(last, nullptr) << "a reset by trigger passes an empty collision";

    CarController& car = d.Car();
    // Forward cross up points left here: (0.71, 0, 0.71) gives (-0.71, 0, 0.71), so the car should
    // stand near x 17.5, z 52.5.
    Vector3 left = Vector3::Cross(dir, Vector3::Up()).Normalized();
    const Vector3 at = car.GetTransform().Position(), expected = point + left * 3.5f;
    // Height is taken out of this distance because it follows the ground and not the route point.
    EXPECT_LT(Vector3::Distance({at.x, 0, at.z}, {expected.x, 0, expected.z}), 0.05f);
    EXPECT_NEAR(at.y, 0.3f, 0.05f) << "set on the ground found there (y 0), not at the route point's height";
    EXPECT_GT(Vector3::Dot(car.GetTransform().Forward(), dir), 0.999f);
    EXPECT_EQ(car.CurrentGear(), 0);
    EXPECT_EQ(car.EngineRPM(), car.GetMinRPM());
    EXPECT_LT(car.RB()->Velocity().Magnitude(), 1e-4f);
}

TEST_F(VehicleTest, WheelsInTheAirLoseTheirSlipAtOnceAndLandingCountsHalf) {
    CarTestDrive d(*world, CarTemplates().front());
    d.Settle();
    DriveUpTo(d, 40);
    CarController& car = d.Car();
    car.UpdateControls(0, 0, true);  // hand brake: the rear wheels lock and slide
    d.Run(10);
    // Confirms that the wheel was slipping before the lift, so the zeros below are a real change.
    ASSERT_GT(car.Wheels()[2].CurrentForwardSleep, 0.1f);
    Rigidbody* rb = car.RB();
    rb->SetPosition(rb->Position() + Vector3(0, 3, 0));
    // The car measures before the physics step: the first step after the lift still sees the
    // last contact, the second sees none.
    d.Run(2);
    for (const Wheel& w : car.Wheels()) {
        // Exactly zero, not a fading remainder: the smoothing must not carry slip through the air.
        EXPECT_EQ(w.CurrentForwardSleep, 0.0f);
        EXPECT_EQ(w.CurrentSidewaysSleep, 0.0f);
    }
    // Stops at the first step in which the rear wheel touches again, before the smoothing has
    // taken in a second sample.
    d.Run(200, [&] { return !car.Wheels()[2].HasHit; });
    ASSERT_TRUE(car.Wheels()[2].HasHit);
    // The smoothed slip is the mean of the old value and the new one. The old one is 0 after the
    // flight, so half the measured slip remains.
    EXPECT_NEAR(car.Wheels()[2].CurrentForwardSleep, 0.5f * std::fabs(car.Wheels()[2].Hit.forwardSlip), 1e-5f);
}

TEST_F(VehicleTest, WithoutARaceSceneTheCarIsAStillShowcase) {
    // The hook is set before the car is made, so the car already finds no race scene when it
    // starts.
    CarHooks::InGameScene = [] { return false; };
    CarTestDrive d(*world, CarTemplates().front());
    d.SetControls(0, 1, false);
    d.Run(100);
    EXPECT_FALSE(d.Car().Enabled());
    EXPECT_EQ(d.Car().CurrentGear(), 0);
    EXPECT_LT(d.Car().CurrentSpeed(), 0.01f) << "no drive at all";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Car().FrontLeftWheel.PhysicsWheel->MotorTorque(), 0.0f);
}

// The showroom sets no race hook at all: a car made there came up drivable because an unset
// hook was read as "race scene".
TEST_F(VehicleTest, ACarMadeWhereNoRaceControllerEverWasIsSwitchedOff) {
    CarHooks::Reset();
    // The template is instantiated directly, without CarTestDrive, so nothing but the reset hooks
    // decides whether the car is enabled.
    GameObject* go = Instantiate(CarTemplates().front(), {0, 0.5f, 0}, Quaternion::Identity());
    ASSERT_NE(go, nullptr);
    world->StepFixed(20);
    auto* car = go->GetComponent<CarController>();
    ASSERT_NE(car, nullptr);
    EXPECT_FALSE(car->Enabled());
    EXPECT_EQ(car->CurrentGear(), 0);
}

TEST_F(VehicleTest, WithoutAutomaticGearboxTheCarStaysInNeutral) {
    CarTestDrive d(*world, CarTemplates().front());
    // Only this car's own configuration is changed, after its creation and before its first steps.
    d.Car().CarConfig.AutomaticGearBox = false;
    d.Settle();
    // Both directions are tried, since first gear and reverse are chosen by the same automatic
    // gearbox from a standstill.
    for (float vertical : {1.0f, -1.0f}) {
        d.SetControls(0, vertical, false);
        d.Run(100);
        EXPECT_EQ(d.Car().CurrentGear(), 0) << vertical;
        EXPECT_LT(d.Car().CurrentSpeed(), 0.1f) << vertical;
    }
}
