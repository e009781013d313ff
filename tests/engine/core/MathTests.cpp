/*
 * Checks the math types with values that can be worked out by hand: rotations in degrees, a matrix
 * with its inverse, and a curve with linear keys. Results of floating-point work are compared
 * within small tolerances, clamped curve ends exactly.
 */
#include <gtest/gtest.h>

#include "engine/math/AnimationCurve.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"

TEST(Quaternion, YawTurnsForwardToTheRight) {
    Vector3 f = Quaternion::Euler(0, 90, 0) * Vector3::Forward();
    EXPECT_NEAR(f.x, 1.0f, 1e-5f);
    EXPECT_NEAR(f.z, 0.0f, 1e-5f);
    Quaternion q = Quaternion::Euler(10, 20, 30);
    Vector3 e = q.EulerAngles();
    EXPECT_NEAR(e.x, 10, 1e-3f);
    EXPECT_NEAR(e.y, 20, 1e-3f);
    EXPECT_NEAR(e.z, 30, 1e-3f);
    Quaternion look = Quaternion::LookRotation({1, 0, 1});
    EXPECT_NEAR(look.EulerAngles().y, 45.0f, 1e-3f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::Forward(), Vector3::Right(), Vector3::Up()), 90.0f, 1e-4f);
}

TEST(Matrix, InverseUndoesTRS) {
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 50, 0), {2, 2, 2});
    Vector3 p = m.Inverse().MultiplyPoint3x4(m.MultiplyPoint3x4({4, 5, 6}));
    EXPECT_NEAR(p.x, 4, 1e-4f);
    EXPECT_NEAR(p.z, 6, 1e-4f);
}

TEST(AnimationCurve, LinearKeysInterpolateAndClamp) {
    // 500 is halfway from 0 to 1000, giving 100, and 3500 is halfway from 1000 to 6000, giving
    // 300.
    auto c = AnimationCurve::Linear({{0, 0}, {1000, 200}, {6000, 400}});
    EXPECT_NEAR(c.Evaluate(500), 100, 1e-3f);
    EXPECT_NEAR(c.Evaluate(3500), 300, 1e-3f);
    EXPECT_EQ(c.Evaluate(-5), 0);
    EXPECT_EQ(c.Evaluate(9000), 400);
    // A curve without keys evaluates to 0.
    EXPECT_EQ(AnimationCurve().Evaluate(1), 0);
}
