/*
 * Turns the car's slide into a roll of the visible body: each frame Update passes the car's speeds
 * and velocity angle through ComputeRoll and writes the result to Body.
 */
#include "game/vehicle/BodyTilt.h"

#include "game/config/MathExtentions.h"
#include "game/vehicle/CarController.h"

void BodyTilt::Awake() {
    Car = GetComponent<CarController>();
    // Menu showroom models: no race controller, or the car controller is switched off.
    if (!CarHooks::InRaceScene() || (Car && !Car->Enabled())) SetEnabled(false);
}

float BodyTilt::ComputeRoll(float speed, float velocityAngle, float speedInHour) const {
    float roll = 0.0f;
    if (speed >= 1.0f) {
        if (velocityAngle > -90.0f && velocityAngle < 90.0f)
            roll = -velocityAngle * AngleVelocityMultiplier;
        else
            roll = MathExtentions::LoopClamp(velocityAngle + 180.0f, -180.0f, 180.0f) * RearAngleVelocityMultiplier;
    }
    // A MaxTiltOnSpeed of zero or less means full strength. With the defaults, v = 30 at 30 km/h
    // gives -6, halved to -3 degrees.
    roll *= Mathf::Clamp01(MaxTiltOnSpeed > 0.0f ? speedInHour / MaxTiltOnSpeed : 1.0f);
    return Mathf::Clamp(roll, -MaxAngle, MaxAngle);
}

void BodyTilt::Update() {
    CarController* car = Car.Get();
    if (!car) return;
    Angle = ComputeRoll(car->CurrentSpeed(), car->VelocityAngle(), car->SpeedInHour());
    if (Body) Body->GetTransform().SetLocalRotation(Quaternion::AngleAxis(Angle, Vector3::Forward()));
}
