/*
 * Translates normalised grip, spring and damper values into wheel collider settings and back.
 * CheckFirstEnable reads the collider into WheelConfig, UpdateConfig writes a configuration out,
 * and UpdateStiffness adjusts the curves afterwards. The collider is looked up on first use and
 * cached; that cache also marks the capture as done, so CheckFirstEnable captures only if no other
 * method has cached it before.
 */
#include "game/vehicle/ZR_WheelCollider.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"

namespace ZR_Physics {
namespace {

WheelFrictionCurve CurveFor(float friction) {
    float f = Mathf::Clamp01(friction);
    WheelFrictionCurve c;
    // Both slip pairs have equal ends, so friction moves only the heights of the curve: 0.25 gives
    // an extremum value of 1.65 and an asymptote value of 1.4875.
    c.extremumSlip = Mathf::Lerp(ZR_WheelCollider::minExtremumSlip, ZR_WheelCollider::maxExtremumSlip, f);
    c.extremumValue = Mathf::Lerp(ZR_WheelCollider::minExtremumValue, ZR_WheelCollider::maxExtremumValue, f);
    c.asymptoteSlip = Mathf::Lerp(ZR_WheelCollider::minAsymptoteSlip, ZR_WheelCollider::maxAsymptoteSlip, f);
    c.asymptoteValue = Mathf::Lerp(ZR_WheelCollider::minAsymptoteValue, ZR_WheelCollider::maxAsymptoteValue, f);
    c.stiffness = 1.0f;
    return c;
}

}  // namespace

WheelCollider* ZR_WheelCollider::GetWheelCollider() {
    if (!m_WheelCollider) m_WheelCollider = GetComponent<WheelCollider>();
    return m_WheelCollider.Get();
}

void ZR_WheelCollider::UpdateConfig(const ZR_WheelColliderConfig& newConfig) {
    WheelCollider* wc = GetWheelCollider();
    if (!m_RB && wc) m_RB = wc->AttachedRigidbody();
    // Checked before anything is written, so on failure both the collider and WheelConfig keep
    // their values.
    if (!wc || !m_RB) {
        Log::Error("WheelCollider without attached RigidBody");
        return;
    }
    // Only the friction pair is remembered here. When the argument is WheelConfig itself, these
    // two assignments change nothing.
    WheelConfig.ForwardFriction = newConfig.ForwardFriction;
    WheelConfig.SidewaysFriction = newConfig.SidewaysFriction;
    if (newConfig.IsFullConfig) {
        wc->SetMass(newConfig.Mass);
        wc->SetRadius(newConfig.Radius);
        wc->SetWheelDampingRate(newConfig.WheelDampingRate);
        wc->SetSuspensionDistance(newConfig.SuspensionDistance);
        wc->SetForceAppPointDistance(newConfig.ForceAppPointDistance);
        wc->SetCenter(newConfig.Center);
        JointSpring s;
        // Spring 0.5 becomes 30000 and, below, Damper 0.2 becomes 2000.
        s.spring = Mathf::Lerp(minSpring, maxSpring, newConfig.Spring);
        s.damper = Mathf::Lerp(minDamper, maxDamper, newConfig.Damper);
        s.targetPosition = newConfig.TargetPoint;
        wc->SetSuspensionSpring(s);
    }
    wc->SetForwardFriction(CurveFor(newConfig.ForwardFriction));
    wc->SetSidewaysFriction(CurveFor(newConfig.SidewaysFriction));
}

void ZR_WheelCollider::UpdateStiffness(float forward, float sideways) {
    WheelCollider* wc = GetWheelCollider();
    if (!wc) return;
    // The curves are read, changed and written back whole, so their slip and value points survive.
    WheelFrictionCurve f = wc->ForwardFriction();
    WheelFrictionCurve s = wc->SidewaysFriction();
    f.stiffness = forward;
    s.stiffness = sideways;
    wc->SetForwardFriction(f);
    wc->SetSidewaysFriction(s);
}

bool ZR_WheelCollider::CheckFirstEnable() {
    if (m_WheelCollider) return false;
    WheelCollider* wc = GetWheelCollider();
    if (!wc) return false;
    WheelConfig = ZR_WheelColliderConfig{};
    WheelConfig.Mass = wc->Mass();
    WheelConfig.Radius = wc->Radius();
    WheelConfig.WheelDampingRate = wc->WheelDampingRate();
    WheelConfig.SuspensionDistance = wc->SuspensionDistance();
    WheelConfig.ForceAppPointDistance = wc->ForceAppPointDistance();
    WheelConfig.Center = wc->Center();
    JointSpring s = wc->SuspensionSpring();
    WheelConfig.TargetPoint = s.targetPosition;
    // Reverses the Lerp in UpdateConfig; plain division is enough because both minimums are 0. A
    // spring of 30000 gives 0.5.
    WheelConfig.Spring = s.spring / maxSpring;
    WheelConfig.Damper = s.damper / maxDamper;
    // The extremum value alone identifies the friction, as CurveFor derives the other points from
    // the same number: 2.6 gives 1.9 / 3.8 = 0.5.
    WheelConfig.ForwardFriction = (wc->ForwardFriction().extremumValue - minExtremumValue) / (maxExtremumValue - minExtremumValue);
    WheelConfig.SidewaysFriction = (wc->SidewaysFriction().extremumValue - minExtremumValue) / (maxExtremumValue - minExtremumValue);
    return true;
}

}  // namespace ZR_Physics
