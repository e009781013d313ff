#include "game/race/GameController.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "engine/math/Mathf.h"
#include "game/ai/DriftAIControl.h"
#include "game/config/B.h"
#include "game/race/PositioningSystem.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/UserControl.h"

bool GameController::RaceIsStarted() {
    GameController* gc = Instance();
    return gc && gc->m_RaceIsStarted;
}

bool GameController::RaceIsEnded() {
    GameController* gc = Instance();
    return gc && gc->m_GameIsEnded;
}

bool GameController::InPause() { return Mathf::Approximately(Time::TimeScale(), 0.0f); }

CarController* GameController::PlayerCar() {
    GameController* gc = Instance();
    return gc ? gc->m_PlayerCar.Get() : nullptr;
}

std::vector<CarController*> GameController::AllCars() {
    std::vector<CarController*> out;
    if (GameController* gc = Instance())
        for (auto& c : gc->m_AllCars)
            if (c) out.push_back(c.Get());
    return out;
}

void GameController::InstallHooks() {
    CarHooks::InGameScene = [] { return InGameScene(); };
    CarHooks::RaceIsStarted = [] { return RaceIsStarted(); };
    CarHooks::RegimeSettings = []() -> const GameBalance::RegimeSettings* { return WorldLoading::RegimeSettings(); };
    CarHooks::IsMultiplayer = [] { return WorldLoading::IsMultiplayer; };
    CarHooks::HasRaceEntity = [] { return RaceEntity() != nullptr; };
    CarHooks::PlayerNameOf = [](const CarController& car) -> std::string {
        if (auto* entity = dynamic_cast<::RaceEntity*>(RaceEntity()))
            if (CarStatistic* s = entity->StatisticsOf(&car)) return s->PlayerName();
        return "";
    };
    CarHooks::LastCorrectPosition = [](CarController& car, Vector3& position, Vector3& direction) {
        if (!PositioningSystem::PositioningAndAiPath()) return false;
        WaypointCircuit::RoutePoint p = PositioningCarOf(car)->LastCorrectPosition();
        position = p.position;
        direction = p.direction;
        return true;
    };
    AiHooks::Circuit = [] { return PositioningSystem::PositioningAndAiPath(); };
    AiHooks::ProgressDistance = [](CarController& car) { return PositioningCarOf(car)->ProgressDistance(); };
    AiHooks::RaceIsStarted = [] { return RaceIsStarted(); };
    UserControlHooks::SubscribeFinishRace = [](GameObject& go, std::function<void()> onFinish) -> std::function<void()> {
        auto* car = go.GetComponent<CarController>();
        if (!car) return {};
        Ref<PositioningCar> pc(PositioningCarOf(*car));
        const uint64_t token = pc->OnFinishRaceAction.Add(std::move(onFinish));
        return [pc, token] {
            if (pc) pc->OnFinishRaceAction.Remove(token);
        };
    };
    UserControlHooks::AddComputerDriver = [](GameObject& go) {
        if (!go.GetComponent<DriftAIControl>()) go.AddComponent<DriftAIControl>();
    };
}

void GameController::RemoveHooks() {
    CarHooks::InGameScene = nullptr;
    CarHooks::RaceIsStarted = nullptr;
    CarHooks::RegimeSettings = nullptr;
    CarHooks::IsMultiplayer = nullptr;
    CarHooks::HasRaceEntity = nullptr;
    CarHooks::PlayerNameOf = nullptr;
    CarHooks::LastCorrectPosition = nullptr;
    AiHooks::Reset();
    UserControlHooks::Reset();
}

void GameController::Awake() {
    // 1. Opened directly: the debug regime and its scene on top.
    if (!WorldLoading::HasLoadingParams()) {
        WorldLoading::SetRegimeForDebug(RegimeForDebug.Get());
        if (GameBalance::RegimeSettings* regime = RegimeForDebug.Get())
            if (!regime->RegimeSceneName().empty())
                SceneLoader::LoadScene(regime->RegimeSceneName(), LoadSceneMode::Additive);
    }
    // 2. Every car created from here on finds a race scene.
    s_Instance = this;
    InstallHooks();
    OnEndGameAction.Add([this] { m_GameIsEnded = true; });
    // 3.
    StartRoutine(Countdown());
    // 4. Cars already in the scene.
    m_AllCars.clear();
    for (CarController* car : GameObject::FindObjectsOfType<CarController>()) {
        if (car->GetComponent<UserControl>()) {
            if (!m_PlayerCar)
                m_PlayerCar = car;
            else
                Log::Error("CarControllers with UserControl script count > 1");
        }
        m_AllCars.emplace_back(car);
    }
    // 5. Grid markers are hidden.
    for (auto& p : CarPositions)
        if (p) p->SetActive(false);

    // 7. Online: the networked cars arrive through AddMultiplayerCar.
    if (WorldLoading::IsMultiplayer) {
        for (auto& c : m_AllCars)
            if (c) Destroy(c->GetGameObject());
        m_AllCars.clear();
        m_PlayerCar.Reset();
        InitRaceEntity();
        if (OnlineRace) OnlineRace(*this);
        return;
    }

    if (WorldLoading::HasLoadingParams()) {
        // 8.1
        for (auto& c : m_AllCars)
            if (c) Destroy(c->GetGameObject());
        m_AllCars.clear();
        m_PlayerCar.Reset();
        // 8.2 The player's car.
        GameBalance::CarPreset* preset = WorldLoading::PlayerCar();
        if (GameObject* go = Instantiate(preset->CarPrefab())) {
            if (!go->GetComponent<UserControl>()) go->AddComponent<UserControl>();
            if (auto* car = go->GetComponent<CarController>()) {
                car->SetColor(WorldLoading::SelectedColor());
                m_PlayerCar = car;
                m_AllCars.emplace_back(car);
            }
        }
        // 8.3 Computer cars.
        auto& available = WorldLoading::AvailableCars();
        const int aiCount = WorldLoading::AIsCount();
        for (int i = 0; i < aiCount && !available.empty(); ++i) {
            GameBalance::CarPreset* aiPreset = available[static_cast<size_t>(Random::Range(0, static_cast<int>(available.size())))].Get();
            if (!aiPreset) continue;
            GameObject* go = Instantiate(aiPreset->CarPrefab());
            if (!go) continue;
            go->AddComponent<DriftAIControl>();
            if (auto* uc = go->GetComponent<UserControl>()) Destroy(uc);
            auto* car = go->GetComponent<CarController>();
            if (!car) continue;
            if (!aiPreset->AvailibleColors().empty()) car->SetColor(aiPreset->GetRandomColor());
            m_AllCars.emplace_back(car);
        }
        // 8.4 Shuffle: every slot swaps with a uniformly drawn one.
        const int n = static_cast<int>(m_AllCars.size());
        for (int i = 0; i < n; ++i) {
            const int j = Random::Range(0, n);
            std::swap(m_AllCars[static_cast<size_t>(i)], m_AllCars[static_cast<size_t>(j)]);
        }
        // 8.6
        if (static_cast<int>(CarPositions.size()) < n) {
            Log::Error("CarPositions less loaded cars count: CarPositions: {0}, Loaded cars: {1}",
                       static_cast<int>(CarPositions.size()), n);
            return;
        }
        // 8.7
        for (int i = 0; i < n; ++i) {
            GameObject* point = CarPositions[static_cast<size_t>(i)].Get();
            CarController* car = m_AllCars[static_cast<size_t>(i)].Get();
            if (!point || !car) continue;
            car->GetTransform().SetPositionAndRotation(point->GetTransform().Position(), point->GetTransform().Rotation());
        }
    } else {
        // 9. Opened directly: the scene's own cars.
        if (!m_PlayerCar && !m_AllCars.empty()) {
            CarController* first = m_AllCars.front().Get();
            auto* uc = first->GetGameObject()->AddComponent<UserControl>();
            if (first->GetComponent<DriftAIControl>()) uc->SetEnabled(false);
            m_PlayerCar = first;
        }
        if (!m_PlayerCar) Log::Error("[Debug Scene] PlayerCar not found ");
    }
    for (auto& c : m_AllCars)
        if (c) PositioningCarOf(*c);
    InitRaceEntity();
}

void GameController::InitRaceEntity() {
    if (dynamic_cast<const GameBalance::DriftRegimeSettings*>(WorldLoading::RegimeSettings()))
        s_RaceEntity = std::make_unique<DriftRaceEntity>(this);
    else
        s_RaceEntity = std::make_unique<::RaceEntity>(this);
}

void GameController::AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) {
    if (!car) return;
    m_AllCars.emplace_back(car);
    if (isMine && !isAI) m_PlayerCar = car;
    PositioningCarOf(*car)->IsRemote = !isMine;
    if (s_RaceEntity) s_RaceEntity->AddMultiplayerCar(car, nickName, isMine, isAI);
}

Routine GameController::Countdown() {
    co_await WaitUntil([] { return SceneLoader::IsLoaded(); });
    if (!CountdownObject.empty() && Templates::Has(CountdownObject)) m_Countdown = Instantiate(CountdownObject);
    co_await WaitForSeconds(CountdownTime);
    OnStartRaceAction.Invoke();
    m_RaceIsStarted = true;
    co_await WaitForSeconds(DellayCountdownShowHide);
    if (GameObject* c = m_Countdown.Get()) c->SetActive(false);
}

void GameController::LeaveRoom() {
    if (WorldLoading::IsMultiplayer && LeaveRoomHandler) LeaveRoomHandler();
}

void GameController::FixedUpdate() { FixedUpdateAction.Invoke(); }

void GameController::OnDestroy() {
    if (s_Instance.Raw() == this) {
        s_Instance.Reset();
        RemoveHooks();
    }
}
