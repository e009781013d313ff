#pragma once
// Progress of every car along the track: laps, wrong way, finish.
//
// PositioningSystem (one per race scene) holds the two circuits of the track and the lap count;
// PositioningCar (one per car) keeps a progress point, a route point of the progress circuit at
// the car's ProgressDistance (metres along the circuit counted over all laps, not wrapped).
// Each fixed step the point is pushed past the car when the car has passed it, and pulled back
// when the car has gone more than 10 m further back than when the point was set. Lap N is done
// when ProgressDistance exceeds N * LapLength; after LapsCount laps the car has finished.
// Progress distance 0 is waypoint 0 of the progress circuit, which is the start line.
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/ai/WaypointCircuit.h"

class CarController;
class PositioningCar;

class PositioningSystem : public Component {
public:
    // Authored.
    Ref<WaypointCircuit> m_PositioningAndAiPath;
    Ref<WaypointCircuit> m_PathForVisual;

    /// The system of the current race scene (empty outside race scenes).
    static PositioningSystem* Instance() { return s_Instance.Get(); }
    /// The progress circuit of the current race scene, or nullptr.
    static WaypointCircuit* PositioningAndAiPath();
    WaypointCircuit* GetPathForVisual() const { return m_PathForVisual.Get(); }
    /// Laps of the current race.
    static inline int LapsCount = 3;
    /// Every car's positioning component, greatest progress first (re-sorted every frame).
    static inline std::vector<Ref<PositioningCar>> OrderedCars;

    /// 0-based index in OrderedCars; -1 when absent.
    static int GetCarPos(const PositioningCar* car);
    static int GetCarPos(const CarController* car);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    static inline Ref<PositioningSystem> s_Instance;
};

class PositioningCar : public Component {
public:
    Action<int> OnFinishLapAction;       ///< lap just completed, 1 for the first
    Action<> OnFinishRaceAction;
    Action<> OnForceFinishRaceAction;

    bool IsFinished() const { return m_IsFinished; }
    int CurrentLap() const { return m_CurrentLap; }
    bool IsWrongDirection() const { return m_IsWrongDirection; }
    const WaypointCircuit::RoutePoint& ProgressPoint() const { return m_ProgressPoint; }
    float ProgressDistance() const { return m_ProgressDistance; }
    float LastCorrectProgressDistance() const { return m_LastCorrectProgressDistance; }
    float DistanceToProgressPoint() const { return m_DistanceToProgressPoint; }
    bool LastPointIsCorrect() const { return m_ProgressDistance >= m_LastCorrectProgressDistance; }
    /// The route point at LastCorrectProgressDistance (where a reset puts the car).
    WaypointCircuit::RoutePoint LastCorrectPosition() const;
    WaypointCircuit* Circuit() const { return PositioningSystem::PositioningAndAiPath(); }
    float LapLength() const;
    CarController* Car() const { return m_Car.Get(); }
    /// True offline, and online for cars this client owns (see IsRemote).
    bool IsLocalCar() const;
    /// Set by the online car synchronisation for cars owned by another client.
    bool IsRemote = false;

    /// Finishes the car at once; for a car that is not ours or already finished only marks it.
    void ForceFinish();
    void FinishRace();
    void CrossedFinishLine();
    /// One progress update with the car at `position` moving at `speed` m/s (the fixed step calls
    /// it with the car's own values).
    void UpdateProgress(const Vector3& position, float speed);

    /// After the cars, before the race controller's physics-step notification.
    int ExecutionOrder() const override { return 50; }
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    Ref<CarController> m_Car;
    WaypointCircuit::RoutePoint m_ProgressPoint;
    float m_ProgressDistance = 0.0f;
    float m_LastCorrectProgressDistance = 0.0f;
    float m_DistanceToProgressPoint = 0.0f;
    int m_CurrentLap = 1;
    bool m_IsFinished = false;
    float m_WrongWayFarthest = 0.0f;  ///< farthest from the point since the wrong-way mark was set
    bool m_IsWrongDirection = false;
    bool m_FinalLapCounted = false;
    uint64_t m_EndGameToken = 0;
};

/// The car's positioning component, added when missing.
PositioningCar* PositioningCarOf(CarController& car);
