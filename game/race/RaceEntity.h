#pragma once
// The regime-specific state of one race: every car's statistics and the standings.
// RaceEntity orders by progress distance (checked every physics step), DriftRaceEntity by total
// drift score (checked whenever a total changes). A car's place is its index plus one.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/Object.h"
#include "game/race/CarStatistic.h"

class GameController;
class CarController;

class BaseRaceEntity {
public:
    explicit BaseRaceEntity(GameController* controller);
    virtual ~BaseRaceEntity() = default;
    BaseRaceEntity(const BaseRaceEntity&) = delete;
    BaseRaceEntity& operator=(const BaseRaceEntity&) = delete;

    /// Raised after a networked car's statistics were added.
    Action<> MultiplayerCarAdded;

    /// A networked car of an online race: `nickName` is the player's or the bot's name,
    /// `isMine` whether this client owns it, `isAI` whether a computer drives it.
    virtual void AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) {
        (void)car, (void)nickName, (void)isMine, (void)isAI;
    }
    virtual void CheckRatingOfPlayers() {}

    /// Every car's statistics in standings order (leader first) after the first re-ordering.
    virtual std::vector<CarStatistic*> Standings() const = 0;
    /// Statistics of `car`, or nullptr.
    CarStatistic* StatisticsOf(const CarController* car) const;

protected:
    /// Next computer driver's name: drawn from the bot names not yet handed out; the list is
    /// refilled from GameSettings.BotNames once all are used.
    std::string GetNameForBot();
    CarController* PlayerCar() const;
    std::vector<CarController*> AllCars() const;

    Ref<GameController> Controller;

private:
    std::vector<std::string> BotNames;
};

class RaceEntity : public BaseRaceEntity {
public:
    explicit RaceEntity(GameController* controller);
    ~RaceEntity() override;

    CarStatistic* PlayerStatistics() const { return m_PlayerStatistics; }
    const std::vector<CarStatistic*>& CarsStatistics() const { return m_CarsStatistics; }

    void AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) override;
    /// Stable re-sort by progress, greatest first, when any car is ahead of the one before it;
    /// raises the controller's RatingOfPlayersChanged only then. Finished cars stay ahead of
    /// the rest in the order they finished: a finished car's place is final.
    void CheckRatingOfPlayers() override;
    std::vector<CarStatistic*> Standings() const override { return m_CarsStatistics; }

private:
    std::vector<std::unique_ptr<CarStatistic>> m_Owned;
    std::vector<CarStatistic*> m_CarsStatistics;
    std::map<const CarStatistic*, int> m_FinishOrder;  ///< 0 = first to finish
    CarStatistic* m_PlayerStatistics = nullptr;
    uint64_t m_StepToken = 0;
};

class DriftRaceEntity : public BaseRaceEntity {
public:
    explicit DriftRaceEntity(GameController* controller);

    CarStatisticsDriftRegime* PlayerDriftStatistics() const { return m_PlayerDriftStatistics; }
    const std::vector<CarStatisticsDriftRegime*>& DriftStatistics() const { return m_DriftStatistics; }

    void AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI) override;
    /// Stable re-sort by total score, greatest first, when needed; raises the controller's
    /// RatingOfPlayersChanged every time.
    void CheckRatingOfPlayers() override;
    std::vector<CarStatistic*> Standings() const override;

private:
    std::vector<std::unique_ptr<CarStatisticsDriftRegime>> m_Owned;
    std::vector<CarStatisticsDriftRegime*> m_DriftStatistics;
    CarStatisticsDriftRegime* m_PlayerDriftStatistics = nullptr;
};

/// The final classification of a race, the same on every client: cars that left the race
/// (their player gone for good) last; the others by race time, or by total drift score
/// (greatest first) when `drift`; equal values by the car's network number
/// (GameController::CarNetworkId). Offline every car has number 0 and equal values keep the
/// order given. The end-of-race screens and the online standings both use it.
void OrderFinalStandings(std::vector<CarStatistic*>& standings, bool drift);
