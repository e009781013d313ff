/*
 * Computes steering and throttle axes between -1 and 1 from buttons, wheel movement and tilt. The
 * wheel and tilt models keep state between frames and mix the player's input with a steering aid
 * taken from the car's velocity angle. For the wheel, Press has to set the reference vector before
 * Step can measure a turn.
 */
#include "game/ui/race/TouchSteering.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Mathf.h"
#include "game/vehicle/CarController.h"

TouchCarState TouchCarState::Of(const CarController* car) {
    TouchCarState s;
    // Without a car the default state is returned, so callers need no null test of their own.
    if (!car) return s;
    s.VelocityAngle = car->VelocityAngle();
    s.CarDirection = car->CarDirection();
    s.SpeedInHour = car->SpeedInHour();
    return s;
}

namespace TouchSteering {

// Accelerating wins when both pedals are held, and auto-accelerate counts only when neither is.
float VerticalAxis(bool accelerate, bool decelerate, bool autoAccelerate) {
    if (accelerate) return 1.0f;
    if (decelerate) return -1.0f;
    return autoAccelerate ? 1.0f : 0.0f;
}

// Left wins when both arrows are held.
float ArrowsHorizontal(bool left, bool right) {
    if (left) return -1.0f;
    if (right) return 1.0f;
    return 0.0f;
}

// The result is in degrees and positive from the x axis towards the y axis: (1, 0) to (0, 1) gives
// 90. A zero vector has no direction and gives 0.
float SignedAngle(Vector2 from, Vector2 to) {
    const float cross = from.x * to.y - from.y * to.x;
    const float dot = from.x * to.x + from.y * to.y;
    if (cross == 0.0f && dot == 0.0f) return 0.0f;
    return std::atan2(cross, dot) * Mathf::Rad2Deg;
}

}  // namespace TouchSteering

void SteerWheelModel::Press(Vector2 wheelCentre, Vector2 pointer) {
    WheelIsPressed = true;
    // Stores the vector from the pointer to the centre, not a position; Step must build its vector
    // the same way round.
    PrevTouchPos = wheelCentre - pointer;
}

void SteerWheelModel::Step(Vector2 wheelCentre, std::optional<Vector2> touch, const TouchCarState& car, float dt,
                           float sensitivity) {
    const float a = car.VelocityAngle / 90.0f;
    const bool aid = car.AidActive();
    if (!WheelIsPressed) {
        const float target = (aid ? a : 0.0f) * MaxSteerWheelAngle;
        // Limits the return by time, not frames: at 360 degrees per second, a wheel at 270 needs
        // 0.75 s to reach zero.
        CurrentSteerAngle = Mathf::MoveTowards(CurrentSteerAngle, target, SteerWheelToDefaultSpeed * dt);
    } else if (touch) {
        const Vector2 v = wheelCentre - *touch;
        // Adding up small turns lets the wheel pass 180 degrees, which a single angle between two
        // vectors could not express.
        CurrentSteerAngle = std::clamp(CurrentSteerAngle + TouchSteering::SignedAngle(PrevTouchPos, v),
                                       -MaxSteerWheelAngle, MaxSteerWheelAngle);
        // Updated even when the angle was clamped, so turning back from the stop acts at once.
        PrevTouchPos = v;
    }
    // A positive wheel angle steers towards -1, hence the sign. An angle of -135 out of 270 gives
    // 0.5; sensitivity 1.5 makes it 0.75, and an aid of 0.3 brings it to 1.05, clamped to 1.
    const float player = MaxSteerWheelAngle > 0.0f ? -CurrentSteerAngle / MaxSteerWheelAngle : 0.0f;
    GetHorizontalAxis = std::clamp(player * sensitivity + (aid ? a : 0.0f), -1.0f, 1.0f);
}

void TiltModel::Step(float accelerationX, const TouchCarState& car, float dt, float sensitivity) {
    const float t = accelerationX * 90.0f;
    float s = 0.0f;
    if (MaxAngle > 0.0f) {
        // Subtracting the dead zone makes steering start from zero at its edge instead of jumping.
        // With x = 0.5, a dead zone of 5, MaxAngle 45 and sensitivity 1, t is 45 and s becomes 40
        // / 45 * 90 = 80.
        if (t > DeadZone) s = std::clamp((t - DeadZone) / MaxAngle * sensitivity, -1.0f, 1.0f) * 90.0f;
        else if (t < -DeadZone) s = std::clamp((t + DeadZone) / MaxAngle * sensitivity, -1.0f, 1.0f) * 90.0f;
    }
    if (car.AidActive()) s += car.VelocityAngle;
    s = std::clamp(s, -90.0f, 90.0f);
    // Capped at 1 so that the axis cannot overshoot. With a lerp speed of 500, frames of 2 ms or
    // longer reach the target in one step.
    const float c = std::clamp(AccelerometerLerpSpeed * dt, 0.0f, 1.0f);
    GetHorizontalAxis += (s / 90.0f - GetHorizontalAxis) * c;
}
