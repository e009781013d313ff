#pragma once
// The online race: what the race controller and the loading screen do when the race is an
// online one. Install() sets their hooks once at start-up; the room screen's start event calls
// BeginRace(). In the race scene an OnlineRaceController on the race controller's object
//   - marks the local player loaded ("il" true, "ir" false) before anything waits on it;
//   - after the loading screen (which waits for every player still in the room, at most
//     PlayersLoadTimeout seconds) creates this player's car on its grid slot (slots by actor
//     number) and, on the master client, the computer cars;
//   - handles the finish event: the first one starts the finish countdown on every client;
//     when it runs out our unfinished cars are finished by force; the race ends once every
//     car still there has finished;
//   - on a lost link keeps the scene and tries to get back into the room for the room's kept
//     time (the car is taken back); failing that, shows the disconnect message and returns to
//     the main menu.
#include <functional>
#include <set>
#include <string>

#include "engine/core/Component.h"
#include "engine/net/RoomClient.h"

class GameController;
class PositioningCar;
class MultiplayerCarController;

class OnlineRace {
public:
    /// Sets the hooks of GameController, SceneLoader and the networked objects (again for a new
    /// client).
    static void Install();
    /// The start event of a new race arrived: loaded marks from the last race no longer count.
    static void BeginRace();
    /// Loads the race through the loading screen, at once or, while another load still runs
    /// (the menu's own), as soon as it is done: the start event comes only once.
    static void LoadRace(const std::string& trackScene, const std::string& regimeScene);
    /// Every active player of the room has reported "il" true since BeginRace.
    static bool AllPlayersLoaded();
    /// Players of the room (active) that have not reported loaded yet.
    static int PlayersNotLoaded();

    /// Seconds the loading screen waits for players who never report loaded.
    static inline float PlayersLoadTimeout = 30.0f;
    /// Back to the menu after a lost connection (default: the main menu scene).
    static inline std::function<void()> ReturnToMenu;
    /// The finish countdown's text while it runs, empty otherwise (the race HUD shows it).
    static const std::string& FinishCountdownText();

private:
    friend class OnlineRaceController;
    static inline std::set<int> s_Loaded;
    static inline std::string s_FinishText;
};

class OnlineRaceController : public Component {
public:
    /// The controller of the current online race scene, or nullptr.
    static OnlineRaceController* Instance() { return s_Instance.Get(); }

    bool FinishTimerStarted() const { return m_FinishTimerStarted; }
    bool Reconnecting() const { return m_Reconnecting; }
    /// The networked car with this view id, or nullptr.
    static MultiplayerCarController* FindCar(int viewId);

    void Awake() override;
    void OnDestroy() override;

    /// The finish event (code 1) from `sender` for view `viewId`.
    void OnCarFinished(int viewId, int sender);
    static void SendFinishEvent(PositioningCar& car);

private:
    Routine CreateCars();
    Routine FinishTimer();
    Routine Reconnect(net::DisconnectCause cause);
    void OnEvent(const net::EventData& e);
    void OnDisconnected(net::DisconnectCause cause);
    void LostConnection(net::DisconnectCause cause);

    bool m_FinishTimerStarted = false;
    bool m_Reconnecting = false;
    std::string m_RoomName, m_Region;
    int m_KeptPlaceMs = 0;
    std::vector<std::function<void()>> m_Tokens;
    static inline Ref<OnlineRaceController> s_Instance;
};
