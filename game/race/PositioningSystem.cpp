#include "game/race/PositioningSystem.h"

#include <algorithm>

#include "engine/core/Time.h"
#include "game/race/GameController.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"

// ---- PositioningSystem ----

WaypointCircuit* PositioningSystem::PositioningAndAiPath() {
    PositioningSystem* s = Instance();
    return s ? s->m_PositioningAndAiPath.Get() : nullptr;
}

int PositioningSystem::GetCarPos(const PositioningCar* car) {
    for (size_t i = 0; i < OrderedCars.size(); ++i)
        if (OrderedCars[i].Get() == car && car) return static_cast<int>(i);
    return -1;
}

int PositioningSystem::GetCarPos(const CarController* car) {
    for (size_t i = 0; i < OrderedCars.size(); ++i)
        if (PositioningCar* p = OrderedCars[i].Get(); p && car && p->Car() == car) return static_cast<int>(i);
    return -1;
}

void PositioningSystem::Awake() {
    s_Instance = this;
    LapsCount = WorldLoading::LapsCount();
    OrderedCars.clear();
}

void PositioningSystem::Start() {
    OrderedCars.clear();
    for (CarController* car : GameController::AllCars()) OrderedCars.emplace_back(PositioningCarOf(*car));
}

void PositioningSystem::Update() {
    // Greatest progress first. Not a stable order among equals; the shown standings come from
    // the race entity.
    std::sort(OrderedCars.begin(), OrderedCars.end(), [](const Ref<PositioningCar>& a, const Ref<PositioningCar>& b) {
        const float pa = a ? a->ProgressDistance() : -1e30f;
        const float pb = b ? b->ProgressDistance() : -1e30f;
        return pa > pb;
    });
}

void PositioningSystem::OnDestroy() {
    if (s_Instance.Raw() == this) {
        s_Instance.Reset();
        OrderedCars.clear();
    }
}

// ---- PositioningCar ----

namespace {
// Metres a car going the wrong way must come back toward its progress point before the
// wrong-way mark is cleared.
constexpr float kRightWayAgain = 5.0f;
}  // namespace

PositioningCar* PositioningCarOf(CarController& car) {
    if (auto* p = car.GetComponent<PositioningCar>()) return p;
    return car.GetGameObject()->AddComponent<PositioningCar>();
}

float PositioningCar::LapLength() const {
    WaypointCircuit* c = Circuit();
    return c ? c->Length() : 0.0f;
}

WaypointCircuit::RoutePoint PositioningCar::LastCorrectPosition() const {
    WaypointCircuit* c = Circuit();
    return c ? c->GetRoutePoint(m_LastCorrectProgressDistance) : WaypointCircuit::RoutePoint{};
}

bool PositioningCar::IsLocalCar() const { return !WorldLoading::IsMultiplayer || !IsRemote; }

void PositioningCar::Awake() {
    if (!GameController::InGameScene()) {
        SetEnabled(false);  // a showroom car in the menus
        return;
    }
    m_CurrentLap = 1;
    m_IsWrongDirection = false;
    m_Car = GetComponent<CarController>();
}

void PositioningCar::Start() {
    if (WaypointCircuit* c = Circuit()) m_ProgressPoint = c->GetRoutePoint(0.0f);
    if (GameController* gc = GameController::Instance()) {
        Ref<PositioningCar> self(this);
        m_EndGameToken = gc->OnEndGameAction.Add([self] {
            if (self) self->ForceFinish();
        });
    }
}

void PositioningCar::OnDestroy() {
    if (GameController* gc = GameController::Instance(); gc && m_EndGameToken) gc->OnEndGameAction.Remove(m_EndGameToken);
}

void PositioningCar::FixedUpdate() {
    if (GameController::InPause()) return;
    CarController* car = m_Car.Get();
    UpdateProgress(GetTransform().Position(), car ? car->CurrentSpeed() : 0.0f);
}

void PositioningCar::UpdateProgress(const Vector3& carPosition, float speed) {
    WaypointCircuit* circuit = Circuit();
    if (!circuit || circuit->Length() <= 0.0f) return;
    if (m_ProgressPoint.direction.SqrMagnitude() == 0.0f) m_ProgressPoint = circuit->GetRoutePoint(m_ProgressDistance);
    Vector3 delta = m_ProgressPoint.position - carPosition;
    if (Vector3::Dot(delta, m_ProgressPoint.direction) < 0.0f) {
        // Past the point: push it ahead of the car, at least half a metre per pass.
        const float stepLength = std::max(0.5f, speed * Time::FixedDeltaTime());
        int guard = 0;
        do {
            m_ProgressDistance += stepLength;
            m_ProgressPoint = circuit->GetRoutePoint(m_ProgressDistance);
            delta = m_ProgressPoint.position - carPosition;
        } while (Vector3::Dot(delta, m_ProgressPoint.direction) < 0.0f && ++guard < 100000);
        m_DistanceToProgressPoint = delta.Magnitude();
        if (m_ProgressDistance > m_LastCorrectProgressDistance) m_LastCorrectProgressDistance = m_ProgressDistance;
        m_IsWrongDirection = false;
        if (m_ProgressDistance > LapLength() * static_cast<float>(m_CurrentLap)) CrossedFinishLine();
    } else if (m_ProgressDistance > 0.0f && delta.Magnitude() > m_DistanceToProgressPoint + 10.0f &&
               Vector3::Dot(delta, m_ProgressPoint.direction) > 0.0f) {
        // Clearly gone backwards: pull the point back by half the car's distance from it.
        m_ProgressDistance -= 0.5f * delta.Magnitude();
        m_ProgressPoint = circuit->GetRoutePoint(m_ProgressDistance);
        m_IsWrongDirection = true;
        m_DistanceToProgressPoint = Vector3::Distance(carPosition, m_ProgressPoint.position);
        m_WrongWayFarthest = m_DistanceToProgressPoint;
    } else if (m_IsWrongDirection) {
        // Coming back toward the point from behind is driving the right way: the warning goes
        // then, not when the car reaches the point (which behind the start line is never
        // pulled back and may lie far ahead).
        const float distance = delta.Magnitude();
        m_WrongWayFarthest = std::max(m_WrongWayFarthest, distance);
        if (distance < m_WrongWayFarthest - kRightWayAgain) m_IsWrongDirection = false;
    }
}

void PositioningCar::CrossedFinishLine() {
    // A remote car is not finished here (its owner says when), so its progress stays past the
    // last line: the final lap is counted once, not at every step from then on.
    if (m_IsFinished || m_FinalLapCounted) return;
    OnFinishLapAction.Invoke(m_CurrentLap);
    if (m_CurrentLap + 1 > PositioningSystem::LapsCount) {
        m_FinalLapCounted = true;
        FinishRace();
    } else {
        ++m_CurrentLap;
    }
    m_CurrentLap = std::clamp(m_CurrentLap, 1, std::max(1, PositioningSystem::LapsCount));
}

void PositioningCar::FinishRace() {
    if (!IsLocalCar() || m_IsFinished) return;
    m_IsFinished = true;
    OnFinishRaceAction.Invoke();
    if (WorldLoading::IsMultiplayer) {
        if (GameController::SendFinishEvent) GameController::SendFinishEvent(*this);
        return;
    }
    GameController* gc = GameController::Instance();
    if (gc && m_Car && GameController::PlayerCar() == m_Car.Get()) gc->OnEndGameAction.Invoke();
}

void PositioningCar::ForceFinish() {
    if (IsLocalCar() && !m_IsFinished) {
        OnForceFinishRaceAction.Invoke();
        FinishRace();
    } else {
        m_IsFinished = true;
    }
}
