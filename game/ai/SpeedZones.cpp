/*
 * Trigger callbacks copy a zone's speed limit and brake flag onto the driver and clear them on
 * exit; a separate trigger swaps one object group for another.
 */
#include "game/ai/SpeedZones.h"

#include "engine/physics/Collider.h"
#include "game/ai/DriftAIControl.h"

void AdjustSpeedTrigger::OnTriggerEnter(Collider&) {
    GameObject* disable = speedTriggerDisable.Get();
    if (!disable || !disable->ActiveSelf()) return;
    if (GameObject* enable = speedTriggerEnable.Get()) enable->SetActive(true);
    disable->SetActive(false);
}

void AIControlBase::OnTriggerEnter(Collider& other) {
    auto* zone = other.GetGameObject()->GetComponent<LimitSpeedTriggerZone>();
    if (!zone) return;
    m_CurrentLimitZone = zone;
    m_SpeedLimit = zone->LimitSpeed();
    m_NeedBrake = zone->NeedBrake();
}

void AIControlBase::OnTriggerExit(Collider& other) {
    if (!HasLimit()) return;
    // The latest zone entered wins. Entering B while still inside A overwrites A's values, and the
    // later exit from A is ignored here because B is now current.
    if (other.GetGameObject() != m_CurrentLimitZone->GetGameObject()) return;
    m_SpeedLimit = 0.0f;
    m_CurrentLimitZone.Reset();
    m_NeedBrake = false;
}
