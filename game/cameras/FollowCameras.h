#pragma once
// Three small follow rigs.
//   CameraLag           late in each frame trails `attach` with critically damped smoothing
//                       (smoothing time `time`, s) and looks at `target`.
//   CameraFollow        each frame blends toward target + offset by the fixed fraction
//                       smoothSpeed per frame (not scaled by frame time) and looks at the target.
//   SmoothTowardsTarget the video-capture cameras: an object named "VideoCaptureFrontCam",
//                       "VideoCaptureDriverCam" or "VideoCaptureAboveCam" trails child 6, 7 or 8
//                       of the player's car (the object with the UserControl) with critically
//                       damped smoothing, then looks at the car (lookat) or copies its rotation.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

/// Critically damped smoothing of a point, one axis at a time (velocity kept by the caller).
Vector3 SmoothDampVector(const Vector3& current, const Vector3& target, Vector3& velocity, float smoothTime, float dt);

class CameraLag : public Component {
public:
    Ref<GameObject> attach;  ///< the attachment point followed
    Ref<GameObject> target;  ///< looked at
    float time = 1.0f;       ///< smoothing time, s
    Vector3 pos;                   ///< current smoothed position
    Vector3 spd;                   ///< smoothing velocity state

    void Start() override;
    void LateUpdate() override;
};

class CameraFollow : public Component {
public:
    Ref<GameObject> target;
    float smoothSpeed = 0.125f;  ///< blend fraction per frame
    Vector3 offset;              ///< from the target's position (world, m)

    void Update() override;
};

class SmoothTowardsTarget : public Component {
public:
    Ref<GameObject> target;   ///< mount point followed
    Ref<GameObject> car;      ///< the player's car
    float smoothTime = 0.3f;  ///< s
    bool lookat = false;      ///< look at the car instead of copying its rotation
    Vector3 velocity;         ///< smoothing velocity state

    void Start() override;
    void Update() override;
};
