/*
 * Keeps one car's lap and race clocks, and in the drift regime its score, by listening to others
 * rather than being polled. The constructor subscribes to the car's collisions, its positioning
 * component and the race controller; the destructor takes those subscriptions back. The race start
 * sets both start times, each physics step measures from them, and a finished lap compares the
 * latest measurement with the best and restarts the lap clock. The drift class overrides the same
 * handlers to feed, bank or drop its DriftScore.
 */
#include "game/race/CarStatistic.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "game/config/B.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/vehicle/CarController.h"

CarStatistic::CarStatistic(CarController* car, std::string playerName, bool isLocalCar)
    : m_Car(car), m_PlayerName(std::move(playerName)), m_IsLocalCar(isLocalCar) {
    if (car) {
        m_PositioningCar = PositioningCarOf(*car);
        // The handlers capture this and call virtual methods, so a derived override receives the
        // event. The tokens must be removed before the object goes, or the actions would call into
        // a dead object.
        m_CollisionToken = car->CollisionAction.Add(
            [this](CarController& c, const Collision* collision) { CollisionCar(c, collision); });
        PositioningCar* pc = m_PositioningCar.Get();
        m_LapToken = pc->OnFinishLapAction.Add([this](int lap) { OnFinishLap(lap); });
        m_FinishToken = pc->OnFinishRaceAction.Add([this] { OnFinishRace(); });
        m_ForceToken = pc->OnForceFinishRaceAction.Add([this] { OnForceFinish(); });
    }
    if (GameController* gc = GameController::Instance()) {
        m_Controller = gc;
        m_StepToken = gc->FixedUpdateAction.Add([this] { StepUpdate(); });
        m_StartToken = gc->OnStartRaceAction.Add([this] { OnStartRace(); });
    }
}

CarStatistic::~CarStatistic() {
    if (CarController* car = m_Car.Get()) car->CollisionAction.Remove(m_CollisionToken);
    if (PositioningCar* pc = m_PositioningCar.Get()) {
        pc->OnFinishLapAction.Remove(m_LapToken);
        pc->OnFinishRaceAction.Remove(m_FinishToken);
        pc->OnForceFinishRaceAction.Remove(m_ForceToken);
    }
    // The controller of this race may still live (a test, or the entity replaced mid-scene).
    if (GameController* gc = m_Controller.Get()) {
        // The tokens belong to the controller subscribed to at construction, so removal goes
        // through m_Controller and not Instance(), which may be another one by now.
        gc->FixedUpdateAction.Remove(m_StepToken);
        gc->OnStartRaceAction.Remove(m_StartToken);
    }
}

bool CarStatistic::IsWrongDirection() const {
    PositioningCar* pc = m_PositioningCar.Get();
    return pc && pc->IsWrongDirection();
}
bool CarStatistic::IsFinished() const {
    PositioningCar* pc = m_PositioningCar.Get();
    return pc && pc->IsFinished();
}
int CarStatistic::CurrentLap() const {
    PositioningCar* pc = m_PositioningCar.Get();
    return pc ? std::max(0, pc->CurrentLap()) : 0;
}
int CarStatistic::LapsCount() const { return PositioningSystem::LapsCount; }
bool CarStatistic::RaceIsStarted() const { return GameController::RaceIsStarted(); }
float CarStatistic::ProgressDistance() const {
    PositioningCar* pc = m_PositioningCar.Get();
    return pc ? pc->ProgressDistance() : 0.0f;
}

void CarStatistic::CollisionCar(CarController&, const Collision*) {}

// The controller invokes this just before it sets its started flag, so the steps that follow
// measure from a valid start time.
void CarStatistic::OnStartRace() {
    m_StartRaceTime = Time::GameTime();
    m_StartCurrentLapTime = m_StartRaceTime;
}

// Each time is a difference from its start, not a sum of steps, and both freeze once the car has
// finished.
void CarStatistic::StepUpdate() {
    if (!RaceIsStarted() || IsFinished()) return;
    const double now = Time::GameTime();
    m_CurrentLapTime = static_cast<float>(now - m_StartCurrentLapTime);
    // A remote car's total is left alone here, otherwise each step would overwrite what
    // SetRaceTime stored.
    if (m_IsLocalCar) m_TotalRaceTime = static_cast<float>(now - m_StartRaceTime);
}

void CarStatistic::OnFinishLap(int lap) {
    if (lap < 1) return;
    // Zero stands for no best lap yet, so the first lap is taken whatever its length; after 62.0
    // s, a lap of 60.5 s replaces it and one of 63 s does not.
    if (m_CurrentLapTime < m_BestLapTime || std::fabs(m_BestLapTime) < 1e-6f) m_BestLapTime = m_CurrentLapTime;
    m_StartCurrentLapTime = Time::GameTime();
}

// Runs before the car is marked finished. With 120 s driven and 2400 m of 3 laps of 1000 m, p /
// total is 0.8 and the total becomes 120 + 120 * 0.2 = 144 s.
void CarStatistic::OnForceFinish() {
    PositioningCar* pc = m_PositioningCar.Get();
    const float p = pc ? pc->ProgressDistance() : 0.0f;
    const float total = (pc ? pc->LapLength() : 0.0f) * static_cast<float>(LapsCount());
    // Without a circuit or laps there is nothing to divide by, and the measured time stands.
    if (total <= 0.0f) return;
    m_TotalRaceTime += m_TotalRaceTime * (1.0f - p / total);
}

// ---- drift ----

CarStatisticsDriftRegime::CarStatisticsDriftRegime(CarController* car, std::string playerName, bool isLocalCar)
    : CarStatistic(car, std::move(playerName), isLocalCar) {
    m_Score.InDrift = false;
    m_Score.CurrentMultiplier = 1;
}

DriftConstants CarStatisticsDriftRegime::Settings() {
    DriftConstants k;
    GameBalance::GameSettings* gs = B::GameSettings();
    // Without game settings or a drift regime, the defaults in DriftConstants stay in place.
    if (const GameBalance::DriftRegimeSettings* d = gs ? gs->DriftRegimeSettings() : nullptr) {
        k.WaitDriftTime = d->WaitDriftTime();
        k.WaitEndDriftTime = d->WaitEndDriftTime();
        k.MinAngle = d->MinAngle();
        k.MaxAngle = d->MaxAngle();
        k.MinSpeed = d->MinSpeed();
        k.ScorePerMeter = d->ScorePerMeter();
        k.MaxMultiplier = d->MaxMultiplier();
        k.MinScoreForIncMultiplier = d->MinScoreForIncMultiplier();
    }
    return k;
}

float CarStatisticsDriftRegime::MultiplierProcent() const {
    const float step = Settings().MinScoreForIncMultiplier;
    // With a step of 2000, 500 collected points give 0.25; a step of zero gives 0 instead of a
    // division by zero.
    return step > 0.0f ? m_Score.CurrentMultiplierScore / step : 0.0f;
}

void CarStatisticsDriftRegime::StepUpdate() {
    if (!RaceIsStarted() || IsFinished() || GameController::RaceIsEnded()) return;
    CarStatistic::StepUpdate();
    // A remote car's score arrives through UpdateScore, so it is not computed from motion here.
    if (!m_IsLocalCar) return;
    if (!m_Car) return;
    PositioningCar* pc = m_PositioningCar.Get();
    // A false value does not skip the step: the score machine still runs its end wait and can bank
    // the drift.
    const bool needCalculate = pc && !pc->IsWrongDirection() && pc->LastPointIsCorrect();
    const float dt = Time::FixedDeltaTime();
    float angle = 0.0f, speed = 0.0f;
    ReadMotion(angle, speed);
    // The speed is in m/s: 20 m/s is passed as 72 km/h, and with a step of 0.02 s as 0.4 m
    // covered.
    m_Score.Step(Settings(), needCalculate, angle, speed * 3.6f, speed * dt, dt);
}

void CarStatisticsDriftRegime::ReadMotion(float& velocityAngle, float& speed) const {
    CarController* car = m_Car.Get();
    velocityAngle = car ? car->VelocityAngle() : 0.0f;
    speed = car ? car->CurrentSpeed() : 0.0f;
}

void CarStatisticsDriftRegime::CollisionCar(CarController&, const Collision* collision) {
    // A null collision is the signal for a car reset, which cancels the drift just as a tagged
    // obstacle does; other contacts leave it running.
    const bool reset = collision == nullptr;
    GameObject* other = collision ? collision->gameObject.Get() : nullptr;
    if (reset || (other && other->CompareTag("ResetDriftCollision"))) m_Score.Cancel();
}

void CarStatisticsDriftRegime::OnFinishRace() {
    if (m_Score.InDrift) m_Score.Bank();
}

void CarStatisticsDriftRegime::OnForceFinish() {
    PositioningCar* pc = m_PositioningCar.Get();
    const float p = pc ? pc->ProgressDistance() : 0.0f;
    const float total = (pc ? pc->LapLength() : 0.0f) * static_cast<float>(LapsCount());
    // Scales the banked score by the undriven share: 9000 points at three quarters of the race
    // become 9000 * 1.25 = 11250.
    if (total > 0.0f) m_Score.TotalScore += m_Score.TotalScore * (1.0f - p / total);
    m_Score.TotalScoreChanged.Invoke();
    // The drift still running when the race was ended is dropped, not banked: the finish
    // notification that follows a forced finish then finds nothing to bank.
    m_Score.Cancel();
}
