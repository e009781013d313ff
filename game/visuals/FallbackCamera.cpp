/*
 * Hooks a camera into the late update, where it first gives way to any other listed camera and
 * otherwise trails the player's car along its level heading; without a car it stays put.
 */
#include "game/visuals/FallbackCamera.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "game/race/GameController.h"
#include "game/vehicle/CarController.h"

void FallbackCamera::Awake() {
    m_Camera = GetComponent<Camera>();
    if (!m_Camera) m_Camera = GetGameObject()->AddComponent<Camera>();
    m_Camera->FieldOfView = 60.0f;
}

void FallbackCamera::LateUpdate() {
    bool other = false;
    for (Camera* c : Camera::AllCameras())
        if (c != m_Camera) other = true;
    if (other) {
        if (m_Camera->Enabled()) m_Camera->SetEnabled(false);
        return;
    }
    if (!m_Camera->Enabled()) m_Camera->SetEnabled(true);
    CarController* car = GameController::PlayerCar();
    if (!car) return;
    Transform& self = GetTransform();
    const Transform& t = car->GetTransform();
    Vector3 heading = Vector3::ProjectOnPlane(t.Forward(), Vector3::Up()).Normalized();
    // A car pointing straight up or down leaves no level heading, so world forward stands in.
    if (heading.SqrMagnitude() == 0.0f) heading = Vector3::Forward();
    Vector3 goal = t.Position() - heading * Distance + Vector3(0, Height, 0);
    // The first placement jumps to the goal; later ones close part of the gap, 0.16 of it at 16
    // ms.
    Vector3 pos = m_Placed ? Vector3::Lerp(self.Position(), goal, Lag * Time::DeltaTime()) : goal;
    m_Placed = true;
    self.SetPosition(pos);
    self.LookAt(t.Position() + heading * 4.0f + Vector3(0, 0.8f, 0));
}
