/*
 * Checks what a car's visual and sound effects leave behind: trail and smoke objects, body roll,
 * paint, and the heading of a projector. Tests with a world build objects, let frames or a physics
 * step pass, and then read the resulting transforms, particles or material overrides; the roll
 * formula is also checked alone from a table. Cars with effects are put together inactive and
 * switched on when complete, so their components start with their options in place. The hooks in
 * CarHooks are shared by the whole program, so a test that sets one also decides what later code
 * sees.
 */
#include "engine/render/Renderer.h"
#include "game/vehicle/BodyTilt.h"
#include "game/vehicle/CarSoundController.h"
#include "game/vehicle/ProjectorStabilizationTransform.h"
#include "game/vehicle/SetColorForMaskMaterial.h"
#include "game/vehicle/SetRandomColorForMaterial.h"
#include "tests/game/effects/EffectsFixture.h"

namespace {

using fxtest::EffectsWorld;

class Trails : public EffectsWorld {
protected:
    void SetUp() override {
        EffectsWorld::SetUp();
        fx = FXRig::CreateController();
        wheel = GameObject::Create("Wheel");
    }
    /// What a skidding wheel does: takes a trail, carries it along while it moves.
    GameObject* Skid(const Vector3& from, int frames) {
        // Wheel and trail start at the same point and the trail then rides as a child. Each frame
        // adds 0.5 along z, so 20 frames from {5, 0, 0} end at {5, 0, 10}.
        wheel->GetTransform().SetPosition(from);
        GameObject* trail = fx->GetTrail(from);
        trail->GetTransform().SetParent(&wheel->GetTransform(), true);
        for (int i = 0; i < frames; ++i) {
            wheel->GetTransform().Translate({0, 0, 0.5f});
            Frames(1);
        }
        return trail;
    }
    FXController* fx = nullptr;
    GameObject* wheel = nullptr;
};

TEST_F(Trails, AFinishedTrailStaysWhereItWasDrawnForItsFadeTimeThenReturns) {
    EXPECT_FALSE(fx->TrailRef->ActiveSelf()) << "the template is hidden";
    GameObject* trail = Skid({5, 0, 0}, 20);
    auto* tr = trail->GetComponent<TrailRenderer>();
    ASSERT_GT(tr->PositionCount(), 10);
    // Read while the trail still hangs on the wheel. Comparing with it later shows that moving the
    // trail under TrailsHolder keeps its world position.
    const Vector3 drawnAt = trail->GetTransform().Position();

    fx->SetFreeTrail(trail);
    EXPECT_EQ(trail->GetTransform().Parent(), &fx->TrailsHolder->GetTransform());
    wheel->GetTransform().Translate({0, 0, 30});  // the wheel drives on; the trail stays
    // Stops 10 frames short of the fade's end at 60 frames a second; the 20 frames further down
    // then pass the end by 10. With a fade of 2 s that is 110 frames here and 130 in total.
    Frames(static_cast<int>(tr->FadeTime * 60.0f) - 10);
    EXPECT_TRUE(trail->ActiveSelf());
    EXPECT_EQ(trail->GetTransform().Position(), drawnAt);
    EXPECT_TRUE(fx->FreeTrails.empty()) << "a fading trail is not handed out";
    GameObject* second = fx->GetTrail({0, 0, 0});
    EXPECT_NE(second, trail) << "the pool grows while every trail is busy";

    Frames(20);
    EXPECT_FALSE(trail->ActiveSelf());
    EXPECT_EQ(tr->PositionCount(), 0);
    // The second trail was never released, so the one free entry can only be the first.
    ASSERT_EQ(fx->FreeTrails.size(), 1u);
    GameObject* reused = fx->GetTrail({-3, 0, 7});
    EXPECT_EQ(reused, trail);
    EXPECT_TRUE(reused->ActiveSelf());
    EXPECT_EQ(reused->GetTransform().Position(), Vector3(-3, 0, 7));
    // Three requests, two objects: the third was served from the free list.
    EXPECT_EQ(fx->TrailsHolder->GetTransform().ChildCount(), 2);
}

TEST_F(EffectsWorld, SmokeComesFromTheEmitterOfTheGround) {
    FXController* fx = FXRig::CreateController();
    EXPECT_EQ(fx->GroundMask, 1 << fxtest::kDirtLayer) << "soft ground is the braking ground";
    EXPECT_EQ(fx->GetParticles(fxtest::kDirtLayer), fx->GroundSmokeParticles.Get());
    EXPECT_EQ(fx->GetParticles(8), fx->AsphaltSmokeParticles.Get());
    // In C++ shifting a 32-bit int by 32 or more is undefined, so the layer has to be brought into
    // 0..31 before it is tested against the mask.
    EXPECT_EQ(fx->GetParticles(fxtest::kDirtLayer + 32), fx->GroundSmokeParticles.Get()) << "layer mod 32";
    ASSERT_TRUE(CarHooks::SkidEffects);
    CarHooks::SkidEffects()->EmitSmoke(fxtest::kDirtLayer, {4, 0, 9}, 1);
    EXPECT_EQ(fx->GroundSmokeParticles->ParticleCount(), 1);
    EXPECT_EQ(fx->AsphaltSmokeParticles->ParticleCount(), 0);
    // The tolerance leaves room for a small offset of the particle from the requested point.
    EXPECT_NEAR(Vector3::Distance(fx->GroundSmokeParticles->Particles()[0].Position, {4, 0, 9}), 0.0f, 0.2f);

    // The hooks outlive the controller, so it has to clear them when it goes; otherwise a wheel
    // would call into a dead object. They are read after a frame, which leaves the destruction
    // time to run.
    Destroy(fx->GetGameObject());
    Frames(1);
    EXPECT_FALSE(CarHooks::SkidEffects) << "the wheels stop asking a destroyed controller";
    EXPECT_FALSE(CarHooks::PlayCollisionSound);
}

TEST(BodyTiltRoll, FollowsTheVelocityAngleScaledBySpeedAndLimited) {
    BodyTilt tilt;
    struct Case {
        // Speed is in m/s, angle in degrees from the nose, roll the expected result in degrees.
        // Speed and kmh are separate inputs and need not agree: the backwards rows pass 10 m/s
        // with 60 km/h to get the full speed factor.
        float speed, angle, kmh, roll;
    };
    // Forwards the roll is -angle x 0.2, backwards it is wrap(angle + 180) x 0.4. Both are scaled
    // by kmh / 60, at most 1, and then limited to 10 degrees either way.
    const Case cases[] = {
        {20.0f, 20.0f, 72.0f, -4.0f},    // sliding right at full strength: -20 x 0.2
        {20.0f, -20.0f, 72.0f, 4.0f},
        {8.33f, 20.0f, 30.0f, -2.0f},    // half of MaxTiltOnSpeed: half the roll
        {30.0f, 80.0f, 108.0f, -10.0f},  // -16 limited to MaxAngle
        {10.0f, 170.0f, 60.0f, -4.0f},   // backwards: wrap(350) = -10, x 0.4
        {10.0f, -170.0f, 60.0f, 4.0f},
        {10.0f, 90.0f, 60.0f, -10.0f},   // 90 counts as backwards: wrap(270) = -90 x 0.4 = -36, limited
        {0.9f, 45.0f, 3.24f, 0.0f},      // slower than 1 m/s
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tilt.ComputeRoll(c.speed, c.angle, c.kmh), c.roll, 1e-4f) << c.speed << " m/s, " << c.angle << " deg";
}

TEST_F(EffectsWorld, ASlidingCarRollsItsBody) {
    GameObject* go = GameObject::Create("Car");
    go->SetActive(false);
    auto* rb = go->AddComponent<Rigidbody>();
    // Without gravity the velocity set below stays horizontal through the physics step.
    rb->SetUseGravity(false);
    auto* car = go->AddComponent<CarController>();
    GameObject* body = GameObject::Create("Body", &go->GetTransform());
    CarFXOptions o;
    o.Body = body;
    FXRig::AttachCarEffects(*go, o);
    go->SetActive(true);
    Frames(1);
    const float a = 20.0f * Mathf::Deg2Rad;
    // Gives x = 6.84 and z = 18.79 m/s. At 72 km/h the speed factor is already full, so the roll
    // is that of the table's first row: -20 x 0.2 = -4.
    rb->SetVelocity(Vector3(std::sin(a), 0, std::cos(a)) * 20.0f);  // 72 km/h, 20 degrees right of the nose
    world.StepFixed(1);
    ASSERT_NEAR(car->VelocityAngle(), 20.0f, 0.5f);
    auto* tilt = go->GetComponent<BodyTilt>();
    EXPECT_NEAR(tilt->Angle, -4.0f, 0.1f);
    // A roll by r about z turns up into (-sin r, cos r, 0), so atan2(-x, y) gives r back with its
    // sign, and a z other than 0 would mean the body also pitched.
    Vector3 up = body->GetTransform().LocalRotation() * Vector3::Up();
    EXPECT_NEAR(std::atan2(-up.x, up.y) * Mathf::Rad2Deg, -4.0f, 0.1f) << "a roll about the forward axis";
    EXPECT_NEAR(up.z, 0.0f, 1e-4f);
}

TEST_F(EffectsWorld, ShowcaseCarsNeitherRollNorSound) {
    // Outside a race scene, and a menu's showroom model (its car controller built switched off)
    // while no race controller has said anything.
    for (bool raceHook : {true, false}) {
        // The first pass has a hook that says no while the car controller is on; the second has no
        // hook, leaving only the switched-off controller to go by. The else branch must clear the
        // hook, or the first pass's answer would still be there.
        if (raceHook) CarHooks::InGameScene = [] { return false; };
        else CarHooks::InGameScene = nullptr;
        GameObject* go = GameObject::Create("Car");
        go->SetActive(false);
        go->AddComponent<Rigidbody>()->SetUseGravity(false);
        auto* car = go->AddComponent<CarController>();
        if (!raceHook) car->SetEnabled(false);
        FXRig::AttachCarEffects(*go, CarFXOptions{});
        go->SetActive(true);
        Frames(1);
        EXPECT_FALSE(go->GetComponent<BodyTilt>()->Enabled()) << raceHook;
        auto* sound = go->GetComponent<CarSoundController>();
        EXPECT_FALSE(sound->Enabled()) << raceHook;
        EXPECT_FALSE(sound->EngineSource->IsPlaying()) << raceHook;
        Destroy(go);
    }
}

TEST_F(EffectsWorld, PaintGoesOnEachPartsOwnOverridesNotTheSharedMaterial) {
    auto shared = Material::Create("CarPaint", Color::White(), 0.3f);
    GameObject* go = GameObject::Create("Car");
    go->SetActive(false);
    go->AddComponent<Rigidbody>()->SetUseGravity(false);
    auto* car = go->AddComponent<CarController>();
    auto mesh = std::make_shared<Mesh>();
    MeshRenderer* body = CreateMeshObject("Body", &go->GetTransform(), mesh, shared);
    MeshRenderer* doors = CreateMeshObject("Doors", &body->GetTransform(), mesh, shared);
    doors->GetGameObject()->SetActive(false);  // hidden parts are painted too
    // Shares the material but is not in PaintedParts, so it would turn red if the paint were
    // written into the material itself.
    MeshRenderer* glass = CreateMeshObject("Glass", &go->GetTransform(), mesh, shared);
    CarFXOptions o;
    o.PaintedParts = {body->GetGameObject(), doors->GetGameObject()};
    FXRig::AttachCarEffects(*go, o);
    go->SetActive(true);

    GameBalance::CarColorPreset red;
    red.m_Color = Color(0.8f, 0.1f, 0.1f, 1.0f);
    red.m_Smoothness = 0.9f;
    car->SetColor(red);
    for (MeshRenderer* part : {body, doors}) {
        EXPECT_EQ(part->EffectiveColor("_Color"), red.m_Color);
        EXPECT_FLOAT_EQ(part->EffectiveFloat("_Smoothness"), 0.9f);
    }
    EXPECT_EQ(glass->EffectiveColor("_Color"), Color::White());
    EXPECT_EQ(shared->MainColor(), Color::White());
    EXPECT_FLOAT_EQ(shared->GetFloat("_Smoothness"), 0.3f);
}

TEST_F(EffectsWorld, RandomColourComesFromTheListOrLeavesTheMaterialAlone) {
    auto shared = Material::Create("Deco", Color::Gray());
    auto mesh = std::make_shared<Mesh>();
    const std::vector<Color> colors = {Color::Red(), Color::Green(), Color::Blue()};
    std::set<std::tuple<float, float, float>> seen;
    // With three equally likely colours, the chance that 30 picks miss one of them is about 3 x
    // (2/3)^30, or 1 in 64000.
    for (int i = 0; i < 30; ++i) {
        MeshRenderer* r = CreateMeshObject("Deco", nullptr, mesh, shared);
        r->GetGameObject()->SetActive(false);
        r->GetGameObject()->AddComponent<SetRandomColorForMaterial>()->Colors = colors;
        r->GetGameObject()->SetActive(true);
        // Read with no frame in between: the colour is chosen during activation, which is why the
        // list is filled in while the object is inactive.
        Color c = r->EffectiveColor("_Color");
        EXPECT_NE(std::find(colors.begin(), colors.end(), c), colors.end());
        seen.insert({c.r, c.g, c.b});
    }
    EXPECT_EQ(seen.size(), 3u) << "every colour gets picked";
    // With an empty list there is nothing to pick from, and the renderer must get no override at
    // all.
    MeshRenderer* plain = CreateMeshObject("Plain", nullptr, mesh, shared);
    plain->GetGameObject()->AddComponent<SetRandomColorForMaterial>();
    EXPECT_TRUE(plain->PropertyBlock().IsEmpty());
}

TEST_F(EffectsWorld, ProjectorFollowsTheHeadingButStaysLevel) {
    CarController* car = MakeCar();
    GameObject* projector = GameObject::Create("Projector", &car->GetTransform());
    projector->AddComponent<ProjectorStabilizationTransform>();
    // Roll leaves the forward vector alone and pitch only tips it, so the heading seen from above
    // is still 30 degrees.
    car->GetTransform().SetRotation(Quaternion::Euler(15, 30, -10));  // pitched, turned, rolled
    Frames(1);
    Vector3 f = projector->GetTransform().Forward();
    Vector3 up = projector->GetTransform().Up();
    EXPECT_NEAR(up.y, 1.0f, 1e-4f);
    EXPECT_NEAR(f.y, 0.0f, 1e-4f);
    EXPECT_NEAR(std::atan2(f.x, f.z) * Mathf::Rad2Deg, 30.0f, 0.01f);

    LogCapture log;
    GameObject* stray = GameObject::Create("StrayProjector");
    stray->AddComponent<ProjectorStabilizationTransform>();
    // A Ref turns false once its object is destroyed, whereas the raw pointer could not be tested
    // after that.
    Ref<GameObject> strayRef(stray);
    Frames(1);
    EXPECT_EQ(log.Count(LogLevel::Error, "CarController not found in parent"), 1);
    EXPECT_FALSE(strayRef);
}

}  // namespace
