#pragma once
// The computer driver. Each fixed step of a running race it samples two points ahead on the
// progress circuit (further ahead the faster the car goes), steers toward their midpoint, picks
// a target speed from how far that point lies off the nose, and sets the throttle; speed-limit
// zones override the target. A car stuck with the throttle open backs off with opposite lock,
// and is reset onto the track when it gets stuck again soon after.
//
// Units: speeds km/h, times s, look-ahead offsets m along the route, look-ahead speed factors
// m per (m/s), LookAngleSppedFactor degrees, SetSteerAngleSensitivity steering units per second.
// The driver touches its car only through UpdateControls and ResetPosition.
#include <functional>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/ai/SpeedZones.h"
#include "game/ai/WaypointCircuit.h"
#include "game/config/RegimeSettings.h"
#include "game/vehicle/ICarControl.h"

class CarController;

/// What a computer driver needs from the race (the race controller sets these; unset, the
/// driver has no route and does nothing).
struct AiHooks {
    /// The progress circuit of the current race (PositioningSystem.PositioningAndAiPath).
    static inline std::function<WaypointCircuit*()> Circuit;
    /// The car's progress distance along that circuit (m, over all laps).
    static inline std::function<float(CarController&)> ProgressDistance;
    /// The race is running (GameController.RaceIsStarted).
    static inline std::function<bool()> RaceIsStarted;
    static void Reset() {
        Circuit = nullptr;
        ProgressDistance = nullptr;
        RaceIsStarted = nullptr;
    }
};

class AIControlBase : public Component, public ICarControl {
public:
    float Horizontal() const override { return m_Horizontal; }
    float Vertical() const override { return m_Vertical; }
    bool Brake() const override { return false; }  // a computer driver never pulls the hand brake

    float SpeedLimit() const { return m_SpeedLimit; }
    bool NeedBrake() const { return m_NeedBrake; }
    bool HasLimit() const { return m_CurrentLimitZone.IsAlive(); }
    LimitSpeedTriggerZone* CurrentLimitZone() const { return m_CurrentLimitZone.Get(); }

    void OnTriggerEnter(Collider& other) override;
    void OnTriggerExit(Collider& other) override;

protected:
    float m_Horizontal = 0.0f;
    float m_Vertical = 0.0f;
    float m_SpeedLimit = 0.0f;
    bool m_NeedBrake = false;
    Ref<LimitSpeedTriggerZone> m_CurrentLimitZone;
};

class DriftAIControl : public AIControlBase {
public:
    using AiConfig = GameBalance::RegimeSettings::AiConfig;

    const AiConfig& GetAiConfig() const { return m_AiConfig; }
    void SetAiConfig(const AiConfig& config) { m_AiConfig = config; }
    bool Reverse() const { return m_Reverse; }
    float ReverseTimer() const { return m_ReverseTimer; }
    float LastReverceTime() const { return m_LastReverceTime; }
    const Vector3& TargetPoint() const { return m_TargetPoint; }
    const WaypointCircuit::RoutePoint& TargetPoint1() const { return m_TargetPoint1; }
    const WaypointCircuit::RoutePoint& TargetPoint2() const { return m_TargetPoint2; }

    /// After the cars, before positioning.
    int ExecutionOrder() const override { return -50; }
    void OnEnable() override;
    void FixedUpdate() override;

    /// The forward step with the car at speed `speedMs`; exposed for tests of the steering and
    /// throttle choice.
    void ForwardStep(float dt, float speedMs);

private:
    void BackOffStep(float dt);
    CarController* Car();

    AiConfig m_AiConfig;
    bool m_ConfigTaken = false;
    Ref<CarController> m_Car;
    bool m_Reverse = false;
    float m_ReverseTimer = 0.0f;
    float m_LastReverceTime = 0.0f;
    Vector3 m_TargetPoint;
    WaypointCircuit::RoutePoint m_TargetPoint1, m_TargetPoint2;
};
