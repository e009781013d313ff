#pragma once
// What the lobby window does, apart from how it looks: the connection and lobby manager, the
// room list with matchmaking, and the room screen with ready marks, car and track choice and
// the master client's start. The screens of the menus sit on these; the headless online
// player drives them directly. Everything runs on the main thread, in the room client's
// callbacks and in Tick().
//
//   LobbyManager   keeps the client connected to the player's region and in the lobby, says
//                  which panel fits (room list, room, random room), reports failures.
//   RoomList       regions with ping grade, rows of listed rooms, create / join / random join.
//   InRoom         player rows, ready toggle, car and track (or vote), the start of the race.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/net/RoomClient.h"
#include "game/online/MultiplayerSettingsLogic.h"

namespace GameBalance {
class CarPreset;
class TrackPreset;
}  // namespace GameBalance

/// How a panel shows a message box: text, caption of the only button.
using LobbyMessage = std::function<void(const std::string& message)>;

class RoomList;
class InRoom;

class LobbyManager {
public:
    enum class Panel { RoomList, Room, RandomRoom };
    std::string LeaveRoomMessage = "leave the room?";

    LobbyManager(RoomList& roomList, InRoom& inRoom, InRoom& inRandomRoom);
    ~LobbyManager();
    LobbyManager(const LobbyManager&) = delete;
    LobbyManager& operator=(const LobbyManager&) = delete;

    /// Connected, ready and in a room.
    static bool InRoom();
    /// Connects to the profile's region (disconnecting first when connected).
    static void ConnectToServer();
    /// The main menu scene started: true when the player is still in a room (the lobby then
    /// opens on the room); the master client opens the room to the lobby again.
    static bool CheckCurrentConnection();

    /// The window opened / closed.
    void Enable();
    void Disable();
    bool Enabled() const { return !m_Tokens.empty(); }
    /// The panel that fits the room state; activates it.
    Panel UpdateHolders();
    Panel Current() const { return m_Panel; }

    /// Message boxes (text with one "OK" button); without one the message goes to the log.
    LobbyMessage ShowMessage;
    /// Back while the lobby is the current window: true when the lobby should close; otherwise
    /// asks LeaveRoomMessage through `ask` (a "Yes" that leaves, a "Cancel").
    bool Back(const std::function<void(const std::string& question, std::function<void()> yes)>& ask);

private:
    void Message(const std::string& text);

    RoomList& m_RoomList;
    ::InRoom& m_InRoom;
    ::InRoom& m_InRandomRoom;
    Panel m_Panel = Panel::RoomList;
    bool m_Activated = false;  // a panel was activated since Enable
    std::vector<std::function<void()>> m_Tokens;  // unsubscribers
};

class RoomList {
public:
    std::string AutoText = "(Auto) ";

    struct Row {
        net::RoomInfo Room;
        bool Filled = false;  ///< Room set at least once
        bool Visible = false;
        std::string TrackIcon, RegimeIcon, HostNickName, TrackName, PlayersText;
    };
    struct Region {
        std::string Caption, Token;
        int PingMs = -1;  ///< round trip to the region, -1 while unknown
        GameBalance::PingGrade Grade = GameBalance::PingGrade::Bad;
    };

    RoomList();
    ~RoomList();
    /// The panel became active: ping refresh at once, region list rebuilt, every other region
    /// measured by a probe connection of its own (so each entry shows its ping grade).
    void Enable();
    /// The panel went away: the probes disconnect.
    void Disable();
    /// Each frame.
    void Tick(float dt);

    void ConnectToRandomRoom();
    void CreateRoom();
    void CreateRandomRoom();
    /// Joins the room of a shown row.
    bool Join(const Row& row);
    void OnRoomListUpdate(const std::vector<net::RoomInfo>& rooms);

    void UpdateServerList(const std::string& autoRegion);
    /// The user picked region entry `index`: stored in the profile, reconnect.
    void PickRegion(int index);

    const std::vector<Row>& Rows() const { return m_Rows; }
    const std::vector<Region>& Regions() const { return m_Regions; }
    int SelectedRegion() const { return m_Selected; }
    /// Create and random join are possible (connected and in the lobby).
    bool Ready() const;
    int PingMs() const { return m_Ping; }
    GameBalance::PingGrade Grade() const { return m_Grade; }
    /// A kept place for returns during a race (ms), given to every room this game creates.
    static inline int KeptPlaceMs = 30000;

private:
    std::vector<Row> m_Rows;
    void UpdateRegionPings();
    std::vector<Region> m_Regions;
    std::map<std::string, std::unique_ptr<net::RoomClient>> m_Probes;  // by region token
    int m_Selected = 0;
    float m_Timer = 0.0f;
    int m_Ping = 0;
    GameBalance::PingGrade m_Grade = GameBalance::PingGrade::Bad;
};

class InRoom {
public:
    int MinimumPlayersForStart = 2;

    struct PlayerRow {
        int Actor = 0;
        bool Visible = false;
        bool Kick = false;  ///< kick button shown (master client of a hand-made room)
        bool Ready = false;
        std::string NickName, CarName;
        bool HasPing = false;
        int Ping = 0;
        GameBalance::PingGrade Grade = GameBalance::PingGrade::Bad;
        std::string Vote;  ///< voted track's asset name (random rooms), empty for none
    };

    /// The screen became active / inactive.
    void Enable();
    void Disable();
    bool Enabled() const { return !m_Tokens.empty(); }
    /// Each frame: publishes the local round trip every PingUpdateSettings seconds.
    void Tick(float dt);

    void OnSelectCar(GameBalance::CarPreset* car);
    void OnSelectTrack(GameBalance::TrackPreset* track);
    void OnReadyClick();
    void RemoveAllPlayers() { m_Players.clear(); }

    bool IsMaster() const;
    bool IsRandomRoom() const;
    bool TrackButtonShown() const { return m_TrackButton; }
    /// The local player's "ir" as the service reported it (the ready button's colours).
    bool LocalReady() const { return m_LocalReady; }
    const std::map<int, PlayerRow>& Players() const { return m_Players; }
    /// The room's track as shown ("{0}: {1}" of track name and regime caption), empty when unknown.
    const std::string& SelectedTrackText() const { return m_TrackText; }
    bool WaitStartGame() const { return m_WaitStartGame; }

    /// The start event arrived: every client loads the race (used by the screens and tests).
    static void OnStartRaceEvent();
    /// Track of the random room's vote: a uniformly drawn one among the most voted (all online
    /// tracks when nobody voted). `votes` are asset names, empty ones ignored.
    static std::string ChooseTrackByVote(const std::vector<std::string>& votes);

private:
    void TryUpdateOrCreatePlayerItem(const net::NetPlayer& player);
    void OnRoomProperties(const net::Table& changed);
    void UpdateCustomProperties();
    void StartRace();
    void OnEvent(const net::EventData& e);

    std::map<int, PlayerRow> m_Players;
    bool m_TrackButton = false;
    bool m_LocalReady = false;
    bool m_WaitStartGame = false;
    std::string m_TrackText;
    float m_PingTimer = 0.0f;
    std::vector<std::function<void()>> m_Tokens;
};

/// Track preset by asset name in a list, or nullptr.
GameBalance::TrackPreset* FindTrackByName(const std::vector<Ref<GameBalance::TrackPreset>>& list, const std::string& name);
