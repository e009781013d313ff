/*
 * Builds the statistics of the cars in a race and keeps them in standings order, by progress in
 * RaceEntity and by drift score in DriftRaceEntity. The constructors take the cars present at that
 * moment; networked cars join later through AddMultiplayerCar. In both classes m_Owned holds the
 * objects and a second list of plain pointers is the one re-sorted, so a change of order never
 * moves or frees a statistics object. RaceEntity checks the order from the controller's
 * physics-step action, DriftRaceEntity from each car's score change. OrderFinalStandings stands
 * apart: it sorts a list the caller passes in and leaves the live order alone.
 */
#include "game/race/RaceEntity.h"

#include <algorithm>

#include "engine/core/Random.h"
#include "game/config/B.h"
#include "game/race/GameController.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"

// ---- BaseRaceEntity ----

BaseRaceEntity::BaseRaceEntity(GameController* controller) : Controller(controller) {}

// Draws without repetition by erasing each name from this entity's own copy, so a name comes up
// twice only after a refill or when the settings list holds it twice. With no settings or an empty
// list the result is an empty string.
std::string BaseRaceEntity::GetNameForBot() {
    if (BotNames.empty()) {
        if (GameBalance::GameSettings* gs = B::GameSettings()) BotNames = gs->BotNames();
        if (BotNames.empty()) return "";
    }
    // The index is used as it comes, so this relies on the integer Range leaving out its upper
    // bound.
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
    // Comparing neighbours is enough to tell whether the list is sorted. Equal keys do not count
    // as out of order: 50, 50, 30 returns false at once, while 50, 30, 40 stops at 40 > 30 and
    // becomes 50, 40, 30.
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
    // The lambda holds this, so the token must be kept and the destructor must remove the handler
    // before the entity goes away.
    if (controller) m_StepToken = controller->FixedUpdateAction.Add([this] { CheckRatingOfPlayers(); });
}

RaceEntity::~RaceEntity() {
    // The controller may be gone first; the Ref then gives nullptr and there is nothing to unhook.
    if (GameController* gc = Controller.Get()) gc->FixedUpdateAction.Remove(m_StepToken);
}

void RaceEntity::AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) {
    auto stat = std::make_unique<CarStatistic>(car, nickName, isMine);
    // A computer car run by this client is also isMine, so both flags are needed to pick out the
    // player's own entry.
    if (isMine && !isAI) m_PlayerStatistics = stat.get();
    m_CarsStatistics.push_back(stat.get());
    m_Owned.push_back(std::move(stat));
    // Sorting comes before the event, so a listener that reads the standings already finds the new
    // car in its place.
    CheckRatingOfPlayers();
    MultiplayerCarAdded.Invoke();
}

void RaceEntity::CheckRatingOfPlayers() {
    // A car that has crossed the line keeps its place: finished cars come first, in the order
    // they finished (cars finishing in the same step by progress), whatever happens to them
    // afterwards; the cars still racing follow by progress.
    std::vector<CarStatistic*> newlyFinished;
    for (CarStatistic* s : m_CarsStatistics)
        if (s->IsFinished() && !m_FinishOrder.count(s)) newlyFinished.push_back(s);
    std::stable_sort(newlyFinished.begin(), newlyFinished.end(),
                     [](CarStatistic* a, CarStatistic* b) { return a->ProgressDistance() > b->ProgressDistance(); });
    // In an assignment the right side is evaluated first (C++17), so size() is read before
    // operator[] inserts the entry: the first finisher gets 0, the next 1. An entry is not
    // rewritten later, because the loop above skips cars already in the map.
    for (CarStatistic* s : newlyFinished) m_FinishOrder[s] = static_cast<int>(m_FinishOrder.size());

    auto ahead = [this](CarStatistic* a, CarStatistic* b) {
        auto fa = m_FinishOrder.find(a), fb = m_FinishOrder.find(b);
        const bool aDone = fa != m_FinishOrder.end(), bDone = fb != m_FinishOrder.end();
        if (aDone && bDone) return fa->second < fb->second;
        // A finished car beats a racing one whatever their progress: one that has rolled back to
        // 2990 m stays ahead of a racing car at 2995 m.
        if (aDone != bDone) return aDone;
        return a->ProgressDistance() > b->ProgressDistance();
    };
    bool needed = false;
    for (size_t i = 1; i < m_CarsStatistics.size() && !needed; ++i)
        needed = ahead(m_CarsStatistics[i], m_CarsStatistics[i - 1]);
    if (!needed) return;
    std::vector<CarStatistic*> sorted = m_CarsStatistics;
    std::stable_sort(sorted.begin(), sorted.end(), ahead);
    m_CarsStatistics = std::move(sorted);
    // Raised only after the new list is stored, so listeners read the new order.
    if (GameController* gc = Controller.Get()) gc->RatingOfPlayersChanged.Invoke();
}

// ---- DriftRaceEntity ----

DriftRaceEntity::DriftRaceEntity(GameController* controller) : BaseRaceEntity(controller) {
    CarController* player = PlayerCar();
    for (CarController* car : AllCars()) {
        std::string name = car == player ? WorldLoading::PlayerName() : GetNameForBot();
        auto stat = std::make_unique<CarStatisticsDriftRegime>(car, name, true);
        if (car == player) m_PlayerDriftStatistics = stat.get();
        // Nothing here hooks the physics step; a change in any car's total is what starts a
        // re-sort.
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
    // The new car was appended without a sort, so it stays last until some total changes.
    MultiplayerCarAdded.Invoke();
}

void DriftRaceEntity::CheckRatingOfPlayers() {
    ReorderIfNeeded(m_DriftStatistics, [](CarStatisticsDriftRegime* s) { return s->TotalScore(); });
    if (GameController* gc = Controller.Get()) gc->RatingOfPlayersChanged.Invoke();
}

// A vector of derived pointers does not convert to one of base pointers, so a new list is built; a
// caller can reorder it without touching the live standings.
std::vector<CarStatistic*> DriftRaceEntity::Standings() const {
    return std::vector<CarStatistic*>(m_DriftStatistics.begin(), m_DriftStatistics.end());
}

void OrderFinalStandings(std::vector<CarStatistic*>& standings, bool drift) {
    auto number = [](const CarStatistic* s) {
        const CarController* car = s->Car();
        return car && GameController::CarNetworkId ? GameController::CarNetworkId(*car) : 0;
    };
    std::stable_sort(standings.begin(), standings.end(), [&](const CarStatistic* a, const CarStatistic* b) {
        // Reached when exactly one of the two has lost its car; a goes first only if b is that
        // one.
        if ((a->Car() == nullptr) != (b->Car() == nullptr)) return b->Car() == nullptr;
        if (drift) {
            // The cast is unchecked: pass drift as true only for a list made of
            // CarStatisticsDriftRegime objects, such as DriftRaceEntity::Standings returns.
            const float sa = static_cast<const CarStatisticsDriftRegime*>(a)->TotalScore();
            const float sb = static_cast<const CarStatisticsDriftRegime*>(b)->TotalScore();
            if (sa != sb) return sa > sb;
        } else if (a->TotalRaceTime() != b->TotalRaceTime()) {
            return a->TotalRaceTime() < b->TotalRaceTime();
        }
        // Times are whole physics steps, so ties happen; the order the cars arrived in differs
        // between clients, their network numbers do not.
        return number(a) < number(b);
    });
}
