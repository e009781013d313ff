// The normalised wheel configuration: friction-curve mapping, full and partial configuration,
// capture of a wheel's settings, and the hand brake's stiffness on the rear wheels.
#include "engine/core/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "game/vehicle/ZR_WheelCollider.h"
#include "tests/game/vehicle/VehicleTestFixture.h"

using ZR_Physics::ZR_WheelCollider;
using ZR_Physics::ZR_WheelColliderConfig;

namespace {

// These tests check how normalised settings in ZR_WheelColliderConfig become physical values on a
// WheelCollider, and how they are read back. Most build a bare wheel with MakeWheel, call
// UpdateConfig on the wrapper and inspect the collider; the capture test goes through Wheel, and
// the hand-brake test uses a whole car. A partial configuration changes only friction, a full one
// also radius, mass and suspension. Either way stiffness returns to 1, which is why the order of
// configuration and hand brake matters.
struct WheelRig {
    GameObject* body;
    WheelCollider* wc;
    ZR_WheelCollider* zr;
};

// The body sits on the root and both wheel components on its child, so the wheel depends on a
// Rigidbody in its parent. Passing false leaves the wheel with none, the case UpdateConfig
// refuses.
WheelRig MakeWheel(bool withBody) {
    GameObject* root = GameObject::Create("Rig");
    if (withBody) root->AddComponent<Rigidbody>()->SetMass(1000);
    GameObject* w = GameObject::Create("Wheel", &root->GetTransform());
    auto* wc = w->AddComponent<WheelCollider>();
    auto* zr = w->AddComponent<ZR_WheelCollider>();
    return {root, wc, zr};
}

}  // namespace

TEST_F(VehicleTest, FrictionValueMapsOntoTheFixedCurveShape) {
    struct Case { float f, extremum, asymptote; };
    // The value is clamped to 0..1, then extremum = 0.7 + 3.8f and asymptote = 0.65 + 3.35f. For
    // 0.5 that gives 0.7 + 1.9 = 2.6 and 0.65 + 1.675 = 2.325; -0.5 gives the same curve as 0, and
    // 3 the same as 1.
    const Case cases[] = {{-0.5f, 0.7f, 0.65f}, {0.0f, 0.7f, 0.65f}, {0.5f, 2.6f, 2.325f}, {1.0f, 4.5f, 4.0f}, {3.0f, 4.5f, 4.0f}};
    WheelRig rig = MakeWheel(true);
    for (const Case& c : cases) {
        // Stiffness is moved away from 1 before each case; otherwise the check for 1 below would
        // also pass if UpdateConfig never touched it.
        rig.zr->UpdateStiffness(0.3f, 0.2f);
        ZR_WheelColliderConfig cfg;
        cfg.ForwardFriction = c.f;
        cfg.SidewaysFriction = c.f;
        rig.zr->UpdateConfig(cfg);
        for (WheelFrictionCurve curve : {rig.wc->ForwardFriction(), rig.wc->SidewaysFriction()}) {
            EXPECT_NEAR(curve.extremumSlip, 0.4f, 1e-6f) << c.f;
            EXPECT_NEAR(curve.extremumValue, c.extremum, 1e-5f) << c.f;
            EXPECT_NEAR(curve.asymptoteSlip, 0.6f, 1e-6f) << c.f;
            EXPECT_NEAR(curve.asymptoteValue, c.asymptote, 1e-5f) << c.f;
            EXPECT_EQ(curve.stiffness, 1.0f) << "applying a configuration resets the stiffness";
        }
    }
}

TEST_F(VehicleTest, PartialConfigKeepsSuspensionFullConfigAppliesIt) {
    WheelRig rig = MakeWheel(true);
    rig.wc->SetRadius(0.3f);
    rig.wc->SetSuspensionSpring({20000, 3000, 0.4f});
    ZR_WheelColliderConfig cfg;
    cfg.Mass = 31;
    cfg.Radius = 0.42f;
    cfg.SuspensionDistance = 0.25f;
    cfg.Center = {0, 0.1f, 0};
    cfg.Spring = 0.5f;
    cfg.Damper = 1.5f;  // clamps to the top of the range
    cfg.TargetPoint = 0.6f;
    cfg.ForwardFriction = 0.1f;
    cfg.SidewaysFriction = 0.2f;

    // The same values are applied twice with only this flag changed, so every difference between
    // the two blocks of checks comes from it. Friction must change already in the partial pass:
    // 0.7 + 3.8 × 0.2 = 1.46.
    cfg.IsFullConfig = false;
    rig.zr->UpdateConfig(cfg);
    EXPECT_FLOAT_EQ(rig.wc->Radius(), 0.3f);
    EXPECT_FLOAT_EQ(rig.wc->SuspensionSpring().spring, 20000.0f);
    EXPECT_NEAR(rig.wc->SidewaysFriction().extremumValue, 0.7f + 3.8f * 0.2f, 1e-5f);

    cfg.IsFullConfig = true;
    rig.zr->UpdateConfig(cfg);
    EXPECT_FLOAT_EQ(rig.wc->Radius(), 0.42f);
    EXPECT_FLOAT_EQ(rig.wc->Mass(), 31.0f);
    EXPECT_FLOAT_EQ(rig.wc->SuspensionDistance(), 0.25f);
    EXPECT_EQ(rig.wc->Center(), Vector3(0, 0.1f, 0));
    // Spring is a fraction of 60000, so 0.5 gives 30000. Damper 1.5 is cut to 1 and gives the full
    // 10000. Mass, radius, distance and target point are passed through unscaled.
    EXPECT_FLOAT_EQ(rig.wc->SuspensionSpring().spring, 30000.0f);
    EXPECT_FLOAT_EQ(rig.wc->SuspensionSpring().damper, 10000.0f);
    EXPECT_FLOAT_EQ(rig.wc->SuspensionSpring().targetPosition, 0.6f);
    // Only the two frictions are stored into the wrapper's own configuration.
    EXPECT_FLOAT_EQ(rig.zr->WheelConfig.ForwardFriction, 0.1f);
    EXPECT_NE(rig.zr->WheelConfig.Radius, 0.42f);
}

TEST_F(VehicleTest, ConfigWithoutRigidbodyIsRefusedWithError) {
    LogCapture log;
    WheelRig rig = MakeWheel(false);
    WheelFrictionCurve before = rig.wc->ForwardFriction();
    ZR_WheelColliderConfig cfg;
    cfg.ForwardFriction = 1.0f;
    rig.zr->UpdateConfig(cfg);
    // The capture starts before the rig is built, so exactly one such error is allowed for
    // building and configuring together. The curve must keep its old extremum, which shows that
    // the refusal comes before any friction is written.
    EXPECT_EQ(log.Count(LogLevel::Error, "WheelCollider without attached RigidBody"), 1);
    EXPECT_EQ(rig.wc->ForwardFriction().extremumValue, before.extremumValue);
}

TEST_F(VehicleTest, CaptureThenApplyReproducesSpringDamperAndGrip) {
    // Built by hand because MakeWheel would add the wrapper before the collider has its values.
    // Here the collider is set up first, and the wrapper created through Wheel captures those
    // values.
    GameObject* root = GameObject::Create("Rig");
    root->AddComponent<Rigidbody>()->SetMass(1000);
    GameObject* w = GameObject::Create("Wheel", &root->GetTransform());
    auto* wc = w->AddComponent<WheelCollider>();
    wc->SetSuspensionSpring({42000, 5100, 0.45f});
    wc->SetForwardFriction({0.3f, 1.3f, 0.9f, 1.0f, 0.8f});
    wc->SetSidewaysFriction({0.2f, 1.1f, 0.7f, 0.9f, 1.0f});
    wc->SetRadius(0.36f);

    Wheel wheel;
    wheel.PhysicsWheel = wc;
    ZR_WheelCollider* zr = wheel.ZR_WheelCollider();  // added and captured here
    ASSERT_NE(zr, nullptr);
    EXPECT_EQ(wheel.ZR_WheelCollider(), zr);
    EXPECT_FALSE(zr->CheckFirstEnable()) << "capture happens once";
    EXPECT_FALSE(zr->WheelConfig.IsFullConfig);
    // Capture is the inverse of applying: 42000 / 60000 = 0.7 for the spring, and (1.3 - 0.7) /
    // 3.8, about 0.158, for forward friction.
    EXPECT_NEAR(zr->WheelConfig.Spring, 0.7f, 1e-6f);
    EXPECT_NEAR(zr->WheelConfig.ForwardFriction, (1.3f - 0.7f) / 3.8f, 1e-6f);

    ZR_WheelColliderConfig cfg = zr->WheelConfig;
    // A captured configuration is marked partial, so without this the spring, damper and radius
    // would not be written back at all.
    cfg.IsFullConfig = true;
    zr->UpdateConfig(cfg);
    EXPECT_NEAR(wc->SuspensionSpring().spring, 42000.0f, 0.1f);
    EXPECT_NEAR(wc->SuspensionSpring().damper, 5100.0f, 0.1f);
    EXPECT_NEAR(wc->Radius(), 0.36f, 1e-6f);
    EXPECT_NEAR(wc->ForwardFriction().extremumValue, 1.3f, 1e-5f);
    EXPECT_NEAR(wc->SidewaysFriction().extremumValue, 1.1f, 1e-5f);
    // Slips and asymptotes take the fixed shape.
    EXPECT_NEAR(wc->ForwardFriction().extremumSlip, 0.4f, 1e-6f);
    // The asymptote is recomputed from the captured friction: 0.65 + 3.35 × 0.158 is about 1.18.
    // Only the extremum value survives the round trip; the rest of the original curve is replaced.
    EXPECT_NEAR(wc->ForwardFriction().asymptoteValue, 0.65f + 3.35f * (0.6f / 3.8f), 1e-5f);
    EXPECT_EQ(wc->ForwardFriction().stiffness, 1.0f);
}

TEST_F(VehicleTest, HandBrakeSetsRearStiffnessAndReleaseRestoresIt) {
    UseRegime("DriftRegime");
    CarTestDrive d(*world, CarTemplates().front());
    ASSERT_TRUE(d.Valid());
    const auto& regime = d.Car().RegimeSettings();
    auto stiffness = [&](int i) {
        WheelCollider* wc = d.Car().Wheels()[static_cast<size_t>(i)].PhysicsWheel.Get();
        return std::pair{wc->ForwardFriction().stiffness, wc->SidewaysFriction().stiffness};
    };
    // UpdateControls is called without running a step, so the stiffness has to change within the
    // call itself.
    d.Car().UpdateControls(0, 0, true);
    for (int i : {2, 3}) {
        EXPECT_FLOAT_EQ(stiffness(i).first, regime.HandBrakeForwardStiffness());
        EXPECT_FLOAT_EQ(stiffness(i).second, regime.HandBrakeSidewaysStiffness());
    }
    EXPECT_FLOAT_EQ(stiffness(0).first, 1.0f) << "front wheels keep their grip";

    // Re-applying the regime's configuration while held cancels the hand-brake stiffness.
    d.Car().Wheels()[2].UpdateFrictionConfig(regime.RearWheelsConfig());
    EXPECT_FLOAT_EQ(stiffness(2).first, 1.0f);
    EXPECT_FLOAT_EQ(stiffness(3).first, regime.HandBrakeForwardStiffness());

    d.Car().UpdateControls(0, 0, false);
    // Release must bring both rear wheels to exactly 1, whether the stiffness was already reset
    // (wheel 2) or still lowered by the brake (wheel 3). The extra parentheses keep the macro from
    // splitting the pair at its comma.
    for (int i : {2, 3}) EXPECT_EQ(stiffness(i), (std::pair{1.0f, 1.0f}));
}
