// The wheel collider on a four-wheel test rig: a box body with four wheels and no game code.
#include <cmath>
#include <cstring>
#include <vector>

#include "PhysicsFixture.h"
#include "engine/physics/WheelCollider.h"

namespace {

constexpr float kG = 9.81f;

/// A flat triangle road along +z: `width` metres wide, from z = -50 to `length`, cells of 2 m.
MeshCollider* Road(float length, float width = 40.0f, float y = 0.0f) {
    GameObject* g = GameObject::Create("road");
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    // The casts drop a part cell, so the road reaches its full size only if width and length + 50
    // are multiples of 2: Road(400) gives nx = 20 and nz = 225, from z = -50 to 400.
    int nx = static_cast<int>(width / 2.0f), nz = static_cast<int>((length + 50.0f) / 2.0f);
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) v.push_back({i * 2.0f - width * 0.5f, y, j * 2.0f - 50.0f});
    auto at = [nx](int i, int j) { return static_cast<uint32_t>(j * (nx + 1) + i); };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            idx.insert(idx.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
            idx.insert(idx.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    auto* mc = g->AddComponent<MeshCollider>();
    mc->SetMesh(std::move(v), std::move(idx));
    return mc;
}

// Holds plain pointers and frees nothing: a copy drives the same car, and the pointers are of no
// use once the car or its World is gone.
struct Rig {
    Rigidbody* body = nullptr;
    WheelCollider* wheels[4] = {};  // front-left, front-right, rear-left, rear-right

    GameObject* Object() const { return body->GetGameObject(); }
    Vector3 Forward() const { return body->GetTransform().Forward(); }
    // Signed and along the nose: rolling backwards gives a negative value, sliding sideways adds
    // nothing.
    float ForwardSpeed() const { return Vector3::Dot(body->Velocity(), Forward()); }
    void Motor(float front, float rear) {
        wheels[0]->SetMotorTorque(front);
        wheels[1]->SetMotorTorque(front);
        wheels[2]->SetMotorTorque(rear);
        wheels[3]->SetMotorTorque(rear);
    }
    void Brake(float nm) {
        for (auto* w : wheels) w->SetBrakeTorque(nm);
    }
    void Steer(float degrees) {
        wheels[0]->SetSteerAngle(degrees);
        wheels[1]->SetSteerAngle(degrees);
    }
    bool AllGrounded() const {
        for (auto* w : wheels)
            if (!w->IsGrounded()) return false;
        return true;
    }
    /// Puts the rig at rest on the ground at `pos` (height of the ground there), facing `rot`.
    void Place(const Vector3& pos, const Quaternion& rot) {
        body->SetPosition(pos + rot * Vector3{0, 0.0f, 0});
        body->SetRotation(rot);
        body->SetVelocity({});
        body->SetAngularVelocity({});
    }
};

/// 1200 kg box car, wheelbase 2.7 m, track 1.6 m, wheels of 0.33 m on 0.2 m of travel.
Rig MakeRig(const Vector3& pos, const Quaternion& rot = Quaternion::Identity(), float comZ = 0.0f) {
    Rig r;
    GameObject* car = GameObject::Create("car");
    car->GetTransform().SetPositionAndRotation(pos, rot);
    // The box sits on a child so that it can span 0.4 to 1.1 m above the root. At rest its
    // underside clears the ground by 0.38 m, which leaves the wheels to carry the car.
    GameObject* shell = GameObject::Create("shell", &car->GetTransform());
    shell->GetTransform().SetLocalPosition({0, 0.75f, 0});
    shell->AddComponent<BoxCollider>()->SetSize({1.8f, 0.7f, 4.2f});
    r.body = car->AddComponent<Rigidbody>();
    r.body->SetMass(1200.0f);
    r.body->SetCenterOfMass({0, 0.45f, comZ});
    r.body->SetAngularDrag(0.05f);
    const Vector3 mounts[4] = {{-0.8f, 0.45f, 1.35f}, {0.8f, 0.45f, 1.35f}, {-0.8f, 0.45f, -1.35f}, {0.8f, 0.45f, -1.35f}};
    for (int i = 0; i < 4; ++i) {
        GameObject* w = GameObject::Create("wheel", &car->GetTransform());
        w->GetTransform().SetLocalPosition(mounts[i]);
        auto* wc = w->AddComponent<WheelCollider>();
        wc->SetRadius(0.33f);
        wc->SetSuspensionDistance(0.2f);
        // The 0.5 is the target position: half of the 0.2 m travel, so the wheel rests 0.1 m below
        // its mount, as kRestRootY assumes.
        wc->SetSuspensionSpring({35000.0f, 4500.0f, 0.5f});
        wc->SetMass(20.0f);
        wc->ConfigureVehicleSubsteps(40.0f, 13, 8);  // what the car controller asks for
        r.wheels[i] = wc;
    }
    return r;
}

/// The rig's root height at rest on level ground at y = 0: wheel bottom = mount - travel - r.
constexpr float kRestRootY = -(0.45f - 0.1f - 0.33f);

using WheelTest = PhysicsFixture;

TEST_F(WheelTest, RestsAtTheTargetPositionWithTheMassSplitByTheCentreOfMass) {
    StaticBox({0, -0.5f, 0}, {60, 1, 60});
    Rig rig = MakeRig({0, kRestRootY + 0.05f, 0}, Quaternion::Identity(), /*comZ*/ 0.45f);
    // The car starts 5 cm above its rest height and gets 150 steps of 0.02 s, 3 s, to settle, as
    // loads read while it still bounces would not be the static ones.
    world.StepFixed(150);
    ASSERT_TRUE(rig.AllGrounded());
    float total = 0.0f;
    for (auto* w : rig.wheels) total += w->SprungMass();
    EXPECT_NEAR(total, 1200.0f, 1.0f);
    // COM 0.45 m ahead of centre on a 2.7 m wheelbase: front axle carries (1.35 + 0.45) / 2.7.
    EXPECT_NEAR(rig.wheels[0]->SprungMass() + rig.wheels[1]->SprungMass(), 1200.0f * 1.8f / 2.7f, 5.0f);
    EXPECT_NEAR(rig.wheels[0]->SprungMass(), rig.wheels[1]->SprungMass(), 1.0f);
    for (auto* w : rig.wheels) {
        // Front wheels carry 400 kg each and rear wheels 200 kg, yet each has to rest at the same
        // 0.1 m: the load must not shift the rest position.
        EXPECT_NEAR(w->SuspensionTravel(), 0.1f, 0.01f) << "rests at target position 0.5";
        WheelHit hit;
        ASSERT_TRUE(w->GetGroundHit(hit));
        EXPECT_NEAR(hit.force, w->SprungMass() * kG, w->SprungMass() * kG * 0.03f) << "load = weight share";
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
        EXPECT_TRUE(hit.collider);
    }
    EXPECT_LT(rig.body->Velocity().Magnitude(), 0.01f);
}

TEST_F(WheelTest, MotorTorqueAcceleratesWithLittleSlip) {
    Road(400);
    Rig rig = MakeRig({0, kRestRootY, 0});
    world.StepFixed(25);
    rig.Motor(0, 400);  // rear drive, 800 N*m in total: 2424 N at the road, 2 m/s^2
    world.StepFixed(150);
    float v = rig.ForwardSpeed();
    // Without losses 2.02 m/s^2 over 3 s gives 6.1 m/s; the tolerance leaves room for slip, wheel
    // inertia and damping.
    EXPECT_NEAR(v, 6.0f, 1.0f);
    EXPECT_GT(rig.wheels[3]->Rpm(), 0.0f);
    EXPECT_NEAR(rig.wheels[3]->AngularVelocity() * 0.33f, v, 0.8f) << "the driven wheel rolls with the car";
    EXPECT_NEAR(rig.wheels[0]->AngularVelocity() * 0.33f, v, 0.2f) << "free wheels roll along";
    WheelHit hit;
    ASSERT_TRUE(rig.wheels[3]->GetGroundHit(hit));
    EXPECT_GT(hit.forwardSlip, 0.0f) << "driving: the wheel turns a little faster than the road";
    EXPECT_LT(hit.forwardSlip, 0.2f);
    EXPECT_NEAR(rig.body->Position().x, 0.0f, 0.05f) << "straight";

    // Wheel spin on a launch with too much torque saturates instead of growing the force.
    rig.Motor(0, 3000);
    // 6000 N*m at the rear axle ask for 18182 N at the road, more than the car's whole weight of
    // 11772 N, so the tyres cannot pass it on and the wheels spin up.
    world.StepFixed(25);
    ASSERT_TRUE(rig.wheels[3]->GetGroundHit(hit));
    EXPECT_GT(hit.forwardSlip, 0.4f);
}

TEST_F(WheelTest, BrakeStopsTheCarAndNeverReversesTheWheel) {
    Road(400);
    Rig rig = MakeRig({0, kRestRootY, 0});
    world.StepFixed(25);
    // The car is driven up to speed rather than given a velocity, so the wheels already turn with
    // the road when the brakes come on.
    rig.Motor(0, 800);
    while (rig.ForwardSpeed() < 20.0f) world.StepFixed(1);
    rig.Motor(0, 0);
    rig.Brake(1500);
    float minRpm = 1e9f, maxZ = -1e9f;
    // Six seconds outlast the stop, so the checks also cover the standstill, where a brake that
    // overshoots would push the car or its wheels backwards.
    for (int i = 0; i < 300; ++i) {
        world.StepFixed(1);
        maxZ = std::max(maxZ, rig.body->Position().z);
        for (auto* w : rig.wheels) minRpm = std::min(minRpm, w->Rpm());
    }
    EXPECT_GT(rig.body->Position().z, maxZ - 0.025f) << "it rocks on its tyres and springs but does not roll back";
    EXPECT_GE(minRpm, 0.0f) << "no wheel spins backwards";
    EXPECT_LT(std::fabs(rig.ForwardSpeed()), 0.01f);
    for (auto* w : rig.wheels) EXPECT_EQ(w->Rpm(), 0.0f);

    // A wheel in the air: the brake stops the spin exactly, not past zero.
    rig.body->SetPosition(rig.body->Position() + Vector3{0, 5, 0});
    // Without gravity the lifted car stays up, so no ground contact can touch the spin during the
    // next 110 steps.
    rig.body->SetUseGravity(false);
    rig.Brake(0);
    rig.Motor(100, 100);
    world.StepFixed(10);
    ASSERT_FALSE(rig.wheels[0]->IsGrounded());
    ASSERT_GT(rig.wheels[0]->Rpm(), 100.0f);
    rig.Motor(0, 0);
    rig.Brake(50);
    for (int i = 0; i < 100; ++i) {
        world.StepFixed(1);
        ASSERT_GE(rig.wheels[0]->Rpm(), 0.0f) << i;
    }
    EXPECT_EQ(rig.wheels[0]->Rpm(), 0.0f);
}

struct HoldCase {
    const char* name;
    float slopeDeg;
    float brake;
    float heading = 0.0f;  // degrees from straight up the slope
};

class HoldTest : public PhysicsFixture, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldTest, StandsStillForAMinuteWithoutCreepOrJitter) {
    const HoldCase& c = GetParam();
    Quaternion tilt = Quaternion::Euler(-c.slopeDeg, 0, 0);  // nose up the slope
    StaticBox({0, -0.5f, 0}, {60, 1, 60}, 0, tilt);
    // The heading is applied first and the tilt after it, so the wheels stand on the inclined
    // plane at any heading. The slab turns about its centre, half a metre down, which lifts its
    // top by 0.5 * (1 - cos 10) = 0.008 m along the normal; the 0.02 m of extra height leaves room
    // for that.
    Rig rig = MakeRig(tilt * Vector3{0, kRestRootY + 0.02f, 0}, tilt * Quaternion::Euler(0, c.heading, 0));
    rig.body->SetSleepThreshold(0.0f);  // the tyres must hold it, not sleeping
    rig.Brake(c.brake);
    world.StepFixed(100);
    ASSERT_TRUE(rig.AllGrounded());
    Vector3 start = rig.body->Position();
    float maxSpeed = 0.0f, maxSlip = 0.0f;
    for (int i = 0; i < 3000; ++i) {  // one minute
        world.StepFixed(1);
        maxSpeed = std::max(maxSpeed, rig.body->Velocity().Magnitude());
        for (auto* w : rig.wheels) {
            WheelHit hit;
            ASSERT_TRUE(w->GetGroundHit(hit));
            maxSlip = std::max({maxSlip, std::fabs(hit.forwardSlip), std::fabs(hit.sidewaysSlip)});
        }
    }
    EXPECT_LT(Vector3::Distance(rig.body->Position(), start), 0.005f) << "no creep over a minute";
    EXPECT_LT(maxSpeed, 0.005f) << "no shiver";
    EXPECT_LT(maxSlip, 0.01f) << "slips stay finite and small at standstill";
}

// Only Slope10Braked loads the tyres along the slope: 1200 * 9.81 * sin 10 = 2044 N, about 169 N*m
// per wheel, well under the 1000 N*m of brake. The name from each case becomes the test's suffix,
// so it has to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Parked, HoldTest,
                         ::testing::Values(HoldCase{"Level", 0.0f, 0.0f}, HoldCase{"LevelBraked", 0.0f, 1000.0f},
                                           HoldCase{"LevelBrakedTurned", 0.0f, 1000.0f, 37.0f},
                                           HoldCase{"Slope10Braked", 10.0f, 1000.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WheelTest, UnbrakedCarRollsDownASlope) {
    Quaternion tilt = Quaternion::Euler(-10.0f, 0, 0);
    StaticBox({0, -0.5f, 0}, {60, 1, 60}, 0, tilt);
    Rig rig = MakeRig(tilt * Vector3{0, kRestRootY + 0.02f, 0}, tilt);
    // g * sin 10 is 1.7 m/s^2, so 3 s give at most 5.1 m/s and 7.7 m of the 30 m down to the
    // slab's edge. The speed is negative as the nose points uphill.
    world.StepFixed(150);
    EXPECT_LT(rig.ForwardSpeed(), -2.0f) << "free wheels roll: the hold only holds what the brakes hold";
}

TEST_F(WheelTest, At250KmhItRunsStraightAndSteady) {
    Road(900, 20);
    Rig rig = MakeRig({0, kRestRootY, 0});
    world.StepFixed(25);
    const float v0 = 250.0f / 3.6f;
    // The body gets the speed at once while the wheels still stand, so the tyres first have to
    // spin them up; the early steps are left out of the deceleration and yaw figures for that
    // reason.
    rig.body->SetVelocity({0, 0, v0});
    float maxTilt = 0.0f, maxYawRate = 0.0f, vA = 0.0f;
    for (int i = 0; i < 400; ++i) {  // 8 s, 550 m
        world.StepFixed(1);
        if (i == 49) vA = rig.ForwardSpeed();  // the wheels have spun up by now
        ASSERT_TRUE(rig.AllGrounded()) << i;
        Vector3 up = rig.body->GetTransform().Up();
        maxTilt = std::max(maxTilt, Vector3::Angle(up, Vector3::Up()));
        if (i > 25) maxYawRate = std::max(maxYawRate, std::fabs(rig.body->AngularVelocity().y));
    }
    // No air drag: the wheels' spin damping (0.25 N*m*s each) and rolling resistance slow it.
    float decel = (vA - rig.ForwardSpeed()) / 7.0f;
    // Torque 0.25 * v / r over r is a force, over the mass a deceleration. At 69 m/s the four
    // wheels give 634 N or 0.53 m/s^2, and rolling resistance adds 0.04.
    float expected = 4 * 0.25f * (vA / 0.33f) / 0.33f / 1200.0f + 0.004f * kG;
    EXPECT_NEAR(decel, expected, 0.1f);
    EXPECT_LT(std::fabs(rig.body->Position().x), 0.2f);
    EXPECT_LT(maxTilt, 1.5f);
    EXPECT_LT(maxYawRate, 0.01f);
    EXPECT_NEAR(rig.wheels[0]->AngularVelocity() * 0.33f, rig.ForwardSpeed(), 1.0f);
}

// The grip the friction curves give: a curve value is a friction coefficient.
struct GripCase {
    const char* name;
    float stiffness;
    bool lockedSlide;  // true: braking with locked wheels; false: sliding sideways
};

class GripTest : public PhysicsFixture, public ::testing::WithParamInterface<GripCase> {};

TEST_P(GripTest, DecelerationMatchesTheCurveValue) {
    const GripCase& c = GetParam();
    Road(400);
    Rig rig = MakeRig({0, kRestRootY, 0});
    for (auto* w : rig.wheels) {
        // f and s are copies, so they have to be set back on the wheel to count. Stiffness scales
        // the curve's values: at 1.6 the expected deceleration is 1.6 times that at 1.0.
        WheelFrictionCurve f = w->ForwardFriction(), s = w->SidewaysFriction();
        f.stiffness = c.stiffness;
        s.stiffness = c.stiffness;
        w->SetForwardFriction(f);
        w->SetSidewaysFriction(s);
    }
    world.StepFixed(25);
    float expected;
    if (c.lockedSlide) {
        rig.body->SetVelocity({0, 0, 20});
        rig.Brake(1e5f);  // locked: the forward asymptote value decides
        // Friction force is coefficient times m * g, so the mass drops out and coefficient times g
        // remains.
        expected = rig.wheels[0]->ForwardFriction().asymptoteValue * c.stiffness * kG;
    } else {
        rig.body->SetVelocity({8, 0, 0});  // broadside: the sideways asymptote decides
        expected = rig.wheels[0]->SidewaysFriction().asymptoteValue * c.stiffness * kG;
    }
    // The first 0.1 s gives the slip time to build up; only the 20 steps after it, 0.4 s, are
    // measured.
    world.StepFixed(5);
    float v1 = rig.body->Velocity().Magnitude();
    world.StepFixed(20);
    float v2 = rig.body->Velocity().Magnitude();
    float decel = (v1 - v2) / 0.4f;
    EXPECT_NEAR(decel, expected, expected * 0.12f);
}

INSTANTIATE_TEST_SUITE_P(Curves, GripTest,
                         ::testing::Values(GripCase{"LockedBrakes", 1.0f, true}, GripCase{"LockedBrakesGrippy", 1.6f, true},
                                           GripCase{"Broadside", 1.0f, false}, GripCase{"BroadsideGrippy", 1.6f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WheelTest, BrakingInASlideGainsNoGrip) {
    // A car sliding at 45 degrees to its heading: with free wheels only the lateral slip
    // brakes it; locking the wheels adds longitudinal slip but must not raise the total force.
    auto decelFor = [](bool locked) {
        // A World of its own for each run, so the second car meets neither the first one nor its
        // road. The objects are made after it and stepped through it, not through the fixture's
        // world.
        World w;
        Road(400);
        Rig rig = MakeRig({0, kRestRootY, 0});
        w.StepFixed(25);
        rig.body->SetVelocity(Vector3{1, 0, 1}.Normalized() * 15.0f);
        for (auto* wc : rig.wheels) {
            // Roll the wheels with the forward component from the start.
            wc->SetBrakeTorque(locked ? 1e5f : 0.0f);
        }
        w.StepFixed(5);
        Vector3 v1 = rig.body->Velocity();
        w.StepFixed(15);
        Vector3 v2 = rig.body->Velocity();
        // The length of the vector difference, not the loss of speed: sideways grip on free wheels
        // also turns the velocity, and that part has to count as tyre force too.
        return (v1 - v2).Magnitude() / 0.3f;
    };
    float free = decelFor(false), locked = decelFor(true);
    EXPECT_GT(free, 0.5f * kG);
    EXPECT_LE(locked, free * 1.03f);
    EXPECT_LE(locked, 1.0f * kG) << "never beyond the peak friction coefficient";
}

TEST_F(WheelTest, CorneringGripIsAboutOneG) {
    StaticBox({0, -0.5f, 0}, {400, 1, 400});
    Rig rig = MakeRig({0, kRestRootY, -150});
    world.StepFixed(25);
    rig.body->SetVelocity({0, 0, 20});
    rig.Motor(0, 150);
    // On a path of 2.7 / tan 12 = 12.7 m radius the car would need 20 * 20 / 12.7 = 31.5 m/s^2,
    // over 3 g. The tyres cannot give that, so the turn shows their limit rather than the steering
    // geometry. The motor makes up for some of the speed lost in the turn.
    rig.Steer(12.0f);
    float sumLat = 0.0f;
    for (int i = 0; i < 250; ++i) {
        world.StepFixed(1);
        Vector3 v = rig.body->Velocity();
        Vector3 w = rig.body->AngularVelocity();
        float lat = Vector3::Cross(w, v).Magnitude();  // centripetal acceleration
        if (i >= 150) sumLat += lat;
        ASSERT_GT(rig.body->GetTransform().Up().y, 0.8f) << "stays on its wheels";
    }
    EXPECT_GT(rig.body->AngularVelocity().y, 0.0f) << "positive steer turns right";
    float lat = sumLat / 100.0f;
    EXPECT_GT(lat, 0.75f * kG);
    EXPECT_LT(lat, 1.1f * kG);
}

TEST_F(WheelTest, At250KmhIntoAWallItStaysOutside) {
    // 1.39 m per step: where the car meets the wall within a step depends on where it starts,
    // so try several starts. Deeper than the car is tall, the solver would push it under.
    StaticBox({0, -0.5f, 150}, {40, 1, 400});
    StaticBox({0, 1.5f, 201}, {30, 3, 2});  // wall face at z = 200
    // Gaps of 0.3 m from 100 to 101.2 spread the starts over most of the 1.39 m the car covers in
    // a step.
    for (float start : {100.0f, 100.3f, 100.6f, 100.9f, 101.2f}) {
        Rig rig = MakeRig({0, kRestRootY, start});
        world.StepFixed(25);
        rig.body->SetVelocity({0, 0, 250.0f / 3.6f});
        float front = 0.0f;
        for (int i = 0; i < 120; ++i) {
            world.StepFixed(1);
            // The furthest point counts, so a car that dives into the wall and bounces out is
            // still caught. The nose is half the shell, 2.1 m, ahead of the root.
            front = std::max(front, rig.body->Position().z);
        }
        EXPECT_LT(front + 2.1f, 200.0f + 0.3f) << "the nose stops at the wall, start " << start;
        EXPECT_GT(rig.body->Position().y, -0.3f) << "not pushed under it, start " << start;
        Destroy(rig.Object());
        world.StepFixed(1);
    }
}

TEST_F(WheelTest, KerbsAtSpeedKeepItUpright) {
    Road(600, 30);
    // Kerb strips under the left wheels, 8 cm high, every 4 m.
    for (int i = 0; i < 40; ++i) StaticBox({-0.8f, 0.04f - 0.0f, 20.0f + i * 4.0f}, {0.8f, 0.08f, 1.0f});
    Rig rig = MakeRig({0, kRestRootY, 0});
    world.StepFixed(25);
    // At 30 m/s a step covers 0.6 m, so a 1 m kerb is under a wheel for only a step or two. About
    // seven a second come by, on the left alone, and each one tries to roll the car.
    rig.body->SetVelocity({0, 0, 30});
    for (int i = 0; i < 250; ++i) {
        world.StepFixed(1);
        ASSERT_GT(rig.body->GetTransform().Up().y, 0.97f) << "kerbs, step " << i;
    }
    EXPECT_GT(rig.ForwardSpeed(), 25.0f);
    EXPECT_LT(std::fabs(rig.body->Position().x), 1.5f);

}

TEST_F(WheelTest, ASpinAtSpeedEndsAtRestOnItsWheels) {
    StaticBox({0, -0.5f, 0}, {600, 1, 600});
    Rig rig = MakeRig({0, kRestRootY, -200});
    world.StepFixed(25);
    rig.body->SetVelocity({0, 0, 30});
    // Left alone, 5 rad/s would turn the car broadside in 0.3 s, so the tyres see slip that swings
    // between forward and sideways.
    rig.body->SetAngularVelocity({0, 5, 0});
    for (int i = 0; i < 600; ++i) {
        if (i == 50) rig.Brake(800);  // the driver gives up and stands on the brakes
        world.StepFixed(1);
        Vector3 p = rig.body->Position();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        ASSERT_GT(rig.body->GetTransform().Up().y, 0.95f) << "step " << i;
    }
    EXPECT_LT(rig.body->Velocity().Magnitude(), 0.01f);
    EXPECT_LT(std::fabs(rig.body->AngularVelocity().y), 0.01f);
}

TEST_F(WheelTest, SubstepCountChangesLittleAndOneSubstepIsStable) {
    auto speedAfterLaunch = [](int substeps) {
        World w;
        Road(400);
        Rig rig = MakeRig({0, kRestRootY, 0});
        // Both counts are the same, so the switch at 40 plays no part and the whole launch runs on
        // one number of substeps.
        for (auto* wc : rig.wheels) wc->ConfigureVehicleSubsteps(40.0f, substeps, substeps);
        w.StepFixed(25);
        rig.Motor(0, 1200);  // strong enough to spin the wheels at first
        w.StepFixed(150);
        return rig.ForwardSpeed();
    };
    float one = speedAfterLaunch(1), many = speedAfterLaunch(13);
    EXPECT_TRUE(std::isfinite(one));
    EXPECT_GT(many, 5.0f);
    EXPECT_NEAR(one, many, many * 0.1f);
    auto* probe = GameObject::Create("probe")->AddComponent<WheelCollider>();
    probe->ConfigureVehicleSubsteps(40.0f, 13, 8);
    // The limit belongs to the upper range: just under 40 gives 13, exactly 40 gives 8.
    EXPECT_EQ(probe->SubstepsForSpeed(39.9f), 13);
    EXPECT_EQ(probe->SubstepsForSpeed(40.0f), 8);
}

TEST_F(WheelTest, WorldPoseFollowsTravelSteerAndSpin) {
    StaticBox({0, -0.5f, 0}, {60, 1, 60});
    Rig rig = MakeRig({0, kRestRootY, 0});
    world.StepFixed(100);
    rig.Steer(20.0f);
    Vector3 p;
    Quaternion q;
    rig.wheels[0]->GetWorldPose(p, q);
    Vector3 mount = rig.wheels[0]->GetTransform().Position();
    EXPECT_NEAR(p.y, mount.y - rig.wheels[0]->SuspensionTravel(), 1e-4f);
    EXPECT_NEAR(p.y, 0.33f, 0.01f) << "the wheel centre sits one radius above the ground";
    // The axle is the one direction that the wheel's spin leaves alone, so the angle shows the
    // steering by itself. No step runs after Steer: the pose has to follow the new angle at once.
    Vector3 axle = q * Vector3::Right();
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Right(), axle, Vector3::Up()), 20.0f, 0.5f) << "steered right";
}

// The wheels keep the triangles of the road near them from one step to the next: the ground they
// report must still be the ground that is there when the road is moved, rebuilt, or covered by
// a body that drives in under them.
TEST_F(WheelTest, GroundFollowsAMovedOrRebuiltRoadAndBodiesUnderTheWheels) {
    MeshCollider* road = Road(50.0f);
    Rig rig = MakeRig({0, kRestRootY, 0});
    world.StepFixed(50);
    auto groundY = [&](float expected, const char* what) {
        for (auto* w : rig.wheels) {
            WheelHit hit;
            ASSERT_TRUE(w->GetGroundHit(hit)) << what;
            EXPECT_NEAR(hit.point.y, expected, 2e-3f) << what;
        }
    };
    groundY(0.0f, "flat road");
    road->GetTransform().SetPosition({0, 0.1f, 0});
    world.StepFixed(1);
    groundY(0.1f, "road moved up");
    std::vector<Vector3> v = road->Vertices();
    // Vertices are in the road's own space and the road still sits at y = 0.1, so 0.15 here is
    // 0.25 in the world.
    for (Vector3& p : v) p.y = 0.15f;
    std::vector<uint32_t> idx(road->Indices().begin(), road->Indices().end());
    road->SetMesh(std::move(v), std::move(idx));
    world.StepFixed(1);
    groundY(0.25f, "road rebuilt higher");
    // A kinematic slab slides in under the car: top 6 cm above the road.
    Rigidbody* slab = DynamicBox({0, 0.21f - 10.0f, 30.0f}, {6, 0.2f, 8}, 100);
    // Kinematic, so it neither falls nor gets pushed away by the road it will overlap or by the
    // car's weight. It starts 10 m down and 30 m ahead.
    slab->SetIsKinematic(true);
    world.StepFixed(2);
    groundY(0.25f, "slab still far away");
    // Its centre at 0.21 plus half its 0.2 m height puts the top at 0.31. At 6 by 8 m it covers
    // all four wheels.
    slab->MovePosition({0, 0.21f, 0});
    world.StepFixed(2);
    groundY(0.31f, "slab under the wheels");
    WheelHit hit;
    ASSERT_TRUE(rig.wheels[0]->GetGroundHit(hit));
    EXPECT_EQ(hit.collider.Get(), slab->GetComponent<BoxCollider>());
}

TEST_F(WheelTest, WheelWithoutBodyDoesNothing) {
    StaticBox({0, -0.5f, 0}, {60, 1, 60});
    GameObject* g = GameObject::Create("loose");
    g->GetTransform().SetPosition({0, 0.3f, 0});
    auto* w = g->AddComponent<WheelCollider>();
    w->SetMotorTorque(100);
    world.StepFixed(10);
    EXPECT_EQ(w->AttachedRigidbody(), nullptr);
    EXPECT_FALSE(w->IsGrounded());
    WheelHit hit;
    EXPECT_FALSE(w->GetGroundHit(hit));
}

TEST_F(WheelTest, FrictionCurveShape) {
    // Peak 1.0 at slip 0.4, falling to 0.5 at slip 0.8 and flat from there.
    WheelFrictionCurve c{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    EXPECT_EQ(c.Evaluate(0.0f), 0.0f);
    EXPECT_NEAR(c.Evaluate(0.4f), 1.0f, 1e-6f);
    EXPECT_NEAR(c.Evaluate(-0.4f), 1.0f, 1e-6f) << "symmetric in the slip sign";
    EXPECT_LT(c.Evaluate(0.2f), 1.0f);
    // A straight line to the peak would give exactly 0.5 here, so the curve has to rise faster
    // than that.
    EXPECT_GT(c.Evaluate(0.2f), 0.5f);
    EXPECT_NEAR(c.Evaluate(0.8f), 0.5f, 1e-6f);
    EXPECT_NEAR(c.Evaluate(5.0f), 0.5f, 1e-6f);
    float mid = c.Evaluate(0.6f);
    EXPECT_GT(mid, 0.5f);
    EXPECT_LT(mid, 1.0f);
}

// Drives one fixed programme in a World of its own and returns a hash of the state per step.
// Throttle runs up to step 199, steering from 101 and brakes from 301, so the run covers a launch,
// a powered turn, coasting and braking in a turn.
std::vector<uint64_t> RunRig() {
    World world;
    Road(300);
    Rig rig = MakeRig({0, kRestRootY, 0});
    std::vector<uint64_t> hashes;
    for (int s = 0; s < 400; ++s) {
        rig.Motor(0, s < 200 ? 600.0f : 0.0f);
        rig.Steer(s > 100 ? 10.0f : 0.0f);
        rig.Brake(s > 300 ? 800.0f : 0.0f);
        world.StepFixed(1);
        // The hash starts afresh each step, so an entry stands for that step alone and the first
        // differing index is where two runs part.
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](float f) {
            uint32_t bits;
            // The raw bits are hashed, so even a difference in the last bit of a float, or between
            // 0 and -0, counts.
            std::memcpy(&bits, &f, 4);
            h = (h ^ bits) * 1099511628211ull;
        };
        Vector3 p = rig.body->Position(), v = rig.body->Velocity();
        for (float f : {p.x, p.y, p.z, v.x, v.y, v.z}) mix(f);
        for (auto* w : rig.wheels) mix(w->Rpm());
        hashes.push_back(h);
    }
    return hashes;
}

TEST(WheelDeterminism, SameDriveTwiceGivesTheSameStateEveryStep) {
    auto a = RunRig();
    auto b = RunRig();
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "step " << i;
}

}  // namespace
