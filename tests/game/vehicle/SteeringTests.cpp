// The steering command (speed factor, rate limit) and the drift assistance (counter-steer,
// yaw push and yaw-rate limit).
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "game/config/Resources.h"
#include "game/vehicle/VehicleMath.h"
#include "tests/game/vehicle/VehicleTestFixture.h"

namespace {

/// Records the body's angular velocity and the front wheel angle right after the car's step.
class AfterCarProbe final : public Component {
public:
    Vector3 Omega;
    float WheelAngle = 0;
    int ExecutionOrder() const override { return 0; }
    void FixedUpdate() override {
        auto* car = GetComponent<CarController>();
        Omega = car->RB()->AngularVelocity();
        WheelAngle = car->Wheels()[0].PhysicsWheel->SteerAngle();
    }
};

}  // namespace

TEST(VehicleMathTest, VelocityAngleSignAndSize) {
    const Vector3 fwd{0, 0, 1}, up{0, 1, 0};
    struct Case { Vector3 v; float angle; };
    const Case cases[] = {
        {{0, 0, 0}, 0}, {{0, 0, 5}, 0}, {{0, 0, -5}, -180}, {{3, 0, 3}, 45}, {{-3, 0, 3}, -45},
        {{2, 0, 0}, 90}, {{0, 3, 3}, -45},  // climbing: the size is the angle in space
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VehicleMath::VelocityAngle(fwd, c.v, up), c.angle, 1e-3f) << c.v.x << "," << c.v.y << "," << c.v.z;
    EXPECT_EQ(VehicleMath::CarDirection(0.5f, 170), 0);
    EXPECT_EQ(VehicleMath::CarDirection(5, 90), -1);
    EXPECT_EQ(VehicleMath::CarDirection(5, -89.9f), 1);
}

TEST(VehicleMathTest, SteerFactorFallsWithSpeedInsideItsBounds) {
    struct Case { bool on; float kmh; float factor; };
    const Case cases[] = {{true, 0, 1}, {true, 125, 0.5f}, {true, 250, 0.15f}, {true, 400, 0.15f}, {false, 400, 1}};
    for (const Case& c : cases)
        EXPECT_NEAR(VehicleMath::SteerAngleFactor(c.on, c.kmh, 250, 0.15f, 1.0f), c.factor, 1e-5f) << c.kmh;
}

TEST_F(VehicleTest, FullLockAtRestTakesMaxAngleOverChangeSpeed) {
    UseRegime("RaceRegime");
    CarTestDrive d(*world, CarTemplates().front());
    d.Settle();
    CarController& car = d.Car();
    float rate = car.RegimeSettings().SteerAngleChangeSpeed();
    int expectedSteps = static_cast<int>(std::ceil(car.MaxSteerAngle() / (rate * 0.02f) - 1e-3f));
    d.SetControls(1, 0, false);
    // At rest the speed factor is 1 (the settled car may creep by a hair: within 0.1 degree).
    int steps = d.Run(1000, [&] { return car.CurrentSteerAngle() < car.MaxSteerAngle() - 0.1f; });
    EXPECT_EQ(steps, expectedSteps);
    d.Run(20);
    EXPECT_LE(car.CurrentSteerAngle(), car.MaxSteerAngle()) << "never overshoots";
    EXPECT_NEAR(car.CurrentSteerAngle(), car.MaxSteerAngle(), 0.1f);
}

TEST_F(VehicleTest, NoAssistanceBelowHelpSpeedOrBackwards) {
    UseRegime("RaceRegime");
    CarTestDrive d(*world, CarTemplates().front());
    d.Settle();
    CarController& car = d.Car();
    auto* probe = car.GetGameObject()->AddComponent<AfterCarProbe>();
    // Backwards at 30 km/h with a sideways component and a spin: wheel angle = command only.
    d.SetControls(-1, -1, false);
    d.Run(400, [&] { return car.SpeedInHour() < 30.0f; });
    ASSERT_EQ(car.CarDirection(), -1);
    Rigidbody* rb = car.RB();
    rb->SetAngularVelocity({0, 6.0f, 0});
    d.Run(1);
    EXPECT_NEAR(probe->WheelAngle, car.CurrentSteerAngle(), 1e-4f);
    EXPECT_NEAR(probe->Omega.y, 6.0f, 0.3f) << "yaw rate untouched";
}

TEST_F(VehicleTest, AssistanceCounterSteersAndLimitsTheYawRate) {
    UseRegime("RaceRegime");
    CarTestDrive d(*world, CarTemplates().front(), {0, 0, -400});
    d.Settle();
    CarController& car = d.Car();
    const auto& r = car.RegimeSettings();
    auto* probe = car.GetGameObject()->AddComponent<AfterCarProbe>();
    d.SetControls(0, 1, false);
    d.Run(1000, [&] { return car.SpeedInHour() < 70.0f; });

    // Straight, aligned: the yaw rate is still held to AngularVelucityInMinAngle.
    car.RB()->SetAngularVelocity({0, 3.0f * r.AngularVelucityInMinAngle(), 0});
    d.Run(1);
    EXPECT_NEAR(std::fabs(probe->Omega.y), r.AngularVelucityInMinAngle(), 0.05f);

    // Sliding with the velocity 20 degrees right of the nose: the wheels steer right by
    // HelpSteerPower × angle on top of the (zero) command.
    d.SetControls(0, 0, false);
    car.RB()->SetAngularVelocity({0, 0, 0});
    d.Run(5);
    Vector3 v = car.RB()->Velocity();
    v.y = 0.0f;
    Quaternion yawLeft = Quaternion::AngleAxis(-20.0f, Vector3::Up());
    car.RB()->SetRotation(yawLeft * Quaternion::LookRotation(v.Normalized(), Vector3::Up()));
    car.RB()->SetVelocity(v);
    car.RB()->SetAngularVelocity({0, 0, 0});
    d.Run(1);  // the angle is refreshed in this step ...
    EXPECT_NEAR(car.VelocityAngle(), 20.0f, 2.0f);
    float expected = Mathf::Clamp(r.HelpSteerPower() * car.VelocityAngle(), -car.MaxSteerAngle(), car.MaxSteerAngle());
    EXPECT_NEAR(probe->WheelAngle, expected, 1e-3f);
    // ... and the yaw-rate limit opens with the slide: k = angle / MaxAngularVelocityHelpAngle.
    float k = std::fabs(car.VelocityAngle()) / r.MaxAngularVelocityHelpAngle();
    float limit = r.AngularVelucityInMinAngle() + k * (r.AngularVelucityInMaxAngle() - r.AngularVelucityInMinAngle());
    car.RB()->SetAngularVelocity({0, -10.0f, 0});
    d.Run(1);
    k = std::fabs(car.VelocityAngle()) / r.MaxAngularVelocityHelpAngle();
    limit = r.AngularVelucityInMinAngle() + k * (r.AngularVelucityInMaxAngle() - r.AngularVelucityInMinAngle());
    EXPECT_NEAR(probe->Omega.y, -limit, 1e-3f);
}
