#pragma once
// One wheel of a car as the car controller keeps it: the simulated WheelCollider, the visible
// wheel, and the smoothed tyre slip. Value record: the live copies are CarController::Wheels().
//
// Slip (dimensionless, see engine/physics/WheelCollider.h for the raw definitions):
//   CurrentForwardSleep  = (previous + |forwardSlip|) / 2 each fixed step with ground contact
//   CurrentSidewaysSleep = (previous + |sidewaysSlip|) / 2
//   both 0 at once in a step without contact. CurrentMaxSlip = the larger of the two.
#include "engine/core/GameObject.h"
#include "engine/physics/WheelCollider.h"
#include "game/config/ZR_WheelColliderConfig.h"

namespace ZR_Physics { class ZR_WheelCollider; }

struct Wheel {
    Ref<WheelCollider> PhysicsWheel;     ///< authored
    Ref<GameObject> WheelView;           ///< visible wheel, follows PhysicsWheel's pose
    float SlipForGenerateParticle = 0.4f;  ///< smoke and trail above this slip (authored)
    float CurrentForwardSleep = 0.0f;
    float CurrentSidewaysSleep = 0.0f;
    WheelHit Hit;                        ///< last ground contact stored by MeasureSlip
    bool HasHit = false;                 ///< MeasureSlip found ground contact
    Ref<GameObject> Trail;               ///< skid trail being drawn, or empty
    Vector3 HitPoint;                    ///< start of the current trail

    float CurrentMaxSlip() const { return CurrentForwardSleep > CurrentSidewaysSleep ? CurrentForwardSleep : CurrentSidewaysSleep; }
    WheelHit GetHit() const { return Hit; }

    /// The wrapper on the wheel collider's object; added (and its settings captured) when
    /// missing. nullptr when the wheel has no collider.
    ZR_Physics::ZR_WheelCollider* ZR_WheelCollider();
    /// Ground contact and slip smoothing; once per fixed step.
    void MeasureSlip();
    /// Visible wheel, smoke and skid trail; once per frame.
    void UpdateVisual(bool carIsVisible);
    void UpdateTransform();
    void UpdateFrictionConfig(const ZR_Physics::ZR_WheelColliderConfig& config);

private:
    Ref<ZR_Physics::ZR_WheelCollider> m_ZRWC;
};
