// racer --online STEPS: a player of online races without a person at the keys, for tests and
// load runs. It goes through the same lobby, room list and room screen logic as the menus:
//
//   racer --headless --online create|list|random[,leave,...] [--region T --region-server T=H:P]
//         [--nick NAME] [--car CAR] [--online-track TRACK] [--laps N] [--ai N]
//         [--start-players N] [--online-races N] [--finish-seconds N] [--autopilot]
//
// Steps: create makes a room, list joins the first room the room list shows, random joins a
// random room (making one when none is open), leave leaves the room again. In the room it
// picks the car (and, as master client, the track), marks itself ready; the master client
// starts when --start-players are in and ready. After each race it prints the standings,
// returns to the room and waits until the room is open again. Exit status: 0 after the last
// race, 3 after a lost connection (the message box is answered and the game returns to the
// menu), 1 when something does not happen in time.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Modes.h"
#include "engine/core/Application.h"
#include "engine/core/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "game/config/B.h"
#include "game/config/GameSettings.h"
#include "game/config/MultiplayerSettings.h"
#include "game/config/OtherExtentions.h"
#include "game/config/Resources.h"
#include "game/online/Lobby.h"
#include "game/online/LobbyScreen.h"
#include "game/online/MultiplayerCarController.h"
#include "game/online/MultiplayerSettingsLogic.h"
#include "game/online/NetworkView.h"
#include "game/online/OnlineRace.h"
#include "game/online/OnlineService.h"
#include "game/profile/C.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/CarStatistic.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/race/RaceEntity.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"

using GameBalance::CarPreset;
using GameBalance::TrackPreset;

namespace {

/// Longest any one phase may take (s of game time, which runs at real speed online).
constexpr double kPhaseLimit = 300.0;

// Empty pieces are dropped, so "create,,leave" gives two steps and an empty string gives none.
// Spaces are kept: "create, leave" would yield the step " leave", which Matchmaking does not know.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

// Works back from a car in the scene to its preset by comparing the object's name with the
// preset's prefab name, so it holds only while the object keeps that name. If two presets share a
// prefab the first one wins; null when none matches.
const CarPreset* PresetOfCar(const CarController& car) {
    const std::string& name = car.GetGameObject()->Name();
    for (CarPreset* p : GameBalance::Resources::FindAll<CarPreset>())
        if (p->CarPrefab() == name) return p;
    return nullptr;
}

// StartOnline registers an empty builder under this name; ReturnToMenu loads it after a race.
constexpr const char* kMenuScene = "OnlinePlayerMenu";

// A state machine driven by Update: it works through Steps, gets ready in the room, waits for the
// race and then for the room to reopen. A live GameController takes precedence over the phases,
// and the return from a race goes through a scene-loaded handler. The object has to outlive scene
// changes, because the counters and flags here span several races.
class OnlinePlayer : public Component {
public:
    // The public fields are inputs and must be filled in before Awake runs, which copies
    // StartPlayers and opens TracePath.
    std::vector<std::string> Steps;
    CarPreset* Car = nullptr;
    TrackPreset* Track = nullptr;
    int StartPlayers = 2;
    int Races = 1;
    std::string TracePath;

    void Awake() override {
        m_Lobby = std::make_unique<LobbyManager>(m_RoomList, m_InRoom, m_InRandomRoom);
        m_Lobby->ShowMessage = [](const std::string& text) { Log::Info("Message box: {0} [OK]", text); };
        // Both room screens get the same threshold, since the steps decide at run time which of
        // them is shown.
        m_InRoom.MinimumPlayersForStart = m_InRandomRoom.MinimumPlayersForStart = StartPlayers;
        // A call of this hook is taken as a lost connection. m_Lost has to be set first, because
        // OnMenuScene reads it to choose exit status 3 over an ordinary return to the room.
        OnlineRace::ReturnToMenu = [this] {
            m_Lost = true;
            ReturnToMenu();
        };
        if (!TracePath.empty()) m_Trace.open(TracePath);
        m_Lobby->Enable();
        m_PhaseStart = Time::GameTime();
    }

    // The hook captures this, so it must not outlive the component. The null check covers an
    // object destroyed before Awake ran.
    void OnDestroy() override {
        if (m_Lobby) m_Lobby->Disable();
        OnlineRace::ReturnToMenu = nullptr;
    }

    void Update() override {
        const float dt = Time::DeltaTime();
        net::RoomClient& c = OnlineService::Client();
        // The clock restarts in Next and again on the first frame of a race. A phase entered at 40
        // s therefore ends the run with status 1 once game time passes 340 s, and a race,
        // including the way back to the menu scene, has to fit in the same 300 s.
        if (Time::GameTime() - m_PhaseStart > kPhaseLimit) {
            Log::Error("Online player: stuck in phase {0}", m_Phase);
            Application::Quit(1);
            return;
        }
        GameController* race = GameController::Instance();
        // As long as a race controller exists the lobby screens and phases stand still, whatever
        // m_Phase says.
        if (race) {
            RaceFrame(*race);
            return;
        }
        // m_InRace stays set after the controller is gone and is cleared by OnMenuScene, which
        // bridges the frames between the two scenes.
        if (m_InRace) {
            return;  // the menu scene is on its way
        }
        // Only the panel on show is ticked, so the two room screens do not both act on the same
        // room.
        if (m_Lobby->Enabled()) {
            if (m_Lobby->Current() == LobbyManager::Panel::RoomList) m_RoomList.Tick(dt);
            else CurrentRoomScreen().Tick(dt);
        }
        switch (m_Phase) {
            // The phase handlers are polled: each returns without effect until its condition
            // holds, and is simply called again next frame.
            case 0: Matchmaking(c); break;
            case 1: GetReady(c); break;
            case 2: break;  // waiting for the start event
            case 3: BackInRoom(c); break;
            default: break;
        }
    }

private:
    // Any panel other than the random room maps to m_InRoom, the room list included, so callers
    // check the panel themselves where that matters.
    InRoom& CurrentRoomScreen() {
        return m_Lobby->Current() == LobbyManager::Panel::RandomRoom ? m_InRandomRoom : m_InRoom;
    }
    void Next(int phase) {
        m_Phase = phase;
        m_PhaseStart = Time::GameTime();
    }

    // A step has two halves: the request is sent once and m_StepSent set, then later frames wait
    // for its effect before Advance. For "create,leave,random" that means create until in a room,
    // leave until the room list is ready again, then random until in a room.
    void Matchmaking(net::RoomClient& c) {
        if (m_Step >= Steps.size()) {
            // Being in the room is not enough: the lobby must also have switched away from the
            // list, or CurrentRoomScreen would pick the wrong screen for a random room.
            if (c.InRoom() && m_Lobby->Current() != LobbyManager::Panel::RoomList) {
                Log::Info("In room {0} as actor {1}{2}", c.CurrentRoom()->Name, c.LocalActor(),
                          c.IsMasterClient() ? " (master client)" : "");
                Next(1);
            }
            return;
        }
        const std::string& step = Steps[m_Step];
        if (step == "leave") {
            // A leave first waits until there is a room to leave, and counts as done when the room
            // list is ready for the next request.
            if (!m_StepSent && c.InRoom()) {
                c.LeaveRoom();
                m_StepSent = true;
            }
            if (m_StepSent && m_RoomList.Ready()) Advance();
            return;
        }
        // Shared ending of create, random and list. A request that was sent but does not lead into
        // a room is not repeated; the phase limit ends the run.
        if (m_StepSent) {
            if (c.InRoom()) Advance();
            return;
        }
        if (!m_RoomList.Ready()) return;
        if (step == "create") {
            m_RoomList.CreateRoom();
            m_StepSent = true;
        } else if (step == "random") {
            m_RoomList.ConnectToRandomRoom();
            m_StepSent = true;
        } else if (step == "list") {
            // Takes the first visible row only. With no visible row, or when Join returns false,
            // m_StepSent stays false and the search starts afresh next frame.
            for (auto& row : m_RoomList.Rows())
                if (row.Visible) {
                    Log::Info("Joining {0}'s room from the list ({1}, {2})", row.HostNickName, row.TrackName, row.PlayersText);
                    m_StepSent = m_RoomList.Join(row);
                    break;
                }
        } else {
            // Step names are checked when their turn comes, so a misspelled one is noticed only
            // after the steps before it have been carried out.
            Log::Error("Online player: unknown step '{0}'", step);
            Application::Quit(2);
        }
    }

    void Advance() {
        ++m_Step;
        m_StepSent = false;
    }

    // Makes the choices once, then holds back the ready click until the room's properties show
    // them, so that the player is not marked ready with an old car or track.
    void GetReady(net::RoomClient& c) {
        const net::NetPlayer* local = c.LocalPlayer();
        if (!local) return;
        InRoom& screen = CurrentRoomScreen();
        const net::Value* cn = local->CustomProperties.Find(C::CarName);
        // Waits until the player has a car property at all before choosing. The flag is not
        // cleared between races, so the car is picked once per run; without --car the current
        // player car is confirmed.
        if (!m_CarPicked && cn) {
            screen.OnSelectCar(Car ? Car : WorldLoading::PlayerCar());
            m_CarPicked = true;
        }
        // Tested every frame, so a player who becomes master client while still in this phase
        // makes the pick then.
        if (!m_TrackPicked && Track && (c.IsMasterClient() || screen.IsRandomRoom())) {
            screen.OnSelectTrack(Track);
            m_TrackPicked = true;
        }
        const CarPreset* car = WorldLoading::PlayerCar();
        // The car property is compared by caption, the track property below by name. The car is
        // checked against the current player car and not Car, which may be null.
        const bool carShown = cn && car && cn->AsString() == car->CarCaption();
        const net::Value* tn = c.CurrentRoom()->CustomProperties.Find(C::TrackName);
        // There is a track to wait for only when this player is master client of an ordinary room
        // and was given one; in the other cases the test passes at once.
        const bool trackShown = !Track || !c.IsMasterClient() || screen.IsRandomRoom() || (tn && tn->AsString() == Track->Name());
        // LocalReady must be false first, so after a race the click waits until the previous ready
        // mark is gone. m_ReadySent limits it to one click per race.
        if (carShown && trackShown && !screen.LocalReady() && !m_ReadySent) {
            screen.OnReadyClick();
            m_ReadySent = true;
            Log::Info("Ready with the {0}", car->CarCaption());
            Next(2);
        }
    }

    // Called every frame while a race controller exists; flags turn the start, the end and the
    // return into one-time events.
    void RaceFrame(GameController& gc) {
        if (!m_InRace) {
            m_InRace = true;
            // Cleared per race, otherwise a second race would print neither its start nor its
            // standings.
            m_Printed = m_StartLogged = false;
            m_Lobby->Disable();  // the lobby window belongs to the menu scene
            if (auto* track = WorldLoading::LoadingTrack()) Log::Info("Race on {0} ({1} laps)", track->Name(), PositioningSystem::LapsCount);
            m_PhaseStart = Time::GameTime();
        }
        WriteTrace();
        if (GameController::RaceIsStarted() && !m_StartLogged) {
            m_StartLogged = true;
            Log::Info("Race started");
            m_Figures.Start();
        }
        if (GameController::RaceIsEnded() && !m_Printed) {
            m_Printed = true;
            m_Figures.Report();
            PrintStandings();
            // The race scene runs on for one more second of game time: a race found ended at 95.0
            // s is left at 96.0 s.
            m_ReturnAt = Time::GameTime() + 1.0;
        }
        if (m_Printed && m_ReturnAt > 0.0 && Time::GameTime() >= m_ReturnAt) {
            // The controller can live on for some frames while the menu scene loads; the negative
            // value keeps those frames from asking for the load again.
            m_ReturnAt = -1.0;
            ReturnToMenu();
        }
        (void)gc;
    }

    void ReturnToMenu() {
        // A scene of its own, not the main menu: the menu's lobby window would run a second
        // room screen (and a second start check) beside this player's.
        m_MenuScene = kMenuScene;
        // Subscribed before the load is requested, so the event cannot be missed. It also fires
        // for other scenes, hence the name test, and the handler removes itself so that handlers
        // do not pile up race after race.
        m_Menu = SceneManager::SceneLoaded.Add([this](Scene* scene, LoadSceneMode) {
            if (!scene || scene->Name() != m_MenuScene) return;
            SceneManager::SceneLoaded.Remove(m_Menu);
            OnMenuScene();
        });
        SceneLoader::LoadScene(m_MenuScene, LoadSceneMode::Single);
    }

    // The lost flag is tested before the connection: after a loss the second test could fail too,
    // and the run would end with status 1 where 3 is expected.
    void OnMenuScene() {
        m_InRace = false;
        if (m_Lost) {
            Log::Info("Back in the main menu after a lost connection; nothing of the profile is lost (money {0})",
                      PlayerProfile::Money());
            Application::Quit(3);
            return;
        }
        if (!LobbyManager::CheckCurrentConnection()) {
            Log::Error("Not in the room after the race");
            Application::Quit(1);
            return;
        }
        Log::Info("Back in room {0}", OnlineService::Client().CurrentRoom()->Name);
        // A race counts once the player is back in the room. The ready flag is released for the
        // next round, while the car and track picks stay made.
        ++m_RacesDone;
        m_Lobby->Enable();
        m_ReadySent = false;
        Next(3);
    }

    void BackInRoom(net::RoomClient& c) {
        const net::NetRoom* room = c.CurrentRoom();
        if (!room) {
            Log::Error("Left the room unexpectedly");
            Application::Quit(1);
            return;
        }
        // Both flags have to be back before the next round; until then this is polled.
        if (!room->IsOpen || !room->IsVisible) return;
        Log::Info("Room {0} is open again", room->Name);
        // With Races = 2 the first return gives 1 < 2 and another round, the second 2 < 2 and the
        // exit. The test comes after a race, so a count of 0 still runs one.
        if (m_RacesDone < Races) {
            Next(1);
            return;
        }
        m_Lobby->Disable();
        c.LeaveRoom();
        Application::Quit(0);
        // Phase 4 has no handler. Staying in phase 3 would find no room on a further frame and
        // replace the exit status 0 with 1.
        Next(4);
    }

    // Prints one tab-separated line per player: place, name, car caption, then the race time or
    // drift score. A player whose car is gone gets "-" and "left" in the last two columns.
    void PrintStandings() {
        BaseRaceEntity* entity = GameController::RaceEntity();
        if (!entity) return;
        std::vector<CarStatistic*> standings = entity->Standings();
        // The kind of race decides the sort order and the result column, and also which statistics
        // type the cast below relies on.
        const bool drift = dynamic_cast<DriftRaceEntity*>(entity) != nullptr;
        // Race times and drift totals come from each car's owner, so every client orders alike
        // (the end-of-race screen uses the same order).
        OrderFinalStandings(standings, drift);
        std::string out = "Standings:\n";
        int place = 0;
        for (CarStatistic* s : standings) {
            ++place;
            CarController* car = s->Car();
            const CarPreset* preset = car ? PresetOfCar(*car) : nullptr;
            const std::string caption = preset ? preset->CarCaption() : "?";
            if (!car)
                out += Format("{0}\t{1}\t-\tleft\n", place, s->PlayerName());
            else if (drift)
                out += Format("{0}\t{1}\t{2}\t{3:0}\n", place, s->PlayerName(), caption,
                              static_cast<CarStatisticsDriftRegime*>(s)->TotalScore());
            else
                out += Format("{0}\t{1}\t{2}\t{3}\n", place, s->PlayerName(), caption,
                              OtherExtentions::ToStringTime(s->TotalRaceTime()));
        }
        // Written in one piece and flushed, so a program reading the pipe gets the whole table at
        // once.
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        // How the copies of other players' cars followed them.
        int states = 0, teleports = 0, rejected = 0;
        float worst = 0.0f;
        // Cars driven from this machine are skipped. The counters are summed over the remote cars,
        // while the correction is the largest single one.
        for (CarController* car : GameController::AllCars())
            if (MultiplayerCarController* m = MultiplayerCarOf(car); m && !m->IsMine()) {
                states += m->Stats().States;
                teleports += m->Stats().Teleports;
                rejected += m->Stats().Rejected;
                worst = std::max(worst, m->Stats().MaxError);
            }
        Log::Info("Remote cars: {0} states, {1} teleports, {2} dropped, largest correction {3:0.00} m", states,
                  teleports, rejected, worst);
    }

    // Appends one row per networked car: time, view ID, own or copy, position and speed. Rows are
    // written only between the start and the end of a race.
    void WriteTrace() {
        if (!m_Trace.is_open() || !GameController::RaceIsStarted() || GameController::RaceIsEnded()) return;
        if (Time::GameTime() < m_NextTrace) return;
        // Counted from now and not from the last due time, so the gap is rounded up to whole
        // frames: with 40 ms frames samples fall 0.12 s apart.
        m_NextTrace = Time::GameTime() + 0.1;
        net::RoomClient& c = OnlineService::Client();
        if (!c.InRoom()) return;
        const double t = c.ServiceTime();
        for (CarController* car : GameController::AllCars()) {
            MultiplayerCarController* m = MultiplayerCarOf(car);
            if (!m || !m->View()) continue;
            const Vector3 p = car->GetTransform().Position();
            m_Trace << Format("{0:0.000} {1} {2} {3:0.000} {4:0.000} {5:0.000} {6:0.00}\n", t, m->View()->ViewID(),
                              m->IsMine() ? "own" : "copy", p.x, p.y, p.z, car->CurrentSpeed());
        }
        // Flushed per sample, so the file is complete up to the last one however the run ends.
        m_Trace.flush();
    }

    /// CPU per frame and bytes on the wire from the start to the end of a race.
    struct Figures {
        // Readings taken by Start; Report subtracts them from the current ones.
        double cpu = 0.0, time = 0.0;
        int frames = 0;
        uint64_t in = 0, out = 0;
        // User plus system time of the whole process, all threads included: 2 s 300000 us and 0 s
        // 400000 us give 2.7 s.
        static double Cpu() {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        }
        void Start() {
            cpu = Cpu();
            time = Time::RealTime();
            frames = Time::FrameCount();
            OnlineService::Client().WireBytes(in, out);
        }
        void Report() const {
            uint64_t in2 = 0, out2 = 0;
            OnlineService::Client().WireBytes(in2, out2);
            const int n = Time::FrameCount() - frames;
            // The lower bound keeps the rates finite when start and end fall on the same clock
            // reading.
            const double seconds = std::max(1e-6, Time::RealTime() - time);
            int remote = 0;
            for (CarController* car : GameController::AllCars())
                if (MultiplayerCarController* m = MultiplayerCarOf(car); m && !m->IsMine()) ++remote;
            // 3 s of CPU over 6000 frames prints as 0.500 ms. The byte counters are unsigned, so
            // one that went backwards is reported as 0 instead of wrapping round to a huge number.
            Log::Info("Race figures: {0} frames, CPU {1:0.000} ms per frame, {2:0} bytes/s in, {3:0} bytes/s out, {4} remote cars",
                      n, n > 0 ? (Cpu() - cpu) * 1000.0 / n : 0.0, (in2 >= in ? in2 - in : 0) / seconds,
                      (out2 >= out ? out2 - out : 0) / seconds, remote);
        }
    } m_Figures;

    std::unique_ptr<LobbyManager> m_Lobby;
    RoomList m_RoomList;
    InRoom m_InRoom, m_InRandomRoom;
    // 0 works through the steps, 1 gets ready, 2 waits for the race, 3 waits for the room to
    // reopen, 4 is finished.
    int m_Phase = 0;
    size_t m_Step = 0;
    bool m_StepSent = false;
    bool m_CarPicked = false, m_TrackPicked = false, m_ReadySent = false;
    bool m_InRace = false, m_Printed = false, m_Lost = false, m_StartLogged = false;
    int m_RacesDone = 0;
    // A negative m_ReturnAt means that no return is scheduled.
    double m_PhaseStart = 0.0, m_ReturnAt = -1.0, m_NextTrace = 0.0;
    std::string m_MenuScene;
    uint64_t m_Menu = 0;
    std::ofstream m_Trace;
};

}  // namespace

// Writes the options into the loaded settings in place. Servers are entered before --region is
// checked, so a region added by --region-server can be chosen in the same command. Changes made
// before a rejected value stay, so false has to end the start.
bool ConfigureOnline(const Options& options, std::string& error) {
    GameBalance::MultiplayerSettings* ms = B::MultiplayerSettings();
    if (!ms) {
        error = "no multiplayer settings";
        return false;
    }
    for (const std::string& spec : options.regionServers) {
        // Split at the first '=' and the last ':'. For "eu=host:5055" these are 2 and 7, which
        // gives the token "eu", four characters of host and the port "5055".
        const size_t eq = spec.find('='), colon = spec.rfind(':');
        GameBalance::ServerName server;
        server.m_ServerToken = spec.substr(0, eq);
        server.m_Host = spec.substr(eq + 1, colon - eq - 1);
        const std::string port = spec.substr(colon + 1);
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so "50x" is caught by *end and an
        // empty port by the value 0.
        if (server.m_ServerToken.empty() || server.m_Host.empty() || *end != '\0' || p < 1 || p > 65535) {
            error = "--region-server: expected TOKEN=HOST:PORT, not '" + spec + "'";
            return false;
        }
        server.m_Port = static_cast<int>(p);
        server.m_ServerCaption = server.m_ServerToken;
        bool replaced = false;
        // A known token is redirected to the new host and port but keeps its caption; an unknown
        // one is appended with the token as its caption.
        for (auto& s : ms->m_Servers)
            if (s.m_ServerToken == server.m_ServerToken) {
                server.m_ServerCaption = s.m_ServerCaption;
                s = server;
                replaced = true;
            }
        if (!replaced) ms->m_Servers.push_back(server);
    }
    // A server named on the command line may sit behind a slow link: it gets the full connect
    // time-out, not the short one of a server expected on this machine.
    if (!options.regionServers.empty())
        OnlineService::Settings().LocalConnectTimeoutMs = OnlineService::Settings().ConnectTimeoutMs;
    // Options left unset keep the loaded value. For the times 0 is a real setting, so only
    // negative numbers count as unset there.
    if (options.roomSize > 0) ms->m_MaxPlayersInRoom = static_cast<uint8_t>(options.roomSize);
    if (options.finishSeconds >= 0) ms->m_SecondsToEndGame = options.finishSeconds;
    if (options.autopilot) ms->m_EnableAiForDebug = true;
    if (options.keptSeconds >= 0) RoomList::KeptPlaceMs = options.keptSeconds * 1000;
    if (options.loadTimeout >= 0.0) OnlineRace::PlayersLoadTimeout = static_cast<float>(options.loadTimeout);
    if (options.netTimeoutMs > 0) {
        net::ClientSettings& cs = OnlineService::Settings();
        cs.TimeoutMs = options.netTimeoutMs;
        // A patient run also waits longer for a server to answer at all (never shorter).
        cs.ConnectTimeoutMs = std::max(cs.ConnectTimeoutMs, options.netTimeoutMs);
        cs.OperationTimeoutMs = std::max(cs.OperationTimeoutMs, options.netTimeoutMs);
        // ConnectTimeoutMs is already at least the option here, so this raises the local limit to
        // the option. With connect 5000, local 1000 and option 3000 the results are 5000 and 3000.
        cs.LocalConnectTimeoutMs = std::max(cs.LocalConnectTimeoutMs, std::min(cs.ConnectTimeoutMs, options.netTimeoutMs));
    }
    if (!options.region.empty()) {
        bool known = false;
        for (auto& s : ms->Servers()) known = known || s.ServerToken() == options.region;
        if (!known) {
            error = "--region: no region '" + options.region + "' (add one with --region-server)";
            return false;
        }
        PlayerProfile::SetServerToken(options.region);
    }
    if (!options.nick.empty()) PlayerProfile::SetNickName(options.nick);
    OnlineRace::Install();
    return true;
}

namespace {

/// --online-track, --laps and --ai for online races: a track of a --content folder is offered
/// online by this game too; laps and computer cars apply to every online track.
bool ApplyTrackOptions(const Options& options, TrackPreset*& track, std::string& error) {
    // Stays null without --online-track, which GetReady reads as having no track to pick.
    track = nullptr;
    if (!options.onlineTrack.empty()) {
        if (!(track = FindTrack(options.onlineTrack))) {
            error = "--online-track: no track '" + options.onlineTrack + "' (racer --list tracks)";
            return false;
        }
        auto& online = B::MultiplayerSettings()->AvailableTracksForMultiplayer();
        // Added only when the name is not offered yet, so the list gets no duplicate.
        if (!FindTrackByName(online, track->Name())) GameBalance::AddAvailableTrack(*B::MultiplayerSettings(), track);
    }
    if (options.laps > 0 || options.ai >= 0)
        for (auto& t : B::GameSettings()->Tracks()) {
            // The track list may hold empty slots. Laps need a positive number, but 0 computer
            // cars is a valid choice.
            if (!t) continue;
            if (options.laps > 0) t->m_LapsCount = options.laps;
            if (options.ai >= 0) t->m_AIsCount = options.ai;
        }
    return true;
}

}  // namespace

// The car and track names are checked before anything is registered or created, so a bad name
// leaves no half-built player behind.
bool StartOnline(const Options& options, std::string& error) {
    CarPreset* car = nullptr;
    if (!options.car.empty() && !(car = FindCar(options.car))) {
        error = "--car: no car '" + options.car + "' (racer --list cars)";
        return false;
    }
    TrackPreset* track = nullptr;
    if (!ApplyTrackOptions(options, track, error)) return false;
    SceneManager::RegisterBuilder(kMenuScene, [](Scene&) -> SceneBuild { co_return; });
    GameBalance::SetDisconnectMessageBox([](const std::string& message, const std::string& button,
                                            std::function<void()> onClose) {
        Log::Info("Message box: {0} [{1}]", message, button);
        if (onClose) onClose();  // the headless player answers at once
    });

    GameObject* go = GameObject::Create("OnlinePlayer");
    DontDestroyOnLoad(go);
    // Kept inactive while the fields are set, because Awake reads them; switching the object on at
    // the end is what starts the player.
    go->SetActive(false);
    auto* player = go->AddComponent<OnlinePlayer>();
    player->Steps = Split(options.online, ',');
    player->Car = car;
    player->Track = track;
    player->StartPlayers = options.startPlayers > 0 ? options.startPlayers : 2;
    player->Races = options.onlineRaces;
    player->TracePath = options.netTrace;
    // GetReady compares the room's car property with the current player car, so the choice must be
    // in place before the first frame.
    if (car) WorldLoading::SetPlayerCar(car);
    go->SetActive(true);
    return true;
}

namespace {

/// Until the end-of-race screens exist: an online race goes back to the lobby a few seconds
/// after it ends, and the standings go to the log.
class LobbySession : public Component {
public:
    void Update() override {
        GameController* gc = GameController::Instance();
        // Outside an online race the timer is reset, which arms it for the next one.
        if (!gc || !WorldLoading::IsMultiplayer) {
            m_EndedAt = -1.0;
            return;
        }
        if (GameController::RaceIsEnded() && m_EndedAt < 0.0) {
            m_EndedAt = Time::RealTime();
            if (BaseRaceEntity* entity = GameController::RaceEntity()) {
                int place = 0;
                for (CarStatistic* s : entity->Standings())
                    Log::Info("{0}. {1} {2}", ++place, s->PlayerName(), OtherExtentions::ToStringTime(s->TotalRaceTime()));
            }
        }
        // A race ended at 120.0 s goes back on the first frame after 125.0 s, or later if another
        // scene is still loading.
        if (m_EndedAt >= 0.0 && Time::RealTime() - m_EndedAt > 5.0 && !SceneLoader::IsLoading()) {
            // So far in the future that the difference above stays negative: no second load is
            // requested while the old controller is still alive.
            m_EndedAt = 1e30;
            SceneLoader::LoadScene(LobbyScreen::SceneName, LoadSceneMode::Single);
        }
    }

private:
    // Real time at which the end was noticed; -1 means not ended yet, 1e30 that the return has
    // been requested.
    double m_EndedAt = -1.0;
};

}  // namespace

bool StartLobby(const Options& options, std::string& error) {
    TrackPreset* track = nullptr;
    if (!ApplyTrackOptions(options, track, error)) return false;
    if (!options.car.empty()) {
        CarPreset* car = FindCar(options.car);
        if (!car) {
            error = "--car: no car '" + options.car + "' (racer --list cars)";
            return false;
        }
        WorldLoading::SetPlayerCar(car);
    }
    LobbyScreen::RegisterScene();
    // After a lost connection the window returns to the lobby scene, where the headless player
    // would end its run.
    OnlineRace::ReturnToMenu = [] { SceneLoader::LoadScene(LobbyScreen::SceneName, LoadSceneMode::Single); };
    GameObject* go = GameObject::Create("LobbySession");
    // Must survive the switch from lobby to race and back, since it is this component that times
    // the return.
    DontDestroyOnLoad(go);
    go->AddComponent<LobbySession>();
    SceneLoader::LoadScene(LobbyScreen::SceneName, LoadSceneMode::Single);
    return true;
}
