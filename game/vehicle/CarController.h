#pragma once
// The simulation component of every car: three control values in (steering, throttle/brake,
// hand brake), motor torque, brake torque and steering angle out, on the four WheelColliders of
// the car's Rigidbody. It models the engine (speed from the driven wheels, torque curve, rev
// limiter with cut-off and backfires), an automatic gearbox with neutral and reverse, braking
// ground, the steering command and the drift assistance, reset to the track, paint and the
// name label above computer cars.
//
// Order of one fixed step (the car runs before AI drivers and positioning, ExecutionOrder -100):
//   1. CurrentSpeed = |rigidbody velocity| (m/s)
//   2. steering update: VelocityAngle, front wheel angle with counter-steer, yaw-rate help
//   3. drivetrain: cut-off timer, engine speed, cut-off, throttle and brakes, gearbox
//   4. slip of each wheel, brake torques, braking ground
// The physics step follows (PhysicsWorld, after every FixedUpdate).
//
// Control: a control source calls UpdateControls(horizontal, vertical, brake) once per frame
// (or per fixed step): horizontal -1..1 (positive steers right), vertical -1..1 (positive is
// throttle, negative brakes or, at a standstill, reverses), brake = hand brake.
//
// Creating a car: Instantiate(preset->CarPrefab(), position, rotation) ("Car/<Asset>", built by
// game/content/CarTemplates). The regime is read at creation (CarHooks::RegimeSettings).
//
// Hooks (game/vehicle/CarHooks.h) that the parts above the car set; all optional:
//   owner            hook                    what the car uses it for
//   race controller  InGameScene             false/unset: a menu showcase, disabled at creation
//                    RaceIsStarted           false: engine revs only, no torque, brake or gear change
//                    RegimeSettings          the race's regime (WorldLoading.RegimeSettings)
//                    IsMultiplayer           online: no name label
//                    HasRaceEntity           a race entity exists: the name label is created
//                    PlayerNameOf            the label text (first race-regime CarStatistic of the car)
//                    LastCorrectPosition     ResetPosition's route point (PositioningCar)
//   effects          PlayCollisionSound      added to CollisionAction when the car first runs
//                    SkidEffects             smoke and skid trails of the wheels
//                    (BackFireAction)        subscribe it for the engine sound; BackFireParticles
//                                            are emitters that get 2 particles per backfire
//   render/cameras   IsRendererVisible       CarIsVisible (BaseView seen by a camera)
//                    MainCameraRotation      the name label faces the camera
//   control/menus    HasUserControl          labels toggle only on cars without the player's input
//                    NickNameKeyDown         MultiplayerSettings.ShowNickNameCode went down
//                    SetNameLabelText        fills the label made from NickNameInWorld
//                    SubscribeShowNickNames  the pause menu's show-names toggle
// Without any hook set the car drives as in a started offline race and is reset to where it
// was created.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/config/CarPreset.h"
#include "game/config/RegimeSettings.h"
#include "game/vehicle/CarConfig.h"
#include "game/vehicle/CarHooks.h"
#include "game/vehicle/Wheel.h"

class Rigidbody;
struct Collision;

/// A paintable part of a car (the render side implements it on the body's meshes).
class ISetColor {
public:
    virtual ~ISetColor() = default;
    virtual void SetColor(const GameBalance::CarColorPreset& color) = 0;
};

/// An exhaust flame emitter (the effects side implements it).
class IParticleEmitter {
public:
    virtual ~IParticleEmitter() = default;
    virtual void Emit(int count) = 0;
};

class CarController : public Component {
public:
    // ---- authored ----
    Wheel FrontLeftWheel, FrontRightWheel, RearLeftWheel, RearRightWheel;
    Ref<GameObject> COM;                        ///< centre-of-mass marker (child of the root)
    std::vector<IParticleEmitter*> BackFireParticles;  ///< exhaust flames; may stay empty
    Ref<GameObject> BaseView;                   ///< body renderer object for the visibility test
    std::vector<Ref<GameObject>> ExhaustPoints; ///< where flames come out (for the effects side)
    ::CarConfig CarConfig;
    Ref<GameObject> NickNameText;               ///< name label, created at start in single-player races

    // ---- notifications ----
    /// Every collision of the car; a reset by trigger passes nullptr.
    Action<CarController&, const Collision*> CollisionAction;
    Action<> BackFireAction;

    // ---- control ----
    /// The only entry of control sources (see the header comment).
    void UpdateControls(float horizontal, float vertical, bool brake);
    /// Back on the track: 3.5 m left of the last correct route point, facing along it, at rest,
    /// in neutral at idle. The car is set onto the road surface found there (tilted with a
    /// banked road), closer to the route point when the road is too narrow for 3.5 m.
    void ResetPosition();
    void SetColor(const GameBalance::CarColorPreset& color);
    /// Raises BackFireAction when a uniform draw in [0, 1] is <= probability.
    void PlayBackfireWithProbability(float probability);
    void PlayBackfireWithProbability() { PlayBackfireWithProbability(CarConfig.ProbabilityBackfire); }

    // ---- read-only surface ----
    float CurrentSpeed() const { return m_CurrentSpeed; }              ///< m/s
    float SpeedInHour() const { return m_CurrentSpeed * 3.6f; }        ///< km/h
    int CarDirection() const;                                          ///< -1 back, 0 < 1 m/s, 1 forward
    float VelocityAngle() const { return m_VelocityAngle; }            ///< deg, + velocity right of nose
    int CurrentGear() const { return m_CurrentGear; }                  ///< -1 R, 0 N, 1..N
    int CurrentGearIndex() const { return m_CurrentGear + 1; }
    float EngineRPM() const { return m_EngineRPM; }
    float GetMaxRPM() const { return CarConfig.MaxRPM; }
    float GetMinRPM() const { return CarConfig.MinRPM; }
    float GetInCutOffRPM() const { return CarConfig.CutOffRPM - CarConfig.CutOffOffsetRPM; }
    bool InCutOff() const { return m_InCutOff; }
    float CutOffTimer() const { return m_CutOffTimer; }
    float CurrentMaxSlip() const { return m_CurrentMaxSlip; }
    int CurrentMaxSlipWheelIndex() const { return m_CurrentMaxSlipWheelIndex; }
    float CurrentSteerAngle() const { return m_CurrentSteerAngle; }    ///< deg, after the rate limit
    float CurrentAcceleration() const { return m_CurrentAcceleration; }
    float CurrentBrake() const { return m_CurrentBrake; }              ///< N·m on every wheel (hand brake off)
    bool InHandBrake() const { return m_InHandBrake; }
    float MaxMotorTorque() const { return m_MaxMotorTorque; }          ///< per driven wheel
    int FirstDriveWheel() const { return m_FirstDriveWheel; }
    int LastDriveWheel() const { return m_LastDriveWheel; }
    const std::vector<float>& AllGearsRatio() const { return m_AllGearsRatio; }
    std::array<Wheel, 4>& Wheels() { return m_Wheels; }
    const std::array<Wheel, 4>& Wheels() const { return m_Wheels; }
    bool CarIsVisible() const;
    Rigidbody* RB();
    const ::CarConfig& GetCarConfig() const { return CarConfig; }
    const std::vector<ISetColor*>& SetColorMeshes();
    /// The regime record in use; never null after Awake (built-in defaults when none is set).
    const GameBalance::RegimeSettings& RegimeSettings() const;

    // CarConfig fields used by the steering and drivetrain.
    float MaxSteerAngle() const { return CarConfig.MaxSteerAngle; }
    ::DriveType DriveType() const { return CarConfig.DriveType; }
    bool AutomaticGearBox() const { return CarConfig.AutomaticGearBox; }
    float MaxBrakeTorque() const { return CarConfig.MaxBrakeTorque; }

    // ---- engine calls ----
    int ExecutionOrder() const override { return -100; }
    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;
    void OnTriggerEnter(Collider& other) override;

private:
    void UpdateSteerAngleLogic(float dt);
    void UpdateDrivetrain(float dt);
    void UpdateSlipAndBrakes(float dt);
    void ApplyGearbox(float dt, int direction);
    Routine StartRoutineBody();

    Ref<Rigidbody> m_RB;
    Ref<const GameBalance::RegimeSettings> m_Regime;  // empty or destroyed: built-in defaults
    std::array<Wheel, 4> m_Wheels;
    std::vector<float> m_AllGearsRatio;
    std::vector<ISetColor*> m_SetColorMeshes;
    bool m_SetColorMeshesFound = false;
    float m_MaxMotorTorque = 0.0f;
    int m_FirstDriveWheel = 2, m_LastDriveWheel = 3;
    void PlaceOnRoad(const Vector3& routePoint, const Vector3& direction, Vector3& position, Quaternion& rotation) const;

    float m_CurrentSpeed = 0.0f;
    float m_VelocityAngle = 0.0f;
    float m_CurrentSteerAngle = 0.0f;
    float m_CurrentAcceleration = 0.0f;
    float m_CurrentBrake = 0.0f;
    bool m_InHandBrake = false;
    int m_CurrentGear = 0;
    float m_EngineRPM = 0.0f;
    float m_CutOffTimer = 0.0f;
    bool m_InCutOff = false;
    float m_CurrentMaxSlip = 0.0f;
    int m_CurrentMaxSlipWheelIndex = 0;
    float m_MotorTorque[4] = {0, 0, 0, 0};

    Vector3 m_SpawnPosition;
    Quaternion m_SpawnRotation;
    std::function<void(bool)> m_ShowNamesHandler;
};
