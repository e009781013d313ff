/*
 * Builds the camera rig in code from a small table of looks. Every row becomes a holder with a
 * camera object below it and a matching preset in the controller. The root stays inactive until
 * the list is complete, because activation makes the controller choose and show a preset.
 */
#include "game/cameras/CameraRig.h"

#include "engine/audio/AudioSource.h"
#include "engine/render/Camera.h"
#include "game/cameras/CameraController.h"

namespace {

struct PresetLook {
    const char* name;
    Vector3 cameraOffset;  ///< camera in the holder's space (m): behind is -z
    float pitch;           ///< degrees down
    float fieldOfView;
    float positionSpeed, velocityLead, rotationSpeed;
};

}  // namespace

CameraController* CameraRig::Create(Transform* parent) {
    GameObject* root = GameObject::Create("CameraController", parent);
    root->SetActive(false);  // presets first, then AwakeSingleton
    auto* rig = root->AddComponent<CameraController>();
    const PresetLook looks[] = {
        {"Chase", {0.0f, 2.4f, -6.2f}, 11.0f, 60.0f, 7.0f, 0.08f, 4.0f},
        {"Close", {0.0f, 1.6f, -4.0f}, 7.0f, 65.0f, 10.0f, 0.05f, 6.0f},
        {"High", {0.0f, 5.5f, -10.5f}, 20.0f, 55.0f, 4.0f, 0.15f, 2.5f},
    };
    for (const PresetLook& l : looks) {
        GameObject* holder = GameObject::Create(l.name, &root->GetTransform());
        // Two levels keep the jobs apart: the controller rotates the holder, while this child
        // keeps its fixed offset and pitch, so turning the holder swings the camera around the
        // rig. For "Chase", 11 degrees down over 6.2 m drops about 1.2 m, so the view passes some
        // 1.2 m above the rig's origin.
        GameObject* eye = GameObject::Create(std::string(l.name) + "Camera", &holder->GetTransform());
        eye->SetTag("MainCamera");
        eye->GetTransform().SetLocalPosition(l.cameraOffset);
        eye->GetTransform().SetLocalRotation(Quaternion::Euler(l.pitch, 0.0f, 0.0f));
        auto* cam = eye->AddComponent<Camera>();
        cam->FieldOfView = l.fieldOfView;
        cam->NearClipPlane = 0.1f;
        cam->FarClipPlane = 1500.0f;
        eye->AddComponent<AudioListener>();
        CameraController::CameraPreset p;
        p.CameraHolder = holder;
        p.SetPositionSpeed = l.positionSpeed;
        p.VelocityMultiplier = l.velocityLead;
        p.EnableRotation = true;
        p.MinDistanceForRotation = 0.1f;
        p.SetRotationSpeed = l.rotationSpeed;
        rig->CamerasPreset.push_back(p);
    }
    root->SetActive(true);
    return rig;
}
