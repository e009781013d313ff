/*
 * Runs the online lobby, from picking a region and listing or making rooms to waiting in a room
 * until everybody is ready to race. LobbyManager subscribes to the room client's events and picks
 * the live screen from the client's room state; RoomList holds regions, pings and joinable rooms,
 * while InRoom holds the player rows and starts the race. They share the one client from
 * OnlineService. Car, vote and ready state travel as custom properties, and rows are rewritten
 * from the client's callbacks rather than by the click handlers. Enabling a screen stores
 * unsubscribers that disabling it must run, because the handlers capture the screen itself.
 */
#include "game/online/Lobby.h"

#include <cstdio>
#include <random>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "game/config/B.h"
#include "game/config/GameSettings.h"
#include "game/config/MultiplayerSettings.h"
#include "game/online/NetworkExtentions.h"
#include "game/online/OnlineRace.h"
#include "game/online/OnlineService.h"
#include "game/profile/C.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"

using GameBalance::CarPreset;
using GameBalance::TrackPreset;

namespace {

net::RoomClient& Client() { return OnlineService::Client(); }

// Falls back to default-constructed settings when none are loaded, so callers can use the
// reference without a null test.
const GameBalance::MultiplayerSettings& Settings() {
    static const GameBalance::MultiplayerSettings defaults;
    const GameBalance::MultiplayerSettings* s = B::MultiplayerSettings();
    return s ? *s : defaults;
}

// Without settings the callers get an empty list, so their loops do nothing. The reference is
// mutable and the fallback is static: anything added to it would stay for the rest of the run.
std::vector<Ref<TrackPreset>>& OnlineTracks() {
    static std::vector<Ref<TrackPreset>> none;
    GameBalance::MultiplayerSettings* s = B::MultiplayerSettings();
    return s ? s->AvailableTracksForMultiplayer() : none;
}

std::vector<Ref<TrackPreset>>& AllTracks() {
    static std::vector<Ref<TrackPreset>> none;
    GameBalance::GameSettings* g = B::GameSettings();
    return g ? g->Tracks() : none;
}

/// Subscribes `handler` to `action` and returns the matching unsubscriber (safe after the
/// client is gone).
template <typename... A, typename F>
std::function<void()> Subscribe(Action<A...>& action, F handler) {
    auto token = action.Add(std::function<void(A...)>(std::move(handler)));
    // The returned closure refers to `action`, a member of the client. This weak pointer does not
    // keep the client alive; it only tells whether `action` may still be touched. So `action` has
    // to belong to the current Client().
    std::weak_ptr<const void> alive = Client().Liveness();
    return [&action, token, alive] {
        if (!alive.expired()) action.Remove(token);
    };
}

std::string NewRoomName() {
    // A version 4 UUID in its 36-character form; not from the game's seeded random source, so
    // two games started with one seed still make different rooms.
    std::random_device rd;
    // Two 32-bit draws are joined to fill all 64 bits of the seed.
    std::mt19937_64 rng((static_cast<uint64_t>(rd()) << 32) ^ rd());
    uint64_t hi = rng(), lo = rng();
    // Puts the version digit 4 at the head of the third group: 0xABCD becomes 0x4BCD.
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    // Forces the top two bits to binary 10, the variant mark, so the fourth group starts with 8,
    // 9, a or b: 0xF123 becomes 0xB123.
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return buf;
}

// A null track gives an empty text; a track without a regime still gets the colon, with nothing
// after it.
std::string TrackText(const TrackPreset* track) {
    if (!track) return {};
    const auto* regime = track->RegimeSettings();
    return Format("{0}: {1}", track->TrackName(), regime ? regime->RegimeCaption() : std::string());
}

const net::Value* Prop(const net::NetPlayer& p, const char* key) { return p.CustomProperties.Find(key); }

}  // namespace

// Compares the preset's Name(), which is what goes over the network, not the TrackName() shown to
// players. The first match wins, and an empty name finds nothing even if some preset has no name.
TrackPreset* FindTrackByName(const std::vector<Ref<TrackPreset>>& list, const std::string& name) {
    if (name.empty()) return nullptr;
    for (auto& t : list)
        if (t && t->Name() == name) return t.Get();
    return nullptr;
}

// ---- LobbyManager ---------------------------------------------------------------------

LobbyManager::LobbyManager(RoomList& roomList, ::InRoom& inRoom, ::InRoom& inRandomRoom)
    : m_RoomList(roomList), m_InRoom(inRoom), m_InRandomRoom(inRandomRoom) {}

// The handlers capture `this`, so they must be gone before the manager is. Disable also calls into
// the three referenced screens, which therefore have to outlive the manager.
LobbyManager::~LobbyManager() { Disable(); }

bool LobbyManager::InRoom() {
    net::RoomClient& c = Client();
    return c.IsConnectedAndReady() && c.InRoom();
}

void LobbyManager::ConnectToServer() {
    net::RoomClient& c = Client();
    if (c.IsConnected()) c.Disconnect();  // a region change: the client reconnects after the goodbye
    const std::string token = PlayerProfile::ServerToken();
    // Connect fails here for a saved region that is no longer listed. The second call uses the
    // empty token, meaning the best region; the saved token stays unchanged, so the next
    // connection tries it first again.
    if (!OnlineService::Connect(Settings(), token)) {
        Log::Warning("No region \"{0}\" in the server list: the best region is used", token);
        OnlineService::Connect(Settings(), "");
    }
}

// Returns whether we are still in a usable room. The master also reopens and shows the room,
// undoing what OnStartRaceEvent did when the race began.
bool LobbyManager::CheckCurrentConnection() {
    if (!InRoom()) return false;
    net::RoomClient& c = Client();
    if (c.IsMasterClient()) {
        c.SetRoomOpen(true);
        c.SetRoomVisible(true);
    }
    return true;
}

void LobbyManager::Message(const std::string& text) {
    if (ShowMessage) ShowMessage(text);
    else Log::Warning("{0}", text);
}

void LobbyManager::Enable() {
    if (Enabled()) return;
    net::RoomClient& c = Client();
    const std::string nick = PlayerProfile::NickName();
    if (c.NickName() != nick) c.SetNickName(nick);
    // A client that is connected but not yet ready gets neither call: the OnConnectedToMaster
    // handler below joins the lobby once it is. A client already in a room is left there.
    if (!c.IsConnectedAndReady() && !c.IsConnected()) ConnectToServer();
    else if (c.IsConnectedAndReady() && !c.InLobby() && !c.InRoom()) c.JoinLobby();

    m_Tokens.push_back(Subscribe(c.OnConnected, [] { Log::Info("Connected to the room service"); }));
    m_Tokens.push_back(Subscribe(c.OnConnectedToMaster, [] {
        Log::Info("Connected to master");
        Client().JoinLobby();
    }));
    m_Tokens.push_back(Subscribe(c.OnJoinedLobby, [] { Log::Info("On joined lobby"); }));
    m_Tokens.push_back(Subscribe(c.OnLeftLobby, [] { Log::Info("On left lobby"); }));
    // Updates that arrive while a room screen is live are dropped.
    m_Tokens.push_back(Subscribe(c.OnRoomListUpdate, [this](const std::vector<net::RoomInfo>& rooms) {
        if (m_Panel == Panel::RoomList) m_RoomList.OnRoomListUpdate(rooms);
    }));
    m_Tokens.push_back(Subscribe(c.OnCreatedRoom, [] { Log::Info("Room is created"); }));
    m_Tokens.push_back(Subscribe(c.OnJoinedRoom, [this] {
        Log::Info("On joined room");
        UpdateHolders();
    }));
    // UpdateHolders comes first because it disables the room screen; with its handlers gone, no
    // late player event can refill the rows cleared next.
    m_Tokens.push_back(Subscribe(c.OnLeftRoom, [this] {
        Log::Info("On left room");
        UpdateHolders();
        m_InRoom.RemoveAllPlayers();
    }));
    m_Tokens.push_back(Subscribe(c.OnCreateRoomFailed, [this](int16_t, const std::string& message) {
        Log::Error("Create room failed, error message: {0}", message);
        Message(message);
    }));
    m_Tokens.push_back(Subscribe(c.OnJoinRoomFailed, [this](int16_t, const std::string& message) {
        Log::Error("Join room failed, error message: {0}", message);
        Message(message);
    }));
    m_Tokens.push_back(Subscribe(c.OnJoinRandomFailed, [this](int16_t code, const std::string& message) {
        // Finding no random room is the normal case for the first player, so it makes one for
        // others to find instead of showing an error.
        if (code == net::ReturnCode::NoMatchFound) {
            m_RoomList.CreateRandomRoom();
            return;
        }
        Log::Error("Join random room failed, error message: {0}", message);
        Message(message);
    }));
    m_Tokens.push_back(Subscribe(c.OnDisconnected, [](net::DisconnectCause cause) {
        GameBalance::ShowDisconnectCause(Settings(), cause, nullptr);
    }));
    // Picks the first screen from the present state, since the client may already be in a room and
    // then no OnJoinedRoom would come.
    UpdateHolders();
}

void LobbyManager::Disable() {
    for (auto& unsubscribe : m_Tokens) unsubscribe();
    m_Tokens.clear();
    // m_Panel keeps its old value, so this flag is what makes the next UpdateHolders enable the
    // room list again even if the list was the last panel.
    m_Activated = false;
    m_RoomList.Disable();
    m_InRoom.Disable();
    m_InRandomRoom.Disable();
}

// Derives the live screen from the client alone, so it can be called after any event, repeatedly.
// The room list is enabled only on a real change, because its Enable rebuilds the regions and
// restarts the ping timer; the other calls do nothing when repeated.
LobbyManager::Panel LobbyManager::UpdateHolders() {
    net::RoomClient& c = Client();
    const bool inRoom = c.InRoom();
    // The presence of the key marks a random room; its value is not read.
    const bool random = inRoom && c.CurrentRoom()->CustomProperties.Contains(C::RandomRoom);
    const Panel next = !inRoom ? Panel::RoomList : random ? Panel::RandomRoom : Panel::Room;
    // In this order: the list first, then the hand-made room screen, then the random one.
    if (next == Panel::RoomList && (m_Panel != Panel::RoomList || !m_Activated)) m_RoomList.Enable();
    if (next != Panel::RoomList) m_RoomList.Disable();
    m_Activated = true;
    if (next == Panel::Room) m_InRoom.Enable();
    else m_InRoom.Disable();
    if (next == Panel::RandomRoom) m_InRandomRoom.Enable();
    else m_InRandomRoom.Disable();
    m_Panel = next;
    return next;
}

// True means the caller may close the lobby now. In a room it returns false and leaves only after
// `ask` runs the callback; the screen then changes through OnLeftRoom. Without `ask` the player
// stays in the room.
bool LobbyManager::Back(const std::function<void(const std::string&, std::function<void()>)>& ask) {
    net::RoomClient& c = Client();
    if (!c.IsConnected() || !c.InRoom()) return true;
    if (ask) ask(LeaveRoomMessage, [] { Client().LeaveRoom(); });
    return false;
}

// ---- RoomList -------------------------------------------------------------------------

RoomList::RoomList() = default;
RoomList::~RoomList() { Disable(); }

void RoomList::Enable() {
    // A zero timer makes the next Tick measure at once.
    m_Timer = 0.0f;
    // The empty name leaves the first caption as plain AutoText, which Tick looks for when it
    // fills in the region actually chosen.
    UpdateServerList("");
    // Probes for the ping grade of every region; the one we play in is measured by the client.
    const auto regions = OnlineService::Regions(Settings());
    // Before a connection has a region, the saved token stands in. With automatic choice that is
    // empty too, so every listed region gets a probe.
    const std::string playing = Client().CurrentRegion().empty() ? PlayerProfile::ServerToken() : Client().CurrentRegion();
    for (auto& r : regions) {
        if (r.Token.empty() || r.Token == playing || m_Probes.count(r.Token)) continue;
        net::ClientSettings probe;
        probe.SendRate = 0;
        auto client = std::make_unique<net::RoomClient>(probe);
        client->SetNickName("ping");
        // A probe that cannot start connecting is dropped here, and its region keeps an unknown
        // ping.
        if (client->ConnectToRegion(regions, r.Token)) m_Probes[r.Token] = std::move(client);
    }
}

// UpdateHolders calls this on each change inside a room; after the first call the map is empty and
// nothing happens.
void RoomList::Disable() {
    for (auto& [token, probe] : m_Probes) probe->Disconnect();
    m_Probes.clear();
}

void RoomList::UpdateRegionPings() {
    net::RoomClient& c = Client();
    for (auto& region : m_Regions) {
        int rtt = -1;
        // The automatic entry (empty token) and the region in use read the main client; the others
        // read their probe. A round trip of 0 counts as not measured yet, so it stays -1.
        if (region.Token.empty() || (c.IsConnectedAndReady() && region.Token == c.CurrentRegion())) {
            if (c.IsConnectedAndReady() && c.RoundTripTimeMs() > 0) rtt = c.RoundTripTimeMs();
        } else if (auto it = m_Probes.find(region.Token); it != m_Probes.end() && it->second->IsConnectedAndReady() &&
                                                            it->second->RoundTripTimeMs() > 0) {
            rtt = it->second->RoundTripTimeMs();
        }
        region.PingMs = rtt;
        // An unknown ping is graded as 100000 ms, so that it does not pass for an instant
        // connection.
        region.Grade = GameBalance::GradePing(Settings(), rtt < 0 ? 100000 : rtt);
    }
}

bool RoomList::Ready() const {
    net::RoomClient& c = Client();
    return c.IsConnectedAndReady() && c.InLobby();
}

// Rebuilds the list with the automatic entry at index 0, which Tick and the fallback selection
// rely on. Measured pings are lost until UpdateRegionPings runs again.
void RoomList::UpdateServerList(const std::string& autoRegion) {
    m_Regions.clear();
    m_Regions.push_back({AutoText + autoRegion, ""});
    for (auto& s : Settings().Servers()) m_Regions.push_back({s.ServerCaption(), s.ServerToken()});
    const std::string saved = PlayerProfile::ServerToken();
    // A saved token missing from the list selects the automatic entry, in line with the fallback
    // in ConnectToServer.
    m_Selected = 0;
    for (size_t i = 0; i < m_Regions.size(); ++i)
        if (m_Regions[i].Token == saved) {
            m_Selected = static_cast<int>(i);
            break;
        }
}

void RoomList::PickRegion(int index) {
    if (index < 0 || index >= static_cast<int>(m_Regions.size())) return;
    m_Selected = index;
    // Must be saved before connecting, because ConnectToServer reads the token from the profile.
    // Index 0 saves an empty token.
    PlayerProfile::SetServerToken(m_Regions[static_cast<size_t>(index)].Token);
    LobbyManager::ConnectToServer();
    m_Timer = 0.0f;
}

void RoomList::Tick(float dt) {
    // The probes make progress only through this call, so it runs every tick, whatever the timer
    // says.
    for (auto& [token, probe] : m_Probes) probe->Service();
    const bool ready = Ready();
    // Once the region is known, its caption is added to the automatic entry. The caption then
    // differs from AutoText, which ends the search on later ticks.
    if (ready && m_Selected == 0 && !m_Regions.empty() && m_Regions[0].Caption == AutoText) {
        const std::string& region = Client().CurrentRegion();
        for (auto& s : Settings().Servers())
            if (s.ServerToken() == region) {
                UpdateServerList(s.ServerCaption());
                break;
            }
    }
    if (m_Timer <= 0.0f) {
        UpdateRegionPings();  // the other regions' probes, also while our own connection is not up
        if (ready) {
            m_Ping = Client().RoundTripTimeMs();
            m_Grade = GameBalance::GradePing(Settings(), m_Ping);
            // The timer restarts only when we are ready. Until then it stays at or below zero, so
            // the probes are read on each tick and our own ping appears as soon as the lobby is
            // joined.
            m_Timer = Settings().PingUpdateSettings();
        }
    }
    m_Timer -= dt;
}

void RoomList::CreateRoom() {
    net::RoomOptions options;
    options.CustomRoomProperties.Set(C::RoomCreator, Client().NickName());
    auto& tracks = OnlineTracks();
    options.CustomRoomProperties.Set(C::TrackName, tracks.empty() ? std::string() : tracks.front()->Name());
    // OnRoomListUpdate hides a room whose entry lacks either of these, so both must be published
    // to the lobby.
    options.CustomRoomPropertiesForLobby = {C::RoomCreator, C::TrackName};
    options.IsVisible = options.IsOpen = true;
    options.MaxPlayers = Settings().MaxPlayersInRoom();
    options.PlayerTtlMs = KeptPlaceMs;
    Client().CreateRoom(NewRoomName(), options);
}

// Sets neither creator nor track: the master adds a default track in InRoom::Enable, and the vote
// replaces it at the start. The marker is published to the lobby so that ConnectToRandomRoom can
// match it and the room list can leave the room out.
void RoomList::CreateRandomRoom() {
    net::RoomOptions options;
    options.CustomRoomProperties.Set(C::RandomRoom, true);
    options.CustomRoomPropertiesForLobby = {C::RandomRoom};
    options.IsVisible = options.IsOpen = true;
    options.MaxPlayers = Settings().MaxPlayersInRoom();
    options.PlayerTtlMs = KeptPlaceMs;
    Client().CreateRoom(NewRoomName(), options);
}

void RoomList::ConnectToRandomRoom() {
    net::Table expected;
    expected.Set(C::RandomRoom, true);
    Client().JoinRandomRoom(expected, 0);
}

// A hidden row is refused without asking the client.
bool RoomList::Join(const Row& row) { return row.Visible && Client().JoinRoom(row.Room.Name); }

// Merges an update into the rows: a room not mentioned keeps its row as it was. Random rooms are
// skipped, since they are joined only by matching.
void RoomList::OnRoomListUpdate(const std::vector<net::RoomInfo>& rooms) {
    // Drops rows that never had anything to show. Filled rows stay even when hidden, so a room
    // that opens again after a race returns to its old row.
    std::erase_if(m_Rows, [](const Row& r) { return !r.Filled; });
    for (const net::RoomInfo& room : rooms) {
        const net::Table& props = room.CustomProperties;
        if (props.Contains(C::RandomRoom)) continue;
        Row* row = nullptr;
        for (auto& r : m_Rows)
            if (r.Room.Name == room.Name) row = &r;
        if (!row) row = &m_Rows.emplace_back();
        const net::Value* rc = props.Find(C::RoomCreator);
        const net::Value* tn = props.Find(C::TrackName);
        TrackPreset* track = tn ? FindTrackByName(OnlineTracks(), tn->AsString()) : nullptr;
        // A room made by a build with other tracks has nothing to show: hidden like a closed one.
        if (!room.RemovedFromList && room.PlayerCount != 0 && room.IsOpen && rc && tn && track) {
            row->Room = room;
            row->Filled = true;
            row->Visible = true;
            row->TrackIcon = track->TrackIcon();
            row->RegimeIcon = track->RegimeSettings() ? track->RegimeSettings()->RegimeImage() : std::string();
            row->HostNickName = rc->AsString();
            row->TrackName = track->TrackName();
            row->PlayersText = Format("{0}/{1}", room.PlayerCount, room.MaxPlayers);
        } else {
            // The name alone lets a repeated entry for this room find the same row; the row goes
            // at the next update unless it is filled by then. A filled row keeps its last data and
            // is only hidden.
            if (!row->Filled) row->Room.Name = room.Name;
            row->Visible = false;
        }
    }
}

// ---- InRoom ---------------------------------------------------------------------------

bool InRoom::IsMaster() const { return Client().IsMasterClient(); }

bool InRoom::IsRandomRoom() const {
    const net::NetRoom* room = Client().CurrentRoom();
    return room && room->CustomProperties.Contains(C::RandomRoom);
}

void InRoom::Enable() {
    // UpdateHolders calls this again on later changes in the same room; a second pass would
    // subscribe every handler twice.
    if (Enabled()) return;
    net::RoomClient& c = Client();
    m_Tokens.push_back(Subscribe(c.OnRoomPropertiesUpdate, [this](const net::Table& t) { OnRoomProperties(t); }));
    m_Tokens.push_back(Subscribe(c.OnPlayerPropertiesUpdate, [this](const net::NetPlayer& p, const net::Table&) {
        TryUpdateOrCreatePlayerItem(p);
    }));
    m_Tokens.push_back(Subscribe(c.OnPlayerEnteredRoom, [this](const net::NetPlayer& p) {
        TryUpdateOrCreatePlayerItem(p);
        UpdateCustomProperties();
    }));
    m_Tokens.push_back(Subscribe(c.OnPlayerLeftRoom, [this](const net::NetPlayer& p) {
        m_Players.erase(p.ActorNumber);
        UpdateCustomProperties();
        // One fewer to wait for: the rest may all be ready now.
        if (const net::NetRoom* room = Client().CurrentRoom())
            for (auto& [n, player] : room->Players)
                if (!player.IsInactive) {
                    // One active player is enough, because the start check at the end of that
                    // method looks at the whole room.
                    TryUpdateOrCreatePlayerItem(player);
                    break;
                }
    }));
    // Kick rights depend on who is master, so every row is redone. This also runs the start check
    // on the new master, in case all were ready when the old one left.
    m_Tokens.push_back(Subscribe(c.OnMasterClientSwitched, [this](const net::NetPlayer& master) {
        Log::Info("New master is player [{0}]", master.NickName);
        m_TrackButton = IsMaster() || IsRandomRoom();
        if (const net::NetRoom* room = Client().CurrentRoom())
            for (auto& [n, player] : room->Players) TryUpdateOrCreatePlayerItem(player);
        UpdateCustomProperties();
    }));
    m_Tokens.push_back(Subscribe(c.OnEvent, [this](const net::EventData& e) { OnEvent(e); }));
    const net::NetRoom* room = c.CurrentRoom();
    if (!room) return;
    // Allows a new start after an earlier race from this room.
    m_WaitStartGame = false;
    m_TrackButton = IsMaster() || IsRandomRoom();
    OnRoomProperties(room->CustomProperties);
    m_Players.clear();
    for (auto& [n, player] : room->Players) TryUpdateOrCreatePlayerItem(player);
    const net::NetPlayer* local = c.LocalPlayer();
    // Announces a car when none is chosen or the others have not been told. Until both the car
    // name and the ready flag are set, this player's row stays hidden everywhere.
    if (local && (!WorldLoading::PlayerCar() || !Prop(*local, C::CarName))) {
        auto& cars = WorldLoading::AvailableCars();
        CarPreset* car = WorldLoading::PlayerCar();
        if (!car && !cars.empty()) car = cars.front().Get();
        if (car) {
            WorldLoading::SetPlayerCar(car);
            NetworkExtentions::SetCustomProperties(c, *local, {net::Value(C::CarName), net::Value(car->CarCaption()),
                                                               net::Value(C::CarColorIndex),
                                                               net::Value(PlayerProfile::GetCarColorIndex(car)),
                                                               net::Value(C::IsReady), net::Value(false)});
        }
    }
    // A random room is made without a track, so its master supplies the first one as a default.
    if (IsMaster() && !room->CustomProperties.Contains(C::TrackName) && !AllTracks().empty()) {
        net::Table t;
        t.Set(C::TrackName, AllTracks().front()->Name());
        c.SetRoomProperties(t);
    }
}

void InRoom::Disable() {
    for (auto& unsubscribe : m_Tokens) unsubscribe();
    m_Tokens.clear();
}

void InRoom::Tick(float dt) {
    if (!Enabled() || !Client().InRoom()) return;
    // The ping is sent as a player property, which is how the other players' rows get it.
    if (m_PingTimer <= 0.0f) {
        if (const net::NetPlayer* local = Client().LocalPlayer())
            NetworkExtentions::SetCustomProperties(Client(), *local, C::PlayerPing,
                                                   net::Value(Client().RoundTripTimeMs()));
        m_PingTimer = Settings().PingUpdateSettings();
    }
    m_PingTimer -= dt;
}

// Refreshes one player's row, then, on the master, checks whether the race can start. A player who
// has just entered has no car properties yet, so the row is made hidden and the method returns
// before the check.
void InRoom::TryUpdateOrCreatePlayerItem(const net::NetPlayer& player) {
    PlayerRow& row = m_Players[player.ActorNumber];
    row.Actor = player.ActorNumber;
    const net::Value* cn = Prop(player, C::CarName);
    const net::Value* ir = Prop(player, C::IsReady);
    if (!cn || !ir || player.IsInactive) {
        row.Visible = false;
        return;
    }
    row.Visible = true;
    row.Kick = IsMaster() && !IsRandomRoom();
    row.Ready = ir->AsBool();
    row.NickName = player.NickName;
    row.CarName = cn->AsString();
    // On a player this key is a vote; on the room it is the chosen track.
    const net::Value* tn = Prop(player, C::TrackName);
    row.Vote = tn ? tn->AsString() : std::string();
    const net::Value* pt = Prop(player, C::PlayerPing);
    row.HasPing = pt && pt->Is(net::ValueType::Int);
    row.Ping = row.HasPing ? pt->AsInt() : 0;
    // A missing ping is graded as 0 ms here; HasPing is what tells the two apart.
    row.Grade = GameBalance::GradePing(Settings(), row.Ping);
    if (player.IsLocal) m_LocalReady = row.Ready;

    // Only the master starts the race, and only once: further property updates still find everyone
    // ready.
    if (!IsMaster() || m_WaitStartGame) return;
    const net::NetRoom* room = Client().CurrentRoom();
    if (!room) return;
    int active = 0;
    for (auto& [n, p] : room->Players) {
        const net::Value* ready = Prop(p, C::IsReady);
        if (!ready || !ready->AsBool()) return;  // an inactive player also holds the start
        if (!p.IsInactive) ++active;
    }
    // Inactive players do not count toward the minimum: with three ready players of whom one is
    // inactive, `active` is 2.
    if (active >= MinimumPlayersForStart) StartRace();
}

void InRoom::OnRoomProperties(const net::Table& changed) {
    const net::Value* tn = changed.Find(C::TrackName);
    // The table may hold only the changed keys, so a missing track keeps the present text. A track
    // name unknown here clears it.
    if (!tn) return;
    m_TrackText = TrackText(FindTrackByName(AllTracks(), tn->AsString()));
}

// The room list shows this property as the host's name, so it has to follow a change of master.
void InRoom::UpdateCustomProperties() {
    if (!IsMaster()) return;
    net::Table t;
    t.Set(C::RoomCreator, PlayerProfile::NickName());
    Client().SetRoomProperties(t);
}

// Returns the track with the most votes, with ties drawn at random. With tracks A, B, C, the votes
// A, B, A give A, while A, B draws between those two. With no valid vote the best count is 0 and
// every track is a candidate. Empty votes and unknown names count for nothing, and the result is
// empty only when there are no online tracks.
std::string InRoom::ChooseTrackByVote(const std::vector<std::string>& votes) {
    std::vector<std::pair<std::string, int>> tally;
    for (auto& t : OnlineTracks()) tally.emplace_back(t->Name(), 0);
    for (const std::string& v : votes) {
        if (v.empty()) continue;
        for (auto& [name, count] : tally)
            if (name == v) ++count;
    }
    int best = 0;
    for (auto& [name, count] : tally) best = std::max(best, count);
    std::vector<std::string> candidates;
    for (auto& [name, count] : tally)
        if (count == best) candidates.push_back(name);
    if (candidates.empty()) return {};
    return candidates[static_cast<size_t>(Random::Range(0, static_cast<int>(candidates.size())))];
}

void InRoom::StartRace() {
    net::RoomClient& c = Client();
    const net::NetRoom* room = c.CurrentRoom();
    if (!room) return;
    if (IsRandomRoom()) {
        std::vector<std::string> votes;
        for (auto& [n, p] : room->Players) {
            const net::Value* tn = Prop(p, C::TrackName);
            votes.push_back(tn ? tn->AsString() : std::string());
        }
        const std::string chosen = ChooseTrackByVote(votes);
        if (!chosen.empty()) {
            net::Table t;
            t.Set(C::TrackName, chosen);
            // Sent before the start event, because each client reads the track from the room's
            // properties when that event arrives.
            c.SetRoomProperties(t);
        }
    }
    Log::Info("Everyone is ready: the race starts");
    // The receivers include the sender, so the master enters the race through OnStartRaceEvent
    // like everyone else.
    c.RaiseEvent(C::StartRaceEvent, net::Value(), net::Receivers::All);
    m_WaitStartGame = true;
}

void InRoom::OnSelectCar(CarPreset* car) {
    if (!car) return;
    WorldLoading::SetPlayerCar(car);
    if (const net::NetPlayer* local = Client().LocalPlayer())
        NetworkExtentions::SetCustomProperties(Client(), *local,
                                               {net::Value(C::CarName), net::Value(car->CarCaption()),
                                                net::Value(C::CarColorIndex),
                                                net::Value(PlayerProfile::GetCarColorIndex(car))});
}

// In a random room the choice is only this player's vote. In a hand-made room the master sets the
// track, and a choice by anyone else is ignored.
void InRoom::OnSelectTrack(TrackPreset* track) {
    if (!track) return;
    net::RoomClient& c = Client();
    if (IsRandomRoom()) {
        if (const net::NetPlayer* local = c.LocalPlayer())
            NetworkExtentions::SetCustomProperties(c, *local, C::TrackName, net::Value(track->Name()));
    } else if (IsMaster()) {
        net::Table t;
        t.Set(C::TrackName, track->Name());
        c.SetRoomProperties(t);
    }
}

void InRoom::OnReadyClick() {
    const net::NetPlayer* local = Client().LocalPlayer();
    if (!local) return;
    const net::Value* ir = Prop(*local, C::IsReady);
    // The toggle starts from the published property, not from a local flag; a missing one counts
    // as not ready, so the first click sends true.
    const bool ready = ir && ir->AsBool();
    NetworkExtentions::SetCustomProperties(Client(), *local,
                                           {net::Value(C::IsReady), net::Value(!ready), net::Value(C::CarColorIndex),
                                            net::Value(PlayerProfile::GetCarColorIndex(WorldLoading::PlayerCar()))});
}

void InRoom::OnEvent(const net::EventData& e) {
    if (e.Code != C::StartRaceEvent) return;
    OnStartRaceEvent();
}

void InRoom::OnStartRaceEvent() {
    net::RoomClient& c = Client();
    const net::NetRoom* room = c.CurrentRoom();
    if (!room) return;
    // Set before LoadRace, so the flag already holds when loading begins.
    WorldLoading::IsMultiplayer = true;
    OnlineRace::BeginRace();
    // Clears the ready flag and the vote so that, back in the room, the race does not start again
    // at once and the next vote begins empty.
    if (const net::NetPlayer* local = c.LocalPlayer())
        NetworkExtentions::SetCustomProperties(c, *local, {net::Value(C::IsReady), net::Value(false),
                                                           net::Value(C::IsLoaded), net::Value(false),
                                                           net::Value(C::TrackName), net::Value(std::string())});
    const net::Value* tn = room->CustomProperties.Find(C::TrackName);
    TrackPreset* track = tn ? FindTrackByName(AllTracks(), tn->AsString()) : nullptr;
    if (track) {
        WorldLoading::SetLoadingTrack(track);
        const auto* regime = track->RegimeSettings();
        Log::Info("Loading the race on {0}", track->Name());
        OnlineRace::LoadRace(track->SceneName(), regime ? regime->RegimeSceneName() : std::string());
    } else {
        Log::Error("The room's track \"{0}\" is not known here", tn ? tn->AsString() : std::string());
    }
    // The room is closed and hidden while the race runs; CheckCurrentConnection opens it again.
    if (c.IsMasterClient()) {
        c.SetRoomOpen(false);
        c.SetRoomVisible(false);
    }
}
