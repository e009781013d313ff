// Particles, trails and lines: CPU state only (what the GL backend draws from).
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/ParticleSystem.h"

namespace {

// Steps particles and trails through time and places a line, then checks the resulting counts,
// positions, sizes and colours. The first particle test calls Simulate on the system itself, while
// the others let the World drive the components through Simulate or Frame. Trails pick up the
// object's position when the world steps, so the tests move the object first and step afterwards.
TEST(Particles, EmitLiveAndDieWithinLimits) {
    World world;
    auto* ps = GameObject::Create("Smoke")->AddComponent<ParticleSystem>();
    ps->MaxParticles = 10;
    ps->StartLifetime = 1.0f;
    ps->StartSize = 0.5f;
    ps->EndSizeMultiplier = 3.0f;
    ps->StartColor = Color(0.8f, 0.8f, 0.8f, 1.0f);
    ps->EndColor = Color(1, 1, 1, 0);
    ps->StartSpeed = 0.0f;
    ps->GravityModifier = 1.0f;

    ps->Emit(4);
    // The two calls ask for 24 particles. The first four fit, and only six of the next twenty do.
    ps->Emit(20);
    EXPECT_EQ(ps->ParticleCount(), 10) << "never more than MaxParticles";

    ps->Simulate(0.5f);
    ASSERT_EQ(ps->ParticleCount(), 10);
    const Particle& p = ps->Particles()[0];
    EXPECT_NEAR(p.CurrentSize, 0.5f * 2.0f, 1e-4f) << "half way from 1x to 3x";
    EXPECT_NEAR(p.CurrentColor.a, 0.5f, 1e-4f);
    EXPECT_LT(p.Position.y, 0.0f) << "gravity pulls down";
    EXPECT_LT(p.Velocity.y, -4.0f);

    // Total age is now 0.5 + 0.6 = 1.1 s, past the 1 s lifetime.
    ps->Simulate(0.6f);
    EXPECT_EQ(ps->ParticleCount(), 0) << "older than their lifetime";
    EXPECT_FALSE(ps->IsAlive());
}

TEST(Particles, EmissionRateWhilePlayingAndWorldSpace) {
    World world;
    GameObject* go = GameObject::Create("Dust");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->EmissionRate = 30.0f;
    // Far longer than the 1.5 s simulated, so no particle dies and the count depends on emission
    // alone.
    ps->StartLifetime = 10.0f;
    ps->StartSpeed = 0.0f;
    ps->Play();
    world.Simulate(1.0f);
    EXPECT_NEAR(ps->ParticleCount(), 30, 1);
    ps->Stop();
    int count = ps->ParticleCount();
    go->GetTransform().SetPosition({100, 0, 0});
    world.Simulate(0.5f);
    EXPECT_EQ(ps->ParticleCount(), count) << "stopped: no new particles, old ones live on";
    EXPECT_LT(ps->Particles()[0].Position.x, 1.0f) << "emitted particles stay where they were emitted";
}

TEST(Trails, PointsFadeAfterFadeTimeAndClear) {
    World world;
    GameObject* go = GameObject::Create("Skid");
    auto* trail = go->AddComponent<TrailRenderer>();
    trail->FadeTime = 1.0f;
    trail->MinVertexDistance = 0.5f;
    // Moves 10 m/s along +z for one second: about a point per 0.5 m.
    for (int i = 0; i < 60; ++i) {
        // Each frame moves 1/6 m, so a 0.5 m gap takes about three frames and the 9.8 m path gives
        // about 20 points. The first is still just under 1 s old at the end.
        go->GetTransform().SetPosition({0, 0, i * (10.0f / 60.0f)});
        world.Frame(1.0f / 60.0f);
    }
    int drawn = trail->PositionCount();
    EXPECT_GE(drawn, 18);
    EXPECT_LE(drawn, 21);
    EXPECT_TRUE(trail->HasContent());

    trail->Emitting = false;
    // Points laid in the first half of the run are now older than FadeTime. The further 0.6 s
    // below takes even the newest to 1.1 s.
    world.Simulate(0.5f);
    EXPECT_LT(trail->PositionCount(), drawn) << "the oldest half faded";
    EXPECT_GT(trail->PositionCount(), 0) << "the newest points are still there";
    world.Simulate(0.6f);
    EXPECT_EQ(trail->PositionCount(), 0);

    trail->Emitting = true;
    world.Simulate(0.2f);
    EXPECT_GE(trail->PositionCount(), 1);
    trail->Clear();
    EXPECT_EQ(trail->PositionCount(), 0);
}

TEST(Trails, APooledTrailActivatedThenMovedStartsWhereItWasMoved) {
    World world;
    GameObject* go = GameObject::Create("PooledSkid");
    auto* trail = go->AddComponent<TrailRenderer>();
    go->SetActive(false);
    trail->Clear();
    go->SetActive(true);  // taken from the pool at its old place...
    go->GetTransform().SetPosition({50, 0, 50});  // ...then moved under a wheel
    // The first point is laid by this step, not by SetActive, so the move made in between decides
    // where the trail starts.
    world.Frame(1.0f / 60.0f);
    ASSERT_EQ(trail->PositionCount(), 1);
    EXPECT_EQ(trail->GetPosition(0), Vector3(50, 0, 50)) << "no streak from the old place";
}

TEST(Lines, LocalPointsFollowTheObject) {
    World world;
    GameObject* go = GameObject::Create("TrackPath");
    auto* line = go->AddComponent<LineRenderer>();
    line->UseWorldSpace = false;
    line->SetPositions({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
    go->GetTransform().SetPosition({0, 5, 0});
    auto world3 = line->WorldPositions();
    ASSERT_EQ(world3.size(), 3u);
    EXPECT_EQ(world3[2], Vector3(10, 5, 10));
    Bounds b = line->WorldBounds();
    EXPECT_TRUE(b.Contains({5, 5, 5}));
}

}  // namespace
