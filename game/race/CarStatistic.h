#pragma once
// Per-car statistics of a race, owned by the race entity. Times are seconds of game time.
//
// Race timing: StartRaceTime is taken at the race start; while the car drives, CurrentLapTime and
// (for our own cars) TotalRaceTime run on. A completed lap may set BestLapTime (the first one
// always does). A car finished by force (the race ended before it crossed the line) gets the
// estimate TotalRaceTime * (2 - p / (L * N)), p its progress, L the lap length, N the laps.
//
// The drift record adds the drift score (DriftScore.h) with the constants of the game's drift
// regime; resets and contacts with "ResetDriftCollision" objects cancel the drift in progress.
#include <memory>
#include <string>

#include "engine/core/Action.h"
#include "engine/core/Object.h"
#include "game/race/DriftScore.h"

class CarController;
class PositioningCar;
class GameController;
struct Collision;

class CarStatistic {
public:
    CarStatistic(CarController* car, std::string playerName, bool isLocalCar);
    virtual ~CarStatistic();
    CarStatistic(const CarStatistic&) = delete;
    CarStatistic& operator=(const CarStatistic&) = delete;

    const std::string& PlayerName() const { return m_PlayerName; }
    float BestLapTime() const { return m_BestLapTime; }
    float CurrentLapTime() const { return m_CurrentLapTime; }
    float TotalRaceTime() const { return m_TotalRaceTime; }
    CarController* Car() const { return m_Car.Get(); }
    PositioningCar* GetPositioningCar() const { return m_PositioningCar.Get(); }
    bool IsLocalCar() const { return m_IsLocalCar; }
    bool IsWrongDirection() const;
    bool IsFinished() const;
    int CurrentLap() const;
    int LapsCount() const;
    bool RaceIsStarted() const;
    /// Progress distance of the car (m), 0 once the car is gone.
    float ProgressDistance() const;

    /// Remote cars: the total comes from the network.
    void SetRaceTime(float raceTime) { m_TotalRaceTime = raceTime; }

    virtual void CollisionCar(CarController& car, const Collision* collision);
    virtual void StepUpdate();
    virtual void OnStartRace();
    virtual void OnFinishRace() {}
    virtual void OnForceFinish();
    void OnFinishLap(int lap);

protected:
    Ref<CarController> m_Car;
    Ref<PositioningCar> m_PositioningCar;
    std::string m_PlayerName;
    bool m_IsLocalCar;
    float m_BestLapTime = 0.0f;
    float m_CurrentLapTime = 0.0f;
    float m_TotalRaceTime = 0.0f;
    double m_StartRaceTime = 0.0;
    double m_StartCurrentLapTime = 0.0;

private:
    uint64_t m_CollisionToken = 0, m_LapToken = 0, m_FinishToken = 0, m_ForceToken = 0;
    uint64_t m_StepToken = 0, m_StartToken = 0;
    Ref<GameController> m_Controller;
};

class CarStatisticsDriftRegime : public CarStatistic {
public:
    CarStatisticsDriftRegime(CarController* car, std::string playerName, bool isLocalCar);

    float TotalScore() const { return m_Score.TotalScore; }
    float BestScore() const { return m_Score.BestScore; }
    float CurrentScore() const { return m_Score.CurrentScore; }
    int CurrentMultiplier() const { return m_Score.CurrentMultiplier; }
    bool InDrift() const { return m_Score.InDrift; }
    float DriftTimeProcent() const { return m_Score.DriftTimeProcent; }
    /// Progress toward the next multiplier step, for the display.
    float MultiplierProcent() const;
    Action<>& TotalScoreChanged() { return m_Score.TotalScoreChanged; }
    const DriftScore& Score() const { return m_Score; }
    /// Remote cars: stores the network's total, raising TotalScoreChanged when it differs.
    void UpdateScore(float totalScore) { m_Score.UpdateScore(totalScore); }
    /// The constants of the game's drift regime (defaults when there is none).
    static DriftConstants Settings();

    void CollisionCar(CarController& car, const Collision* collision) override;
    void StepUpdate() override;
    void OnFinishRace() override;
    void OnForceFinish() override;

protected:
    /// The car's signed velocity angle (degrees) and speed (m/s) for this step.
    virtual void ReadMotion(float& velocityAngle, float& speed) const;

private:
    DriftScore m_Score;
};
