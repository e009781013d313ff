#include "server/RoomServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "server/ServerState.h"

namespace server {

using namespace net;

namespace {
std::string AddressText(const ENetAddress& a) {
    char host[64] = {0};
    enet_address_get_host_ip(&a, host, sizeof host);
    return std::string(host) + ":" + std::to_string(a.port);
}
}  // namespace

RoomServer::RoomServer(ServerConfig config) : m_Config(std::move(config)) {}

RoomServer::~RoomServer() { Stop(); }

int32_t RoomServer::ServerTimeMs() const {
    return static_cast<int32_t>(static_cast<int64_t>((SteadySeconds() - m_StartSeconds) * 1000.0));
}

bool RoomServer::Start() {
    if (m_Host) return true;
    if (enet_initialize() != 0) {
        Log::Error("Server: ENet could not be initialised");
        return false;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, m_Config.bindAddress.c_str()) != 0) {
        Log::Error("Server: bad bind address \"{0}\"", m_Config.bindAddress);
        enet_deinitialize();
        return false;
    }
    address.port = m_Config.port;
    size_t peers = std::min<size_t>(m_Config.maxPeers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
    m_Host = enet_host_create(&address, peers, kChannelCount, 0, 0);
    if (!m_Host) {
        Log::Error("Server: cannot listen on {0}:{1}", m_Config.bindAddress, m_Config.port);
        enet_deinitialize();
        return false;
    }
    m_Host->maximumPacketSize = m_Config.maxPacketBytes;
    m_Host->maximumWaitingData = m_Config.maxWaitingBytes;
    m_Host->duplicatePeers = std::max<size_t>(1, m_Config.peersPerAddress);
    ENetAddress bound{};
    enet_socket_get_address(m_Host->socket, &bound);
    m_Port = bound.port;
    m_StartSeconds = SteadySeconds();
    m_LastTimers = m_LastRoomList = m_StartSeconds;
    uint32_t seed = m_Config.seed;
    if (seed == 0) seed = std::random_device{}();
    m_Random.seed(seed);
    std::random_device rd;
    m_TokenRandom.seed((static_cast<uint64_t>(rd()) << 32) ^ rd());
    Log::Info("Server: region \"{0}\" listening on {1}:{2}", m_Config.region, m_Config.bindAddress, m_Port);
    return true;
}

void RoomServer::Stop() {
    if (!m_Host) return;
    for (auto& [id, c] : m_Clients)
        if (c->peer) enet_peer_disconnect(c->peer, static_cast<uint32_t>(DisconnectReason::ServerShutdown));
    enet_host_flush(m_Host);
    m_Clients.clear();
    m_Rooms.clear();
    enet_host_destroy(m_Host);
    m_Host = nullptr;
    enet_deinitialize();
}

void RoomServer::Service(int timeoutMs) {
    if (!m_Host) return;
    ENetEvent event;
    int r = enet_host_service(m_Host, &event, static_cast<enet_uint32>(std::max(0, timeoutMs)));
    while (r > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: OnConnect(event.peer); break;
            case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(event.peer); break;
            case ENET_EVENT_TYPE_RECEIVE:
                OnReceive(event.peer, event.channelID, event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            default: break;
        }
        r = enet_host_check_events(m_Host, &event);
    }
    double now = SteadySeconds();
    if (now - m_LastTimers >= 0.1) {
        m_LastTimers = now;
        RunTimers();
    }
    if (m_RoomListDirty && (now - m_LastRoomList) * 1000.0 >= m_Config.roomListIntervalMs) BroadcastRoomList(false);
    enet_host_flush(m_Host);
    m_Stats.connected = m_Clients.size();
    m_Stats.rooms = m_Rooms.size();
}

void RoomServer::OnConnect(ENetPeer* peer) {
    if (m_Clients.size() >= m_Config.maxUsers) {
        Log::Warning("Server: refused connection from {0}: too many users", AddressText(peer->address));
        enet_peer_disconnect(peer, static_cast<uint32_t>(DisconnectReason::MaxCcu));
        peer->data = nullptr;
        return;
    }
    auto c = std::make_unique<Client>();
    c->id = m_NextClientId++;
    c->peer = peer;
    c->address = AddressText(peer->address);
    double now = SteadySeconds();
    c->lastHeard = now;
    c->messages.Init(m_Config.messagesPerSecond, m_Config.messageBurst, now);
    c->bytes.Init(m_Config.bytesPerSecond, m_Config.byteBurst, now);
    // ENet's own timeout is the backstop; the idle timeout below reports ServerTimeout first.
    enet_peer_timeout(peer, 0, 15000, 30000);
    peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(c->id));
    m_Clients.emplace(c->id, std::move(c));
}

void RoomServer::OnDisconnect(ENetPeer* peer) {
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
    peer->data = nullptr;
    auto it = m_Clients.find(id);
    if (it == m_Clients.end()) return;
    Client& c = *it->second;
    c.peer = nullptr;
    // A dropped connection keeps its place when the room keeps places.
    if (!c.room.empty()) LeaveRoom(c, true);
    m_Clients.erase(it);
}

std::string RoomServer::Describe(const Client& c) const {
    std::string s = "peer " + std::to_string(c.id) + " (" + c.address;
    if (!c.nickName.empty()) s += ", \"" + Printable(c.nickName) + "\"";
    if (c.actor) s += ", actor " + std::to_string(c.actor) + " in \"" + Printable(c.room) + "\"";
    return s + ")";
}

void RoomServer::Drop(Client& c, DisconnectReason reason, const std::string& why) {
    if (c.closing) return;
    Log::Warning("Server: disconnecting {0}: {1}", Describe(c), why);
    c.closing = true;
    if (reason == DisconnectReason::ProtocolViolation || reason == DisconnectReason::Flooding)
        ++m_Stats.protocolDisconnects;
    if (c.peer) enet_peer_disconnect_later(c.peer, static_cast<uint32_t>(reason));
    // The room sees the player go at once; a broken client does not keep its place.
    if (!c.room.empty()) LeaveRoom(c, reason == DisconnectReason::ServerTimeout);
}

void RoomServer::OnReceive(ENetPeer* peer, uint8_t channel, const uint8_t* data, size_t size) {
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
    auto it = m_Clients.find(id);
    if (it == m_Clients.end()) return;
    Client& c = *it->second;
    if (c.closing) return;
    double now = SteadySeconds();
    if (!c.messages.Take(1.0, now) || !c.bytes.Take(static_cast<double>(size), now)) {
        Drop(c, DisconnectReason::Flooding, "over the message rate");
        return;
    }
    Message m;
    DecodeError e = DecodeMessage({data, size}, m, kClientLimits);
    if (e != DecodeError::None) {
        ++m_Stats.decodeFailures;
        Drop(c, DisconnectReason::ProtocolViolation,
             std::string("message dropped: ") + DecodeErrorName(e) + " (" + std::to_string(size) + " bytes)");
        return;
    }
    if (m.kind != MessageKind::Operation) {
        ++m_Stats.decodeFailures;
        Drop(c, DisconnectReason::ProtocolViolation, "message dropped: not an operation");
        return;
    }
    ++m_Stats.received;
    c.lastHeard = now;
    Dispatch(c, m, channel);
}

void RoomServer::Dispatch(Client& c, const Message& m, uint8_t channel) {
    auto op = static_cast<OpCode>(m.code);
    if (!c.hello && op != OpCode::Hello && op != OpCode::Ping) {
        Drop(c, DisconnectReason::ProtocolViolation, "operation before hello");
        return;
    }
    // Only the state stream travels unreliably; anything else there is a broken client.
    if ((channel == kStateChannel) != (op == OpCode::SendState)) {
        Drop(c, DisconnectReason::ProtocolViolation, "operation on the wrong channel");
        return;
    }
    switch (op) {
        case OpCode::Hello: OpHello(c, m); break;
        case OpCode::JoinLobby: OpJoinLobby(c); break;
        case OpCode::LeaveLobby: OpLeaveLobby(c); break;
        case OpCode::CreateRoom: OpCreateRoom(c, m); break;
        case OpCode::JoinRoom: OpJoinRoom(c, m); break;
        case OpCode::JoinRandomRoom: OpJoinRandomRoom(c, m); break;
        case OpCode::LeaveRoom: OpLeaveRoom(c, m); break;
        case OpCode::SetProperties: OpSetProperties(c, m); break;
        case OpCode::RaiseEvent: OpRaiseEvent(c, m); break;
        case OpCode::Rpc: OpRpc(c, m); break;
        case OpCode::Instantiate: OpInstantiate(c, m); break;
        case OpCode::Destroy: OpDestroy(c, m); break;
        case OpCode::SendState: OpSendState(c, m); break;
        case OpCode::KickPlayer: OpKick(c, m); break;
        case OpCode::SetNickName: {
            auto& v = m.Get(Param::NickName);
            if (!v.Is(ValueType::String) || v.AsString().size() > 64) {
                Refuse(c, op, ReturnCode::InvalidParameters, "bad nickname");
                break;
            }
            c.nickName = v.AsString();
            Respond(c, op, ReturnCode::Ok, "");
            break;
        }
        case OpCode::Ping: {
            Params p;
            p[Param::ClientTime] = m.Get(Param::ClientTime).AsInt();
            p[Param::ServerTime] = ServerTimeMs();
            Respond(c, op, ReturnCode::Ok, "", std::move(p));
            break;
        }
        default: Drop(c, DisconnectReason::ProtocolViolation, "unknown operation " + std::to_string(m.code));
    }
}

bool RoomServer::Refuse(Client& c, OpCode op, int16_t code, const std::string& reason, bool respond) {
    ++m_Stats.refusals;
    Log::Warning("Server: refused operation {0} of {1}: {2}", static_cast<int>(op), Describe(c), reason);
    if (respond) Respond(c, op, code, reason);
    return false;
}

void RoomServer::Respond(Client& c, OpCode op, int16_t code, const std::string& message, Params params) {
    Send(c, MakeResponse(op, code, message, std::move(params)));
}

void RoomServer::Send(Client& c, const Message& m, uint8_t channel) {
    if (!c.peer || c.closing) return;
    std::string bytes;
    if (!EncodeMessage(m, bytes, kServerLimits)) {
        Log::Error("Server: message {0} to {1} does not fit the protocol bounds", static_cast<int>(m.code), Describe(c));
        return;
    }
    enet_uint32 flags = channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (enet_peer_send(c.peer, channel, packet) != 0) enet_packet_destroy(packet);
}

void RoomServer::SendToRoom(Room& room, const Message& m, int exceptActor, uint8_t channel) {
    std::string bytes;
    if (!EncodeMessage(m, bytes, kServerLimits)) {
        Log::Error("Server: message {0} to room \"{1}\" does not fit the protocol bounds", static_cast<int>(m.code), room.name);
        return;
    }
    enet_uint32 flags = channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE;
    // One packet, shared by every receiver (ENet counts the references).
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    for (auto& [number, actor] : room.actors) {
        if (actor.inactive || number == exceptActor) continue;
        auto it = m_Clients.find(actor.client);
        if (it == m_Clients.end() || !it->second->peer || it->second->closing) continue;
        ENetPeer* peer = it->second->peer;
        if (channel == kStateChannel) {
            // A receiver that cannot keep up loses states, not the server's memory.
            if (peer->reliableDataInTransit > m_Config.maxOutgoingReliableBytes) continue;
            ++m_Stats.relayedStates;
        }
        enet_peer_send(peer, channel, packet);
    }
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

void RoomServer::RunTimers() {
    double now = SteadySeconds();
    for (auto& [id, c] : m_Clients) {
        if (c->closing) continue;
        if ((now - c->lastHeard) * 1000.0 > m_Config.idleTimeoutMs)
            Drop(*c, DisconnectReason::ServerTimeout, "nothing heard for too long");
        else if (c->peer && c->peer->reliableDataInTransit > m_Config.maxOutgoingReliableBytes * 2)
            Drop(*c, DisconnectReason::ProtocolViolation, "not reading its data");
    }
    std::vector<std::string> names;
    for (auto& [name, room] : m_Rooms) names.push_back(name);
    for (auto& name : names) {
        auto it = m_Rooms.find(name);
        if (it == m_Rooms.end()) continue;
        Room& room = *it->second;
        std::vector<int> expired;
        for (auto& [n, a] : room.actors)
            if (a.inactive && (now - a.inactiveSince) * 1000.0 >= room.playerTtlMs) expired.push_back(n);
        for (int n : expired) RemoveActor(room, n);
        RemoveRoomIfDone(name);
    }
}

}  // namespace server
