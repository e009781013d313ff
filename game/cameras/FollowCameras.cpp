/*
 * Three independent components that first move their object toward a followed one and then orient
 * it. Those using SmoothDampVector keep its velocity in a member between frames, since the
 * smoothing depends on it. Without something to follow they leave their object alone.
 */
#include "game/cameras/FollowCameras.h"

#include "engine/core/Time.h"
#include "game/vehicle/UserControl.h"

Vector3 SmoothDampVector(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime, float dt) {
    // With no time elapsed, as when the game is paused, the point and its velocity stay as they
    // are.
    if (dt <= 0.0f) return current;
    return {Mathf::SmoothDamp(current.x, target.x, velocity.x, smoothTime, dt),
            Mathf::SmoothDamp(current.y, target.y, velocity.y, smoothTime, dt),
            Mathf::SmoothDamp(current.z, target.z, velocity.z, smoothTime, dt)};
}

namespace {
void LookAtIfApart(Transform& t, const Vector3& at) {
    // A direction between coinciding points is undefined, so within 1e-5 m the old rotation is
    // kept.
    if ((at - t.Position()).SqrMagnitude() > 1e-10f) t.LookAt(at, Vector3::Up());
}
}  // namespace

void CameraLag::Start() {
    // Starts the smoothing at the attachment point; otherwise the camera would sweep in from pos's
    // initial value.
    if (attach) pos = attach->GetTransform().Position();
}

void CameraLag::LateUpdate() {
    if (!attach) return;
    pos = SmoothDampVector(pos, attach->GetTransform().Position(), spd, time, Time::DeltaTime());
    GetTransform().SetPosition(pos);
    if (target) LookAtIfApart(GetTransform(), target->GetTransform().Position());
}

void CameraFollow::Update() {
    if (!target) return;
    Transform& t = GetTransform();
    // At 0.125 an 8 m gap closes by 1 m in the first frame and 0.875 m in the next.
    t.SetPosition(Vector3::LerpUnclamped(t.Position(), target->GetTransform().Position() + offset, smoothSpeed));
    LookAtIfApart(t, target->GetTransform().Position());
}

void SmoothTowardsTarget::Start() {
    if (UserControl* user = GameObject::FindObjectOfType<UserControl>()) car = user->GetGameObject();
    if (!car) return;
    const std::string& name = GetGameObject()->Name();
    int child = name == "VideoCaptureFrontCam" ? 6 : name == "VideoCaptureDriverCam" ? 7 : name == "VideoCaptureAboveCam" ? 8 : -1;
    // Mounts are found by child index, so reordering the car's children changes what these cameras
    // follow. Other object names, or a car with too few children, keep the target already set.
    if (child >= 0 && child < car->GetTransform().ChildCount()) target = car->GetTransform().GetChild(child)->GetGameObject();
}

void SmoothTowardsTarget::Update() {
    if (!target) return;
    Transform& t = GetTransform();
    t.SetPosition(SmoothDampVector(t.Position(), target->GetTransform().Position(), velocity, smoothTime, Time::DeltaTime()));
    if (!car) return;
    if (lookat) LookAtIfApart(t, car->GetTransform().Position());
    else t.SetRotation(car->GetTransform().Rotation());
}
