/*
 * Moves one rig after an aim point taken from the player's car and shows one of several camera
 * holders beneath it. AwakeSingleton picks the stored preset, so the list must be filled before it
 * runs. Start launches a routine that waits for the car and places the rig, while Update turns the
 * holder and moves the rig. ActivePresetIndex is the preset wanted, and m_ShownIndex remembers
 * whose holder was last switched on.
 */
#include "game/cameras/CameraController.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
#include "game/config/MathExtentions.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/vehicle/CarController.h"

void CameraController::AwakeSingleton() {
    for (CameraPreset& p : CamerasPreset)
        if (p.CameraHolder) p.CameraHolder->SetActive(false);
    if (CamerasPreset.empty()) {
        Log::Error("CameraController has no camera presets");
        return;
    }
    // A stored index from a scene with more presets is wrapped into this scene's list.
    ActivePresetIndex = MathExtentions::LoopClamp(GameOptions::ActiveCameraIndex(), 0, static_cast<int>(CamerasPreset.size()));
    UpdateActiveCamera();

}

CameraController::CameraPreset* CameraController::ActivePreset() {
    if (ActivePresetIndex < 0 || ActivePresetIndex >= static_cast<int>(CamerasPreset.size())) return nullptr;
    return &CamerasPreset[static_cast<size_t>(ActivePresetIndex)];
}

CarController* CameraController::TargetCar() const { return ::GameController::PlayerCar(); }

::GameController* CameraController::GameController() const { return ::GameController::Instance(); }

Vector3 CameraController::TargetPoint() {
    // The flag is needed beside the frame number because CurrentFrame starts at 0, which could
    // pass for a computed frame, and because WaitForPlayerCar must be able to force a new
    // computation within the same frame.
    if (m_TargetValid && CurrentFrame == Time::FrameCount()) return m_TargetPoint;
    CurrentFrame = Time::FrameCount();
    m_TargetValid = true;
    CarController* car = GameController() ? TargetCar() : nullptr;
    if (!car) {
        m_TargetPoint = GetTransform().Position();
        return m_TargetPoint;
    }
    const CameraPreset* preset = ActivePreset();
    Rigidbody* rb = car->RB();
    Vector3 velocity = rb ? rb->Velocity() : Vector3::Zero();
    // At 40 m/s a multiplier of 0.08 puts the aim point 3.2 m ahead of the car.
    m_TargetPoint = car->GetTransform().Position() + velocity * (preset ? preset->VelocityMultiplier : 0.0f);
    return m_TargetPoint;
}

void CameraController::UpdateActiveCamera() {
    // Callers have already changed ActivePresetIndex, so the holder to hide is found through
    // m_ShownIndex. It is hidden before the new one is shown, which also works when both are the
    // same preset.
    if (m_ShownIndex >= 0 && m_ShownIndex < static_cast<int>(CamerasPreset.size()))
        if (GameObject* old = CamerasPreset[static_cast<size_t>(m_ShownIndex)].CameraHolder.Get()) old->SetActive(false);
    CameraPreset* preset = ActivePreset();
    if (!preset) return;
    m_ShownIndex = ActivePresetIndex;
    GameObject* holder = preset->CameraHolder.Get();
    if (holder) holder->SetActive(true);
    SqrMinDistance = preset->MinDistanceForRotation * 2.0f;
    if (!preset->EnableRotation || !holder) return;
    // Update turns only the active holder, so one that was hidden still has an old rotation. It is
    // snapped to the new direction here instead of blending from there.
    Vector3 from = GetTransform().Position();
    Vector3 to = TargetPoint();
    if ((to - from).SqrMagnitude() >= SqrMinDistance)
        holder->GetTransform().SetRotation(Quaternion::LookRotation(to - from, Vector3::Up()));
}

void CameraController::SetNextCamera() {
    if (CamerasPreset.empty()) return;
    ActivePresetIndex = MathExtentions::LoopClamp(ActivePresetIndex + 1, 0, static_cast<int>(CamerasPreset.size()));
    GameOptions::SetActiveCameraIndex(ActivePresetIndex);
    UpdateActiveCamera();
}

void CameraController::Start() { StartRoutine(WaitForPlayerCar()); }

Routine CameraController::WaitForPlayerCar() {
    while (!GameController() || !TargetCar()) co_await WaitForNextFrame();
    // The aim point may have been cached earlier this frame, before the car existed (a scene's
    // activation and the first Start calls share a frame): aim at the car as it stands now.
    m_TargetValid = false;
    // Jump straight to the car; Update alone would make the rig glide in from its scene position.
    // Until now TargetPoint returned the rig's own position, so Update left it in place.
    GetTransform().SetPosition(TargetPoint());
    if (CameraPreset* preset = ActivePreset())
        if (GameObject* holder = preset->CameraHolder.Get()) holder->GetTransform().SetRotation(TargetCar()->GetTransform().Rotation());
}

void CameraController::Update() {
    CameraPreset* preset = ActivePreset();
    if (preset) {
        const float dt = Time::DeltaTime();
        Transform& rig = GetTransform();
        GameObject* holder = preset->CameraHolder.Get();
        if (preset->EnableRotation && holder) {
            Vector3 from = rig.Position(), to = TargetPoint();
            // With both heights zeroed the holder turns only about the vertical, so slopes and
            // jumps do not tilt the view.
            from.y = 0.0f;
            to.y = 0.0f;
            if ((to - from).SqrMagnitude() >= SqrMinDistance) {
                Quaternion look = Quaternion::LookRotation(to - from, Vector3::Up());
                holder->GetTransform().SetRotation(
                    Quaternion::Lerp(holder->GetTransform().Rotation(), look, dt * preset->SetRotationSpeed));
            }
        }
        // At speed 7 and a 0.02 s frame the rig covers 0.14 of the gap. With the car at constant
        // velocity it settles about velocity / SetPositionSpeed behind the aim point, which the
        // velocity lead partly offsets.
        rig.SetPosition(Vector3::LerpUnclamped(rig.Position(), TargetPoint(), dt * preset->SetPositionSpeed));
    }
    if (Input::GetButtonDown("Camera")) SetNextCamera();
}
