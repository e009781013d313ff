#pragma once
// Rolls the visible body about its forward axis (+z) while the car slides: the body's local
// rotation is `Angle` degrees about +z. Each frame, from the car's
// VelocityAngle v (degrees, + when the velocity points right of the nose):
//   forwards (speed >= 1 m/s, -90 < v < 90): roll = -v x AngleVelocityMultiplier
//   backwards (speed >= 1 m/s otherwise):    roll = LoopClamp(v + 180, -180, 180) x RearAngleVelocityMultiplier
//   slower than 1 m/s:                       roll = 0
//   then roll x= clamp(km/h / MaxTiltOnSpeed, 0, 1) and is limited to +-MaxAngle.
// Outside a race scene (and on a menu showroom model, whose car controller is off) the
// component switches itself off at creation.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

class CarController;

class BodyTilt : public Component {
public:
    Ref<GameObject> Body;                    ///< the visible body
    float MaxAngle = 10.0f;                  ///< deg
    float AngleVelocityMultiplier = 0.2f;    ///< roll per degree of velocity angle, forwards
    float RearAngleVelocityMultiplier = 0.4f;  ///< the same, backwards
    float MaxTiltOnSpeed = 60.0f;            ///< km/h of full-strength roll
    Ref<CarController> Car;                  ///< the car on the same object, found at creation
    float Angle = 0.0f;                      ///< deg, roll of this frame

    /// The roll for a speed (m/s), velocity angle (deg) and speed in km/h.
    float ComputeRoll(float speed, float velocityAngle, float speedInHour) const;

    void Awake() override;
    void Update() override;
};
