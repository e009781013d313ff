/*
 * Builds the field of a race scene in Awake, runs the countdown as a coroutine and passes the
 * fixed step on to subscribers. Awake publishes the instance and installs the hooks first, then
 * follows one of three routes: networked cars, a field made from launch parameters, or the cars
 * already in the scene. m_AllCars is the list these routes share; it is collected, possibly
 * emptied and refilled, and its index becomes the grid slot. The static accessors go through
 * s_Instance and give false, null or an empty list when no controller lives.
 */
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
#include "game/ui/menus/LoadingScreenUI.h"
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

// Returns a fresh list of plain pointers with destroyed cars left out, so its indices need not
// match m_AllCars; the caller owns none of them.
std::vector<CarController*> GameController::AllCars() {
    std::vector<CarController*> out;
    if (GameController* gc = Instance())
        for (auto& c : gc->m_AllCars)
            if (c) out.push_back(c.Get());
    return out;
}

// Car, AI and input code reach the race through these function slots. A slot filled here must also
// be cleared in RemoveHooks, or it would outlast the race scene.
void GameController::InstallHooks() {
    CarHooks::InGameScene = [] { return InGameScene(); };
    CarHooks::RaceIsStarted = [] { return RaceIsStarted(); };
    CarHooks::RegimeSettings = []() -> const GameBalance::RegimeSettings* { return WorldLoading::RegimeSettings(); };
    CarHooks::IsMultiplayer = [] { return WorldLoading::IsMultiplayer; };
    CarHooks::HasRaceEntity = [] { return RaceEntity() != nullptr; };
    CarHooks::PlayerNameOf = [](const CarController& car) -> std::string {
        // The leading :: is needed because the static method RaceEntity() hides the class of that
        // name inside GameController.
        if (auto* entity = dynamic_cast<::RaceEntity*>(RaceEntity()))
            if (CarStatistic* s = entity->StatisticsOf(&car)) return s->PlayerName();
        return "";
    };
    CarHooks::LastCorrectPosition = [](CarController& car, Vector3& position, Vector3& direction) {
        // Returning false leaves position and direction untouched, so the caller must check the
        // result before using them.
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
        // The returned function undoes the subscription. It holds a Ref, not a plain pointer, so
        // calling it after the positioning component is gone does nothing.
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
    // Opened directly (no launch parameters): the debug regime, and its scene on top.
    if (!WorldLoading::HasLoadingParams()) {
        WorldLoading::SetRegimeForDebug(RegimeForDebug.Get());
        if (GameBalance::RegimeSettings* regime = RegimeForDebug.Get())
            if (!regime->RegimeSceneName().empty())
                LoadingScreenUI::LoadScene(regime->RegimeSceneName(), LoadSceneMode::Additive);
    }
    // From here on every car that is created finds a race scene.
    s_Instance = this;
    InstallHooks();
    OnEndGameAction.Add([this] { m_GameIsEnded = true; });  // first, before every other handler
    StartRoutine(Countdown());
    // Needed on each route: DestroySceneCars works from this list, and UseSceneCars takes its cars
    // from it.
    CollectSceneCars();
    for (auto& p : CarPositions)
        if (p) p->SetActive(false);  // the grid markers

    if (WorldLoading::IsMultiplayer) {
        // The networked cars arrive through AddMultiplayerCar.
        DestroySceneCars();
        // The entity must exist before OnlineRace runs, because AddMultiplayerCar passes a car on
        // to it only if there is one.
        InitRaceEntity();
        if (OnlineRace) OnlineRace(*this);
        return;
    }
    if (WorldLoading::HasLoadingParams()) {
        DestroySceneCars();
        CreateSinglePlayerField();
        if (!PlaceOnGrid()) return;  // no race entity without a grid for every car
    } else {
        UseSceneCars();
    }
    for (auto& c : m_AllCars)
        if (c) PositioningCarOf(*c);
    InitRaceEntity();
}

void GameController::CollectSceneCars() {
    m_AllCars.clear();
    for (CarController* car : GameObject::FindObjectsOfType<CarController>()) {
        // The first car found with a UserControl becomes the player's; further ones are logged but
        // stay in the field.
        if (car->GetComponent<UserControl>()) {
            if (!m_PlayerCar)
                m_PlayerCar = car;
            else
                Log::Error("CarControllers with UserControl script count > 1");
        }
        m_AllCars.emplace_back(car);
    }
}

void GameController::DestroySceneCars() {
    for (auto& c : m_AllCars)
        if (c) Destroy(c->GetGameObject());
    // Emptying the list at once keeps the old cars out of the new field, whenever Destroy takes
    // effect.
    m_AllCars.clear();
    m_PlayerCar.Reset();
}

void GameController::CreateSinglePlayerField() {
    // The player's car, painted with the colour the profile keeps for it.
    if (GameObject* go = Instantiate(WorldLoading::PlayerCar()->CarPrefab())) {
        if (!go->GetComponent<UserControl>()) go->AddComponent<UserControl>();
        if (auto* car = go->GetComponent<CarController>()) {
            car->SetColor(WorldLoading::SelectedColor());
            m_PlayerCar = car;
            m_AllCars.emplace_back(car);
        }
    }
    // Computer cars: a random car of the regime each, in a random colour of its own.
    auto& available = WorldLoading::AvailableCars();
    const int aiCount = WorldLoading::AIsCount();
    // Presets are drawn with replacement, so several computer cars may share one. A preset that
    // yields no car is skipped, not redrawn, which leaves the field smaller.
    for (int i = 0; i < aiCount && !available.empty(); ++i) {
        const int pick = Random::Range(0, static_cast<int>(available.size()));
        GameBalance::CarPreset* preset = available[static_cast<size_t>(pick)].Get();
        GameObject* go = preset ? Instantiate(preset->CarPrefab()) : nullptr;
        if (!go) continue;
        go->AddComponent<DriftAIControl>();
        // The prefab may carry player input, which a computer car must not keep.
        if (auto* uc = go->GetComponent<UserControl>()) Destroy(uc);
        auto* car = go->GetComponent<CarController>();
        if (!car) continue;
        if (!preset->AvailibleColors().empty()) car->SetColor(preset->GetRandomColor());
        m_AllCars.emplace_back(car);
    }
    // Grid order: every slot swaps with a uniformly drawn one, so the player's slot is random.
    const int n = static_cast<int>(m_AllCars.size());
    for (int i = 0; i < n; ++i) std::swap(m_AllCars[static_cast<size_t>(i)], m_AllCars[static_cast<size_t>(Random::Range(0, n))]);
}

bool GameController::PlaceOnGrid() {
    const int n = static_cast<int>(m_AllCars.size());
    // Checked before any car moves: 8 cars on 6 markers log an error and leave all of them where
    // they were.
    if (static_cast<int>(CarPositions.size()) < n) {
        Log::Error("CarPositions less loaded cars count: CarPositions: {0}, Loaded cars: {1}",
                   static_cast<int>(CarPositions.size()), n);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        GameObject* point = CarPositions[static_cast<size_t>(i)].Get();
        CarController* car = m_AllCars[static_cast<size_t>(i)].Get();
        // An empty marker slot is passed over, and its car keeps the position it was created at.
        if (point && car)
            car->GetTransform().SetPositionAndRotation(point->GetTransform().Position(), point->GetTransform().Rotation());
    }
    return true;
}

void GameController::UseSceneCars() {
    // The first car becomes the player's when none carries the player's input; a car that
    // already has a computer driver keeps it (its new UserControl stays off).
    if (!m_PlayerCar && !m_AllCars.empty()) {
        CarController* first = m_AllCars.front().Get();
        auto* uc = first->GetGameObject()->AddComponent<UserControl>();
        if (first->GetComponent<DriftAIControl>()) uc->SetEnabled(false);
        m_PlayerCar = first;
    }
    if (!m_PlayerCar) Log::Error("[Debug Scene] PlayerCar not found ");
}

void GameController::InitRaceEntity() {
    // The cast also yields null when there is no regime, which selects the plain entity. The new
    // entity is fully built before the assignment destroys the previous one, so both exist for a
    // moment.
    if (dynamic_cast<const GameBalance::DriftRegimeSettings*>(WorldLoading::RegimeSettings()))
        s_RaceEntity = std::make_unique<DriftRaceEntity>(this);
    else
        s_RaceEntity = std::make_unique<::RaceEntity>(this);
}

void GameController::AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) {
    if (!car) return;
    m_AllCars.emplace_back(car);
    // A computer-driven car of this client is not the player's, yet it counts as local below, so
    // its finish is decided here.
    if (isMine && !isAI) m_PlayerCar = car;
    // Set before the entity is told, so that it sees the car with its ownership already known.
    PositioningCarOf(*car)->IsRemote = !isMine;
    if (s_RaceEntity) s_RaceEntity->AddMultiplayerCar(car, nickName, isMine, isAI);
}

// With the default times the race starts 3 s after loading is done, and the countdown object is
// hidden 1 s later.
Routine GameController::Countdown() {
    co_await WaitUntil([] { return LoadingScreenUI::IsLoaded(); });
    if (!CountdownObject.empty() && Templates::Has(CountdownObject)) m_Countdown = Instantiate(CountdownObject);
    co_await WaitForSeconds(CountdownTime);
    // Handlers run while RaceIsStarted() is still false, so the statistics have their start times
    // before a step can measure against them.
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
    // A controller that has already been replaced must not clear its successor's instance and
    // hooks. The race entity is left in place, so the last race's results stay readable.
    if (s_Instance.Raw() == this) {
        s_Instance.Reset();
        RemoveHooks();
    }
}
