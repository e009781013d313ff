// How a copy of another player's car follows the received states: the prediction over the
// transfer delay (checked against the physics of a turning body) and the blend by error.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/math/Mathf.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/config/MultiplayerSettings.h"
#include "game/online/MultiplayerCarController.h"

namespace {

Rigidbody* FloatingBody(const Vector3& at) {
    GameObject* g = GameObject::Create("car");
    g->GetTransform().SetPosition(at);
    g->AddComponent<BoxCollider>()->SetSize({2, 1, 4});
    auto* rb = g->AddComponent<Rigidbody>();
    rb->SetMass(1200);
    rb->SetUseGravity(false);
    rb->SetDrag(0.0f);
    rb->SetAngularDrag(0.0f);
    return rb;
}

float AngleBetween(const Quaternion& a, const Quaternion& b) {
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(1.0f, d)) * Mathf::Rad2Deg;
}

}  // namespace

TEST(CarSync, PredictionOfATurningCarMatchesWhereThePhysicsTakesIt) {
    // A car turning at 1.2 rad/s while doing 20 m/s: the copy predicts 0.25 s ahead, the body
    // is simulated for the same 0.25 s. The yaw rate is radians per second: used as degrees
    // the turn would be 0.3 degrees instead of 17.
    World world;
    Rigidbody* rb = FloatingBody({0, 0, 0});
    const Quaternion q0 = Quaternion::Euler(0, 30, 0);
    rb->SetRotation(q0);
    const Vector3 v0 = q0 * Vector3{0, 0, 20};
    rb->SetVelocity(v0);
    rb->SetAngularVelocity({0, 1.2f, 0});
    world.StepFixed(1);  // settle the pose the solver works with
    const Vector3 p = rb->Position();
    const Quaternion q = rb->Rotation();
    const Vector3 v = rb->Velocity();
    const float w = rb->AngularVelocity().y;
    world.StepFixed(13);  // 0.26 s

    const float lag = 13 * 0.02f;
    const auto predicted = MultiplayerCarController::Predict(p, q, v, w, lag);
    EXPECT_LT(AngleBetween(predicted.rotation, rb->Rotation()), 1.0f);
    EXPECT_NEAR(AngleBetween(predicted.rotation, q), 1.2f * lag * Mathf::Rad2Deg, 0.5f);

    // A car on its tyres carries its velocity round the bend: on a circle of radius v / w the
    // car is, after the lag, at the chord of angle w * lag, moving along the new heading.
    const float theta = w * lag, speed = v.Magnitude();
    const Vector3 heading = Quaternion::AngleAxis(theta * Mathf::Rad2Deg, Vector3::Up()) * v;
    const Vector3 chordDir = Quaternion::AngleAxis(0.5f * theta * Mathf::Rad2Deg, Vector3::Up()) * v.Normalized();
    const Vector3 onCircle = p + chordDir * (2.0f * speed / w * std::sin(0.5f * theta));
    EXPECT_LT((predicted.velocity - heading).Magnitude(), 1e-3f);
    EXPECT_LT((predicted.position - onCircle).Magnitude(), 0.05f);
    EXPECT_GT((p + v * lag - onCircle).Magnitude(), 0.6f);  // the straight line misses the bend
    world.DestroyAll();
}

TEST(CarSync, StraightPredictionMovesTheTargetAlongTheVelocity) {
    const auto p = MultiplayerCarController::Predict({1, 0, 1}, Quaternion::Identity(), {0, 0, 20}, 0.0f, 0.1f);
    EXPECT_NEAR(p.position.z, 3.0f, 1e-4f);  // 2 m ahead of the received position
    EXPECT_NEAR(p.position.x, 1.0f, 1e-4f);
}

TEST(CarSync, TheErrorPicksTheBlendAndTheVelocityIsTakenAsSent) {
    GameBalance::MultiplayerSettings s;  // 2 m and 5 m; 0.1 and 0.3
    struct Case {
        float error;      // m, along x
        float expected;   // where the body ends, m
        bool teleport;
    } cases[] = {
        {1.5f, 0.15f, false}, {1.999f, 0.1999f, false}, {2.0f, 0.6f, false},  // exactly 2 m: fast
        {3.0f, 0.9f, false},  {4.999f, 1.4997f, false}, {5.0f, 5.0f, true},   // exactly 5 m: set
        {6.0f, 6.0f, true},
    };
    for (const Case& c : cases) {
        World world;
        Rigidbody* rb = FloatingBody({0, 0, 0});
        rb->SetAngularVelocity({0.5f, 0.0f, -0.25f});
        MultiplayerCarController::SyncStats stats;
        MultiplayerCarController::Prediction target{{c.error, 0, 0}, Quaternion::Identity(), {0, 0, 30}};
        MultiplayerCarController::Correct(*rb, s, target, 0.8f, stats);
        EXPECT_NEAR(rb->Position().x, c.expected, 1e-3f) << "error " << c.error;
        EXPECT_EQ(stats.Teleports, c.teleport ? 1 : 0) << "error " << c.error;
        EXPECT_NEAR(stats.LastError, c.error, 1e-4f);
        EXPECT_NEAR(rb->Velocity().z, 30.0f, 1e-4f);
        // The yaw rate is taken; roll and pitch rates stay the body's own.
        EXPECT_NEAR(rb->AngularVelocity().y, 0.8f, 1e-4f);
        EXPECT_NEAR(rb->AngularVelocity().x, 0.5f, 1e-4f);
        EXPECT_NEAR(rb->AngularVelocity().z, -0.25f, 1e-4f);
        world.DestroyAll();
    }
}

TEST(CarSync, RotationBlendsByTheSameBands) {
    GameBalance::MultiplayerSettings s;
    World world;
    Rigidbody* rb = FloatingBody({0, 0, 0});
    MultiplayerCarController::SyncStats stats;
    MultiplayerCarController::Prediction target{{1, 0, 0}, Quaternion::Euler(0, 40, 0), {}};
    MultiplayerCarController::Correct(*rb, s, target, 0.0f, stats);
    EXPECT_NEAR(AngleBetween(rb->Rotation(), Quaternion::Identity()), 4.0f, 0.3f);  // 10 % of 40 degrees
    world.DestroyAll();
}

TEST(CarSync, NickNameColoursRepeatByPlayerNumber) {
    GameBalance::MultiplayerSettings s;
    EXPECT_EQ(MultiplayerCarController::NickNameColor(s, 1), (Color{1, 1, 1, 1}));  // no list: white
    s.m_NickNameColors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    EXPECT_EQ(MultiplayerCarController::NickNameColor(s, 1), s.m_NickNameColors[0]);
    EXPECT_EQ(MultiplayerCarController::NickNameColor(s, 4), s.m_NickNameColors[3]);
    EXPECT_EQ(MultiplayerCarController::NickNameColor(s, 5), s.m_NickNameColors[0]);
}
