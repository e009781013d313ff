#include "server/RoomServer.h"

#include <enet/enet.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "engine/core/Log.h"
#include "server/ServerState.h"

namespace server {

using namespace net;

namespace {
// The server whose Service is running on this thread (ENet's intercept callback has no user data).
thread_local bool* t_HandshakeSeen = nullptr;

/// Sees every datagram before ENet handles it: one addressed to no peer yet begins a handshake.
int ENET_CALLBACK WatchHandshakes(ENetHost* host, ENetEvent*) {
    if (t_HandshakeSeen && host->receivedDataLength >= 2) {
        enet_uint16 peerId = static_cast<enet_uint16>((host->receivedData[0] << 8) | host->receivedData[1]);
        peerId &= ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
        if (peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID) *t_HandshakeSeen = true;
    }
    return 0;  // ENet goes on with it as usual
}

std::string HostText(const ENetAddress& a) {
    char host[64] = {0};
    enet_address_get_host_ip(&a, host, sizeof host);
    return host;
}

bool Pending(ENetPeerState s) {
    return s == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || s == ENET_PEER_STATE_CONNECTION_PENDING ||
           s == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

/// ENet's packet bound guards what clients send; the server's own messages (a join answer, a
/// page of the room list) may be larger and are fragmented by ENet. The bound is lifted only
/// around the server's own sends.
class SendBound {
public:
    SendBound(ENetHost* host, size_t bytes) : m_Host(host) {
        if (!m_Host) return;
        m_Saved = m_Host->maximumPacketSize;
        m_Host->maximumPacketSize = std::max(m_Saved, bytes);
    }
    ~SendBound() {
        if (m_Host) m_Host->maximumPacketSize = m_Saved;
    }

private:
    ENetHost* m_Host;
    size_t m_Saved = 0;
};
}  // namespace

RoomServer::RoomServer(ServerConfig config)
    : m_Config(std::move(config)), m_Directory(std::make_unique<InProcessDirectory>()) {}

void RoomServer::UseDirectory(std::unique_ptr<Directory> directory) {
    m_Directory = directory ? std::move(directory) : std::make_unique<InProcessDirectory>();
}

RoomServer::~RoomServer() { Stop(); }

double RoomServer::DefaultNow() { return SteadySeconds(); }

int32_t RoomServer::ServerTimeMs() const {
    return static_cast<int32_t>(static_cast<int64_t>((Now() - m_StartSeconds) * 1000.0));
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
    m_Host->intercept = WatchHandshakes;
    if (m_Config.socketBufferBytes > 0) {
        enet_socket_set_option(m_Host->socket, ENET_SOCKOPT_RCVBUF, m_Config.socketBufferBytes);
        enet_socket_set_option(m_Host->socket, ENET_SOCKOPT_SNDBUF, m_Config.socketBufferBytes);
    }
    m_PendingSince.assign(m_Host->peerCount, 0.0);
    m_SlotClients.assign(m_Host->peerCount, nullptr);
    ENetAddress bound{};
    enet_socket_get_address(m_Host->socket, &bound);
    m_Port = bound.port;
    m_StartSeconds = Now();
    m_LastTimers = m_LastRoomList = m_StartSeconds;
    uint32_t seed = m_Config.seed;
    if (seed == 0) seed = std::random_device{}();
    m_Random.seed(seed);
    Log::Info("Server: region \"{0}\" listening on {1}:{2}", m_Config.region, m_Config.bindAddress, m_Port);
    return true;
}

void RoomServer::UseFakeNetwork(FakeNetwork network, std::function<double()> clock) {
    m_Fake = std::make_unique<FakeNetwork>(std::move(network));
    m_Clock = std::move(clock);
    m_StartSeconds = Now();
    m_LastTimers = m_LastRoomList = m_StartSeconds;
    m_Random.seed(m_Config.seed ? m_Config.seed : 1);
}

void RoomServer::Stop() {
    if (!m_Host) return;
    for (auto& [id, c] : m_Clients)
        if (c->peer) enet_peer_disconnect(c->peer, static_cast<uint32_t>(DisconnectReason::ServerShutdown));
    enet_host_flush(m_Host);
    m_StatesWaiting.clear();
    m_Clients.clear();
    m_SlotClients.clear();
    m_Rooms.clear();
    m_PendingCreates.clear();
    m_PendingJoins.clear();
    enet_host_destroy(m_Host);
    m_Host = nullptr;
    enet_deinitialize();
}

void RoomServer::Service(int timeoutMs) {
    if (!m_Host) return;
    ENetEvent event;
    PaceThePass(timeoutMs);
    t_HandshakeSeen = &m_HandshakeSeen;
    // Held states wake the pass in time, even when nothing arrives.
    if (!m_StatesWaiting.empty()) {
        double due = m_StatesWaiting.front().since + m_Config.stateHoldMs / 1000.0 - Now();
        timeoutMs = std::min(timeoutMs, static_cast<int>(std::max(0.0, due) * 1000.0) + 1);
    }
    int r = enet_host_service(m_Host, &event, static_cast<enet_uint32>(std::max(0, timeoutMs)));
    // ENet stops reading the socket at a connection or disconnection (and after 256
    // datagrams): what is left there is read in the next pass, without a pause.
    m_PassCutShort = r > 0 && (event.type == ENET_EVENT_TYPE_CONNECT || event.type == ENET_EVENT_TYPE_DISCONNECT);
    size_t events = 0;
    while (r > 0) {
        ++events;
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: OnConnect(event.peer); break;
            case ENET_EVENT_TYPE_DISCONNECT: {
                auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.peer->data));
                event.peer->data = nullptr;
                OnDisconnect(id);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                if (Client* c = SlotClient(event.peer)) OnReceive(*c, event.channelID, event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                break;
            }
            default: break;
        }
        r = enet_host_check_events(m_Host, &event);
    }
    m_PassCutShort = m_PassCutShort || events >= 256;
    Tick();
    enet_host_flush(m_Host);
}

void RoomServer::PaceThePass(int& timeoutMs) {
    double now = Now();
    double early = m_LastPass + m_Config.passIntervalMs / 1000.0 - now;
    if (early > 0.0 && timeoutMs > 0 && !m_PassCutShort) {
        early = std::min(early, timeoutMs / 1000.0);
        const auto nanos = static_cast<long long>(early * 1e9);
        timespec ts{static_cast<time_t>(nanos / 1000000000LL), static_cast<long>(nanos % 1000000000LL)};
        nanosleep(&ts, nullptr);
        timeoutMs = std::max(0, timeoutMs - static_cast<int>(early * 1000.0));
        now = Now();
    }
    m_LastPass = now;
}

void RoomServer::Tick() {
    double now = Now();
    // Every pass, not only with the timers: a burst of forged handshakes fills the free slots
    // at once, and each pass it is left there is a pass in which nobody else gets in.
    ResetUnfinishedHandshakes();
    if (now - m_LastTimers >= 0.1) {
        m_LastTimers = now;
        RunTimers();
    }
    if (Shared()) PollDirectory();
    if (m_RoomListDirty && (now - m_LastRoomList) * 1000.0 >= m_Config.roomListIntervalMs) BroadcastRoomList();
    if (!m_Listing.empty()) {
        std::vector<uint32_t> listing;
        listing.swap(m_Listing);
        for (uint32_t id : listing) {
            Client* c = OpenClient(id);
            if (!c || !c->listing) continue;
            ContinueListing(*c);
            if (c->listing && std::find(m_Listing.begin(), m_Listing.end(), id) == m_Listing.end()) m_Listing.push_back(id);
        }
    }
    FinishDrops();
    FlushStates(false);
    m_Stats.connected = m_Clients.size();
    m_Stats.rooms = m_Rooms.size();
}

RoomServer::Client& RoomServer::AddClient(ENetPeer* peer, const std::string& host, const std::string& address) {
    auto c = std::make_unique<Client>();
    c->id = m_NextClientId++;
    c->peer = peer;
    c->fake = peer == nullptr;
    c->host = host;
    c->address = address;
    double now = Now();
    c->connectedAt = c->lastHeard = now;
    c->messages.Init(m_Config.messagesPerSecond, m_Config.messageBurst, now);
    c->bytes.Init(m_Config.bytesPerSecond, m_Config.byteBurst, now);
    c->fanout.Init(m_Config.fanoutPerConnection, m_Config.fanoutBurstPerConnection, now);
    c->lobbyJoins.Init(m_Config.lobbyJoinsPerSecond, m_Config.lobbyJoinBurst, now);
    c->logLines.Init(10.0, 20.0, now);
    Client& ref = *c;
    m_Clients.emplace(c->id, std::move(c));
    return ref;
}

void RoomServer::OnConnect(ENetPeer* peer) {
    size_t slot = static_cast<size_t>(peer - m_Host->peers);
    if (slot < m_PendingSince.size()) m_PendingSince[slot] = 0.0;
    std::string host = HostText(peer->address);
    if (m_Clients.size() >= m_Config.maxUsers) {
        Log::Warning("Server: refused connection from {0}:{1}: too many users", host, static_cast<int>(peer->address.port));
        enet_peer_disconnect(peer, static_cast<uint32_t>(DisconnectReason::MaxCcu));
        peer->data = nullptr;
        return;
    }
    Client& c = AddClient(peer, host, host + ":" + std::to_string(peer->address.port));
    // ENet's own timeout is the backstop; the idle timeout below reports ServerTimeout first.
    enet_peer_timeout(peer, 0, 15000, 30000);
    // ENet thins unreliable packets out when a reliable round trip comes back slower than
    // usual: a busy client that answers a ping late loses car states it had room for. What
    // waits for a peer is bounded here instead (states are skipped over half the queue bound),
    // so the throttle never closes; ENet passes the setting on to the client's side as well.
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
    peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(c.id));
    if (slot < m_SlotClients.size()) m_SlotClients[slot] = &c;
}

RoomServer::Client* RoomServer::SlotClient(ENetPeer* peer) const {
    size_t slot = static_cast<size_t>(peer - m_Host->peers);
    if (slot >= m_SlotClients.size()) return nullptr;
    Client* c = m_SlotClients[slot];
    return c && c->peer == peer ? c : nullptr;
}

void RoomServer::ForgetPeer(Client& c) {
    if (!c.peer || !m_Host) return;
    size_t slot = static_cast<size_t>(c.peer - m_Host->peers);
    if (slot < m_SlotClients.size() && m_SlotClients[slot] == &c) m_SlotClients[slot] = nullptr;
}

uint32_t RoomServer::FakeConnect(const std::string& host) {
    if (!m_Fake || m_Clients.size() >= m_Config.maxUsers) return 0;
    return AddClient(nullptr, host, host + ":fake").id;
}

void RoomServer::FakeReceive(uint32_t id, uint8_t channel, std::span<const uint8_t> bytes) {
    auto it = m_Clients.find(id);
    if (it == m_Clients.end() || !it->second->fake) return;
    OnReceive(*it->second, channel, bytes.data(), bytes.size());
    FinishDrops();
}

void RoomServer::FakeDisconnect(uint32_t id) {
    auto it = m_Clients.find(id);
    if (it == m_Clients.end() || !it->second->fake) return;
    OnDisconnect(id);
}

void RoomServer::OnDisconnect(uint32_t id) {
    auto it = m_Clients.find(id);
    if (it == m_Clients.end()) return;
    Client& c = *it->second;
    ForgetPeer(c);
    c.peer = nullptr;
    // A dropped connection keeps its place when the room keeps places.
    if (!c.room.empty()) LeaveRoom(c, true);
    ForgetStates(id);
    m_Clients.erase(it);
}

std::string RoomServer::Describe(const Client& c) const {
    std::string s = "peer " + std::to_string(c.id) + " (" + c.address;
    if (!c.nickName.empty()) s += ", \"" + Printable(c.nickName) + "\"";
    if (c.actor) s += ", actor " + std::to_string(c.actor) + " in \"" + Printable(c.room) + "\"";
    return s + ")";
}

void RoomServer::Drop(Client& c, DisconnectReason reason, const std::string& why, bool now) {
    if (c.closing) return;
    Log::Warning("Server: disconnecting {0}: {1}", Describe(c), why);
    c.closing = true;
    c.listing = false;
    if (reason == DisconnectReason::ProtocolViolation || reason == DisconnectReason::Flooding)
        ++m_Stats.protocolDisconnects;
    if (now || c.fake) {
        // What waits for it is dropped with the connection, at the end of this pass; so is its
        // place in the room (a cut may come from inside a send to that room).
        c.dropReason = static_cast<uint32_t>(reason);
        m_DropNow.push_back(c.id);
        if (now) return;
    } else if (c.peer) {
        enet_peer_disconnect_later(c.peer, static_cast<uint32_t>(reason));
    }
    // The room sees the player go at once; a broken client does not keep its place.
    if (!c.room.empty()) LeaveRoom(c, reason == DisconnectReason::ServerTimeout);
}

void RoomServer::FinishDrops() {
    while (!m_DropNow.empty()) {
        std::vector<uint32_t> ids;
        ids.swap(m_DropNow);
        for (uint32_t id : ids) {
            auto it = m_Clients.find(id);
            if (it == m_Clients.end()) continue;
            Client& c = *it->second;
            if (!c.room.empty()) LeaveRoom(c, false);
            if (c.peer) {
                ForgetPeer(c);
                c.peer->data = nullptr;
                // Its queue goes with it; the next timer pass hands the freed heap back to the system.
                m_TrimHeap = m_TrimHeap || c.queuedMeasured > m_Config.maxQueuedBytes / 4;
                enet_peer_disconnect_now(c.peer, c.dropReason);
            } else if (c.fake && m_Fake && m_Fake->disconnect) {
                m_Fake->disconnect(id, c.dropReason);
            }
            ForgetStates(id);
            m_Clients.erase(id);
        }
    }
}

void RoomServer::OnReceive(Client& c, uint8_t channel, const uint8_t* data, size_t size) {
    if (c.closing) return;
    double now = Now();
    if (!c.messages.Take(1.0, now) || !c.bytes.Take(static_cast<double>(size), now)) {
        Drop(c, DisconnectReason::Flooding, "over the message rate");
        return;
    }
    if (channel == kStateChannel) {
        OnStates(c, data, size, now);
        return;
    }
    Message m;
    DecodeError e = DecodeMessage({data, size}, m, kClientLimits);
    if (e != DecodeError::None) {
        DropUndecodable(c, "message", e, size);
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

void RoomServer::DropUndecodable(Client& c, const char* what, DecodeError e, size_t size) {
    ++m_Stats.decodeFailures;
    Drop(c, DisconnectReason::ProtocolViolation,
         std::string(what) + " dropped: " + DecodeErrorName(e) + " (" + std::to_string(size) + " bytes)");
}

void RoomServer::OnStates(Client& c, const uint8_t* data, size_t size, double now) {
    // Only state batches travel on the state channel, and a malformed one is a broken client
    // like any other malformed message: nothing of it is relayed.
    DecodeError e = DecodeStateBatch({data, size}, m_Entries, kClientLimits);
    if (e != DecodeError::None) {
        DropUndecodable(c, "state batch", e, size);
        return;
    }
    // Each state counts as a message against the rate (the packet itself was counted).
    if (m_Entries.size() > 1 && !c.messages.Take(static_cast<double>(m_Entries.size() - 1), now)) {
        Drop(c, DisconnectReason::Flooding, "over the message rate");
        return;
    }
    if (!c.hello) {
        Drop(c, DisconnectReason::ProtocolViolation, "operation before hello");
        return;
    }
    m_Stats.received += m_Entries.size();
    c.lastHeard = now;
    Room* room = c.roomRecord;
    if (!room) return;  // states in flight after leaving a room are normal: dropped quietly
    // The receivers are the same for every state of the batch.
    m_Receivers.clear();
    for (auto& [number, connection] : room->Present())
        if (number != c.actor) m_Receivers.push_back(connection);
    const int32_t serverNow = static_cast<int32_t>(static_cast<int64_t>((now - m_StartSeconds) * 1000.0));
    for (auto& state : m_Entries) {
        if (c.closing) break;
        OpState(c, *room, state, serverNow, now);
    }
}

void RoomServer::Dispatch(Client& c, const Message& m, uint8_t channel) {
    auto op = static_cast<OpCode>(m.code);
    if (!c.hello && op != OpCode::Hello && op != OpCode::Ping) {
        Drop(c, DisconnectReason::ProtocolViolation, "operation before hello");
        return;
    }
    // States travel in batches on the state channel only; the operation code is not used on the wire.
    if (channel != kReliableChannel || op == OpCode::SendState) {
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
        case OpCode::KickPlayer: OpKick(c, m); break;
        case OpCode::SetNickName: {
            auto& v = m.Get(Param::NickName);
            if (!v.Is(ValueType::String) || v.AsString().size() > 64 || !IsCleanText(v.AsString())) {
                Refuse(c, op, ReturnCode::InvalidParameters, "bad nickname");
                break;
            }
            c.nickName = v.AsString();
            Respond(c, op, ReturnCode::Ok, "");
            break;
        }
        case OpCode::Ping: {
            auto& t = m.Get(Param::ClientTime);
            if (!t.Is(ValueType::Int)) {
                Refuse(c, op, ReturnCode::InvalidParameters, "bad ping");
                break;
            }
            Params p;
            p[Param::ClientTime] = t.AsInt();
            p[Param::ServerTime] = ServerTimeMs();
            Respond(c, op, ReturnCode::Ok, "", std::move(p));
            break;
        }
        default: Drop(c, DisconnectReason::ProtocolViolation, "unknown operation " + std::to_string(m.code));
    }
}

bool RoomServer::Refuse(Client& c, OpCode op, int16_t code, const std::string& reason, bool respond) {
    ++m_Stats.refusals;
    // A peer that is refused over and over does not get to flood the log: a few lines a
    // second, then one line saying how many were left out.
    if (c.logLines.Take(1.0, Now())) {
        std::string more = c.unlogged ? " (" + std::to_string(c.unlogged) + " more refusals not logged)" : "";
        c.unlogged = 0;
        Log::Warning("Server: refused operation {0} of {1}: {2}{3}", static_cast<int>(op), Describe(c), reason, more);
    } else {
        ++c.unlogged;
    }
    if (respond) Respond(c, op, code, reason);
    return false;
}

void RoomServer::Respond(Client& c, OpCode op, int16_t code, const std::string& message, Params params) {
    Send(c, MakeResponse(op, code, message, std::move(params)));
}

size_t RoomServer::Queued(Client& c) {
    if (c.fake) {
        c.queuedMeasured = m_Fake && m_Fake->queued ? m_Fake->queued(c.id) : 0;
    } else if (c.peer) {
        // What ENet holds for the peer: commands not sent yet, and reliable data sent but not
        // acknowledged (which the send window caps, so it alone says little).
        size_t bytes = c.peer->reliableDataInTransit;
        for (ENetListIterator it = enet_list_begin(&c.peer->outgoingCommands); it != enet_list_end(&c.peer->outgoingCommands);
             it = enet_list_next(it))
            bytes += reinterpret_cast<ENetOutgoingCommand*>(it)->fragmentLength;
        c.queuedMeasured = bytes;
    } else {
        c.queuedMeasured = 0;
    }
    c.queuedSince = 0;
    return c.queuedMeasured;
}

bool RoomServer::Deliver(Client& c, const std::string& bytes, uint8_t channel, ENetPacket* shared, int code) {
    if (c.closing || (!c.peer && !c.fake)) return false;
    bool sent = false;
    if (c.fake) {
        sent = m_Fake && m_Fake->send && m_Fake->send(c.id, channel, bytes);
    } else {
        enet_uint32 flags = channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE;
        ENetPacket* packet = shared ? shared : enet_packet_create(bytes.data(), bytes.size(), flags);
        SendBound bound(m_Host, m_Config.maxSendBytes);
        sent = packet && enet_peer_send(c.peer, channel, packet) == 0;
        if (!sent && packet && !shared) enet_packet_destroy(packet);
    }
    if (!sent) {
        if (c.peer && c.peer->state != ENET_PEER_STATE_CONNECTED) {
            // Going away (its disconnect is under way): nothing more is sent to it, and its
            // room hears of its leaving when ENet reports it. Not a failure of the server's.
            c.closing = true;
            return false;
        }
        ++m_Stats.failedSends;
        Log::Error("Server: could not send message {0} ({1} bytes) to {2}", code, static_cast<int64_t>(bytes.size()), Describe(c));
        return false;
    }
    // The queue bound: a peer that does not take its data is cut off before it costs more.
    c.queuedSince += bytes.size();
    if (c.queuedMeasured + c.queuedSince > m_Config.maxQueuedBytes && Queued(c) > m_Config.maxQueuedBytes) {
        Drop(c, DisconnectReason::ProtocolViolation,
             "not reading its data (" + std::to_string(c.queuedMeasured) + " bytes waiting)", true);
    }
    return true;
}

bool RoomServer::Send(Client& c, const Message& m, uint8_t channel) {
    if (c.closing || (!c.peer && !c.fake)) return false;
    std::string bytes;
    if (!EncodeMessage(m, bytes, kServerLimits) || bytes.size() > m_Config.maxSendBytes) {
        ++m_Stats.failedSends;
        Log::Error("Server: message {0} to {1} does not fit the protocol bounds; not sent", static_cast<int>(m.code), Describe(c));
        return false;
    }
    return Deliver(c, bytes, channel, nullptr, m.code);
}

void RoomServer::SendToClients(const std::vector<Client*>& to, const Message& m) {
    if (to.empty()) return;
    std::string bytes;
    if (!EncodeMessage(m, bytes, kServerLimits) || bytes.size() > m_Config.maxSendBytes) {
        ++m_Stats.failedSends;
        Log::Error("Server: message {0} to {1} peers does not fit the protocol bounds; not sent", static_cast<int>(m.code),
                   static_cast<int64_t>(to.size()));
        return;
    }
    ENetPacket* packet = m_Host ? enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE) : nullptr;
    for (Client* c : to) Deliver(*c, bytes, kReliableChannel, c->fake ? nullptr : packet, m.code);
    if (packet && packet->referenceCount == 0) enet_packet_destroy(packet);
}

int RoomServer::CountReceivers(const Room& room, int exceptActor) const {
    int n = 0;
    for (auto& [number, actor] : room.actors) n += !actor.inactive && number != exceptActor;
    return n;
}

void RoomServer::SendToRoom(Room& room, const Message& m, int exceptActor, uint8_t channel) {
    std::string bytes;
    if (!EncodeMessage(m, bytes, kServerLimits) || bytes.size() > m_Config.maxSendBytes) {
        ++m_Stats.failedSends;
        Log::Error("Server: message {0} to room \"{1}\" does not fit the protocol bounds; not sent", static_cast<int>(m.code),
                   Printable(room.name));
        return;
    }
    enet_uint32 flags = channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE;
    // One packet, shared by every receiver (ENet counts the references).
    ENetPacket* packet = m_Host ? enet_packet_create(bytes.data(), bytes.size(), flags) : nullptr;
    std::vector<Client*> to;
    for (auto& [number, actor] : room.actors) {
        if (actor.inactive || number == exceptActor) continue;
        auto it = m_Clients.find(actor.client);
        if (it == m_Clients.end() || it->second->closing) continue;
        to.push_back(it->second.get());
    }
    for (Client* c : to) {
        if (channel == kStateChannel) {
            // A receiver that cannot keep up loses states, not the server's memory.
            if (c->queuedMeasured + c->queuedSince > m_Config.maxQueuedBytes / 2) {
                ++m_Stats.skippedStates;
                continue;
            }
            ++m_Stats.relayedStates;
        }
        Deliver(*c, bytes, channel, c->fake ? nullptr : packet, m.code);
    }
    if (packet && packet->referenceCount == 0) enet_packet_destroy(packet);
}

void RoomServer::QueueState(Client& to, int32_t viewId, int32_t serverTime, std::span<const uint8_t> items, double now) {
    if (to.closing || (!to.peer && !to.fake)) return;
    // A receiver that cannot keep up loses states, not the server's memory.
    if (to.queuedMeasured + to.queuedSince > m_Config.maxQueuedBytes / 2) {
        ++m_Stats.skippedStates;
        return;
    }
    if (!to.states.Empty() && to.states.Size() + StateBatchWriter::MaxEntryBytes(items.size()) > m_Config.stateBatchBytes)
        SendBatch(to);
    if (to.states.Empty()) {
        to.statesSince = now;
        m_StatesWaiting.push_back({&to, to.id, to.statesSince});
    }
    if (!to.states.Add(viewId, serverTime, items)) {
        // Full (or a time the batch cannot carry): this batch goes now, the state starts the next.
        SendBatch(to);
        to.statesSince = now;
        m_StatesWaiting.push_back({&to, to.id, to.statesSince});
        if (!to.states.Add(viewId, serverTime, items)) {
            ++m_Stats.skippedStates;
            return;
        }
    }
    ++m_Stats.relayedStates;
}

void RoomServer::SendBatch(Client& c) {
    if (c.states.Empty()) return;
    if (!c.closing) Deliver(c, c.states.Bytes(), kStateChannel, nullptr, static_cast<int>(EventCode::State));
    c.states.Clear();
}

void RoomServer::FlushStates(bool all) {
    // Batches began in this order, so the ones held long enough are at the front. An entry
    // whose batch went early (it was full) names a batch that began later: skipped.
    double now = Now();
    double hold = m_Config.stateHoldMs / 1000.0;
    while (!m_StatesWaiting.empty()) {
        WaitingBatch w = m_StatesWaiting.front();
        if (!all && now - w.since < hold) break;
        m_StatesWaiting.pop_front();
        if (!w.client->states.Empty() && w.client->statesSince == w.since) SendBatch(*w.client);
    }
}

void RoomServer::ForgetStates(uint32_t id) {
    m_StatesWaiting.erase(std::remove_if(m_StatesWaiting.begin(), m_StatesWaiting.end(),
                                         [id](const WaitingBatch& w) { return w.id == id; }),
                          m_StatesWaiting.end());
}

bool RoomServer::AdmitFanout(Client& c, Room& room, OpCode op, int receivers, bool respond) {
    return AdmitFanoutAt(c, room, op, receivers, respond, Now());
}

bool RoomServer::AdmitFanoutAt(Client& c, Room& room, OpCode op, int receivers, bool respond, double now) {
    if (receivers <= 0) return true;
    if (!c.fanout.Take(receivers, now)) {
        Drop(c, DisconnectReason::Flooding, "over its fan-out rate (messages times receivers)");
        return false;
    }
    if (room.fanout.Take(receivers, now)) return true;
    ++m_Stats.refusals;
    if (op == OpCode::SendState) ++m_Stats.skippedStates;
    // One line a second per room, however many messages its rate turns away.
    if (now - room.lastLogged >= 1.0) {
        std::string more = room.unlogged ? " (" + std::to_string(room.unlogged) + " more not logged)" : "";
        Log::Warning("Server: refused operation {0} of {1}: room over its message rate{2}", static_cast<int>(op), Describe(c), more);
        room.lastLogged = now;
        room.unlogged = 0;
    } else {
        ++room.unlogged;
    }
    if (respond) Respond(c, op, ReturnCode::OperationNotAllowed, "room over its message rate");
    return false;
}

void RoomServer::ResetUnfinishedHandshakes() {
    if (!m_Host) return;
    // Walking every peer slot on every pass costs as much as the traffic itself: the slots are
    // looked at while handshakes are unfinished, and in the pass after one began.
    if (!m_HandshakeSeen && m_PendingHandshakes == 0) return;
    m_HandshakeSeen = false;
    m_PendingHandshakes = 0;
    // Handshakes that never complete (no answer is needed to start one, so they are cheap to
    // forge) hold peer slots: each address gets a few at a time, each for a short while.
    double now = Now();
    std::map<enet_uint32, size_t> perAddress;
    std::vector<std::string> named;
    size_t reset = 0;
    for (size_t i = 0; i < m_Host->peerCount; ++i) {
        ENetPeer* peer = &m_Host->peers[i];
        if (!Pending(peer->state)) {
            if (m_PendingSince[i] != 0.0) m_PendingSince[i] = 0.0;
            continue;
        }
        if (m_PendingSince[i] == 0.0) m_PendingSince[i] = now;
        ++m_PendingHandshakes;
        size_t& n = perAddress[peer->address.host];
        bool stale = (now - m_PendingSince[i]) * 1000.0 > m_Config.handshakeTimeoutMs;
        if (!stale && ++n <= m_Config.pendingPerAddress) continue;
        std::string host = HostText(peer->address);
        if (named.size() < 4 && std::find(named.begin(), named.end(), host) == named.end()) named.push_back(host);
        // Told, not only forgotten: a real client that already saw its half of the handshake
        // hears that it must try again instead of waiting for its own timeout.
        enet_peer_disconnect_now(peer, static_cast<uint32_t>(DisconnectReason::MaxCcu));
        m_PendingSince[i] = 0.0;
        --m_PendingHandshakes;
        ++reset;
    }
    if (reset == 0) return;
    m_Stats.resetHandshakes += reset;
    std::string from;
    for (auto& h : named) from += (from.empty() ? "" : ", ") + h;
    Log::Warning("Server: freed {0} slots of unfinished handshakes (from {1}{2})", static_cast<int64_t>(reset), from,
                 perAddress.size() > named.size() ? ", ..." : "");
}

void RoomServer::RunTimers() {
    double now = Now();
    if (m_TrimHeap) {
        m_TrimHeap = false;
        malloc_trim(0);
    }
    for (auto& [id, c] : m_Clients) {
        if (c->closing) continue;
        if ((now - c->lastHeard) * 1000.0 > m_Config.idleTimeoutMs)
            Drop(*c, DisconnectReason::ServerTimeout, "nothing heard for too long");
        else if (!c->hello && (now - c->connectedAt) * 1000.0 > m_Config.helloTimeoutMs)
            Drop(*c, DisconnectReason::ProtocolViolation, "no hello in time");
        else if (Queued(*c) > m_Config.maxQueuedBytes)
            Drop(*c, DisconnectReason::ProtocolViolation,
                 "not reading its data (" + std::to_string(c->queuedMeasured) + " bytes waiting)", true);
        else if (c->queuedMeasured <= m_Config.maxQueuedBytes / 2)
            c->backedUpSince = 0.0;
        else if (c->backedUpSince == 0.0)
            c->backedUpSince = now;
        else if ((now - c->backedUpSince) * 1000.0 > m_Config.drainTimeoutMs)
            // Held at half the bound (states skipped, room list paused) and not draining.
            Drop(*c, DisconnectReason::ProtocolViolation,
                 "not reading its data (" + std::to_string(c->queuedMeasured) + " bytes waiting for " +
                     std::to_string(m_Config.drainTimeoutMs / 1000) + " s)", true);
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

std::string RoomServer::CheckInvariants() const {
    auto fail = [](const std::string& what) { return what; };
    for (auto& [id, c] : m_Clients) {
        if (c->id != id) return fail("client id mismatch");
        if (c->room.empty() != (c->actor == 0)) return fail("client " + std::to_string(id) + " half in a room");
        if (c->room.empty() != (c->roomRecord == nullptr)) return fail("client " + std::to_string(id) + " half in a room record");
        if (c->room.empty()) continue;
        auto rit = m_Rooms.find(c->room);
        if (rit == m_Rooms.end()) return fail("client " + std::to_string(id) + " in a room that does not exist");
        auto ait = rit->second->actors.find(c->actor);
        if (ait == rit->second->actors.end()) return fail("client " + std::to_string(id) + " has no actor in its room");
        if (ait->second.client != id || ait->second.inactive || ait->second.connection != c.get())
            return fail("actor not linked back to client " + std::to_string(id));
        if (c->roomRecord != rit->second.get()) return fail("client " + std::to_string(id) + " holds another room's record");
        if (c->inLobby) return fail("client in the lobby and in a room");
    }
    std::map<uint32_t, int> roomsByClient, keptByClient;
    std::map<std::string, int> roomsByHost, keptByHost;
    for (auto& [name, room] : m_Rooms) {
        const Room& r = *room;
        if (r.name != name) return fail("room name mismatch");
        if (r.actors.empty()) return fail("empty room \"" + name + "\" survives");
        int lowestActive = 0;
        for (auto& [n, a] : r.actors) {
            if (a.number != n || n < 1 || n >= r.nextActor || n > kMaxActorNumber) return fail("bad actor number in " + name);
            if (a.inactive != (a.client == 0) || (a.client == 0) != (a.connection == nullptr))
                return fail("actor " + std::to_string(n) + " active without a client");
            if (a.client) {
                auto cit = m_Clients.find(a.client);
                if (cit == m_Clients.end() || cit->second->room != name || cit->second->actor != n)
                    return fail("actor " + std::to_string(n) + " of " + name + " linked to a client elsewhere");
            } else {
                ++keptByClient[a.keptFor];
                ++keptByHost[a.keptForHost];
            }
            if (!a.inactive && lowestActive == 0) lowestActive = n;
            if (a.rejoinToken.size() != 16) return fail("rejoin token of the wrong size");
        }
        // The master is an active player (a player back at a kept place does not take it back).
        auto mit = r.actors.find(r.master);
        if (lowestActive != 0 ? (mit == r.actors.end() || mit->second.inactive) : r.master != 0)
            return fail("master of " + name + " is not an active player");
        if (!r.presentStale) {
            std::vector<std::pair<int, Client*>> present;
            for (auto& [n, a] : r.actors)
                if (!a.inactive && a.connection) present.emplace_back(n, a.connection);
            if (present != r.present) return fail("players present in " + name + " out of date");
        }
        if (static_cast<int>(r.actors.size()) > r.maxPlayers) return fail("room over its player limit");
        if (r.properties.Size() > kClientLimits.maxTableCount || r.propertyBytes > m_Config.maxRoomPropertyBytes)
            return fail("room properties over their bounds");
        std::map<int, int> viewsOf;
        std::map<int, size_t> bytesOf;
        for (auto& [vid, v] : r.views) {
            if (v.id != vid || !r.actors.count(v.owner)) return fail("view " + std::to_string(vid) + " without an owner");
            if (vid / kViewsPerActor != v.owner || vid % kViewsPerActor == 0) return fail("view id outside its owner's range");
            if (++viewsOf[v.owner] > m_Config.maxViewsPerActor) return fail("too many views for one player");
            bytesOf[v.owner] += v.bytes;
        }
        for (auto& [n, a] : r.actors) {
            if (a.properties.Size() > kClientLimits.maxTableCount) return fail("player properties over their bound");
            if (a.bytes > m_Config.maxActorBytes) return fail("player over its byte bound");
            if (a.bytes < bytesOf[n]) return fail("player bytes do not cover its views");
        }
        ++roomsByClient[r.creator];
        ++roomsByHost[r.creatorHost];
    }
    if (static_cast<int>(m_Rooms.size()) > m_Config.maxRooms) return fail("more rooms than the server's limit");
    for (auto& [id, n] : roomsByClient)
        if (n > m_Config.roomsPerConnection) return fail("one connection holds too many rooms");
    for (auto& [h, n] : roomsByHost)
        if (n > m_Config.roomsPerAddress) return fail("one address holds too many rooms");
    for (auto& [id, n] : keptByClient)
        if (n > m_Config.keptPlacesPerConnection) return fail("one connection holds too many kept places");
    for (auto& [h, n] : keptByHost)
        if (n > m_Config.keptPlacesPerAddress) return fail("one address holds too many kept places");
    return {};
}

}  // namespace server
