// Lobby, rooms, properties, events, remote calls, networked creation and the state stream.
// Every check of who may do what lives here, next to the operation it guards.
#include <enet/enet.h>

#include <algorithm>

#include "engine/core/Log.h"
#include "server/RoomServer.h"
#include "server/ServerState.h"

namespace server {

using namespace net;

namespace {
constexpr size_t kMaxNickName = 64;
constexpr size_t kMaxRoomName = 64;
constexpr size_t kMaxTemplateName = 64;
constexpr size_t kMaxMethodName = 64;
constexpr int kViewsPerActor = 1000;  // view ids of actor n are n*1000+1 .. n*1000+999

bool IsText(const Value& v, size_t max, bool allowEmpty = false) {
    return v.Is(ValueType::String) && v.AsString().size() <= max && (allowEmpty || !v.AsString().empty());
}
}  // namespace

RoomServer::Room* RoomServer::CurrentRoom(Client& c) {
    if (c.room.empty()) return nullptr;
    auto it = m_Rooms.find(c.room);
    return it == m_Rooms.end() ? nullptr : it->second.get();
}

void RoomServer::OpHello(Client& c, const Message& m) {
    auto& version = m.Get(Param::AppVersion);
    auto& nick = m.Get(Param::NickName);
    if (c.hello) {
        Refuse(c, OpCode::Hello, ReturnCode::OperationNotAllowed, "hello twice");
        return;
    }
    if (!IsText(version, kMaxNickName, true) || !IsText(nick, kMaxNickName, true)) {
        Drop(c, DisconnectReason::ProtocolViolation, "bad hello");
        return;
    }
    if (!m_Config.appVersion.empty() && version.AsString() != m_Config.appVersion) {
        Respond(c, OpCode::Hello, ReturnCode::VersionMismatch, "Application version mismatch");
        Drop(c, DisconnectReason::VersionMismatch, "version \"" + Printable(version.AsString()) + "\"");
        return;
    }
    c.hello = true;
    c.nickName = nick.AsString();
    Params p;
    p[Param::Region] = m_Config.region;
    p[Param::ServerTime] = ServerTimeMs();
    Respond(c, OpCode::Hello, ReturnCode::Ok, "", std::move(p));
}

void RoomServer::OpJoinLobby(Client& c) {
    if (!c.room.empty()) {
        Refuse(c, OpCode::JoinLobby, ReturnCode::OperationNotAllowed, "in a room");
        return;
    }
    c.inLobby = true;
    Respond(c, OpCode::JoinLobby, ReturnCode::Ok, "");
    // The full list first; later changes arrive as differences.
    ValueArray rooms;
    for (auto& [name, room] : m_Rooms)
        if (room->visible) rooms.push_back(ListEntry(*room));
    for (auto& page : Pages(rooms)) Send(c, page);
}

std::vector<Message> RoomServer::Pages(const ValueArray& entries) const {
    // Large lobbies get the list in pages that each fit one message; an empty list is one
    // empty page, so that a client joining an empty lobby hears about it.
    constexpr size_t kPage = 200;
    std::vector<Message> pages;
    size_t start = 0;
    do {
        size_t stop = std::min(entries.size(), start + kPage);
        ValueArray page(entries.begin() + static_cast<long>(start), entries.begin() + static_cast<long>(stop));
        pages.push_back(MakeEvent(EventCode::RoomList, {{Param::Rooms, Value(std::move(page))}}));
        start = stop;
    } while (start < entries.size());
    return pages;
}

void RoomServer::OpLeaveLobby(Client& c) {
    c.inLobby = false;
    Respond(c, OpCode::LeaveLobby, ReturnCode::Ok, "");
}

Value RoomServer::ListEntry(const Room& room) const {
    Table t;
    t.Set("name", room.name);
    t.Set("open", room.open);
    t.Set("players", static_cast<int32_t>(room.actors.size()));
    t.Set("max", room.maxPlayers);
    Table props;
    for (auto& key : room.lobbyKeys)
        if (auto* v = room.properties.Find(key)) props.Set(key, *v);
    t.Set("props", std::move(props));
    return Value(std::move(t));
}

void RoomServer::BroadcastRoomList(bool force) {
    (void)force;
    m_RoomListDirty = false;
    m_LastRoomList = SteadySeconds();
    std::map<std::string, Value> now;
    for (auto& [name, room] : m_Rooms)
        if (room->visible) now.emplace(name, ListEntry(*room));
    ValueArray changes;
    for (auto& [name, entry] : now) {
        auto it = m_Listed.find(name);
        if (it == m_Listed.end() || !(it->second == entry)) changes.push_back(entry);
    }
    for (auto& [name, entry] : m_Listed) {
        if (now.count(name)) continue;
        Table gone;
        gone.Set("name", name);
        gone.Set("removed", true);
        changes.push_back(Value(std::move(gone)));
    }
    m_Listed = std::move(now);
    if (changes.empty()) return;
    for (auto& m : Pages(changes))
        for (auto& [id, c] : m_Clients)
            if (c->inLobby && c->room.empty()) Send(*c, m);
}

void RoomServer::OpCreateRoom(Client& c, const Message& m) {
    const OpCode op = OpCode::CreateRoom;
    if (!c.room.empty()) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "already in a room");
        return;
    }
    auto& name = m.Get(Param::RoomName);
    auto& maxPlayers = m.Get(Param::MaxPlayers);
    auto& props = m.Get(Param::Properties);
    auto& lobby = m.Get(Param::LobbyProperties);
    auto& ttl = m.Get(Param::PlayerTtl);
    if (!IsText(name, kMaxRoomName) || (!maxPlayers.IsNull() && !maxPlayers.Is(ValueType::Int)) ||
        (!props.IsNull() && !props.Is(ValueType::Table)) || (!lobby.IsNull() && !lobby.Is(ValueType::Array)) ||
        (!ttl.IsNull() && !ttl.Is(ValueType::Int))) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad room options");
        return;
    }
    int limit = maxPlayers.AsInt(0);
    if (limit < 0 || limit > m_Config.maxPlayersPerRoom || ttl.AsInt(0) < 0 || ttl.AsInt(0) > m_Config.maxPlayerTtlMs) {
        Refuse(c, op, ReturnCode::InvalidParameters, "room options out of range");
        return;
    }
    if (m_Rooms.count(name.AsString())) {
        Refuse(c, op, ReturnCode::GameIdAlreadyExists, "A game with the specified id already exist.");
        return;
    }
    if (static_cast<int>(m_Rooms.size()) >= m_Config.maxRooms) {
        Refuse(c, op, ReturnCode::ServerFull, "Server full");
        return;
    }
    auto room = std::make_unique<Room>();
    room->name = name.AsString();
    room->visible = m.Get(Param::IsVisible).AsBool(true);
    room->open = m.Get(Param::IsOpen).AsBool(true);
    room->maxPlayers = limit == 0 ? m_Config.maxPlayersPerRoom : limit;
    room->playerTtlMs = ttl.AsInt(0);
    if (auto* t = props.AsTable()) room->properties = *t;
    if (auto* a = lobby.AsArray())
        for (auto& k : *a)
            if (k.Is(ValueType::String) && k.AsString().size() <= kMaxKeyBytes) room->lobbyKeys.push_back(k.AsString());
    Room& r = *room;
    m_Rooms.emplace(r.name, std::move(room));
    Actor& a = r.actors[r.nextActor];
    a.number = r.nextActor++;
    EnterRoom(c, r, a, op, false);
}

void RoomServer::OpJoinRoom(Client& c, const Message& m) {
    const OpCode op = OpCode::JoinRoom;
    if (!c.room.empty()) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "already in a room");
        return;
    }
    auto& name = m.Get(Param::RoomName);
    if (!IsText(name, kMaxRoomName)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad room name");
        return;
    }
    auto it = m_Rooms.find(name.AsString());
    if (it == m_Rooms.end()) {
        Refuse(c, op, ReturnCode::GameDoesNotExist, "Game does not exist");
        return;
    }
    Room& room = *it->second;
    if (auto* token = m.Get(Param::RejoinToken).AsBytes()) {
        for (auto& [n, a] : room.actors) {
            if (a.inactive && a.rejoinToken == *token) {
                EnterRoom(c, room, a, op, true);
                return;
            }
        }
        Refuse(c, op, ReturnCode::OperationNotAllowed, "no kept place for this player");
        return;
    }
    if (!room.open) {
        Refuse(c, op, ReturnCode::GameClosed, "Game closed");
        return;
    }
    if (static_cast<int>(room.actors.size()) >= room.maxPlayers) {
        Refuse(c, op, ReturnCode::GameFull, "Game full");
        return;
    }
    Actor& a = room.actors[room.nextActor];
    a.number = room.nextActor++;
    EnterRoom(c, room, a, op, false);
}

void RoomServer::OpJoinRandomRoom(Client& c, const Message& m) {
    const OpCode op = OpCode::JoinRandomRoom;
    if (!c.room.empty()) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "already in a room");
        return;
    }
    auto& expected = m.Get(Param::ExpectedProperties);
    if (!expected.IsNull() && !expected.Is(ValueType::Table)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad expected properties");
        return;
    }
    int wantMax = m.Get(Param::ExpectedMaxPlayers).AsInt(0);
    std::vector<Room*> matches;
    for (auto& [name, room] : m_Rooms) {
        if (!room->open || !room->visible || static_cast<int>(room->actors.size()) >= room->maxPlayers) continue;
        if (room->ActiveCount() == 0) continue;
        if (wantMax != 0 && room->maxPlayers != wantMax) continue;
        bool ok = true;
        if (auto* t = expected.AsTable()) {
            for (auto& e : t->Entries()) {
                bool listed = std::find(room->lobbyKeys.begin(), room->lobbyKeys.end(), e.key) != room->lobbyKeys.end();
                auto* v = room->properties.Find(e.key);
                if (!listed || !v || !(*v == e.value)) {
                    ok = false;
                    break;
                }
            }
        }
        if (ok) matches.push_back(room.get());
    }
    if (matches.empty()) {
        // Not a refusal: the normal answer when there is nothing to join.
        Respond(c, op, ReturnCode::NoMatchFound, "No match found");
        return;
    }
    Room& room = *matches[std::uniform_int_distribution<size_t>(0, matches.size() - 1)(m_Random)];
    Actor& a = room.actors[room.nextActor];
    a.number = room.nextActor++;
    EnterRoom(c, room, a, op, false);
}

void RoomServer::EnterRoom(Client& c, Room& room, Actor& actor, OpCode op, bool rejoined) {
    c.room = room.name;
    c.actor = actor.number;
    c.inLobby = false;
    actor.client = c.id;
    actor.inactive = false;
    actor.nickName = c.nickName;
    if (!rejoined) {
        actor.rejoinToken.resize(16);
        for (size_t i = 0; i < 16; i += 8) {
            uint64_t r = m_TokenRandom();
            for (int b = 0; b < 8; ++b) actor.rejoinToken[i + b] = static_cast<uint8_t>(r >> (8 * b));
        }
    }
    UpdateMaster(room);
    ValueArray actors;
    for (auto& [n, a] : room.actors) {
        Table t;
        t.Set("n", a.number);
        t.Set("nick", a.nickName);
        t.Set("props", a.properties);
        t.Set("inactive", a.inactive);
        actors.push_back(Value(std::move(t)));
    }
    ValueArray views;
    for (auto& [id, v] : room.views) {
        Table t;
        t.Set("id", v.id);
        t.Set("owner", v.owner);
        t.Set("template", v.templateName);
        t.Set("pos", v.position);
        t.Set("rot", v.rotation);
        t.Set("group", v.group);
        t.Set("data", v.data);
        t.Set("time", v.serverTime);
        views.push_back(Value(std::move(t)));
    }
    Params p;
    p[Param::RoomName] = room.name;
    p[Param::ActorNumber] = actor.number;
    p[Param::MasterClient] = room.master;
    p[Param::Properties] = room.properties;
    p[Param::IsOpen] = room.open;
    p[Param::IsVisible] = room.visible;
    p[Param::MaxPlayers] = room.maxPlayers;
    p[Param::PlayerTtl] = room.playerTtlMs;
    p[Param::Actors] = Value(std::move(actors));
    p[Param::Views] = Value(std::move(views));
    p[Param::RejoinToken] = actor.rejoinToken;
    ValueArray lobbyKeys;
    for (auto& k : room.lobbyKeys) lobbyKeys.push_back(k);
    p[Param::LobbyProperties] = Value(std::move(lobbyKeys));
    Respond(c, op, ReturnCode::Ok, "", std::move(p));
    SendToRoom(room,
               MakeEvent(EventCode::PlayerJoined, {{Param::ActorNumber, actor.number},
                                                   {Param::NickName, actor.nickName},
                                                   {Param::Properties, actor.properties}}),
               actor.number);
    m_RoomListDirty = true;
}

void RoomServer::UpdateMaster(Room& room) {
    auto it = room.actors.find(room.master);
    if (it != room.actors.end() && !it->second.inactive) return;
    int next = 0;
    for (auto& [n, a] : room.actors)
        if (!a.inactive) {
            next = n;
            break;
        }
    if (next == room.master) return;
    bool handOver = room.master != 0;
    room.master = next;
    if (handOver && next != 0) SendToRoom(room, MakeEvent(EventCode::MasterSwitched, {{Param::MasterClient, next}}), 0);
}

void RoomServer::RemoveActor(Room& room, int actorNumber) {
    auto it = room.actors.find(actorNumber);
    if (it == room.actors.end()) return;
    bool wasActive = !it->second.inactive;
    room.actors.erase(it);
    // The player's networked objects go with it.
    std::vector<int> gone;
    for (auto& [id, v] : room.views)
        if (v.owner == actorNumber) gone.push_back(id);
    for (int id : gone) {
        room.views.erase(id);
        SendToRoom(room, MakeEvent(EventCode::Destroy, {{Param::ViewId, id}}), 0);
    }
    if (!wasActive)
        SendToRoom(room, MakeEvent(EventCode::PlayerLeft, {{Param::ActorNumber, actorNumber}, {Param::Inactive, false}}), 0);
    UpdateMaster(room);
    m_RoomListDirty = true;
}

void RoomServer::LeaveRoom(Client& c, bool keepPlace) {
    Room* room = CurrentRoom(c);
    int number = c.actor;
    c.room.clear();
    c.actor = 0;
    if (!room) return;
    auto it = room->actors.find(number);
    if (it == room->actors.end()) return;
    Actor& a = it->second;
    a.client = 0;
    if (keepPlace && room->playerTtlMs > 0) {
        a.inactive = true;
        a.inactiveSince = SteadySeconds();
        SendToRoom(*room, MakeEvent(EventCode::PlayerLeft, {{Param::ActorNumber, number}, {Param::Inactive, true}}), number);
        UpdateMaster(*room);
        m_RoomListDirty = true;
    } else {
        room->actors.erase(it);
        std::vector<int> gone;
        for (auto& [id, v] : room->views)
            if (v.owner == number) gone.push_back(id);
        for (int id : gone) {
            room->views.erase(id);
            SendToRoom(*room, MakeEvent(EventCode::Destroy, {{Param::ViewId, id}}), 0);
        }
        SendToRoom(*room, MakeEvent(EventCode::PlayerLeft, {{Param::ActorNumber, number}, {Param::Inactive, false}}), 0);
        UpdateMaster(*room);
        m_RoomListDirty = true;
    }
    RemoveRoomIfDone(room->name);
}

void RoomServer::RemoveRoomIfDone(const std::string& name) {
    auto it = m_Rooms.find(name);
    if (it == m_Rooms.end() || !it->second->actors.empty()) return;
    m_Rooms.erase(it);
    m_RoomListDirty = true;
}

void RoomServer::OpLeaveRoom(Client& c, const Message& m) {
    if (c.room.empty()) {
        Refuse(c, OpCode::LeaveRoom, ReturnCode::OperationNotAllowed, "not in a room");
        return;
    }
    LeaveRoom(c, m.Get(Param::KeepPlace).AsBool(false));
    Respond(c, OpCode::LeaveRoom, ReturnCode::Ok, "");
}

void RoomServer::OpSetProperties(Client& c, const Message& m) {
    const OpCode op = OpCode::SetProperties;
    Room* room = CurrentRoom(c);
    if (!room) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "not in a room");
        return;
    }
    auto& target = m.Get(Param::Target);
    auto& props = m.Get(Param::Properties);
    auto& open = m.Get(Param::IsOpen);
    auto& visible = m.Get(Param::IsVisible);
    if (!target.Is(ValueType::Int) || (!props.IsNull() && !props.Is(ValueType::Table)) ||
        (!open.IsNull() && !open.Is(ValueType::Bool)) || (!visible.IsNull() && !visible.Is(ValueType::Bool))) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad property change");
        return;
    }
    Table changed = props.AsTable() ? *props.AsTable() : Table{};
    if (target.AsInt() == 0) {
        // The room's properties, its open flag and its visibility belong to the master client.
        if (c.actor != room->master) {
            Refuse(c, op, ReturnCode::OperationNotAllowed, "only the master client changes the room");
            return;
        }
        room->properties.Merge(changed);
        if (!open.IsNull()) room->open = open.AsBool();
        if (!visible.IsNull()) room->visible = visible.AsBool();
        if (room->properties.Size() > kClientLimits.maxTableCount) {
            for (auto& e : changed.Entries()) room->properties.Remove(e.key);
            Refuse(c, op, ReturnCode::InvalidParameters, "too many room properties");
            return;
        }
        Params p{{Param::Properties, changed}, {Param::ActorNumber, c.actor},
                 {Param::IsOpen, room->open}, {Param::IsVisible, room->visible}};
        SendToRoom(*room, MakeEvent(EventCode::RoomProperties, std::move(p)), 0);
        m_RoomListDirty = true;
        return;
    }
    // A player's properties are set by that player alone.
    if (target.AsInt() != c.actor || !open.IsNull() || !visible.IsNull()) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "a player's properties are set by that player only");
        return;
    }
    Actor& a = room->actors[c.actor];
    a.properties.Merge(changed);
    if (a.properties.Size() > kClientLimits.maxTableCount) {
        for (auto& e : changed.Entries()) a.properties.Remove(e.key);
        Refuse(c, op, ReturnCode::InvalidParameters, "too many player properties");
        return;
    }
    SendToRoom(*room,
               MakeEvent(EventCode::PlayerProperties,
                         {{Param::Target, c.actor}, {Param::Properties, changed}, {Param::ActorNumber, c.actor}}),
               0);
}

void RoomServer::OpRaiseEvent(Client& c, const Message& m) {
    const OpCode op = OpCode::RaiseEvent;
    Room* room = CurrentRoom(c);
    if (!room) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "not in a room");
        return;
    }
    auto& code = m.Get(Param::Code);
    if (!code.Is(ValueType::Int) || code.AsInt() < 0 || code.AsInt() > 199) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad event code");
        return;
    }
    auto receivers = static_cast<Receivers>(m.Get(Param::Receivers).AsInt(0));
    Params p{{Param::Code, code}, {Param::Content, m.Get(Param::Content)}, {Param::ActorNumber, c.actor}};
    SendToRoom(*room, MakeEvent(EventCode::Custom, std::move(p)), receivers == Receivers::All ? 0 : c.actor);
}

void RoomServer::OpRpc(Client& c, const Message& m) {
    const OpCode op = OpCode::Rpc;
    Room* room = CurrentRoom(c);
    if (!room) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "not in a room", false);
        return;
    }
    auto& viewId = m.Get(Param::ViewId);
    auto& method = m.Get(Param::MethodName);
    auto& args = m.Get(Param::Arguments);
    if (!viewId.Is(ValueType::Int) || !IsText(method, kMaxMethodName) || (!args.IsNull() && !args.Is(ValueType::Array))) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad remote call", false);
        return;
    }
    auto it = room->views.find(viewId.AsInt());
    if (it == room->views.end() || it->second.owner != c.actor) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "remote call on a view it does not own", false);
        return;
    }
    Params p{{Param::ViewId, viewId}, {Param::MethodName, method}, {Param::Arguments, args},
             {Param::ActorNumber, c.actor}, {Param::ServerTime, ServerTimeMs()}};
    SendToRoom(*room, MakeEvent(EventCode::Rpc, std::move(p)), c.actor);
}

void RoomServer::OpInstantiate(Client& c, const Message& m) {
    const OpCode op = OpCode::Instantiate;
    Room* room = CurrentRoom(c);
    if (!room) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "not in a room");
        return;
    }
    auto& viewId = m.Get(Param::ViewId);
    auto& templ = m.Get(Param::TemplateName);
    auto& pos = m.Get(Param::Position);
    auto& rot = m.Get(Param::Rotation);
    auto& group = m.Get(Param::Group);
    auto& data = m.Get(Param::Data);
    if (!viewId.Is(ValueType::Int) || !IsText(templ, kMaxTemplateName) || !pos.Is(ValueType::Vector3) ||
        !rot.Is(ValueType::Quaternion) || (!group.IsNull() && !group.Is(ValueType::Int)) ||
        (!data.IsNull() && !data.Is(ValueType::Array))) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad creation");
        return;
    }
    int id = viewId.AsInt();
    // A client numbers its own views from its actor number, so it can use the id at once.
    if (id / kViewsPerActor != c.actor || id % kViewsPerActor == 0 || room->views.count(id)) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "view id " + std::to_string(id) + " is not free for this player");
        return;
    }
    int owned = 0;
    for (auto& [vid, v] : room->views) owned += v.owner == c.actor ? 1 : 0;
    if (owned >= m_Config.maxViewsPerActor || group.AsInt(0) < 0 || group.AsInt(0) > 255) {
        Refuse(c, op, ReturnCode::InvalidParameters, "too many views or bad group");
        return;
    }
    View& v = room->views[id];
    v.id = id;
    v.owner = c.actor;
    v.templateName = templ.AsString();
    v.position = pos.AsVector3();
    v.rotation = rot.AsQuaternion();
    v.group = group.AsInt(0);
    if (auto* a = data.AsArray()) v.data = *a;
    v.serverTime = ServerTimeMs();
    Params p{{Param::ViewId, id}, {Param::ActorNumber, c.actor}, {Param::TemplateName, templ}, {Param::Position, pos},
             {Param::Rotation, rot}, {Param::Group, v.group}, {Param::Data, Value(v.data)},
             {Param::ServerTime, v.serverTime}};
    SendToRoom(*room, MakeEvent(EventCode::Instantiate, std::move(p)), c.actor);
}

void RoomServer::OpDestroy(Client& c, const Message& m) {
    const OpCode op = OpCode::Destroy;
    Room* room = CurrentRoom(c);
    if (!room) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "not in a room");
        return;
    }
    auto& viewId = m.Get(Param::ViewId);
    auto it = viewId.Is(ValueType::Int) ? room->views.find(viewId.AsInt()) : room->views.end();
    if (it == room->views.end() || it->second.owner != c.actor) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "destroy of a view it does not own");
        return;
    }
    room->views.erase(it);
    SendToRoom(*room, MakeEvent(EventCode::Destroy, {{Param::ViewId, viewId}}), c.actor);
}

void RoomServer::OpSendState(Client& c, const Message& m) {
    const OpCode op = OpCode::SendState;
    Room* room = CurrentRoom(c);
    if (!room) return;  // states in flight after leaving a room are normal: dropped quietly
    auto& viewId = m.Get(Param::ViewId);
    auto& state = m.Get(Param::State);
    if (!viewId.Is(ValueType::Int) || !state.Is(ValueType::Array)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad state", false);
        return;
    }
    auto it = room->views.find(viewId.AsInt());
    if (it == room->views.end() || it->second.owner != c.actor) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "state for a view it does not own", false);
        return;
    }
    // The sender's own estimate of the service time, kept within the last second so that a
    // client cannot claim a state from the future.
    int32_t now = ServerTimeMs();
    int32_t sent = m.Get(Param::ServerTime).AsInt(now);
    sent = std::clamp(sent, now - 1000, now);
    Params p{{Param::ViewId, viewId}, {Param::ActorNumber, c.actor}, {Param::ServerTime, sent}, {Param::State, state}};
    SendToRoom(*room, MakeEvent(EventCode::State, std::move(p)), c.actor, kStateChannel);
}

void RoomServer::OpKick(Client& c, const Message& m) {
    const OpCode op = OpCode::KickPlayer;
    Room* room = CurrentRoom(c);
    if (!room || c.actor != room->master) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "only the master client removes players");
        return;
    }
    int target = m.Get(Param::ActorNumber).AsInt(0);
    auto it = room->actors.find(target);
    if (target == c.actor || it == room->actors.end() || it->second.inactive) {
        Refuse(c, op, ReturnCode::InvalidParameters, "no such player");
        return;
    }
    auto cit = m_Clients.find(it->second.client);
    if (cit != m_Clients.end()) {
        Log::Info("Server: master {0} removes actor {1}", Describe(c), target);
        Client& victim = *cit->second;
        if (victim.peer) enet_peer_disconnect_later(victim.peer, static_cast<uint32_t>(DisconnectReason::Kicked));
        LeaveRoom(victim, false);
        victim.closing = true;
    }
    Respond(c, op, ReturnCode::Ok, "");
}

}  // namespace server
