// The touch schemes' steering and pedal arithmetic.
#include <gtest/gtest.h>

#include "game/ui/race/TouchSteering.h"

namespace {

// Each pair of flags gives a full axis value or 0. Throttle beats brake and left beats right,
// while automatic throttle fills in only when no pedal is held.
TEST(TouchSteering, PedalsAndArrows) {
    EXPECT_EQ(TouchSteering::VerticalAxis(true, true), 1.0f) << "both pedals: accelerate";
    EXPECT_EQ(TouchSteering::VerticalAxis(false, true), -1.0f);
    EXPECT_EQ(TouchSteering::VerticalAxis(false, false), 0.0f);
    EXPECT_EQ(TouchSteering::VerticalAxis(false, false, true), 1.0f) << "auto-accelerate";
    EXPECT_EQ(TouchSteering::VerticalAxis(false, true, true), -1.0f) << "braking still brakes";
    EXPECT_EQ(TouchSteering::ArrowsHorizontal(true, true), -1.0f) << "both arrows: left";
    EXPECT_EQ(TouchSteering::ArrowsHorizontal(false, true), 1.0f);
    EXPECT_NEAR(TouchSteering::SignedAngle({1, 0}, {0, 1}), 90.0f, 1e-4f) << "counter-clockwise is positive";
}

TEST(TouchSteering, WheelTurnsWithTheFingerAndClamps) {
    SteerWheelModel w;
    const Vector2 centre{200, 200};
    const TouchCarState still;
    // Finger on the wheel's right edge, dragged a quarter turn clockwise (down): steer right.
    w.Press(centre, {300, 200});
    w.Step(centre, Vector2{200, 100}, still, 1.0f / 60.0f);
    EXPECT_NEAR(w.CurrentSteerAngle, -90.0f, 1e-3f);
    EXPECT_NEAR(w.GetHorizontalAxis, 90.0f / 270.0f, 1e-4f);
    // Three more quarter turns: clamped at full lock, output 1.
    for (Vector2 p : {Vector2{100, 200}, Vector2{200, 300}, Vector2{300, 200}}) w.Step(centre, p, still, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(w.CurrentSteerAngle, -270.0f);
    EXPECT_FLOAT_EQ(w.GetHorizontalAxis, 1.0f);
    // Released: back to the centre at 360 deg/s.
    w.Release();
    // Half a second at that speed covers 180 degrees, from -270 to -90.
    w.Step(centre, std::nullopt, still, 0.5f);
    EXPECT_FLOAT_EQ(w.CurrentSteerAngle, -90.0f);
    // Another 180 would overshoot to +90; the wheel must stop at the centre instead.
    w.Step(centre, std::nullopt, still, 0.5f);
    EXPECT_FLOAT_EQ(w.CurrentSteerAngle, 0.0f);
}

TEST(TouchSteering, CounterSteerAidAboveTwentyKmhForwards) {
    TouchCarState sliding;
    sliding.VelocityAngle = 30.0f;  // sliding: velocity right of the nose
    sliding.CarDirection = 1;
    sliding.SpeedInHour = 60.0f;
    SteerWheelModel w;
    // The slide of 30 degrees is a third of 90, so the wheel shows a third of its 270. Ten seconds
    // are ample for it to get there.
    w.Step({0, 0}, std::nullopt, sliding, 10.0f);
    EXPECT_NEAR(w.CurrentSteerAngle, 90.0f, 1e-3f) << "the released wheel shows the counter-steer";
    EXPECT_NEAR(w.GetHorizontalAxis, 0.0f, 1e-5f) << "its output is 0: the car's own aid steers";

    TouchCarState slow = sliding;
    // Exactly 20 gives no aid, so the limit itself is excluded.
    slow.SpeedInHour = 20.0f;
    TiltModel t;
    t.Step(0.0f, sliding, 1.0f);
    EXPECT_NEAR(t.GetHorizontalAxis, 30.0f / 90.0f, 1e-5f);
    // The same model is stepped on from its aided value, so this also checks that the aid fades
    // once its condition ends.
    t.Step(0.0f, slow, 1.0f);
    EXPECT_NEAR(t.GetHorizontalAxis, 0.0f, 1e-5f) << "no aid at 20 km/h";
    TouchCarState backwards = sliding;
    backwards.CarDirection = -1;
    t.Step(0.0f, backwards, 1.0f);
    EXPECT_NEAR(t.GetHorizontalAxis, 0.0f, 1e-5f) << "no aid backwards";
}

TEST(TouchSteering, TiltDeadZoneAndFullLock) {
    struct Case {
        float tiltDegrees, expected;
    };
    // Past the dead zone the axis is (tilt - 5) / 45, so 27.5 degrees gives 0.5. It is clamped
    // from 50 on, which is why 80 still gives 1.
    for (Case c : {Case{4.9f, 0}, Case{-4.9f, 0}, Case{50, 1}, Case{-50, -1}, Case{27.5f, 0.5f}, Case{80, 1}}) {
        TiltModel t;
        t.Step(c.tiltDegrees / 90.0f, TouchCarState{}, 1.0f);
        EXPECT_NEAR(t.GetHorizontalAxis, c.expected, 1e-4f) << c.tiltDegrees;
    }
    TiltModel sensitive;
    // The same tilt gave 0.5 above; a sensitivity of 2 doubles it to full lock.
    sensitive.Step(27.5f / 90.0f, TouchCarState{}, 1.0f, 2.0f);
    EXPECT_NEAR(sensitive.GetHorizontalAxis, 1.0f, 1e-4f) << "sensitivity 2 halves the tilt for full lock";
    TiltModel follows;
    // One millisecond allows a change of 500 * 0.001 = 0.5, half the way to the target of 1.
    follows.Step(50.0f / 90.0f, TouchCarState{}, 1.0f / 1000.0f);
    EXPECT_NEAR(follows.GetHorizontalAxis, 0.5f, 1e-4f) << "follows at 500 per second";
}

}  // namespace
