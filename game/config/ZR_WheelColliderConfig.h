#pragma once
// Configuration of one wheel collider, with spring, damper and grip given as normalised values
// that ZR_WheelCollider maps onto the collider's suspension and friction curves.
#include "engine/math/Vector.h"

namespace ZR_Physics {

struct ZR_WheelColliderConfig {
    bool IsFoldout = false;              ///< editor display state only; no effect at run time
    bool IsFullConfig = false;           ///< true: every value applies; false: only the two frictions
    float Mass = 0.0f;                   ///< wheel mass (kg)
    float Radius = 0.0f;                 ///< wheel radius (m)
    float WheelDampingRate = 0.0f;       ///< spin damping of the wheel collider
    float SuspensionDistance = 0.0f;     ///< suspension travel (m)
    float ForceAppPointDistance = 0.0f;  ///< where the wheel forces act, measured as the collider does (m)
    Vector3 Center;                      ///< wheel centre in the collider object's local space (m)
    float Spring = 0.0f;                 ///< 0..1: 0 gives a spring rate of 0, 1 gives 60000
    float Damper = 0.0f;                 ///< 0..1: 0 gives a damper rate of 0, 1 gives 10000
    float TargetPoint = 0.0f;            ///< rest position along the travel (0 extended .. 1 compressed)
    float ForwardFriction = 0.0f;        ///< 0..1 normalised longitudinal grip
    float SidewaysFriction = 0.0f;       ///< 0..1 normalised lateral grip

    bool operator==(const ZR_WheelColliderConfig&) const = default;
};

}  // namespace ZR_Physics
