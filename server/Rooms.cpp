// Lobby, rooms, properties, events, remote calls, networked creation and the state stream.
// Every check of who may do what lives here, next to the operation it guards.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "engine/core/Log.h"
#include "server/RoomServer.h"
#include "server/ServerState.h"

namespace server {

using namespace net;

namespace {
// Limits count bytes, because they are compared with the string's size(): a nickname made of
// two-byte UTF-8 characters ends at 32 of them. OpHello uses this one for the application version
// too.
constexpr size_t kMaxNickName = 64;
constexpr size_t kMaxRoomName = 64;
constexpr size_t kMaxTemplateName = 64;
constexpr size_t kMaxMethodName = 64;
constexpr size_t kTokenBytes = 16;
constexpr size_t kMaxServerAddress = 260;

// The type is tested first, so the string is read only from a value that holds one. An absent
// value fails even with allowEmpty, which lets through only a string of length zero.
bool IsText(const Value& v, size_t max, bool allowEmpty = false) {
    return v.Is(ValueType::String) && v.AsString().size() <= max && (allowEmpty || !v.AsString().empty());
}

/// Names people see (rooms, nicknames): no control characters, valid UTF-8.
bool IsName(const Value& v, size_t max, bool allowEmpty = false) {
    return IsText(v, max, allowEmpty) && IsCleanText(v.AsString());
}

/// Absent, or of type `t`: optional parameters must still have the right type.
bool Optional(const Value& v, ValueType t) { return v.IsNull() || v.Is(t); }

// Measures by really encoding the value. One that cannot be encoded counts as SIZE_MAX / 4: larger
// than a sensible limit, so the size checks refuse it, yet small enough that adding it to a
// running total does not wrap around to a small number.
size_t EncodedBytes(const Value& v) {
    std::string out;
    return EncodeValue(v, out, kServerLimits) ? out.size() : SIZE_MAX / 4;
}

/// The record of a view in a join answer.
Value ViewRecord(int id, int owner, const std::string& templ, const ::Vector3& pos, const ::Quaternion& rot, int group,
                 const ValueArray& data, int32_t time) {
    // OpInstantiate builds the same record to measure a new view, so a player's byte count follows
    // what a joining client is sent. A field added here therefore also counts towards
    // maxActorBytes.
    Table t;
    t.Set("id", id);
    t.Set("owner", owner);
    t.Set("template", templ);
    t.Set("pos", pos);
    t.Set("rot", rot);
    t.Set("group", group);
    t.Set("data", data);
    t.Set("time", time);
    return Value(std::move(t));
}

// Tokens of different length are unequal at once; for equal lengths the loop runs to the end
// whatever it finds.
bool SameToken(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    uint8_t diff = 0;  // the time taken does not depend on where the tokens differ
    // A bit set by one differing byte stays set: 0x41 against 0x43 leaves 0x02 in diff, and later
    // equal bytes cannot clear it.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

// Looks the room up by name, so a client whose room is gone gets null instead of a stale pointer.
// The rooms are held through unique_ptr, so the result stays valid while other rooms come and go,
// until this one is erased.
RoomServer::Room* RoomServer::CurrentRoom(Client& c) {
    if (c.room.empty()) return nullptr;
    auto it = m_Rooms.find(c.room);
    return it == m_Rooms.end() ? nullptr : it->second.get();
}

bool RoomServer::DrawToken(Bytes& token) {
    // The system's random source: tokens must not be predictable from the ones a player saw.
    token.assign(kTokenBytes, 0);
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from what has arrived
    // until the token is full.
    size_t got = 0;
    while (got < token.size()) {
        ssize_t n = getrandom(token.data() + got, token.size() - got, 0);
        // A signal that interrupts the call is no failure: errno is looked at only after a
        // negative result, and the same bytes are asked for again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, otherwise the loop could spin without progress. The token is
        // then incomplete and must not be used; EnterRoom gives up the entry in that case.
        if (n <= 0) {
            Log::Error("Server: the system's random source failed; no rejoin token");
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// Counts in one of two ways: a nonzero client counts the places kept for that connection and
// ignores host, while client 0 counts those kept for the address. LeaveRoom asks both. It walks
// through the actors of all rooms in m_Rooms.
int RoomServer::KeptPlaces(uint32_t client, const std::string& host) const {
    int n = 0;
    for (auto& [name, room] : m_Rooms)
        for (auto& [k, a] : room->actors)
            if (a.inactive && (client ? a.keptFor == client : a.keptForHost == host)) ++n;
    return n;
}

void RoomServer::OpHello(Client& c, const Message& m) {
    auto& version = m.Get(Param::AppVersion);
    auto& nick = m.Get(Param::NickName);
    // A second hello changes nothing: version and nickname stay as the first one set them.
    if (c.hello) {
        Refuse(c, OpCode::Hello, ReturnCode::OperationNotAllowed, "hello twice");
        return;
    }
    // Both must be present as strings, though either may be empty. Unlike the refusals elsewhere,
    // a malformed hello ends the connection.
    if (!IsName(version, kMaxNickName, true) || !IsName(nick, kMaxNickName, true)) {
        Drop(c, DisconnectReason::ProtocolViolation, "bad hello");
        return;
    }
    // An empty appVersion in the configuration turns this check off. Otherwise the match is exact,
    // and the client gets its answer before the connection is dropped, so that it can tell the
    // user why.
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

// Starts a fresh listing for the client. The answer and the first pages go out within this call;
// what the peer cannot take yet is left to later calls of ContinueListing.
void RoomServer::OpJoinLobby(Client& c) {
    if (!c.room.empty()) {
        Refuse(c, OpCode::JoinLobby, ReturnCode::OperationNotAllowed, "in a room");
        return;
    }
    // The whole list goes out once per lobby join; after that only changes.
    if (c.inLobby) {
        Refuse(c, OpCode::JoinLobby, ReturnCode::OperationNotAllowed, "already in the lobby");
        return;
    }
    // Asked after the other checks, so a join refused for another reason does not use up the
    // client's allowance.
    if (!c.lobbyJoins.Take(1.0, Now())) {
        Refuse(c, OpCode::JoinLobby, ReturnCode::OperationNotAllowed, "lobby joined too often");
        return;
    }
    c.inLobby = true;
    c.listing = true;
    // Kept by id and not by pointer, so an entry for a client that has gone does not dangle.
    m_Listing.push_back(c.id);
    // The listing resumes after the name in listAfter. Clearing it along with listSentAny makes a
    // client that returns to the lobby start at the first room again.
    c.listAfter.clear();
    c.listSentAny = false;
    Respond(c, OpCode::JoinLobby, ReturnCode::Ok, "");
    ContinueListing(c);
}

// Each round of the outer loop builds and sends one page, and the position is kept in the client
// as a name, so the call can stop after a page and go on later.
void RoomServer::ContinueListing(Client& c) {
    // Pages go out while the peer drains them, so that a large lobby never waits in full in
    // the server's memory for one slow reader. Changes during the listing reach it as
    // differences (a room not listed yet may arrive twice: the later entry holds). The rooms
    // of the region's other processes are listed with this one's, in one order of names.
    while (c.listing && !c.closing) {
        // Leaves listing set, so a later call carries on from listAfter. Stopping at half the
        // limit keeps the other half for the messages that arrive meanwhile.
        if (Queued(c) > m_Config.maxQueuedBytes / 2) return;
        ValueArray page;
        size_t bytes = 0;
        // The iterators are found anew for each page because rooms may be made or removed between
        // calls. upper_bound works even when the room named in listAfter no longer exists.
        auto it = !c.listSentAny ? m_Rooms.begin() : m_Rooms.upper_bound(c.listAfter);
        auto rit = !c.listSentAny ? m_Remote.begin() : m_Remote.upper_bound(c.listAfter);
        while (it != m_Rooms.end() || rit != m_Remote.end()) {
            // Merges two sorted maps by taking the smaller name. With local a, c and remote b, c
            // the order is a, b, remote c, local c: on equal names the remote one comes first.
            bool local = rit == m_Remote.end() || (it != m_Rooms.end() && it->first < rit->first);
            const std::string& name = local ? it->first : rit->first;
            // A remote room whose name is also held here is passed over, so the name is listed at
            // most once, from the local room.
            bool visible = local ? it->second->visible : rit->second.room.visible && !m_Rooms.count(name);
            if (!visible) {
                if (local) ++it;
                else ++rit;
                continue;
            }
            Value entry = local ? ListEntry(*it->second) : RemoteListEntry(rit->second.room);
            size_t size = EncodedBytes(entry);
            // An entry that does not fit is left for the next page, as listAfter still names the
            // one before it. The test for an empty page matters: an entry larger than
            // roomListPageBytes goes out alone, where otherwise the listing would stop advancing.
            if (!page.empty() && (bytes + size > m_Config.roomListPageBytes || page.size() >= 1000)) break;
            page.push_back(std::move(entry));
            bytes += size;
            // Copied before the iterator moves on, since name refers to the key of the current
            // entry.
            c.listAfter = name;
            if (local) ++it;
            else ++rit;
        }
        // Hidden rooms at the end have been stepped over by now, so they do not keep the listing
        // open.
        bool done = it == m_Rooms.end() && rit == m_Remote.end();
        // An empty lobby is one empty page, so that a joining client hears about it.
        if (!page.empty() || !c.listSentAny) {
            c.listSentAny = true;
            Send(c, MakeEvent(EventCode::RoomList, {{Param::Rooms, Value(std::move(page))}}));
        }
        if (done) c.listing = false;
    }
}

// Splits entries by the same limits as ContinueListing: 2500 small entries that stay under the
// byte limit become pages of 1000, 1000 and 500. No entries give no pages.
std::vector<Message> RoomServer::Pages(const ValueArray& entries) const {
    std::vector<Message> pages;
    ValueArray page;
    size_t bytes = 0;
    for (auto& e : entries) {
        size_t size = EncodedBytes(e);
        if (!page.empty() && (bytes + size > m_Config.roomListPageBytes || page.size() >= 1000)) {
            pages.push_back(MakeEvent(EventCode::RoomList, {{Param::Rooms, Value(std::move(page))}}));
            // The page was moved from, so it is brought back to a known empty state before it is
            // filled again.
            page.clear();
            bytes = 0;
        }
        page.push_back(e);
        bytes += size;
    }
    if (!page.empty()) pages.push_back(MakeEvent(EventCode::RoomList, {{Param::Rooms, Value(std::move(page))}}));
    return pages;
}

// Answers Ok even to a client that was not in the lobby. With listing cleared, the loop in
// ContinueListing ends before it builds another page.
void RoomServer::OpLeaveLobby(Client& c) {
    c.inLobby = false;
    c.listing = false;
    Respond(c, OpCode::LeaveLobby, ReturnCode::Ok, "");
}

Value RoomServer::ListEntry(const Room& room) const {
    Table t;
    t.Set("name", room.name);
    t.Set("open", room.open);
    // Kept places count as players here, as they do in the full-room check of OpJoinRoom.
    t.Set("players", static_cast<int32_t>(room.actors.size()));
    t.Set("max", room.maxPlayers);
    Table props;
    // Only properties named in lobbyKeys are shown to the lobby; the others stay within the room.
    // A key without a property is left out.
    for (auto& key : room.lobbyKeys)
        if (auto* v = room.properties.Find(key)) props.Set(key, *v);
    t.Set("props", std::move(props));
    return Value(std::move(t));
}

// Sends the lobby the difference between what was last announced, in m_Listed, and the rooms as
// they are now: new or altered entries in full, vanished ones as a name with "removed".
void RoomServer::BroadcastRoomList() {
    m_RoomListDirty = false;
    m_LastRoomList = Now();
    std::map<std::string, Value> now;
    // Local rooms go in first, and emplace does not replace an entry that exists, so the order of
    // these two loops decides which room wins a shared name.
    for (auto& [name, room] : m_Rooms)
        if (room->visible) now.emplace(name, ListEntry(*room));
    for (auto& [name, remote] : m_Remote)
        if (remote.room.visible) now.emplace(name, RemoteListEntry(remote.room));  // a local room of that name holds
    ValueArray changes;
    for (auto& [name, entry] : now) {
        auto it = m_Listed.find(name);
        if (it == m_Listed.end() || !(it->second == entry)) changes.push_back(entry);
    }
    // A room that was hidden counts as gone as well, since only visible rooms were collected
    // above.
    for (auto& [name, entry] : m_Listed) {
        if (now.count(name)) continue;
        Table gone;
        gone.Set("name", name);
        gone.Set("removed", true);
        changes.push_back(Value(std::move(gone)));
    }
    // Updated even if nobody is in the lobby: clients that join later get the full listing and
    // then need differences from this state.
    m_Listed = std::move(now);
    if (changes.empty()) return;
    std::vector<Client*> lobby;
    // Clients still receiving their listing are included; that is how a change to an already
    // listed room reaches them.
    for (auto& [id, c] : m_Clients)
        if (c->inLobby && c->room.empty() && !c->closing) lobby.push_back(c.get());
    for (auto& m : Pages(changes)) SendToClients(lobby, m);
}

// With reserved set, the name is already held for the region and the room is made here. The checks
// before that step run in both cases, since names, limits and the client's own state may have
// changed while the directory was asked.
void RoomServer::OpCreateRoom(Client& c, const Message& m, bool reserved) {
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
    auto& visible = m.Get(Param::IsVisible);
    auto& open = m.Get(Param::IsOpen);
    // A create that followed a RoomElsewhere answer names the process it was sent to.
    auto& sentHere = m.Get(Param::ServerAddress);
    // An absent or mistyped list skips the loop and leaves this true; the type itself is judged by
    // the check below.
    bool keysOk = true;
    if (auto* a = lobby.AsArray())
        for (auto& k : *a) keysOk = keysOk && k.Is(ValueType::String) && k.AsString().size() <= kMaxKeyBytes;
    if (!IsName(name, kMaxRoomName) || !Optional(maxPlayers, ValueType::Int) || !Optional(props, ValueType::Table) ||
        !Optional(lobby, ValueType::Array) || !keysOk || !Optional(ttl, ValueType::Int) ||
        !Optional(visible, ValueType::Bool) || !Optional(open, ValueType::Bool) ||
        !(sentHere.IsNull() || IsText(sentHere, kMaxServerAddress))) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad room options");
        return;
    }
    // An absent option reads as 0. For the player count that stands for the server's maximum, for
    // the time to live it means that places are not kept.
    int limit = maxPlayers.AsInt(0);
    if (limit < 0 || limit > m_Config.maxPlayersPerRoom || ttl.AsInt(0) < 0 || ttl.AsInt(0) > m_Config.maxPlayerTtlMs) {
        Refuse(c, op, ReturnCode::InvalidParameters, "room options out of range");
        return;
    }
    // Properties that cannot be encoded measure as a huge size and are refused by the limit that
    // follows.
    size_t propertyBytes = props.AsTable() ? EncodedBytes(props) : 0;
    if (propertyBytes > m_Config.maxRoomPropertyBytes) {
        Refuse(c, op, ReturnCode::InvalidParameters, "room properties over " + std::to_string(m_Config.maxRoomPropertyBytes) + " bytes");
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
    // One connection, or one address, cannot take every room slot.
    int mine = 0, ours = 0;
    // A comparison adds 1 or 0. A room counts for its creator as long as it exists, even after the
    // creator has left it, so leaving does not free a slot while others play on.
    for (auto& [n, r] : m_Rooms) {
        mine += r->creator == c.id;
        ours += r->creatorHost == c.host;
    }
    if (mine >= m_Config.roomsPerConnection || ours >= m_Config.roomsPerAddress) {
        Refuse(c, op, ReturnCode::ServerFull, mine >= m_Config.roomsPerConnection ? "rooms per connection at the limit"
                                                                                   : "rooms per address at the limit");
        return;
    }
    // A region of several processes: the room may belong on a less loaded one, and its name
    // must be free region-wide first (the answer comes back through PollDirectory).
    // A create sent here by another process stays here: the loads it was weighed on are at
    // most a read old, and sending it on again could bounce it until the hops run out.
    if (Shared() && !reserved) {
        // A client that was sent here names this server's address in the request, so it is not
        // passed on a second time.
        auto* elsewhere = sentHere.IsNull() ? LeastLoadedElsewhere() : nullptr;
        if (elsewhere) {
            ++elsewhere->load;  // until the next read: a burst of creations spreads out
            RespondElsewhere(c, op, name.AsString(), elsewhere->address);
            return;
        }
        // Nothing has been created yet. The request goes along, because it is needed again in full
        // once the name has been granted.
        ReserveName(c, m, name.AsString());
        return;
    }
    auto room = std::make_unique<Room>();
    room->name = name.AsString();
    room->visible = visible.AsBool(true);
    room->open = open.AsBool(true);
    // With maxPlayersPerRoom at 16, a request for 0 gives 16 and a request for 4 gives 4; larger
    // requests were refused above.
    room->maxPlayers = limit == 0 ? m_Config.maxPlayersPerRoom : limit;
    room->playerTtlMs = ttl.AsInt(0);
    if (auto* t = props.AsTable()) room->properties = *t;
    // An empty table is counted as 0 bytes, as OpSetProperties does, though its encoding would
    // take some.
    room->propertyBytes = room->properties.Empty() ? 0 : EncodedBytes(Value(room->properties));
    if (auto* a = lobby.AsArray())
        for (auto& k : *a) room->lobbyKeys.push_back(k.AsString());
    room->creator = c.id;
    room->creatorHost = c.host;
    room->fanout.Init(m_Config.fanoutPerRoom, m_Config.fanoutBurstPerRoom, Now());
    // The reference is taken before the pointer is moved into the map. The move leaves the Room
    // where it is, so r stays valid, while room is null afterwards.
    Room& r = *room;
    m_Rooms.emplace(r.name, std::move(room));
    // The number indexes the map first and is raised on the next line. It only grows, so a number
    // is not handed out twice in one room.
    Actor& a = r.actors[r.nextActor];
    a.number = r.nextActor++;
    // If no token can be drawn, EnterRoom takes the actor out again and the new, empty room with
    // it.
    EnterRoom(c, r, a, op, false);
}

// Handles both a new join and, when a token is given, the return to a kept place. located says
// that the directory has already been asked, which keeps an unknown name from being looked up
// again and again.
void RoomServer::OpJoinRoom(Client& c, const Message& m, bool located) {
    const OpCode op = OpCode::JoinRoom;
    if (!c.room.empty()) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "already in a room");
        return;
    }
    auto& name = m.Get(Param::RoomName);
    auto& token = m.Get(Param::RejoinToken);
    if (!IsName(name, kMaxRoomName) || !Optional(token, ValueType::Bytes)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad room name");
        return;
    }
    auto it = m_Rooms.find(name.AsString());
    if (it == m_Rooms.end()) {
        // Held by another process of the region: the client goes there (a kept place too).
        auto remote = m_Remote.find(name.AsString());
        // Comes before the token is looked at: only the process that holds the room has its actors
        // to compare it with.
        if (remote != m_Remote.end()) {
            RespondElsewhere(c, op, name.AsString(), remote->second.address);
            return;
        }
        // Perhaps made elsewhere since the directory was last read: ask it (PollDirectory answers).
        if (Shared() && !located) {
            LocateRoom(c, m, name.AsString());
            return;
        }
    }
    if (auto* t = token.AsBytes()) {
        // A return skips the open and full checks below: the kept place is still among the actors
        // and so already counted. Only inactive actors are compared, so a token cannot take over
        // the place of a player who is connected.
        if (it != m_Rooms.end())
            for (auto& [n, a] : it->second->actors)
                if (a.inactive && SameToken(a.rejoinToken, *t)) {
                    EnterRoom(c, *it->second, a, op, true);
                    return;
                }
        // Guessing costs the connection: a few wrong tokens and it is cut off.
        if (++c.wrongTokens > m_Config.wrongTokensAllowed) {
            // The count is raised before it is compared: with wrongTokensAllowed at 3, three wrong
            // tokens are refused and the fourth ends up here. A token for a room that does not
            // exist counts too; EnterRoom sets the count back to zero.
            Drop(c, DisconnectReason::ProtocolViolation, "too many wrong rejoin tokens");
            return;
        }
        // A failed return does not turn into an ordinary join; for that the client must ask again
        // without a token.
        Refuse(c, op, ReturnCode::OperationNotAllowed, "no kept place for this player");
        return;
    }
    if (it == m_Rooms.end()) {
        Refuse(c, op, ReturnCode::GameDoesNotExist, "Game does not exist");
        return;
    }
    Room& room = *it->second;
    if (!room.open) {
        Refuse(c, op, ReturnCode::GameClosed, "Game closed");
        return;
    }
    // Kept places take up room here. As actor numbers are not reused, a room that has given out
    // kMaxActorNumber takes no new players, however few are left in it.
    if (static_cast<int>(room.actors.size()) >= room.maxPlayers || room.nextActor > kMaxActorNumber) {
        Refuse(c, op, ReturnCode::GameFull, "Game full");
        return;
    }
    Actor& a = room.actors[room.nextActor];
    a.number = room.nextActor++;
    EnterRoom(c, room, a, op, false);
}

// Gathers the suitable rooms, local and remote, and draws one with equal chances. A local one is
// entered at once; for a remote one the client is told where to go.
void RoomServer::OpJoinRandomRoom(Client& c, const Message& m) {
    const OpCode op = OpCode::JoinRandomRoom;
    if (!c.room.empty()) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "already in a room");
        return;
    }
    auto& expected = m.Get(Param::ExpectedProperties);
    auto& wantMaxValue = m.Get(Param::ExpectedMaxPlayers);
    if (!Optional(expected, ValueType::Table) || !Optional(wantMaxValue, ValueType::Int)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad expected properties");
        return;
    }
    int wantMax = wantMaxValue.AsInt(0);
    // The pointers hold because no room is added or removed between here and the draw.
    std::vector<Room*> matches;
    for (auto& [name, room] : m_Rooms) {
        if (!room->open || !room->visible || static_cast<int>(room->actors.size()) >= room->maxPlayers) continue;
        // A room in which only kept places are left is passed over, so nobody is matched into a
        // room without active players.
        if (room->ActiveCount() == 0 || room->nextActor > kMaxActorNumber) continue;
        // A wanted maximum of 0, or none given, accepts any size.
        if (wantMax != 0 && room->maxPlayers != wantMax) continue;
        bool ok = true;
        if (auto* t = expected.AsTable()) {
            for (auto& e : t->Entries()) {
                // A property that is not shown in the lobby counts as no match even if its value
                // is right. Otherwise a client could find out hidden values by trying them.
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
    // The region's other rooms take part in the draw on equal terms.
    std::vector<const RemoteRoom*> remoteMatches;
    // These records come from the directory and may be slightly old. The client still has to join
    // at the other address, where the room's current state decides.
    for (auto& [name, remote] : m_Remote) {
        const DirectoryRoom& r = remote.room;
        if (!r.open || !r.visible || r.players >= r.maxPlayers || r.active == 0) continue;
        if (wantMax != 0 && r.maxPlayers != wantMax) continue;
        bool ok = true;
        if (auto* t = expected.AsTable())
            for (auto& e : t->Entries()) {
                // No check against lobby keys is needed here, as the table holds lobby properties
                // alone.
                auto* v = r.lobbyProperties.Find(e.key);
                if (!v || !(*v == e.value)) {
                    ok = false;
                    break;
                }
            }
        if (ok) remoteMatches.push_back(&remote);
    }
    if (!remoteMatches.empty()) {
        // One draw covers both lists, local rooms first: with 2 local and 3 remote matches, pick
        // runs from 0 to 4, and 2 to 4 mean remote entries 0 to 2. The sum is at least 1 here, so
        // subtracting 1 cannot wrap.
        size_t pick = std::uniform_int_distribution<size_t>(0, matches.size() + remoteMatches.size() - 1)(m_Random);
        if (pick >= matches.size()) {
            const RemoteRoom& r = *remoteMatches[pick - matches.size()];
            RespondElsewhere(c, op, r.room.name, r.address);
            return;
        }
        Room& room = *matches[pick];
        Actor& a = room.actors[room.nextActor];
        a.number = room.nextActor++;
        EnterRoom(c, room, a, op, false);
        return;
    }
    // Must come before the draw below, where size() - 1 of an empty list would wrap to a huge
    // bound.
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

// The common last step of creating, joining and returning. The caller has already put the actor
// into the room; this ties it to the client, answers with the whole state of the room and tells
// the others.
void RoomServer::EnterRoom(Client& c, Room& room, Actor& actor, OpCode op, bool rejoined) {
    room.presentStale = true;
    // A returning player keeps its token, so the same one works again after the next interruption.
    // Drawing it before the client is touched means that a failure leaves the client outside the
    // room.
    if (!rejoined && !DrawToken(actor.rejoinToken)) {
        // The caller's insertion is undone; actor is a dangling reference from here on, and room
        // may be one after the next line, so only the client is used afterwards.
        room.actors.erase(actor.number);
        RemoveRoomIfDone(room.name);
        Refuse(c, op, ReturnCode::InternalError, "no rejoin token");
        return;
    }
    c.room = room.name;
    // Client and actor point at each other with plain pointers from here on. LeaveRoom clears both
    // sides and must run before either of them goes away.
    c.roomRecord = &room;
    c.actor = actor.number;
    c.states.Clear();  // states of a room it was in before must not meet this room's views
    c.inLobby = false;
    c.listing = false;
    c.wrongTokens = 0;
    actor.client = c.id;
    actor.connection = &c;
    actor.inactive = false;
    actor.keptFor = 0;
    actor.keptForHost.clear();
    actor.nickName = c.nickName;
    // A returning player's views and properties are still stored, so their bytes must go on
    // counting.
    if (!rejoined) actor.bytes = 0;
    // Runs once the actor is active and before the answer is put together, so that the first
    // player in a room finds itself named as master there.
    UpdateMaster(room);
    ValueArray actors;
    // Includes the newcomer itself and the kept places, the latter marked as inactive.
    for (auto& [n, a] : room.actors) {
        Table t;
        t.Set("n", a.number);
        t.Set("nick", a.nickName);
        t.Set("props", a.properties);
        t.Set("inactive", a.inactive);
        actors.push_back(Value(std::move(t)));
    }
    ValueArray views;
    for (auto& [id, v] : room.views)
        views.push_back(ViewRecord(v.id, v.owner, v.templateName, v.position, v.rotation, v.group, v.data, v.serverTime));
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
    // The token goes to its owner only; the event for the others leaves it out.
    p[Param::RejoinToken] = actor.rejoinToken;
    ValueArray lobbyKeys;
    for (auto& k : room.lobbyKeys) lobbyKeys.push_back(k);
    p[Param::LobbyProperties] = Value(std::move(lobbyKeys));
    Respond(c, op, ReturnCode::Ok, "", std::move(p));
    // Sent for a return as well, so the others learn that an inactive player is back. The newcomer
    // is left out, because the answer already lists it.
    SendToRoom(room,
               MakeEvent(EventCode::PlayerJoined, {{Param::ActorNumber, actor.number},
                                                   {Param::NickName, actor.nickName},
                                                   {Param::Properties, actor.properties}}),
               actor.number);
    m_RoomListDirty = true;
}

// Keeps the present master as long as it is active, so a returning former master does not take the
// role back. Otherwise the first active actor in the map's order takes over; if 1 is kept as
// inactive and 2 and 3 are active, an ordered map gives 2.
void RoomServer::UpdateMaster(Room& room) {
    auto it = room.actors.find(room.master);
    if (it != room.actors.end() && !it->second.inactive) return;
    int next = 0;
    for (auto& [n, a] : room.actors)
        if (!a.inactive) {
            next = n;
            break;
        }
    // Reached with both at 0 when a room without a master still has nobody active.
    if (next == room.master) return;
    bool handOver = room.master != 0;
    room.master = next;
    // No event goes out when there was no master before: a player entering such a room reads the
    // master from its join answer. The 0 as last argument excepts nobody.
    if (handOver && next != 0) SendToRoom(room, MakeEvent(EventCode::MasterSwitched, {{Param::MasterClient, next}}), 0);
}

// Takes an actor out for good and leaves client records alone. A room emptied by this stays in
// m_Rooms until RemoveRoomIfDone is called for it.
void RoomServer::RemoveActor(Room& room, int actorNumber) {
    auto it = room.actors.find(actorNumber);
    if (it == room.actors.end()) return;
    // Read before the erase, after which the iterator is invalid.
    bool wasActive = !it->second.inactive;
    room.actors.erase(it);
    room.presentStale = true;
    // The player's networked objects go with it.
    std::vector<int> gone;
    // The ids are collected first, since erasing from the map while the loop walks it would
    // invalidate its iterator.
    for (auto& [id, v] : room.views)
        if (v.owner == actorNumber) gone.push_back(id);
    for (int id : gone) room.views.erase(id);
    for (int id : gone) SendToRoom(room, MakeEvent(EventCode::Destroy, {{Param::ViewId, id}}), 0);
    if (!wasActive)
        SendToRoom(room, MakeEvent(EventCode::PlayerLeft, {{Param::ActorNumber, actorNumber}, {Param::Inactive, false}}), 0);
    UpdateMaster(room);
    m_RoomListDirty = true;
}

// Detaches the client, then either keeps the actor as inactive, with its views and properties, or
// removes it with all it owns. Without a current room it only resets the client.
void RoomServer::LeaveRoom(Client& c, bool keepPlace) {
    Room* room = CurrentRoom(c);
    // Read before the fields are cleared below, as the actor is found by this number.
    int number = c.actor;
    c.room.clear();
    c.roomRecord = nullptr;
    c.actor = 0;
    c.states.Clear();
    if (!room) return;
    auto it = room->actors.find(number);
    if (it == room->actors.end()) return;
    Actor& a = it->second;
    // Unlinked before any event goes out, so that the actor no longer leads to the client that is
    // leaving.
    a.client = 0;
    a.connection = nullptr;
    room->presentStale = true;
    // Kept places are few per connection and per address: the rest leave for good.
    if (keepPlace && room->playerTtlMs > 0 &&
        (KeptPlaces(c.id, {}) >= m_Config.keptPlacesPerConnection ||
         KeptPlaces(0, c.host) >= m_Config.keptPlacesPerAddress)) {
        Log::Warning("Server: {0} leaves \"{1}\" without keeping its place: kept places at the limit", Describe(c),
                     Printable(room->name));
        // The leaving actor is not yet marked inactive, so the counts cover earlier places only:
        // with a limit of 2, the third is not kept. It then takes the same path as a player who
        // leaves for good.
        keepPlace = false;
    }
    if (keepPlace && room->playerTtlMs > 0) {
        // Set before UpdateMaster, which would otherwise let the absent player remain master.
        a.inactive = true;
        a.inactiveSince = Now();
        a.keptFor = c.id;
        a.keptForHost = c.host;
        UpdateMaster(*room);
        SendToRoom(*room, MakeEvent(EventCode::PlayerLeft, {{Param::ActorNumber, number}, {Param::Inactive, true}}), number);
        m_RoomListDirty = true;
    } else {
        // The reference a is invalid from here on; the code below works with the number alone.
        room->actors.erase(it);
        std::vector<int> gone;
        for (auto& [id, v] : room->views)
            if (v.owner == number) gone.push_back(id);
        for (int id : gone) room->views.erase(id);
        // Runs after the erase, so the leaver cannot be chosen, and before the other events, so
        // clients know the new master when the objects disappear.
        UpdateMaster(*room);
        for (int id : gone) SendToRoom(*room, MakeEvent(EventCode::Destroy, {{Param::ViewId, id}}), 0);
        SendToRoom(*room, MakeEvent(EventCode::PlayerLeft, {{Param::ActorNumber, number}, {Param::Inactive, false}}), 0);
        m_RoomListDirty = true;
    }
    // A kept place is still an actor, so a room with nothing but inactive players stays.
    RemoveRoomIfDone(room->name);
}

// Does nothing for an unknown name or while any actor is left, inactive ones included, so it can
// be called after every departure.
void RoomServer::RemoveRoomIfDone(const std::string& name) {
    auto it = m_Rooms.find(name);
    if (it == m_Rooms.end() || !it->second->actors.empty()) return;
    if (Shared()) m_Directory->Release(it->first);  // before the erase: `name` may be the room's own
    // If name was the room's own string, it is gone after this line and must not be read again.
    m_Rooms.erase(it);
    m_RoomListDirty = true;
}

void RoomServer::OpLeaveRoom(Client& c, const Message& m) {
    if (c.room.empty()) {
        Refuse(c, OpCode::LeaveRoom, ReturnCode::OperationNotAllowed, "not in a room");
        return;
    }
    auto& keep = m.Get(Param::KeepPlace);
    if (!Optional(keep, ValueType::Bool)) {
        Refuse(c, OpCode::LeaveRoom, ReturnCode::InvalidParameters, "bad leave");
        return;
    }
    // Without the option the place is given up. Asking to keep it has an effect only in a room
    // whose time to live is above 0 and below the limits on kept places.
    LeaveRoom(c, keep.AsBool(false));
    Respond(c, OpCode::LeaveRoom, ReturnCode::Ok, "");
}

// Target 0 means the room, any other number a player. Each branch builds the merged table aside,
// checks it, asks for the right to send, and only then stores it.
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
    if (!target.Is(ValueType::Int) || !Optional(props, ValueType::Table) || !Optional(open, ValueType::Bool) ||
        !Optional(visible, ValueType::Bool)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad property change");
        return;
    }
    // Empty when no properties were given, so a request that only changes the open flag takes the
    // same path.
    Table changed = props.AsTable() ? *props.AsTable() : Table{};
    // Everyone counts, the sender too, because the change is sent back to it as well.
    const int receivers = CountReceivers(*room, 0);
    if (target.AsInt() == 0) {
        // The room's properties, its open flag and its visibility belong to the master client.
        if (c.actor != room->master) {
            Refuse(c, op, ReturnCode::OperationNotAllowed, "only the master client changes the room");
            return;
        }
        // All or nothing: the change is checked as a whole before any of it applies.
        Table merged = room->properties;
        merged.Merge(changed);
        size_t bytes = merged.Empty() ? 0 : EncodedBytes(Value(merged));
        // The merged result is measured, not the change alone, so many small changes cannot add up
        // to more than the limit.
        if (merged.Size() > kClientLimits.maxTableCount || bytes > m_Config.maxRoomPropertyBytes) {
            Refuse(c, op, ReturnCode::InvalidParameters,
                   merged.Size() > kClientLimits.maxTableCount ? "too many room properties" : "room properties too large");
            return;
        }
        // Asked last, so only changes that will be sent are charged; on false nothing has been
        // applied yet.
        if (!AdmitFanout(c, *room, op, receivers, true)) return;
        room->properties = std::move(merged);
        room->propertyBytes = bytes;
        if (!open.IsNull()) room->open = open.AsBool();
        if (!visible.IsNull()) room->visible = visible.AsBool();
        Respond(c, op, ReturnCode::Ok, "");
        // Properties carry only what changed, while both flags are sent as they now stand, whether
        // or not this request touched them.
        Params p{{Param::Properties, changed}, {Param::ActorNumber, c.actor},
                 {Param::IsOpen, room->open}, {Param::IsVisible, room->visible}};
        SendToRoom(*room, MakeEvent(EventCode::RoomProperties, std::move(p)), 0);
        m_RoomListDirty = true;
        return;
    }
    // A player's properties are set by that player alone.
    if (target.AsInt() != c.actor || !open.IsNull() || !visible.IsNull()) {
        // The open flag and visibility are refused here even for the player's own number, as they
        // belong to target 0.
        Refuse(c, op, ReturnCode::OperationNotAllowed, "a player's properties are set by that player only");
        return;
    }
    Actor& a = room->actors[c.actor];
    Table merged = a.properties;
    merged.Merge(changed);
    // The actor's total covers views and properties together, so the old size is swapped for the
    // new: 900 in total with properties growing from 100 to 250 gives 1050, refused at a limit of
    // 1000. Subtracting first keeps the unsigned sum from going below zero.
    size_t before = a.properties.Empty() ? 0 : EncodedBytes(Value(a.properties));
    size_t after = merged.Empty() ? 0 : EncodedBytes(Value(merged));
    if (merged.Size() > kClientLimits.maxTableCount || a.bytes - before + after > m_Config.maxActorBytes) {
        Refuse(c, op, ReturnCode::InvalidParameters,
               merged.Size() > kClientLimits.maxTableCount ? "too many player properties" : "player data too large");
        return;
    }
    if (!AdmitFanout(c, *room, op, receivers, true)) return;
    a.properties = std::move(merged);
    a.bytes = a.bytes - before + after;
    Respond(c, op, ReturnCode::Ok, "");
    SendToRoom(*room,
               MakeEvent(EventCode::PlayerProperties,
                         {{Param::Target, c.actor}, {Param::Properties, changed}, {Param::ActorNumber, c.actor}}),
               0);
}

// Passes a custom event on to the room. The content is relayed as it came, without a look at its
// type or meaning.
void RoomServer::OpRaiseEvent(Client& c, const Message& m) {
    const OpCode op = OpCode::RaiseEvent;
    Room* room = CurrentRoom(c);
    if (!room) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "not in a room");
        return;
    }
    auto& code = m.Get(Param::Code);
    auto& to = m.Get(Param::Receivers);
    if (!code.Is(ValueType::Int) || code.AsInt() < 0 || code.AsInt() > 199 || !Optional(to, ValueType::Int) ||
        to.AsInt(0) < 0 || to.AsInt(0) > 1) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad event code or receivers");
        return;
    }
    // The range check above guarantees 0 or 1, so the cast gives a valid choice. An exception of 0
    // leaves nobody out; otherwise the sender does not get its own event.
    int except = static_cast<Receivers>(to.AsInt(0)) == Receivers::All ? 0 : c.actor;
    if (!AdmitFanout(c, *room, op, CountReceivers(*room, except), true)) return;
    Respond(c, op, ReturnCode::Ok, "");
    Params p{{Param::Code, code}, {Param::Content, m.Get(Param::Content)}, {Param::ActorNumber, c.actor}};
    SendToRoom(*room, MakeEvent(EventCode::Custom, std::move(p)), except);
}

// Unlike the operations that change the room, success brings no Ok answer. OpState works the same
// way, and both pass false to Refuse and to the fanout check.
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
    if (!viewId.Is(ValueType::Int) || !IsText(method, kMaxMethodName) || !Optional(args, ValueType::Array)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad remote call", false);
        return;
    }
    auto it = room->views.find(viewId.AsInt());
    // Calls may only be made on views the caller owns; an unknown view gets the same refusal as a
    // foreign one.
    if (it == room->views.end() || it->second.owner != c.actor) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "remote call on a view it does not own", false);
        return;
    }
    if (!AdmitFanout(c, *room, op, CountReceivers(*room, c.actor), false)) return;
    // The caller's number and the time are filled in by the server, so receivers need not rely on
    // what the caller says about itself.
    Params p{{Param::ViewId, viewId}, {Param::MethodName, method}, {Param::Arguments, args},
             {Param::ActorNumber, c.actor}, {Param::ServerTime, ServerTimeMs()}};
    SendToRoom(*room, MakeEvent(EventCode::Rpc, std::move(p)), c.actor);
}

// Stores a new view for the player and announces it to the others; players who join later get it
// in their join answer. All checks come first, so a refused creation leaves no trace.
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
        !rot.Is(ValueType::Quaternion) || !Optional(group, ValueType::Int) || !Optional(data, ValueType::Array)) {
        Refuse(c, op, ReturnCode::InvalidParameters, "bad creation");
        return;
    }
    // The types were checked just before, so these reads get real values.
    if (!IsSanePosition(pos.AsVector3()) || !IsSaneRotation(rot.AsQuaternion())) {
        Refuse(c, op, ReturnCode::InvalidParameters, "position or rotation out of range");
        return;
    }
    // If kViewsPerActor were 1000, actor 3 could use 3001 to 3999: 3000 fails on the remainder,
    // and 4001 belongs to actor 4. As actors have different numbers, two players cannot pick the
    // same id.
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
    ValueArray viewData = data.AsArray() ? *data.AsArray() : ValueArray{};
    // Taken once, so that the measured record, the stored view and the event carry the same time.
    int32_t now = ServerTimeMs();
    size_t bytes = EncodedBytes(ViewRecord(id, c.actor, templ.AsString(), pos.AsVector3(), rot.AsQuaternion(),
                                           group.AsInt(0), viewData, now));
    Actor& a = room->actors[c.actor];
    if (a.bytes + bytes > m_Config.maxActorBytes) {
        Refuse(c, op, ReturnCode::InvalidParameters, "player data too large");
        return;
    }
    if (!AdmitFanout(c, *room, op, CountReceivers(*room, c.actor), true)) return;
    // Changed only after the last check that can refuse, together with the view that the bytes
    // belong to.
    a.bytes += bytes;
    View& v = room->views[id];
    v.id = id;
    v.owner = c.actor;
    v.templateName = templ.AsString();
    v.position = pos.AsVector3();
    v.rotation = rot.AsQuaternion();
    v.group = group.AsInt(0);
    v.data = std::move(viewData);
    v.serverTime = now;
    // Remembered so that OpDestroy gives back exactly what was charged here.
    v.bytes = bytes;
    Respond(c, op, ReturnCode::Ok, "");
    // Reads the data from the view, because viewData has been moved from.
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
    // A parameter of the wrong type is treated like an unknown view, so the one check below covers
    // both.
    auto it = viewId.Is(ValueType::Int) ? room->views.find(viewId.AsInt()) : room->views.end();
    if (it == room->views.end() || it->second.owner != c.actor) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "destroy of a view it does not own");
        return;
    }
    if (!AdmitFanout(c, *room, op, CountReceivers(*room, c.actor), true)) return;
    Actor& a = room->actors[c.actor];
    // The smaller of the two is subtracted, so the unsigned total stops at 0 and cannot wrap to a
    // huge value that would block every later creation.
    a.bytes -= std::min(a.bytes, it->second.bytes);
    // The iterator is invalid after this; the event takes the id from the message.
    room->views.erase(it);
    Respond(c, op, ReturnCode::Ok, "");
    SendToRoom(*room, MakeEvent(EventCode::Destroy, {{Param::ViewId, viewId}}), c.actor);
}

// Relays one state entry and changes nothing in the view. The caller must have filled m_Receivers
// for this room beforehand; the times are passed in, so several entries can share one reading of
// the clock.
void RoomServer::OpState(Client& c, Room& room, const StateEntry& state, int32_t serverNow, double now) {
    const OpCode op = OpCode::SendState;
    auto it = room.views.find(state.viewId);
    if (it == room.views.end() || it->second.owner != c.actor) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "state for a view it does not own", false);
        return;
    }
    // Charged for each entry by the number of receivers, since each of them gets its own queued
    // copy.
    if (!AdmitFanoutAt(c, room, op, static_cast<int>(m_Receivers.size()), false, now)) return;
    // The sender's own estimate of the service time, kept within the last second so that a
    // client cannot claim a state from the future.
    int32_t sent = std::clamp(state.serverTime, serverNow - 1000, serverNow);
    for (Client* to : m_Receivers) QueueState(*to, state.viewId, sent, state.items, now);
}

// A client outside a room and one that is not the master get the same refusal, so CurrentRoom's
// null needs no branch of its own.
void RoomServer::OpKick(Client& c, const Message& m) {
    const OpCode op = OpCode::KickPlayer;
    Room* room = CurrentRoom(c);
    if (!room || c.actor != room->master) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "only the master client removes players");
        return;
    }
    auto& targetValue = m.Get(Param::ActorNumber);
    int target = targetValue.AsInt(0);
    auto it = room->actors.find(target);
    // The master cannot remove itself, and a kept place cannot be removed this way, as it has no
    // connection to drop.
    if (!targetValue.Is(ValueType::Int) || target == c.actor || it == room->actors.end() || it->second.inactive) {
        Refuse(c, op, ReturnCode::InvalidParameters, "no such player");
        return;
    }
    // Found by id, so a client that has already gone is simply not there; the master gets Ok all
    // the same.
    auto cit = m_Clients.find(it->second.client);
    if (cit != m_Clients.end()) {
        Log::Info("Server: master {0} removes actor {1}", Describe(c), target);
        Drop(*cit->second, DisconnectReason::Kicked, "removed by the master client");
    }
    Respond(c, op, ReturnCode::Ok, "");
}

}  // namespace server
