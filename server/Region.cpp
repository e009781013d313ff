// A region of several processes: what this process publishes to the shared directory, what it
// learns from it, and the answers that send a client to the process holding its room.
#include "engine/core/Log.h"
#include "server/RoomServer.h"
#include "server/ServerState.h"

namespace server {

using namespace net;

// Lets several processes act as one region through m_Directory. ReserveName and LocateRoom park a
// client's request in a pending map under a new ticket and ask the directory. PollDirectory, run
// from Tick when Shared() holds, matches answers to tickets and then refuses, redirects or reruns
// the request. It also rebuilds m_Remote from the newest region view and publishes this process's
// rooms. Nothing blocks on the directory, so client and room state must be looked up afresh when
// an answer arrives.
bool RoomServer::TakePending(std::map<uint64_t, PendingOp>& pending, uint64_t ticket, PendingOp& out) {
    auto it = pending.find(ticket);
    if (it == pending.end()) return false;
    out = std::move(it->second);
    pending.erase(it);
    return true;
}

// Pending requests hold a client id, not a pointer, because the connection may be erased or
// closing by the time it is needed; both cases give null.
RoomServer::Client* RoomServer::OpenClient(uint32_t id) {
    auto it = m_Clients.find(id);
    return it != m_Clients.end() && !it->second->closing ? it->second.get() : nullptr;
}

void RoomServer::PollDirectory() {
    for (auto& [ticket, result] : m_Directory->TakeResults()) {
        PendingOp p;
        // A ticket that is no longer pending, for instance because Stop cleared the maps, is
        // skipped.
        if (!TakePending(m_PendingCreates, ticket, p)) continue;
        Client* c = OpenClient(p.client);
        if (result == Reservation::Taken) {
            if (c) Refuse(*c, OpCode::CreateRoom, ReturnCode::GameIdAlreadyExists, "A game with the specified id already exist.");
            continue;
        }
        // Unavailable is not a refusal: creation goes on below, and only the warning is limited to
        // one per ten seconds.
        if (result == Reservation::Unavailable && Now() - m_LastUnreachableLog >= 10.0) {
            m_LastUnreachableLog = Now();
            Log::Warning("Server: the directory is out of reach; rooms are created here without a region-wide name check");
        }
        // Everything is checked again: the client or the room may have changed meanwhile.
        if (c) OpCreateRoom(*c, p.message, true);
        // If the client left or the creation was refused, no room stands behind the name, so it is
        // given back for others to use.
        if (!m_Rooms.count(p.name)) m_Directory->Release(p.name);
    }
    for (auto& [ticket, address] : m_Directory->TakeLocated()) {
        PendingOp p;
        if (!TakePending(m_PendingJoins, ticket, p)) continue;
        Client* c = OpenClient(p.client);
        if (!c) continue;
        // A client now in a room, a room now held here or an empty address goes through the
        // ordinary join instead.
        if (!address.empty() && c->room.empty() && !m_Rooms.count(p.name)) RespondElsewhere(*c, OpCode::JoinRoom, p.name, address);
        else OpJoinRoom(*c, p.message, true);
    }
    RegionView view;
    if (m_Directory->Latest(m_Region.version, view)) {
        m_Region = std::move(view);
        m_Remote.clear();
        // Rooms held here win over the view, and emplace keeps the first process listed for a
        // duplicate name.
        for (auto& process : m_Region.processes)
            for (auto& room : process.rooms)
                if (!m_Rooms.count(room.name)) m_Remote.emplace(room.name, RemoteRoom{room, process.address});
        m_RoomListDirty = true;
    }
    double now = Now();
    if (now - m_LastPublish >= 0.1) {
        m_LastPublish = now;
        PublishRooms();
    }
}

void RoomServer::PublishRooms() {
    std::vector<DirectoryRoom> rooms;
    rooms.reserve(m_Rooms.size());
    for (auto& [name, room] : m_Rooms) {
        DirectoryRoom r;
        r.name = name;
        r.visible = room->visible;
        r.open = room->open;
        r.players = static_cast<int>(room->actors.size());
        r.active = room->ActiveCount();
        r.maxPlayers = room->maxPlayers;
        for (auto& key : room->lobbyKeys)
            if (auto* v = room->properties.Find(key)) r.lobbyProperties.Set(key, *v);
        rooms.push_back(std::move(r));
    }
    m_Directory->Publish(std::move(rooms), static_cast<int>(m_Clients.size()));
}

// The margin of two stops clients bouncing: with 5 here, a process at 3 qualifies and one at 4
// does not. The pointer goes into m_Region, so it is dead once a new view replaces it.
DirectoryProcess* RoomServer::LeastLoadedElsewhere() {
    DirectoryProcess* best = nullptr;
    for (auto& p : m_Region.processes)
        if (!best || p.load < best->load) best = &p;
    int mine = static_cast<int>(m_Clients.size());
    return best && best->load + 2 <= mine ? best : nullptr;
}

void RoomServer::RespondElsewhere(Client& c, OpCode op, const std::string& room, const std::string& address) {
    Respond(c, op, ReturnCode::RoomElsewhere, "The room is on another server",
            {{Param::RoomName, room}, {Param::ServerAddress, address}});
}

bool RoomServer::ReserveName(Client& c, const Message& m, const std::string& name) {
    const OpCode op = OpCode::CreateRoom;
    bool waiting = false, sameName = false;
    for (auto& [ticket, p] : m_PendingCreates) {
        waiting = waiting || p.client == c.id;
        sameName = sameName || p.name == name;
    }
    // Names awaiting an answer count as taken, whichever client asked.
    if (m_Remote.count(name) || sameName) {
        Refuse(c, op, ReturnCode::GameIdAlreadyExists, "A game with the specified id already exist.");
        return false;
    }
    if (waiting) {
        Refuse(c, op, ReturnCode::OperationNotAllowed, "a room creation of this connection is under way");
        return false;
    }
    uint64_t ticket = ++m_NextTicket;
    // The whole message is kept, since PollDirectory replays it once the answer is in.
    m_PendingCreates[ticket] = PendingOp{c.id, m, name};
    m_Directory->Reserve(ticket, name);
    return true;
}

bool RoomServer::LocateRoom(Client& c, const Message& m, const std::string& name) {
    for (auto& [ticket, p] : m_PendingJoins)
        if (p.client == c.id) {
            Refuse(c, OpCode::JoinRoom, ReturnCode::OperationNotAllowed, "a join of this connection is under way");
            return false;
        }
    uint64_t ticket = ++m_NextTicket;
    m_PendingJoins[ticket] = PendingOp{c.id, m, name};
    m_Directory->Locate(ticket, name);
    return true;
}

Value RoomServer::RemoteListEntry(const DirectoryRoom& room) const {
    Table t;
    t.Set("name", room.name);
    t.Set("open", room.open);
    t.Set("players", static_cast<int32_t>(room.players));
    t.Set("max", static_cast<int32_t>(room.maxPlayers));
    t.Set("props", room.lobbyProperties);
    return Value(std::move(t));
}

}  // namespace server
