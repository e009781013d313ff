#include "game/race/RaceEntity.h"

#include <algorithm>

#include "engine/core/Random.h"
#include "game/config/B.h"
#include "game/race/GameController.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"

// ---- BaseRaceEntity ----

BaseRaceEntity::BaseRaceEntity(GameController* controller) : Controller(controller) {}

std::string BaseRaceEntity::GetNameForBot() {
    if (BotNames.empty()) {
        if (GameBalance::GameSettings* gs = B::GameSettings()) BotNames = gs->BotNames();
        if (BotNames.empty()) return "";
    }
    const int index = Random::Range(0, static_cast<int>(BotNames.size()));
    std::string name = BotNames[static_cast<size_t>(index)];
    BotNames.erase(BotNames.begin() + index);
    return name;
}

CarController* BaseRaceEntity::PlayerCar() const { return GameController::PlayerCar(); }
std::vector<CarController*> BaseRaceEntity::AllCars() const { return GameController::AllCars(); }

CarStatistic* BaseRaceEntity::StatisticsOf(const CarController* car) const {
    for (CarStatistic* s : Standings())
        if (s && car && s->Car() == car) return s;
    return nullptr;
}

namespace {

// Stable re-sort, greatest key first, when any entry is ahead of the one before it.
template <class T, class Key>
bool ReorderIfNeeded(std::vector<T*>& list, Key key) {
    bool needed = false;
    for (size_t i = 1; i < list.size() && !needed; ++i) needed = key(list[i]) > key(list[i - 1]);
    if (!needed) return false;
    std::vector<T*> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [&](T* a, T* b) { return key(a) > key(b); });
    list = std::move(sorted);
    return true;
}

}  // namespace

// ---- RaceEntity ----

RaceEntity::RaceEntity(GameController* controller) : BaseRaceEntity(controller) {
    CarController* player = PlayerCar();
    for (CarController* car : AllCars()) {
        std::string name = car == player ? WorldLoading::PlayerName() : GetNameForBot();
        auto stat = std::make_unique<CarStatistic>(car, name, true);
        if (car == player) m_PlayerStatistics = stat.get();
        m_CarsStatistics.push_back(stat.get());
        m_Owned.push_back(std::move(stat));
    }
    if (controller) m_StepToken = controller->FixedUpdateAction.Add([this] { CheckRatingOfPlayers(); });
}

RaceEntity::~RaceEntity() {
    if (GameController* gc = Controller.Get()) gc->FixedUpdateAction.Remove(m_StepToken);
}

void RaceEntity::AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) {
    auto stat = std::make_unique<CarStatistic>(car, nickName, isMine);
    if (isMine && !isAI) m_PlayerStatistics = stat.get();
    m_CarsStatistics.push_back(stat.get());
    m_Owned.push_back(std::move(stat));
    CheckRatingOfPlayers();
    MultiplayerCarAdded.Invoke();
}

void RaceEntity::CheckRatingOfPlayers() {
    if (ReorderIfNeeded(m_CarsStatistics, [](CarStatistic* s) { return s->ProgressDistance(); }))
        if (GameController* gc = Controller.Get()) gc->RatingOfPlayersChanged.Invoke();
}

// ---- DriftRaceEntity ----

DriftRaceEntity::DriftRaceEntity(GameController* controller) : BaseRaceEntity(controller) {
    CarController* player = PlayerCar();
    for (CarController* car : AllCars()) {
        std::string name = car == player ? WorldLoading::PlayerName() : GetNameForBot();
        auto stat = std::make_unique<CarStatisticsDriftRegime>(car, name, true);
        if (car == player) m_PlayerDriftStatistics = stat.get();
        stat->TotalScoreChanged().Add([this] { CheckRatingOfPlayers(); });
        m_DriftStatistics.push_back(stat.get());
        m_Owned.push_back(std::move(stat));
    }
}

void DriftRaceEntity::AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) {
    auto stat = std::make_unique<CarStatisticsDriftRegime>(car, nickName, isMine);
    if (isMine && !isAI) m_PlayerDriftStatistics = stat.get();
    stat->TotalScoreChanged().Add([this] { CheckRatingOfPlayers(); });
    m_DriftStatistics.push_back(stat.get());
    m_Owned.push_back(std::move(stat));
    MultiplayerCarAdded.Invoke();
}

void DriftRaceEntity::CheckRatingOfPlayers() {
    ReorderIfNeeded(m_DriftStatistics, [](CarStatisticsDriftRegime* s) { return s->TotalScore(); });
    if (GameController* gc = Controller.Get()) gc->RatingOfPlayersChanged.Invoke();
}

std::vector<CarStatistic*> DriftRaceEntity::Standings() const {
    return std::vector<CarStatistic*>(m_DriftStatistics.begin(), m_DriftStatistics.end());
}
