#pragma once
// Drivetrain and brake tuning of one car model: plain data, authored in content/cars/*.json
// ("car" object, see docs/cars.md). The live state is in CarController.
#include <vector>

#include "engine/math/AnimationCurve.h"
#include "game/vehicle/DriveType.h"

struct CarConfig {
    float MaxSteerAngle = 25.0f;          ///< full-lock angle of the front wheels (deg)
    ::DriveType DriveType = ::DriveType::RWD;
    bool AutomaticGearBox = true;         ///< false: the gear never changes (stays in neutral)
    float MaxMotorTorque = 150.0f;        ///< engine torque at curve value 1 and ratio 1 (N·m), shared by the driven wheels
    AnimationCurve MotorTorqueFromRpmCurve;  ///< torque factor over engine speed in thousands of rpm
    float MaxRPM = 7000.0f;               ///< highest engine speed (rpm)
    float MinRPM = 700.0f;                ///< idle engine speed (rpm)
    float CutOffRPM = 6800.0f;            ///< rev limiter cuts in at this engine speed (rpm)
    float CutOffOffsetRPM = 500.0f;       ///< a cut-off pulls the engine this far below CutOffRPM (rpm)
    float CutOffTime = 0.1f;              ///< duration of one cut-off (s)
    float ProbabilityBackfire = 0.2f;     ///< chance of a backfire at each cut-off (0..1)
    float RpmToNextGear = 6500.0f;        ///< automatic up-shift above this engine speed (rpm)
    float RpmToPrevGear = 4500.0f;        ///< automatic down-shift below this engine speed (rpm)
    float MaxForwardSlipToBlockChangeGear = 0.5f;  ///< smoothed forward slip of a driven wheel that blocks up-shifts
    float RpmEngineToRpmWheelsLerpSpeed = 15.0f;   ///< follow rate of the engine speed (1/s)
    std::vector<float> GearsRatio;        ///< forward gears 1..N (N >= 1)
    float MainRatio = 1.0f;               ///< final drive; multiplies every gear ratio, reverse included
    float ReversGearRatio = 1.0f;         ///< reverse ratio; positive: negative throttle drives backwards
    float MaxBrakeTorque = 1000.0f;       ///< brake torque of each braked wheel (N·m)
    float TargetSpeedIfBrakingGround = 20.0f;  ///< braking ground acts above this speed (km/h)
    float BrakingSpeedOneWheelTime = 2.0f;     ///< speed taken off per wheel on braking ground (m/s per s)
};
