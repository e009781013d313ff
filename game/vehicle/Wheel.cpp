/*
 * Measures a wheel's slip and turns it into pose, smoke and skid trail. MeasureSlip stores the
 * contact and smoothed slips that UpdateVisual later reads, so it has to run first for the effects
 * to match the wheel. The friction wrapper is found or added on first use and then cached.
 */
#include "game/vehicle/Wheel.h"

#include "game/config/B.h"
#include "game/vehicle/CarHooks.h"
#include "engine/physics/Collider.h"
#include "game/vehicle/ZR_WheelCollider.h"

ZR_Physics::ZR_WheelCollider* Wheel::ZR_WheelCollider() {
    if (m_ZRWC) return m_ZRWC.Get();
    WheelCollider* wc = PhysicsWheel.Get();
    if (!wc) return nullptr;
    auto* zr = wc->GetComponent<ZR_Physics::ZR_WheelCollider>();
    if (!zr) {
        zr = wc->GetGameObject()->AddComponent<ZR_Physics::ZR_WheelCollider>();
        // Must come before any other call on the new wrapper: the capture only happens while the
        // wrapper has not cached its collider.
        zr->CheckFirstEnable();
    }
    m_ZRWC = zr;
    return zr;
}

void Wheel::MeasureSlip() {
    WheelCollider* wc = PhysicsWheel.Get();
    HasHit = wc && wc->GetGroundHit(Hit);
    if (HasHit) {
        // Each step halves the distance to the new reading: from 0, a steady slip of 0.8 gives
        // 0.4, 0.6, 0.7.
        CurrentForwardSleep = (CurrentForwardSleep + Mathf::Abs(Hit.forwardSlip)) * 0.5f;
        CurrentSidewaysSleep = (CurrentSidewaysSleep + Mathf::Abs(Hit.sidewaysSlip)) * 0.5f;
    } else {
        CurrentForwardSleep = 0.0f;
        CurrentSidewaysSleep = 0.0f;
    }
}

void Wheel::UpdateTransform() {
    WheelCollider* wc = PhysicsWheel.Get();
    GameObject* view = WheelView.Get();
    if (!wc || !view) return;
    Vector3 p;
    Quaternion q;
    wc->GetWorldPose(p, q);
    view->GetTransform().SetPositionAndRotation(p, q);
}

void Wheel::UpdateVisual(bool carIsVisible) {
    WheelCollider* wc = PhysicsWheel.Get();
    if (!wc) return;
    if (carIsVisible) UpdateTransform();
    bool skidding = wc->IsGrounded() && CurrentMaxSlip() > SlipForGenerateParticle;
    ISkidEffects* fx = CarHooks::SkidEffects ? CarHooks::SkidEffects() : nullptr;
    if (!skidding) {
        if (Trail) {
            // The trail goes back to the effects before the reference is dropped, since nothing
            // else in this record remembers it.
            if (fx) fx->SetFreeTrail(Trail.Get());
            Trail.Reset();
        }
        return;
    }
    if (!fx) return;
    Transform& t = wc->GetTransform();
    Vector3 at = t.Position();
    // Position across the ground comes from the wheel, height from the contact MeasureSlip stored.
    at.y = Hit.point.y;
    if (carIsVisible) {
        int layer = Hit.collider ? Hit.collider->GetGameObject()->Layer() : 0;
        fx->EmitSmoke(layer, at, 1);
    }
    if (!Trail) {
        HitPoint = at;
        GameObject* trail = fx->GetTrail(HitPoint);
        // When no trail is handed out, Trail stays empty and the next skidding frame asks again.
        if (!trail) return;
        Trail = trail;
        trail->GetTransform().SetParent(&t, true);
        Vector3 p = trail->GetTransform().Position();
        const GameBalance::GraphicsSettings* g = B::GraphicsSettings();
        p.y = Hit.point.y + (g ? g->TrailOffsetY() : 0.05f);
        trail->GetTransform().SetPosition(p);
    }
}

void Wheel::UpdateFrictionConfig(const ZR_Physics::ZR_WheelColliderConfig& config) {
    if (auto* zr = ZR_WheelCollider()) zr->UpdateConfig(config);
}
