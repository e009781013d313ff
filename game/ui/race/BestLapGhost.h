#pragma once
// The player's best lap: records every lap of the player's car, keeps the lap times of the race
// for the results, saves a lap that beats the stored ghost of this track and car, and replays
// the best known lap as a translucent ghost car with the live gap to it.
//
// A scene component of the race-regime scene. It attaches to the race controller's player car
// once that exists (single-player races with launch parameters only: a directly opened scene
// or an online race records nothing). Samples are taken every SampleInterval seconds of lap
// time on the race controller's physics-step notification, after the statistics have counted
// the step, so a sample's time is the statistics' CurrentLapTime. A lap driven from the grid
// is stored from the moment the car crossed the line, and the ghost's clock starts when the car
// crosses it, so a first lap and a flying lap replay alike.
//
// The ghost car is a copy of the player car's meshes in one translucent material: no colliders,
// no shadow, so nothing can touch it. HudOptions::ShowGhost switches the ghost and its gap off
// (recording goes on, so the next race still has the best lap).
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/ui/race/GhostLap.h"

class CarController;
class CarStatistic;
class GameController;

class BestLapGhost : public Component {
public:
    float SampleInterval = 0.1f;  ///< s of lap time between two samples
    /// Folder holding "ghosts/"; empty: the preferences store's folder.
    std::string DataFolder;

    /// The component of the current race scene, or nullptr.
    static BestLapGhost* Current() { return s_Current.Get(); }

    /// Laps of this race, in order (s).
    const std::vector<float>& LapTimes() const { return m_LapTimes; }
    /// The stored best lap as it was when the race started (empty when there was none).
    const GhostLap& RecordBefore() const { return m_RecordBefore; }
    /// The fastest lap of this race (empty before the first lap is done).
    const GhostLap& BestOfRace() const { return m_BestOfRace; }
    /// The lap the ghost car replays: the stored one, replaced as soon as this race beats it.
    const GhostLap& ShownGhost() const { return m_Shown; }
    /// A lap of this race was faster than the stored ghost and has been written.
    bool SavedNewBest() const { return m_SavedNewBest; }
    /// Raised after a faster lap replaced the stored ghost.
    Action<> GhostReplaced;

    /// s into the player's lap at the current time (frame time between physics steps).
    float LapTime() const;
    /// s on the ghost's clock: since the player crossed the start line into this lap (the
    /// stored laps start at the line too, so a lap from the grid compares fairly).
    float GhostClock() const;
    /// m along the progress circuit into the player's current lap.
    float LapDistance() const;
    /// Gap to the ghost at the player's position (s, positive: behind the ghost). False while
    /// there is no ghost to compare with, the option is off, or the car is within 10 m of the
    /// lap's start.
    bool GhostGap(float& gap) const;
    /// The ghost car's root, or nullptr.
    GameObject* GhostObject() const { return m_GhostCar.Get(); }
    const std::string& FilePath() const { return m_Path; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    bool Attach();
    void Detach();
    void OnStep();
    void OnLapFinished(int lap);
    void Sample(float time, float distance);
    void BuildGhostCar();
    void MoveGhostCar();
    /// The player's statistics while this race's controller lives, else nullptr.
    CarStatistic* Stat() const;

    static inline Ref<BestLapGhost> s_Current;

    Ref<CarController> m_Car;
    Ref<GameController> m_Controller;
    Ref<GameObject> m_GhostCar;
    Ref<Component> m_Positioning;
    bool m_Attached = false, m_Active = false, m_SavedNewBest = false;
    uint64_t m_StepToken = 0, m_LapToken = 0;
    std::string m_Path, m_Track, m_CarName;
    uint64_t m_LayoutHash = 0;
    double m_LapStart = 0.0;
    double m_ClockStart = -1.0;  // game time the ghost's clock started; -1 before the line
    float m_NextSample = 0.0f;
    std::vector<float> m_LapTimes;
    GhostLap m_Current, m_RecordBefore, m_BestOfRace, m_Shown;
};
