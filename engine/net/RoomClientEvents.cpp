// What the client does with the server's responses and events: it updates its copy of the
// lobby and the room, then runs the game's callbacks in arrival order.
#include <enet/enet.h>

#include "engine/core/Log.h"
#include "engine/net/RoomClient.h"

namespace net {

namespace {
// A key that is absent leaves that field at its default, so an empty table gives actor number 0
// and an active player. IsLocal and IsMasterClient depend on the room and are set by HandleJoined.
NetPlayer PlayerFrom(const Table& t) {
    NetPlayer p;
    if (auto* v = t.Find("n")) p.ActorNumber = v->AsInt();
    if (auto* v = t.Find("nick")) p.NickName = CleanText(v->AsString());
    if (auto* v = t.Find("props"); v && v->AsTable()) p.CustomProperties = *v->AsTable();
    if (auto* v = t.Find("inactive")) p.IsInactive = v->AsBool();
    return p;
}

/// A view id in its owner's range (n*1000+1 .. n*1000+999 for a valid actor number n).
bool ViewIdFits(int viewId, int owner) {
    // With 1000 views per actor, view 3007 fits owner 3 (quotient 3, remainder 7), while 3000
    // fails on the remainder and 4001 on the quotient. The owner is tested too, because view 5 of
    // owner 0 would otherwise pass with quotient 0.
    return owner >= 1 && owner <= kMaxActorNumber && viewId / kViewsPerActor == owner && viewId % kViewsPerActor != 0;
}

// The result is unchecked: HandleJoined runs ViewIdFits on it before storing it, and sets IsMine.
NetView ViewFrom(const Table& t) {
    NetView v;
    if (auto* e = t.Find("id")) v.ViewId = e->AsInt();
    if (auto* e = t.Find("owner")) v.OwnerActor = e->AsInt();
    if (auto* e = t.Find("template")) v.TemplateName = e->AsString();
    if (auto* e = t.Find("pos")) v.Position = e->AsVector3();
    if (auto* e = t.Find("rot")) v.Rotation = e->AsQuaternion();
    if (auto* e = t.Find("group")) v.Group = e->AsInt();
    if (auto* e = t.Find("data"); e && e->AsArray()) v.InstantiationData = *e->AsArray();
    return v;
}
}  // namespace

// The state is changed before the callback it leads to, so a handler sees the new state and may
// already start something else. Code after a callback must therefore not assume that the state is
// still the one set here.
void RoomClient::HandleResponse(const Message& m) {
    auto op = static_cast<OpCode>(m.code);
    bool ok = m.returnCode == ReturnCode::Ok;
    switch (op) {
        case OpCode::Ping: ApplyPing(m, Now()); break;
        case OpCode::Hello:
            if (m_State != ClientState::Authenticating) break;  // an answer nobody asked for
            if (!ok) {
                Log::Error("Room client: hello refused: {0}", m.debugMessage);
                break;  // the server disconnects with the reason
            }
            // The server's region name fills an empty token; one that is already set is kept.
            if (auto* r = m.Find(Param::Region); r && !r->AsString().empty() && m_Region.Token.empty())
                m_Region.Token = r->AsString();
            m_State = ClientState::ConnectedToMaster;
            Log::Info("Room client: connected to region \"{0}\"", m_Region.Token);
            OnConnectedToMaster.Invoke();
            break;
        case OpCode::JoinLobby:
            // A refusal puts the client back to ConnectedToMaster without a callback. In any other
            // state the answer changes nothing.
            if (ok && m_State == ClientState::JoiningLobby) {
                m_State = ClientState::InLobby;
                OnJoinedLobby.Invoke();
            } else if (m_State == ClientState::JoiningLobby) {
                m_State = ClientState::ConnectedToMaster;
            }
            break;
        case OpCode::LeaveLobby:
            if (m_State == ClientState::InLobby) {
                m_State = ClientState::ConnectedToMaster;
                m_RoomList.clear();
                OnLeftLobby.Invoke();
            }
            break;
        case OpCode::CreateRoom:
        case OpCode::JoinRoom:
        case OpCode::JoinRandomRoom:
            // With one stale join and a new one pending, the first answer lowers the count to 0
            // and is dropped, and the second is taken as the new join's.
            if (m_StaleJoins > 0 || m_State != ClientState::Joining) {
                // The answer to a join we gave up waiting for (answers come in order, so the
                // stale ones come first). One that went through is undone, so that the
                // server's view of this client matches ours.
                if (m_StaleJoins > 0) --m_StaleJoins;
                if (ok && m_Peer) {
                    Log::Warning("Room client: late join answer for \"{0}\"; leaving it", CleanText(m.Get(Param::RoomName).AsString()));
                    // The state is not set to Leaving, so while the client is joining or idle the
                    // LeaveRoom case ignores the answer to this request, and the game gets no
                    // OnLeftRoom for a room it never saw.
                    SendOp(OpCode::LeaveRoom, {{Param::KeepPlace, false}});
                }
                break;
            }
            if (ok) {
                HandleJoined(m, op);
                break;
            }
            // This is not a failure yet. The state stays Joining while the second connection is
            // tried, and the game's callback comes later, from HandleJoined or HopFailed.
            if (m.returnCode == ReturnCode::RoomElsewhere) {
                FollowElsewhere(m);
                break;
            }
            // Restored before the callback, so that a handler can react to the failure with
            // another operation, such as creating a room when no random one was found.
            m_State = m_JoinReturnState;
            Log::Info("Room client: operation {0} failed with {1}: {2}", static_cast<int>(op), m.returnCode, m.debugMessage);
            if (op == OpCode::CreateRoom) OnCreateRoomFailed.Invoke(m.returnCode, m.debugMessage);
            else if (op == OpCode::JoinRoom) OnJoinRoomFailed.Invoke(m.returnCode, m.debugMessage);
            else OnJoinRandomFailed.Invoke(m.returnCode, m.debugMessage);
            break;
        case OpCode::LeaveRoom:
            if (m_State != ClientState::Leaving) break;
            ClearRoom();
            m_State = ClientState::ConnectedToMaster;
            OnLeftRoom.Invoke();
            // A handler of OnLeftRoom may have started a join or disconnected; the client would
            // then no longer be ready for operations, and this callback would be wrong.
            if (m_State == ClientState::ConnectedToMaster) OnConnectedToMaster.Invoke();
            break;
        default:
            if (!ok) Log::Warning("Room client: operation {0} refused ({1}): {2}", static_cast<int>(op), m.returnCode, m.debugMessage);
            break;
    }
}

// Called for an answer on the main connection and, after SwapToHop, for one from another process.
// The op is the one the game asked for, so a random join that went on as a plain join still
// reports as a random join. The whole room is filled in before the first callback, so handlers
// find players and views in place.
void RoomClient::HandleJoined(const Message& m, OpCode op) {
    auto& actor = m.Get(Param::ActorNumber);
    if (!actor.Is(ValueType::Int) || actor.AsInt() < 1 || actor.AsInt() > kMaxActorNumber ||
        !m.Get(Param::RoomName).Is(ValueType::String)) {
        // Our view ids would not fit: refuse the room rather than number objects wrongly.
        Log::Error("Room client: join answer with a bad actor number or room name; leaving");
        SendOp(OpCode::LeaveRoom, {{Param::KeepPlace, false}});
        m_State = m_JoinReturnState;
        const std::string why = "Bad answer from the server";
        if (op == OpCode::CreateRoom) OnCreateRoomFailed.Invoke(ReturnCode::InternalError, why);
        else if (op == OpCode::JoinRoom) OnJoinRoomFailed.Invoke(ReturnCode::InternalError, why);
        else OnJoinRandomFailed.Invoke(ReturnCode::InternalError, why);
        return;
    }
    // What follows adds to the containers (LobbyProperties by push_back, Players and m_Views by
    // key), so the previous room must be gone first.
    ClearRoom();
    m_RoomList.clear();
    m_Room.Name = m.Get(Param::RoomName).AsString();
    m_Actor = m.Get(Param::ActorNumber).AsInt();
    m_Room.MasterClientId = m.Get(Param::MasterClient).AsInt();
    if (auto* t = m.Get(Param::Properties).AsTable()) m_Room.CustomProperties = *t;
    m_Room.IsOpen = m.Get(Param::IsOpen).AsBool(true);
    m_Room.IsVisible = m.Get(Param::IsVisible).AsBool(true);
    m_Room.MaxPlayers = m.Get(Param::MaxPlayers).AsInt();
    m_Room.PlayerTtlMs = m.Get(Param::PlayerTtl).AsInt();
    if (auto* a = m.Get(Param::LobbyProperties).AsArray())
        for (auto& k : *a) m_Room.LobbyProperties.push_back(k.AsString());
    if (auto* a = m.Get(Param::Actors).AsArray())
        for (auto& e : *a)
            if (auto* t = e.AsTable()) {
                NetPlayer p = PlayerFrom(*t);
                // Both flags are comparisons with m_Actor and MasterClientId, which is why those
                // are read before the player list.
                p.IsLocal = p.ActorNumber == m_Actor;
                p.IsMasterClient = p.ActorNumber == m_Room.MasterClientId;
                // For ourselves the name set on this client wins over the one in the answer.
                if (p.IsLocal) p.NickName = m_NickName;
                // std::move is just a cast, so the key is still read from an intact p. A repeated
                // actor number replaces the earlier entry.
                m_Room.Players[p.ActorNumber] = std::move(p);
            }
    // Kept by room name, so joining another room does not overwrite it. An answer without a token
    // leaves an older one in place.
    if (auto* token = m.Get(Param::RejoinToken).AsBytes()) m_RejoinTokens[m_Room.Name] = *token;
    m_NextViewSeq = 1;
    // Ids are collected instead of pointers, because the callbacks below may change m_Views.
    std::vector<int> created;
    if (auto* a = m.Get(Param::Views).AsArray())
        for (auto& e : *a)
            if (auto* t = e.AsTable()) {
                NetView v = ViewFrom(*t);
                if (!ViewIdFits(v.ViewId, v.OwnerActor)) continue;
                v.IsMine = v.OwnerActor == m_Actor;
                // After a rejoin our old views may still exist, and new numbers must lie above
                // them. For actor 2 with views 2001 and 2004 the value goes from 1 to 2 and then
                // to 5. Taking the maximum makes the order of the list irrelevant.
                if (v.IsMine) m_NextViewSeq = std::max(m_NextViewSeq, v.ViewId % kViewsPerActor + 1);
                created.push_back(v.ViewId);
                m_Views[v.ViewId] = std::move(v);
            }
    m_State = ClientState::InRoom;
    Log::Info("Room client: joined room \"{0}\" as actor {1}", m_Room.Name, m_Actor);
    if (op == OpCode::CreateRoom) OnCreatedRoom.Invoke();
    // A handler of OnCreatedRoom may have left already; OnJoinedRoom would then announce a room
    // that is gone.
    if (m_State != ClientState::InRoom) return;
    OnJoinedRoom.Invoke();
    for (int id : created) {
        if (m_State != ClientState::InRoom) return;
        // Looked up again, since an earlier handler may have removed this view; it is then
        // skipped.
        if (auto* v = FindView(id)) {
            NetView copy = *v;  // a handler may clear m_Views (leave, reconnect) under the next one
            OnInstantiate.Invoke(copy);
        }
    }
}

// Room list changes are applied in every state, the other events only inside a room. Our copy is
// updated first and the callback runs last, so a handler that reads the client finds the change
// already made.
void RoomClient::HandleEvent(const Message& m) {
    auto code = static_cast<EventCode>(m.code);
    if (code == EventCode::RoomList) {
        std::vector<RoomInfo> changed;
        if (auto* a = m.Get(Param::Rooms).AsArray())
            for (auto& e : *a) {
                auto* t = e.AsTable();
                if (!t) continue;
                RoomInfo r;
                if (auto* v = t->Find("name")) r.Name = CleanText(v->AsString());
                if (auto* v = t->Find("open")) r.IsOpen = v->AsBool();
                if (auto* v = t->Find("players")) r.PlayerCount = v->AsInt();
                if (auto* v = t->Find("max")) r.MaxPlayers = v->AsInt();
                if (auto* v = t->Find("props"); v && v->AsTable()) r.CustomProperties = *v->AsTable();
                if (auto* v = t->Find("removed")) r.RemovedFromList = v->AsBool();
                // A removed room leaves the list but still goes into the report, where
                // RemovedFromList tells the game to drop it.
                if (r.RemovedFromList) {
                    // At the limit, a room already listed can still be updated; a new name is left
                    // out of both the list and the report.
                    m_RoomList.erase(r.Name);
                } else if (m_RoomList.size() >= m_Settings.MaxListedRooms && !m_RoomList.count(r.Name)) {
                    // A server cannot grow our memory without bound with made-up rooms.
                    if (!m_RoomListFullWarned) Log::Warning("Room client: room list over {0} rooms; the rest is ignored",
                                                            static_cast<int64_t>(m_Settings.MaxListedRooms));
                    m_RoomListFullWarned = true;
                    continue;
                } else {
                    // Copied here, because r is moved into the report below.
                    m_RoomList[r.Name] = r;
                }
                changed.push_back(std::move(r));
            }
        // Changes that arrive while joining are stored silently; HopFailed reports the whole list
        // if the client falls back into the lobby.
        if (m_State == ClientState::InLobby) OnRoomListUpdate.Invoke(changed);
        return;
    }
    if (m_State != ClientState::InRoom) return;  // room traffic still in flight after leaving
    switch (code) {
        case EventCode::PlayerJoined: {
            NetPlayer p;
            p.ActorNumber = m.Get(Param::ActorNumber).AsInt();
            p.NickName = CleanText(m.Get(Param::NickName).AsString());
            if (auto* t = m.Get(Param::Properties).AsTable()) p.CustomProperties = *t;
            p.IsMasterClient = p.ActorNumber == m_Room.MasterClientId;
            // A returning player's inactive record is replaced as a whole, which also sets
            // IsInactive back to false.
            m_Room.Players[p.ActorNumber] = p;
            // Handlers get a copy: one that leaves or reconnects clears the room under the next.
            OnPlayerEnteredRoom.Invoke(p);
            break;
        }
        case EventCode::PlayerLeft: {
            int actor = m.Get(Param::ActorNumber).AsInt();
            bool inactive = m.Get(Param::Inactive).AsBool();
            auto it = m_Room.Players.find(actor);
            if (it == m_Room.Players.end()) break;
            // A player can leave twice: first with the place kept, then for good when the place is
            // given up. The first event marks the record and is reported; the second erases it
            // without another callback.
            bool wasActive = !it->second.IsInactive;
            // Copied before the erase below, which destroys the record and invalidates the
            // iterator.
            NetPlayer copy = it->second;
            copy.IsInactive = inactive;
            if (inactive) it->second.IsInactive = true;
            else m_Room.Players.erase(it);
            if (wasActive) OnPlayerLeftRoom.Invoke(copy);
            break;
        }
        case EventCode::MasterSwitched: {
            m_Room.MasterClientId = m.Get(Param::MasterClient).AsInt();
            for (auto& [n, p] : m_Room.Players) p.IsMasterClient = n == m_Room.MasterClientId;
            // If the new master is not in our player list, the id is still stored but no callback
            // runs.
            if (auto* p = m_Room.GetPlayer(m_Room.MasterClientId)) {
                NetPlayer copy = *p;
                OnMasterClientSwitched.Invoke(copy);
            }
            break;
        }
        case EventCode::RoomProperties: {
            Table changed;
            if (auto* t = m.Get(Param::Properties).AsTable()) changed = *t;
            m_Room.CustomProperties.Merge(changed);
            // The current value is the fallback, so an event that carries just properties does not
            // reopen or reveal the room.
            m_Room.IsOpen = m.Get(Param::IsOpen).AsBool(m_Room.IsOpen);
            m_Room.IsVisible = m.Get(Param::IsVisible).AsBool(m_Room.IsVisible);
            OnRoomPropertiesUpdate.Invoke(changed);
            break;
        }
        case EventCode::PlayerProperties: {
            auto it = m_Room.Players.find(m.Get(Param::Target).AsInt());
            if (it == m_Room.Players.end()) break;
            Table changed;
            if (auto* t = m.Get(Param::Properties).AsTable()) changed = *t;
            it->second.CustomProperties.Merge(changed);
            NetPlayer copy = it->second;
            OnPlayerPropertiesUpdate.Invoke(copy, changed);
            break;
        }
        case EventCode::Custom: {
            EventData e{m.Get(Param::Code).AsInt(), m.Get(Param::Content), m.Get(Param::ActorNumber).AsInt()};
            OnEvent.Invoke(e);
            break;
        }
        case EventCode::Rpc: {
            int id = m.Get(Param::ViewId).AsInt();
            auto* view = FindView(id);
            // A call for a view we do not have, for example one destroyed meanwhile, is dropped.
            if (!view) break;
            // The time arrives in milliseconds and is handed on in seconds: 12500 becomes 12.5.
            MessageInfo info{m.Get(Param::ActorNumber).AsInt(), m.Get(Param::ServerTime).AsInt() / 1000.0, id};
            const std::string& method = m.Get(Param::MethodName).AsString();
            ValueArray args;
            if (auto* a = m.Get(Param::Arguments).AsArray()) args = *a;
            // The handler below may destroy the view or leave the room, and OnRpc still needs the
            // view afterwards.
            NetView copy = *view;
            auto h = m_RpcHandlers.find({id, method});
            if (h != m_RpcHandlers.end()) {
                // Copied, so that a handler which unregisters itself does not destroy the function
                // that is running.
                auto handler = h->second;
                handler(args, info);
            }
            OnRpc.Invoke(copy, method, args, info);
            break;
        }
        case EventCode::Instantiate: {
            NetView v;
            v.ViewId = m.Get(Param::ViewId).AsInt();
            v.OwnerActor = m.Get(Param::ActorNumber).AsInt();
            v.TemplateName = m.Get(Param::TemplateName).AsString();
            v.Position = m.Get(Param::Position).AsVector3();
            v.Rotation = m.Get(Param::Rotation).AsQuaternion();
            v.Group = m.Get(Param::Group).AsInt();
            if (auto* a = m.Get(Param::Data).AsArray()) v.InstantiationData = *a;
            // The owner is the event's actor, so the id must lie in that actor's range: view 3001
            // created by actor 2 is dropped, because 3001 / 1000 is 3.
            if (!ViewIdFits(v.ViewId, v.OwnerActor) || !IsSanePosition(v.Position) || !IsSaneRotation(v.Rotation)) {
                Log::Warning("Room client: dropped a creation with view {0} of actor {1}", v.ViewId, v.OwnerActor);
                break;
            }
            v.IsMine = v.OwnerActor == m_Actor;
            m_Views[v.ViewId] = v;
            OnInstantiate.Invoke(v);
            break;
        }
        case EventCode::Destroy: {
            int id = m.Get(Param::ViewId).AsInt();
            // Nothing erased means an unknown id or a repeated event, and the game is not told.
            if (m_Views.erase(id) == 0) break;
            // Otherwise a later view with the same id would feed its states to the old observer.
            m_Observers.erase(id);
            OnDestroy.Invoke(id);
            break;
        }
        default:
            Log::Warning("Room client: unknown event {0}", static_cast<int>(m.code));
            break;
    }
}

// Works through m_Entries, which must hold the received batch before the call. Each entry is
// looked up afresh, because an observer may have destroyed views or removed observers that later
// entries name.
void RoomClient::HandleStates() {
    if (m_State != ClientState::InRoom) return;  // states still in flight after leaving
    // The batch is sequenced as a whole: ENet drops a batch older than one already handled,
    // and inside a batch the states of a view are in the order they were sent.
    ValueArray items;
    for (auto& e : m_Entries) {
        auto it = m_Observers.find(e.viewId);
        const NetView* view = FindView(e.viewId);
        // Tested before decoding, so states nobody observes cost no decoding.
        if (it == m_Observers.end() || !it->second || !view) continue;
        // Items that do not decode lose this one state; the rest of the batch is still delivered.
        if (DecodeStateItems(e.items, items, kServerLimits) != DecodeError::None) continue;
        StateStream stream(std::move(items));
        // The sender is taken from the view's owner. The record is filled before the observer
        // runs, since view may dangle afterwards.
        MessageInfo info{view->OwnerActor, e.serverTime / 1000.0, e.viewId};
        // Copied for the same reason as the call handlers: the observer may remove its own entry.
        auto observer = it->second;
        observer(stream, info);
        if (m_State != ClientState::InRoom) return;  // the observer left the room or disconnected
    }
}

}  // namespace net
