#pragma once
// The steering and pedal arithmetic of the three touch schemes, apart from their panels so it
// can be checked step by step. Screen positions are pixels, origin bottom-left, y up (as the
// input system reports them); angles are degrees, positive counter-clockwise on screen.
//
// Counter-steer aid of the wheel and tilt schemes: above 20 km/h, while the car is not moving
// backwards, the car's velocity angle is added to the player's steering (the wheel adds it as a
// fraction of 90 degrees).
//
// Beyond the schemes' own rules: `sensitivity` scales the player's part of the steering (not the
// aid), the tilt dead zone comes from the options, and auto-accelerate gives full throttle while
// no pedal is held.
#include <optional>

#include "engine/math/Vector.h"

class CarController;

/// What the schemes read of the player's car.
struct TouchCarState {
    float VelocityAngle = 0.0f;  ///< deg, + velocity right of the nose
    int CarDirection = 0;        ///< -1 back, 0 below 1 m/s, 1 forward
    float SpeedInHour = 0.0f;    ///< km/h
    static TouchCarState Of(const CarController* car);
    /// The aid is on: CarDirection >= 0 and SpeedInHour > 20.
    bool AidActive() const { return CarDirection >= 0 && SpeedInHour > 20.0f; }
};

namespace TouchSteering {
/// 1 while accelerating (wins over braking), -1 while braking, else 1 with auto-accelerate, else 0.
float VerticalAxis(bool accelerate, bool decelerate, bool autoAccelerate = false);
/// -1 while left is held (wins), 1 while right is held, else 0.
float ArrowsHorizontal(bool left, bool right);
/// Signed angle (deg, counter-clockwise positive) that turns `from` onto `to`.
float SignedAngle(Vector2 from, Vector2 to);
}  // namespace TouchSteering

/// The on-screen steering wheel.
struct SteerWheelModel {
    float MaxSteerWheelAngle = 270.0f;        ///< deg of wheel rotation for full lock
    float SteerWheelToDefaultSpeed = 360.0f;  ///< deg/s of a released wheel's return
    float CurrentSteerAngle = 0.0f;           ///< deg, + counter-clockwise (steering left)
    bool WheelIsPressed = false;
    Vector2 PrevTouchPos;                     ///< wheel centre - touch point at the last step
    float GetHorizontalAxis = 0.0f;

    /// A finger went down on the wheel.
    void Press(Vector2 wheelCentre, Vector2 pointer);
    void Release() { WheelIsPressed = false; }
    /// One frame: `touch` is the finger holding the wheel (only read while pressed).
    void Step(Vector2 wheelCentre, std::optional<Vector2> touch, const TouchCarState& car, float dt,
              float sensitivity = 1.0f);
};

/// Tilting the device.
struct TiltModel {
    float DeadZone = 5.0f;                  ///< deg of tilt ignored around level
    float MaxAngle = 45.0f;                 ///< deg of tilt beyond the dead zone for full lock
    float AccelerometerLerpSpeed = 500.0f;  ///< per second
    float GetHorizontalAxis = 0.0f;

    /// One frame with the device's x acceleration in units of g.
    void Step(float accelerationX, const TouchCarState& car, float dt, float sensitivity = 1.0f);
};
