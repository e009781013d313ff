#pragma once
// The small formulas of the car's handling, kept apart from the component so that their sign
// conventions are written down once. Angles in degrees, speeds in km/h unless noted.
#include <vector>

#include "engine/math/Vector.h"
#include "game/vehicle/CarConfig.h"

namespace VehicleMath {

/// Signed angle between the car's nose and its velocity (deg): the size is the angle in space
/// (not projected on the ground), positive when the velocity points to the right of the nose
/// (clockwise seen along -up), negative to the left; 0 at zero velocity, -180 straight behind.
float VelocityAngle(const Vector3& forward, const Vector3& velocity, const Vector3& up);

/// -1 moving backwards (|angle| >= 90), 0 slower than 1 m/s, 1 moving forwards.
int CarDirection(float speedMs, float velocityAngle);

/// Speed factor of the steering command: clamp(1 - speedKmh / maxSpeedForMin, minMul, maxMul);
/// 1 when the factor is switched off.
float SteerAngleFactor(bool enabled, float speedKmh, float maxSpeedForMin, float minMul, float maxMul);

/// [0] reverse × final drive, [1] 0 (neutral), [k+1] gear k × final drive for k = 1..N.
std::vector<float> BuildAllGearsRatio(const CarConfig& config);

/// Index range of the driven wheels (0 FL, 1 FR, 2 RL, 3 RR): AWD 0..3, FWD 0..1, RWD 2..3.
void DriveWheelRange(DriveType type, int& first, int& last);

/// Wheel speed seen by the engine (rpm): the rpm of wheels first+1..last summed and divided by
/// the number of driven wheels (last - first + 1). The first driven wheel is left out of the
/// sum on purpose: the engine note and shift points of the shipped cars are tuned to it
/// (RWD: rpm of wheel 3 / 2).
float DriveWheelSpeed(const float wheelRpm[4], int first, int last);

/// x follows t at rate k: x + (t - x) × clamp(k × dt, 0, 1).
inline float Follow(float x, float t, float k, float dt) { return x + (t - x) * Mathf::Clamp01(k * dt); }

}  // namespace VehicleMath
