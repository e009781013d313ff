#pragma once
// The race controller: one per race scene (the track scene). At creation it builds the field of
// cars from the launch parameters, places them on the shuffled start grid, chooses the race
// entity of the regime and starts the countdown; it relays the physics step to the statistics
// and ends the race when the player's car finishes (single player).
//
// Notifications (handlers run in the order added):
//   OnStartRaceAction       once, when the countdown runs out (RaceIsStarted is still false)
//   OnEndGameAction         once, when the race ends (its first handler sets RaceIsEnded)
//   FixedUpdateAction       every fixed step, after the cars, drivers and positioning
//   RatingOfPlayersChanged  raised by the race entity when it has re-examined the standings
//
// Online races: set-up stops after choosing the race entity and hands over to OnlineRace
// (set by the online layer), which creates the networked cars and calls AddMultiplayerCar.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/race/RaceEntity.h"

class CarController;
class PositioningSystem;
class PositioningCar;
namespace GameBalance { class RegimeSettings; }

class GameController : public Component {
public:
    // ---- authored ----
    /// Template shown during the countdown ("" = nothing shown; the race HUD registers one).
    std::string CountdownObject;
    float CountdownTime = 3.0f;            ///< s from showing the countdown to the start
    float DellayCountdownShowHide = 1.0f;  ///< s the countdown stays after the start
    /// The start grid, slot 0 first (markers; hidden at set-up).
    std::vector<Ref<GameObject>> CarPositions;
    Ref<PositioningSystem> m_PositioningSystem;
    std::string EndGameTimerHolder;
    std::string EndGameTextPrefix = "The first player finished.\nThe game will end in {0} seconds";
    /// Online: the finish countdown's text while it runs ("" otherwise), for the panel made
    /// from EndGameTimerHolder; the online race sets it.
    static inline std::string EndGameTimerText;
    /// Regime of a scene opened without launch parameters.
    Ref<GameBalance::RegimeSettings> RegimeForDebug;

    // ---- notifications ----
    Action<> RatingOfPlayersChanged;
    Action<> OnEndGameAction;
    Action<> OnStartRaceAction;
    Action<> FixedUpdateAction;

    // ---- static access (the current race scene) ----
    static GameController* Instance() { return s_Instance.Get(); }
    static bool InGameScene() { return s_Instance.IsAlive(); }
    static bool RaceIsStarted();
    static bool RaceIsEnded();
    static bool InPause();
    static CarController* PlayerCar();
    static std::vector<CarController*> AllCars();
    /// The race entity of the current (or last) race.
    static BaseRaceEntity* RaceEntity() { return s_RaceEntity.get(); }

    PositioningSystem* GetPositioningSystem() const { return m_PositioningSystem.Get(); }

    /// Online: a networked car created on this client (own, remote or computer-driven).
    void AddMultiplayerCar(CarController* car, const std::string& nickName, bool isMine, bool isAI);
    /// Online race creation, set by the online layer: runs after set-up for online races.
    static inline std::function<void(GameController&)> OnlineRace;
    /// Online: announces that one of our cars finished (the finish event); set by the online layer.
    static inline std::function<void(PositioningCar&)> SendFinishEvent;
    /// Online: the car's network number, the same on every client (set by the online layer;
    /// unset or 0 offline). Breaks ties in the final classification.
    static inline std::function<int(const CarController&)> CarNetworkId;
    /// The pause menu's exit: online, leaves the room keeping the player's place; offline nothing.
    static void LeaveRoom();
    /// Set by the online layer: leaves the current room, keeping the place for a return.
    static inline std::function<void()> LeaveRoomHandler;

    int ExecutionOrder() const override { return 100; }
    void Awake() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    Routine Countdown();
    void CollectSceneCars();
    void DestroySceneCars();
    void CreateSinglePlayerField();
    bool PlaceOnGrid();
    void UseSceneCars();
    void InitRaceEntity();
    void InstallHooks();
    static void RemoveHooks();

    bool m_GameIsEnded = false;
    bool m_RaceIsStarted = false;
    std::vector<Ref<CarController>> m_AllCars;
    Ref<CarController> m_PlayerCar;
    Ref<GameObject> m_Countdown;

    static inline Ref<GameController> s_Instance;
    static inline std::unique_ptr<BaseRaceEntity> s_RaceEntity;
};
