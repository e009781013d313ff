#pragma once
// The race camera rig: one per race scene (Singleton). The rig object chases an aim point a
// little ahead of the player's car; under it hang camera holders, one per preset, of which
// exactly the active one is shown. The C key / the controller's X button ("Camera" action) or
// the pause menu's button (SetNextCamera) switch to the next preset; the choice is stored in
// the game options ("CameraIndex") and restored in the next race.
//
// Each frame (Update, delta = frame game time):
//   1. EnableRotation: the holder turns toward the aim point, both flattened to y = 0, by a
//      normalised blend of fraction delta x SetRotationSpeed, once the squared flat distance
//      is at least SqrMinDistance (= MinDistanceForRotation x 2, so 0.1 turns from ~0.447 m).
//   2. The rig moves toward TargetPoint by the unclamped fraction delta x SetPositionSpeed.
//   3. The camera button went down: SetNextCamera().
// TargetPoint = player car position + rigid-body velocity x VelocityMultiplier (s), computed
// once per frame; the rig's own position while there is no race controller or player car.
//
// CameraRig::Create builds the game's rig.
#include <vector>

#include "engine/core/GameObject.h"
#include "game/config/Singleton.h"

class CarController;
class GameController;

class CameraController : public Singleton<CameraController> {
public:
    struct CameraPreset {
        Ref<GameObject> CameraHolder;       ///< shown only while the preset is active
        float SetPositionSpeed = 1.0f;      ///< follow rate of the rig, per second
        float VelocityMultiplier = 0.0f;    ///< s of the car's velocity the aim point leads by
        bool EnableRotation = false;        ///< the holder turns toward the direction of travel
        float MinDistanceForRotation = 0.1f;  ///< m; base of SqrMinDistance
        float SetRotationSpeed = 1.0f;      ///< turning rate of the holder, per second
    };

    std::vector<CameraPreset> CamerasPreset;  ///< in switching order
    int ActivePresetIndex = -1;
    /// Turning threshold of the active preset, compared with squared distances (m^2).
    float SqrMinDistance = 0.0f;
    /// Frame for which the aim point was computed.
    int CurrentFrame = 0;

    /// The active preset, or nullptr before one is active.
    CameraPreset* ActivePreset();
    /// The race controller's player car, or nullptr.
    CarController* TargetCar() const;
    ::GameController* GameController() const;
    /// The aim point of this frame (world, m).
    Vector3 TargetPoint();
    /// Activates the next preset (after the last comes the first) and stores its index.
    void SetNextCamera();

    void Start() override;
    void Update() override;

protected:
    void AwakeSingleton() override;

private:
    void UpdateActiveCamera();
    Routine WaitForPlayerCar();

    Vector3 m_TargetPoint;
    bool m_TargetValid = false;  // m_TargetPoint was computed for CurrentFrame
    int m_ShownIndex = -1;
};
