#pragma once
// Wrapper of a WheelCollider that expresses spring, damper and grip as normalised 0..1 values
// (ZR_WheelColliderConfig) and maps them onto the collider:
//   spring rate  = 60000 × clamp01(Spring)        N/m
//   damper rate  = 10000 × clamp01(Damper)        N·s/m
//   forward and sideways curve, f = clamp01(friction value):
//     extremum (slip 0.4, value 0.7 + 3.8 f), asymptote (slip 0.6, value 0.65 + 3.35 f),
//     stiffness 1.
// A curve value is a friction coefficient of the wheel collider, so the regimes keep the
// normalised grip small (about 0.03 .. 0.25 gives 0.8 .. 1.65 g).
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "game/config/ZR_WheelColliderConfig.h"

class WheelCollider;
class Rigidbody;

namespace ZR_Physics {

class ZR_WheelCollider final : public Component {
public:
    static constexpr float minSpring = 0.0f, maxSpring = 60000.0f;
    static constexpr float minDamper = 0.0f, maxDamper = 10000.0f;
    static constexpr float minExtremumSlip = 0.4f, maxExtremumSlip = 0.4f;
    static constexpr float minExtremumValue = 0.7f, maxExtremumValue = 4.5f;
    static constexpr float minAsymptoteSlip = 0.6f, maxAsymptoteSlip = 0.6f;
    static constexpr float minAsymptoteValue = 0.65f, maxAsymptoteValue = 4.0f;

    /// The component's own configuration (authored, or captured by CheckFirstEnable).
    ZR_WheelColliderConfig WheelConfig;

    /// Applies `newConfig`: the two friction values always (stiffness back to 1), everything
    /// else only when IsFullConfig. Logs "WheelCollider without attached RigidBody" and applies
    /// nothing when the collider has no body.
    void UpdateConfig(const ZR_WheelColliderConfig& newConfig);
    void UpdateConfig() { UpdateConfig(WheelConfig); }
    /// Replaces only the stiffness of the forward and the sideways curve.
    void UpdateStiffness(float forward, float sideways);
    /// First call after the wrapper was added: captures the collider's settings into
    /// WheelConfig (flags false) and returns true; later calls change nothing and return false.
    bool CheckFirstEnable();

    WheelCollider* GetWheelCollider();

private:
    Ref<WheelCollider> m_WheelCollider;
    Ref<Rigidbody> m_RB;
};

}  // namespace ZR_Physics
