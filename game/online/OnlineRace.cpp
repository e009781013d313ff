/*
 * Connects the general race and loading code to the room service and runs an online race from the
 * loaded scene to the end. Install sets the hooks once per client; one of them adds an
 * OnlineRaceController to the race controller's object, whose Awake reports this player loaded and
 * starts CreateCars. From then on client callbacks drive it: the first finish event starts
 * FinishTimer, and a lost link starts Reconnect or ends in LostConnection. The loaded marks are
 * static state shared by the loading screen hooks and the controller, and BeginRace has to clear
 * them before the new race's reports arrive.
 */
#include "game/online/OnlineRace.h"

#include <algorithm>

#include "engine/core/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "game/config/B.h"
#include "game/config/GameSettings.h"
#include "game/config/MultiplayerSettings.h"
#include "game/online/MultiplayerCarController.h"
#include "game/online/MultiplayerSettingsLogic.h"
#include "game/online/NetworkExtentions.h"
#include "game/online/NetworkObjects.h"
#include "game/online/NetworkView.h"
#include "game/online/OnlineService.h"
#include "game/profile/C.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"

namespace {

net::RoomClient& Client() { return OnlineService::Client(); }

const GameBalance::MultiplayerSettings& Settings() {
    // Static, so that the returned reference stays valid when no settings are configured.
    static const GameBalance::MultiplayerSettings defaults;
    const GameBalance::MultiplayerSettings* s = B::MultiplayerSettings();
    return s ? *s : defaults;
}

void LoadMainMenu() {
    const GameBalance::GameSettings* g = B::GameSettings();
    const std::string scene = g ? g->MainMenuSceneName() : std::string("MainMenuScene");
    SceneLoader::LoadScene(scene, LoadSceneMode::Single);
}

// Adds a handler to one of the client's actions and returns the function that removes it. That
// function holds a reference to the action, which is part of the client, so it checks that the
// client still lives before touching it; calling it after the client is gone does nothing.
template <typename... A, typename F>
std::function<void()> Subscribe(Action<A...>& action, F handler) {
    auto token = action.Add(std::function<void(A...)>(std::move(handler)));
    std::weak_ptr<const void> alive = Client().Liveness();
    return [&action, token, alive] {
        if (!alive.expired()) action.Remove(token);
    };
}

}  // namespace

// ---- OnlineRace ------------------------------------------------------------------------

void OnlineRace::Install() {
    net::RoomClient& c = Client();
    // Once per client (tests make and drop several in one process).
    static std::weak_ptr<const void> installedOn;
    // Compares the liveness handle and not the address, since a new client could be placed where
    // the old one was and would then seem to be installed already.
    if (!installedOn.expired() && installedOn.lock() == c.Liveness().lock()) return;
    installedOn = c.Liveness();
    s_Loaded.clear();
    // Loaded marks are counted from the property changes the service reports, so a player's
    // "il" left true by the last race does not count for this one.
    c.OnPlayerPropertiesUpdate += [](const net::NetPlayer& p, const net::Table& changed) {
        // A change that does not contain this key leaves the mark as it is.
        if (const net::Value* il = changed.Find(C::IsLoaded)) {
            if (il->AsBool()) s_Loaded.insert(p.ActorNumber);
            else s_Loaded.erase(p.ActorNumber);
        }
    };
    c.OnPlayerLeftRoom += [](const net::NetPlayer& p) { s_Loaded.erase(p.ActorNumber); };
    GameController::OnlineRace = [](GameController& gc) {
        GameObject* go = gc.GetGameObject();
        // The check keeps a second call for the same object from adding another controller, which
        // would handle each event twice.
        if (!go->GetComponent<OnlineRaceController>()) go->AddComponent<OnlineRaceController>();
    };
    GameController::SendFinishEvent = [](PositioningCar& car) { OnlineRaceController::SendFinishEvent(car); };
    GameController::CarNetworkId = [](const CarController& car) {
        MultiplayerCarController* m = MultiplayerCarOf(&car);
        // 0 stands for a car without a networked view, the same value an unassigned view has.
        return m && m->View() ? m->View()->ViewID() : 0;
    };
    GameController::LeaveRoomHandler = [] {
        if (Client().InRoom()) Client().LeaveRoom(true);
    };
    // Outside a room there is nobody to wait for, so the loading screen is not held up.
    SceneLoader::AllPlayersLoaded = [] { return !Client().InRoom() || AllPlayersLoaded(); };
    SceneLoader::PlayersLoadTimeout = [] { return PlayersLoadTimeout; };
    SceneLoader::WaitOtherPlayersTime = [] { return Settings().WaitOtherPlayersTime(); };
    // Every networked car gets its synchronisation, observed by its view.
    OnlineService::Objects().OnObjectCreated += [](GameObject& object, const net::NetView&) {
        // Objects that are not cars are left alone. A car that already carries the component is
        // skipped too, so that it does not get a second one.
        if (!object.GetComponent<CarController>() || object.GetComponent<MultiplayerCarController>()) return;
        auto* sync = object.AddComponent<MultiplayerCarController>();
        // Adding to Observed after the view was assigned is early enough, because the view walks
        // the list anew for each state.
        if (auto* view = object.GetComponent<NetworkView>()) view->Observed.push_back(Ref<Component>(sync));
    };
    // A handler set before Install is kept.
    if (!ReturnToMenu) ReturnToMenu = LoadMainMenu;
}

namespace {
// Holds one race load back until the running load is done, then starts it and destroys its own
// object, so the load is started once.
class PendingRaceLoad : public Component {
public:
    std::string Track, Regime;
    void Update() override {
        if (SceneLoader::IsLoading()) return;
        SceneLoader::LoadScene(Track, Regime);
        Destroy(GetGameObject());
    }
};
}  // namespace

void OnlineRace::LoadRace(const std::string& trackScene, const std::string& regimeScene) {
    if (!SceneLoader::IsLoading()) {
        SceneLoader::LoadScene(trackScene, regimeScene);
        return;
    }
    GameObject* go = GameObject::Create("PendingRaceLoad");
    // The load still running may replace the scene, and the waiting object has to survive that.
    DontDestroyOnLoad(go);
    auto* pending = go->AddComponent<PendingRaceLoad>();
    pending->Track = trackScene;
    pending->Regime = regimeScene;
}

void OnlineRace::BeginRace() {
    // Marks are only added when a report arrives, so clearing them after the first report of the
    // new race would lose that player until the timeout.
    s_Loaded.clear();
    s_FinishText.clear();
}

// Counts the room's active players without a loaded mark: with four players, one of them inactive
// and two marked, the result is 1. Inactive players have lost their link and cannot report, so
// they are not waited for. Without a room the result is 0, which makes AllPlayersLoaded true.
int OnlineRace::PlayersNotLoaded() {
    const net::NetRoom* room = Client().CurrentRoom();
    if (!room) return 0;
    int missing = 0;
    for (auto& [n, p] : room->Players)
        if (!p.IsInactive && !s_Loaded.count(n)) ++missing;
    return missing;
}

bool OnlineRace::AllPlayersLoaded() { return PlayersNotLoaded() == 0; }

const std::string& OnlineRace::FinishCountdownText() { return s_FinishText; }

// ---- OnlineRaceController ---------------------------------------------------------------

void OnlineRaceController::Awake() {
    s_Instance = this;
    net::RoomClient& c = Client();
    // First of all: this player has loaded the race scene (the loading screen of every client,
    // ours included, waits for it).
    if (const net::NetPlayer* local = c.LocalPlayer())
        NetworkExtentions::SetCustomProperties(c, *local, {net::Value(C::IsLoaded), net::Value(true),
                                                           net::Value(C::IsReady), net::Value(false)});
    // Remembered now, because after a lost link there may be no current room to ask, and Reconnect
    // needs the name, the region and the time the place is kept.
    if (const net::NetRoom* room = c.CurrentRoom()) {
        m_RoomName = room->Name;
        m_KeptPlaceMs = room->PlayerTtlMs;
    }
    m_Region = c.CurrentRegion();
    OnlineService::Objects().KeepObjectsOnLostLink = true;
    m_Tokens.push_back(Subscribe(c.OnEvent, [this](const net::EventData& e) { OnEvent(e); }));
    m_Tokens.push_back(Subscribe(c.OnDisconnected, [this](net::DisconnectCause cause) { OnDisconnected(cause); }));
    m_Tokens.push_back(Subscribe(c.OnJoinedRoom, [this] {
        // Read again after each join, so that the next lost link uses the value of the room as it
        // is then.
        if (const net::NetRoom* room = Client().CurrentRoom()) m_KeptPlaceMs = room->PlayerTtlMs;
    }));
    StartRoutine(CreateCars());
}

void OnlineRaceController::OnDestroy() {
    for (auto& unsubscribe : m_Tokens) unsubscribe();
    m_Tokens.clear();
    // Only the current controller clears the shared state. If another controller's Awake has
    // already taken over s_Instance, its flag and countdown text must stay.
    if (s_Instance.Raw() == this) {
        s_Instance.Reset();
        OnlineService::Objects().KeepObjectsOnLostLink = false;
        OnlineRace::s_FinishText.clear();
        GameController::EndGameTimerText.clear();
    }
}

Routine OnlineRaceController::CreateCars() {
    co_await WaitUntil([] { return SceneLoader::IsLoaded(); });
    if (!SceneLoader::AllPlayersLoaded || !OnlineRace::AllPlayersLoaded())
        Log::Warning("{0} player(s) did not load in time: the race starts without them", OnlineRace::PlayersNotLoaded());
    net::RoomClient& c = Client();
    // Looked up after the wait, since the player may have left the room while the loading screen
    // was up.
    const net::NetRoom* room = c.CurrentRoom();
    GameController* gc = GetComponent<GameController>();
    GameBalance::CarPreset* car = WorldLoading::PlayerCar();
    if (!room || !gc || !car) {
        Log::Error("Online race without a room, a race controller or a car");
        co_return;
    }
    // Fills in the place of a grid slot; returns false, with the outputs unchanged, when the slot
    // is out of range or has no object.
    auto point = [gc](int slot, Vector3& position, Quaternion& rotation) {
        if (slot < 0 || slot >= static_cast<int>(gc->CarPositions.size()) || !gc->CarPositions[static_cast<size_t>(slot)]) {
            Log::Error("No grid point {0} for an online car", slot);
            return false;
        }
        const Transform& t = gc->CarPositions[static_cast<size_t>(slot)]->GetTransform();
        position = t.Position();
        rotation = t.Rotation();
        return true;
    };
    // Grid slot by actor number: the room's players (kept places included) in ascending order.
    int slot = 0, k = 0;
    for (auto& [n, p] : room->Players) {
        ++k;
        // With actors 2, 5 and 7 in the room and 5 as the local one, k is 2 at the match and the
        // slot is 1. Each client does the same count on its own, so they agree as long as they see
        // the same players.
        if (n == c.LocalActor()) slot = k - 1;
    }
    Vector3 position;
    Quaternion rotation;
    if (point(slot, position, rotation)) OnlineService::Objects().Instantiate(car->CarPrefab(), position, rotation);
    // One client creates the computer cars for the whole room; if every client did, each car would
    // exist once per player.
    if (!c.IsMasterClient()) co_return;
    std::vector<std::string> bots = B::GameSettings() ? B::GameSettings()->BotNames() : std::vector<std::string>{};
    auto& available = WorldLoading::AvailableCars();
    const int players = room->PlayerCount();
    // Computer drivers take the grid places the players leave: a full room races fewer of them.
    const int ais = std::min(WorldLoading::AIsCount(), std::max(0, static_cast<int>(gc->CarPositions.size()) - players));
    if (ais < WorldLoading::AIsCount())
        Log::Info("{0} computer driver(s) of the track's {1}: {2} player(s) on a grid of {3}", ais, WorldLoading::AIsCount(),
                  players, static_cast<int>(gc->CarPositions.size()));
    for (int i = 0; i < ais && !available.empty(); ++i) {
        GameBalance::CarPreset* preset = available[static_cast<size_t>(Random::Range(0, static_cast<int>(available.size())))].Get();
        // An empty preset costs its turn: the place belonging to this i stays free.
        if (!preset) continue;
        const int colors = static_cast<int>(preset->AvailibleColors().size());
        const int color = colors < 2 ? 0 : Random::Range(0, colors);
        std::string bot = "Bot";
        // A name is removed once used, so no list entry is given out twice; when the list runs
        // out, the rest are called "Bot".
        if (!bots.empty()) {
            const size_t pick = static_cast<size_t>(Random::Range(0, static_cast<int>(bots.size())));
            bot = bots[pick];
            bots.erase(bots.begin() + static_cast<long>(pick));
        }
        // Computer cars start behind the players' slots: with 3 players the first one takes slot
        // 3.
        if (!point(i + players, position, rotation)) break;
        OnlineService::Objects().Instantiate(preset->CarPrefab(), position, rotation, 0,
                                             {net::Value(true), net::Value(color), net::Value(bot),
                                              net::Value(preset->CarCaption())});
    }
}

MultiplayerCarController* OnlineRaceController::FindCar(int viewId) {
    for (CarController* car : GameController::AllCars())
        if (MultiplayerCarController* m = MultiplayerCarOf(car))
            if (m->View() && m->View()->ViewID() == viewId) return m;
    return nullptr;
}

void OnlineRaceController::SendFinishEvent(PositioningCar& car) {
    MultiplayerCarController* m = MultiplayerCarOf(car.Car());
    if (!m || !m->View()) return;
    // Sent to all, this client included, so that our own finish also passes through OnEvent and
    // starts the countdown here.
    Client().RaiseEvent(C::CarFinishedEvent, net::Value(m->View()->ViewID()), net::Receivers::All);
}

void OnlineRaceController::OnEvent(const net::EventData& e) {
    if (e.Code != C::CarFinishedEvent) return;
    if (!e.Content.Is(net::ValueType::Int)) {
        Log::Warning("Finish event from actor {0} without a car number: ignored", e.Sender);
        return;
    }
    OnCarFinished(e.Content.AsInt(), e.Sender);
}

void OnlineRaceController::OnCarFinished(int viewId, int sender) {
    // Started before the sender is checked: a finish counts for the countdown even if its sender
    // has left by now. The flag is never reset, so each controller runs one countdown.
    if (!m_FinishTimerStarted) {
        m_FinishTimerStarted = true;
        StartRoutine(FinishTimer());
    }
    const net::NetRoom* room = Client().CurrentRoom();
    const net::NetPlayer* player = room ? room->GetPlayer(sender) : nullptr;
    if (!player || player->IsInactive) return;
    if (MultiplayerCarController* m = FindCar(viewId))
        if (CarController* car = m->Car()) PositioningCarOf(*car)->ForceFinish();
}

Routine OnlineRaceController::FinishTimer() {
    GameController* gc = GetComponent<GameController>();
    if (!gc) co_return;
    int remaining = Settings().SecondsToEndGame();
    Ref<GameObject> panel;
    if (!gc->EndGameTimerHolder.empty() && Templates::Has(gc->EndGameTimerHolder)) panel = Instantiate(gc->EndGameTimerHolder);
    // A car without a PositioningCar does not count as driving and cannot hold up the end of the
    // race.
    auto anyDriving = [] {
        for (CarController* car : GameController::AllCars())
            if (auto* pc = car->GetComponent<PositioningCar>(); pc && !pc->IsFinished()) return true;
        return false;
    };
    // Zero is shown too: from 3 the text runs 3, 2, 1, 0 with a second for each, so the forced
    // finish comes after about four seconds. The loop stops early once no car is driving.
    while (remaining >= 0 && anyDriving()) {
        OnlineRace::s_FinishText = Format(gc->EndGameTextPrefix, remaining);
        GameController::EndGameTimerText = OnlineRace::s_FinishText;
        Log::Info("Finish countdown: {0}", remaining);
        --remaining;
        co_await WaitForSeconds(1.0f);
    }
    // Our cars that are still driving are finished now (their finish event goes to everyone).
    for (CarController* car : GameController::AllCars()) {
        MultiplayerCarController* m = MultiplayerCarOf(car);
        PositioningCar* pc = car->GetComponent<PositioningCar>();
        if (m && m->IsMine() && pc && !pc->IsFinished()) pc->ForceFinish();
    }
    // Other players' cars are finished by their own clients, so this waits until their events have
    // arrived or the cars are gone.
    co_await WaitUntil([&anyDriving] { return !anyDriving(); });
    OnlineRace::s_FinishText.clear();
    GameController::EndGameTimerText.clear();
    if (GameObject* p = panel.Get()) p->SetActive(false);
    // The race may have ended by another path during the waits; the check keeps the end action
    // from being raised again.
    if (!GameController::RaceIsEnded()) gc->OnEndGameAction.Invoke();
}

void OnlineRaceController::OnDisconnected(net::DisconnectCause cause) {
    if (cause == net::DisconnectCause::DisconnectByClientLogic) return;  // we asked for it
    if (m_Reconnecting) return;  // a failed attempt; the routine goes on
    // Coming back makes sense only while the room keeps our place and the race is still on; a kept
    // time of 0 goes straight to the message.
    if (m_KeptPlaceMs > 0 && !m_RoomName.empty() && !GameController::RaceIsEnded()) {
        StartRoutine(Reconnect(cause));
        return;
    }
    LostConnection(cause);
}

void OnlineRaceController::LostConnection(net::DisconnectCause cause) {
    // With the flag off, the next disconnect of whatever cause destroys the networked objects.
    OnlineService::Objects().KeepObjectsOnLostLink = false;
    GameBalance::ShowDisconnectCause(Settings(), cause, [] {
        if (OnlineRace::ReturnToMenu) OnlineRace::ReturnToMenu();
    });
}

// Tries to get back into the same room until the kept time is over, one step per attempt: connect
// while disconnected, rejoin once the server is reached, and wait during the states between. While
// m_Reconnecting is set, OnDisconnected ignores the failures of these attempts, so no second
// routine starts.
Routine OnlineRaceController::Reconnect(net::DisconnectCause cause) {
    m_Reconnecting = true;
    Log::Warning("Connection lost ({0}): trying to get back into the race", net::DisconnectCauseName(cause));
    // The kept time is in milliseconds and the clock in seconds: 60000 gives a deadline 60 seconds
    // from now.
    const double deadline = Time::RealTime() + m_KeptPlaceMs / 1000.0;
    net::RoomClient& c = Client();
    // Starts at 0 so that the first attempt is made at once; later ones are at least a quarter of
    // a second apart.
    double nextTry = 0.0;
    while (Time::RealTime() < deadline) {
        // Checked on each frame, not only when an attempt is due, so that success ends the routine
        // promptly.
        if (c.InRoom()) {
            Log::Info("Back in the race");
            m_Reconnecting = false;
            co_return;
        }
        if (Time::RealTime() >= nextTry) {
            if (c.State() == net::ClientState::Disconnected) {
                OnlineService::Connect(Settings(), m_Region);
            } else if (c.State() == net::ClientState::ConnectedToMaster || c.State() == net::ClientState::InLobby) {
                c.RejoinRoom(m_RoomName);
            }
            nextTry = Time::RealTime() + 0.25;
        }
        co_await WaitForNextFrame();
    }
    m_Reconnecting = false;
    if (c.IsConnected()) c.Disconnect();
    // Shows the cause of the original loss, not that of the last failed attempt.
    LostConnection(cause);
}
