/*
 * Keeps a client's session with a region server over ENet, from picking the region that answers
 * fastest to sending room operations, remote calls and view states. Service() has to be called
 * regularly: it reports a deferred disconnect, drains network events into the handlers, then runs
 * whatever is due by time (region choice, pings, timeouts, state sends) and flushes. Operations
 * test m_State first, and those that wait for an answer also move to a waiting state with a
 * deadline. Callbacks run inside these calls and may disconnect or reconnect, so m_Host and
 * m_State are tested again after them.
 */
#include "engine/net/RoomClient.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

#include "engine/core/Log.h"

namespace net {

namespace {
// A monotonic clock, so that a change of the system time cannot move the deadlines or bend a
// measured round trip.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

RoomClient::RoomClient(ClientSettings settings, Clock clock)
    : m_Settings(std::move(settings)), m_Clock(clock ? std::move(clock) : Clock(SteadySeconds)) {
    // LocalMs() counts from here, which keeps the 32-bit ping stamps small at the start.
    m_Epoch = m_Clock();
    enet_initialize();
}

RoomClient::~RoomClient() {
    // Tells the server at once, since no later Service() would carry a queued goodbye. It must
    // come before ResetHost(), which frees the peer together with its host.
    if (m_Peer) enet_peer_disconnect_now(m_Peer, 0);
    ResetHost();
    enet_deinitialize();
}

// Drops the socket and whatever points into it. ENet peers live in their host's memory, so m_Peer
// and the candidates must go with it. Calling it without a host is fine, and m_State is left to
// the caller.
void RoomClient::ResetHost() {
    CloseHop();
    if (m_Host) {
        // Packets still queued would be lost with the host, so they go out first.
        enet_host_flush(m_Host);
        enet_host_destroy(m_Host);
    }
    m_Host = nullptr;
    m_Peer = nullptr;
    m_Candidates.clear();
}

// The waiting states (Authenticating, JoiningLobby, Joining, Leaving) do not count as ready, so
// the regular pings pause during them.
bool RoomClient::IsConnectedAndReady() const {
    return m_State == ClientState::ConnectedToMaster || m_State == ClientState::InLobby ||
           m_State == ClientState::InRoom;
}

void RoomClient::WireBytes(uint64_t& received, uint64_t& sent) const {
    received = sent = 0;
    if (!m_Host) return;
    // ENet counts its own bytes only; 28 is the IPv4 header (20) plus the UDP header (8) of each
    // datagram. Ten datagrams holding 1000 bytes count as 1280. The totals start again with each
    // new host.
    received = m_Host->totalReceivedData + 28ull * m_Host->totalReceivedPackets;
    sent = m_Host->totalSentData + 28ull * m_Host->totalSentPackets;
}

// The server's clock as estimated here, in seconds. The offset is server minus local in
// milliseconds: a local 10 s with an offset of 5000 gives 15 s.
double RoomClient::ServiceTime() const {
    return (Now() * 1000.0 + m_ServerOffsetMs) / 1000.0;
}

// The cut at 64 bytes may split a UTF-8 character, so the text is cleaned after the cut and the
// broken tail becomes '?'.
void RoomClient::SetNickName(const std::string& nick) {
    // The server refuses control characters and broken UTF-8 in nicknames.
    m_NickName = CleanText(nick.substr(0, 64));
    if (IsConnectedAndReady()) SendOp(OpCode::SetNickName, {{Param::NickName, m_NickName}});
}

// An empty token makes every region a candidate; otherwise only those with that token are. With no
// match the current session is left as it was. A running session is dropped without
// OnDisconnected.
bool RoomClient::ConnectToRegion(const std::vector<RegionInfo>& regions, const std::string& token) {
    std::vector<RegionInfo> chosen;
    for (auto& r : regions)
        if (token.empty() || r.Token == token) chosen.push_back(r);
    if (chosen.empty()) {
        Log::Error("Room client: no region \"{0}\"", token);
        return false;
    }
    if (m_Peer) enet_peer_disconnect_now(m_Peer, 0);
    ResetHost();
    ClearRoom();
    m_RoomList.clear();
    m_DisconnectRequested = false;
    // A disconnect of the old session that is not yet reported must not be taken for the end of
    // the new one.
    m_PendingDisconnect = false;
    m_TriedLocalStart = false;
    m_StaleJoins = 0;
    StartConnect(chosen);
    // StartConnect() may have failed and already invoked OnDisconnected, so the state decides the
    // result.
    return m_State == ClientState::Connecting;
}

void RoomClient::StartConnect(const std::vector<RegionInfo>& regions) {
    // One host with a peer slot per region, so that all of them can be measured at the same time.
    m_Host = enet_host_create(nullptr, regions.size(), kChannelCount, 0, 0);
    if (!m_Host) {
        Log::Error("Room client: cannot open a socket");
        m_State = ClientState::Disconnected;
        OnDisconnected.Invoke(DisconnectCause::ExceptionOnConnect);
        return;
    }
    // ENet then refuses packets larger than the decoder would accept.
    m_Host->maximumPacketSize = kServerLimits.maxMessageBytes;
    bool allLocal = true;
    for (auto& r : regions) {
        Candidate c;
        c.region = r;
        ENetAddress address{};
        if (enet_address_set_host(&address, r.Host.c_str()) == 0) {
            address.port = r.Port;
            c.peer = enet_host_connect(m_Host, &address, kChannelCount, 0);
        }
        // A candidate without a peer stays in the list; ServiceConnecting() counts it as settled,
        // so it holds nobody up.
        if (!c.peer) Log::Warning("Room client: region \"{0}\" has an unusable address \"{1}\"", r.Token, r.Host);
        allLocal = allLocal && r.Local;
        m_Candidates.push_back(std::move(c));
    }
    // The timeout for local servers applies only when every candidate is local; one remote region
    // is enough for the longer-distance setting.
    m_ConnectDeadline = Now() + (allLocal ? m_Settings.LocalConnectTimeoutMs : m_Settings.ConnectTimeoutMs) / 1000.0;
    // Runs from the start of the connect, not from the first answer.
    m_PingDeadline = Now() + m_Settings.RegionPingWaitMs / 1000.0;
    m_State = ClientState::Connecting;
}

// With a chosen server this starts ENet's disconnect handshake, and FinishDisconnect() runs when
// Service() sees its end. Otherwise the state is Disconnected on return and only the callback is
// left for the next Service().
void RoomClient::Disconnect() {
    if (m_State == ClientState::Disconnected) return;
    m_DisconnectRequested = true;
    if (m_Peer && m_State != ClientState::Connecting) {
        enet_peer_disconnect(m_Peer, 0);
        m_State = ClientState::Disconnecting;
    } else {
        // Nothing to say goodbye to yet; the callback still comes from Service().
        ResetHost();
        ClearRoom();
        m_State = ClientState::Disconnected;
        m_DisconnectRequested = false;
        m_PendingDisconnect = true;
    }
}

// The common end of a session. Everything is reset before the callback, so that a handler can call
// ConnectToRegion() straight away.
void RoomClient::FinishDisconnect(DisconnectCause cause) {
    m_StaleJoins = 0;
    ResetHost();
    ClearRoom();
    m_RoomList.clear();
    m_State = ClientState::Disconnected;
    m_HaveTime = false;
    m_Rtt = 0.0;
    // Once the game has asked to disconnect, that is the cause reported, even if the connection
    // ended in another way, such as a timeout.
    if (m_DisconnectRequested) cause = DisconnectCause::DisconnectByClientLogic;
    m_DisconnectRequested = false;
    Log::Info("Room client: disconnected ({0})", DisconnectCauseName(cause));
    OnDisconnected.Invoke(cause);
}

// Observers and remote call handlers go with the room, so the game has to register them again
// after the next join.
void RoomClient::ClearRoom() {
    m_Room = NetRoom{};
    m_Actor = 0;
    m_Views.clear();
    m_Observers.clear();
    m_RpcHandlers.clear();
}

bool RoomClient::Send(const Message& m, uint8_t channel) {
    // While Connecting there are only candidates and no chosen server; while Disconnecting the
    // peer takes no more data.
    if (!m_Peer || m_State == ClientState::Connecting || m_State == ClientState::Disconnecting) return false;
    std::string bytes;
    // Encoded under the tight client bounds, so that an oversized message fails here with a log
    // line instead of being dropped on arrival.
    if (!EncodeMessage(m, bytes, kClientLimits)) {
        Log::Error("Room client: operation {0} is over the protocol bounds, not sent", static_cast<int>(m.code));
        return false;
    }
    // Without flags ENet sends unreliably but in sequence: a late state is discarded, not
    // delivered after a newer one.
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
    // ENet owns the packet only when the send succeeds; after a refusal it must be destroyed here.
    if (enet_peer_send(m_Peer, channel, p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}

// Takes the peer and goes around Send() because it also measures candidates while Connecting, when
// Send() refuses. The stamp in ClientTime is what RoundTripOf() later subtracts.
void RoomClient::SendPing(ENetPeer* peer) {
    std::string bytes;
    EncodeMessage(MakeOperation(OpCode::Ping, {{Param::ClientTime, LocalMs()}}), bytes, kClientLimits);
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, kReliableChannel, p) != 0) enet_packet_destroy(p);
}

void RoomClient::Service() {
    // The flag is cleared before the callback, so the disconnect is reported once even if the
    // handler calls Service() or connects again.
    if (m_PendingDisconnect) {
        m_PendingDisconnect = false;
        Log::Info("Room client: disconnected ({0})", DisconnectCauseName(DisconnectCause::DisconnectByClientLogic));
        OnDisconnected.Invoke(DisconnectCause::DisconnectByClientLogic);
    }
    if (!m_Host) return;
    double now = Now();
    ENetEvent event;
    // m_Host is tested on every turn because a handler may have destroyed it.
    while (m_Host && enet_host_service(m_Host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            for (auto& c : m_Candidates)
                if (c.peer == event.peer) {
                    c.connected = true;
                    // Zero keeps ENet's default retry limit; the other two values are the shortest
                    // and longest time without an acknowledgement before the peer is given up.
                    enet_peer_timeout(c.peer, 0, m_Settings.TimeoutMs / 2, m_Settings.TimeoutMs);
                    // The answer to this first ping is the region's measurement.
                    SendPing(c.peer);
                }
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            if (event.peer == m_Peer) {
                // ENet reports a lost connection with data 0, the same value as None, so without a
                // reason from the server it counts as a timeout. Unknown reasons keep this default
                // too.
                DisconnectCause cause = DisconnectCause::ClientTimeout;
                switch (static_cast<DisconnectReason>(event.data)) {
                    case DisconnectReason::None: cause = m_DisconnectRequested ? DisconnectCause::DisconnectByClientLogic : DisconnectCause::ClientTimeout; break;
                    case DisconnectReason::ServerShutdown:
                    case DisconnectReason::Kicked: cause = DisconnectCause::DisconnectByServerLogic; break;
                    case DisconnectReason::MaxCcu: cause = DisconnectCause::MaxCcuReached; break;
                    case DisconnectReason::ProtocolViolation:
                    case DisconnectReason::Flooding: cause = DisconnectCause::ProtocolViolation; break;
                    case DisconnectReason::ServerTimeout: cause = DisconnectCause::ServerTimeout; break;
                    case DisconnectReason::VersionMismatch: cause = DisconnectCause::InvalidVersion; break;
                }
                FinishDisconnect(cause);
                // The host is gone, and event.peer with it, so nothing below may run.
                return;
            }
            for (auto& c : m_Candidates)
                if (c.peer == event.peer) {
                    // With no peer the candidate is settled, and ChooseRegion() passes over it
                    // even if it was measured before.
                    c.peer = nullptr;
                    c.connected = false;
                    if (m_State == ClientState::Connecting &&
                        static_cast<DisconnectReason>(event.data) == DisconnectReason::MaxCcu) {
                        c.rtt = -2.0;  // answered, but full
                    }
                }
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE && event.channelID == kStateChannel) {
            // The state channel carries batches of states only.
            DecodeError e = DecodeStateBatch({event.packet->data, event.packet->dataLength}, m_Entries, kServerLimits);
            if (e == DecodeError::None) {
                // Batches from a peer other than the chosen server are decoded but not used.
                if (event.peer == m_Peer) HandleStates();
            } else {
                ++m_DecodeFailures;
                Log::Warning("Room client: dropped a state batch from the server: {0}", DecodeErrorName(e));
            }
            // Destroyed only now, because the entries are spans into the packet's data.
            enet_packet_destroy(event.packet);
            if (m_State == ClientState::Disconnected) return;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            Message m;
            DecodeError e = DecodeMessage({event.packet->data, event.packet->dataLength}, m, kServerLimits);
            enet_packet_destroy(event.packet);
            // Operations travel only from client to server. A bad message is counted and skipped,
            // and the connection stays up.
            if (e != DecodeError::None || m.kind == MessageKind::Operation) {
                ++m_DecodeFailures;
                Log::Warning("Room client: dropped a message from the server: {0}",
                             e == DecodeError::None ? "not a response or event" : DecodeErrorName(e));
                continue;
            }
            ENetPeer* from = event.peer;
            HandleMessage(from, m);
            if (m_State == ClientState::Disconnected) return;
        }
    }
    if (!m_Host) return;
    // Handlers may have taken a while or set new deadlines, so the time is read again.
    now = Now();
    if (m_Hop.host) ServiceHop(now);
    if (!m_Host) return;
    if (m_State == ClientState::Connecting) ServiceConnecting(now);
    if (m_Host && IsConnectedAndReady() && (now - m_LastPing) * 1000.0 >= m_Settings.PingIntervalMs) {
        m_LastPing = now;
        SendPing(m_Peer);
    }
    if (m_Host) CheckOperationTimeout(now);
    if (m_Host && m_State == ClientState::InRoom) SendStates(now);
    // Sends what this call queued now, without waiting for the next enet_host_service().
    if (m_Host) enet_host_flush(m_Host);
}

// One deadline is enough, because m_State can be in only one waiting state at a time.
void RoomClient::StartOperationClock() { m_OperationDeadline = Now() + m_Settings.OperationTimeoutMs / 1000.0; }

// Called after the operation was sent, so a refused send leaves the state alone. The state before
// the join is saved first, since a timeout returns to it; m_JoinOp picks the failure callback.
void RoomClient::BeginJoin(OpCode op, Params params) {
    m_JoinReturnState = m_State;
    m_JoinOp = op;
    m_JoinParams = std::move(params);
    m_Hop.count = 0;
    m_State = ClientState::Joining;
    StartOperationClock();
}

// Gives each waiting state a way out when the answer does not come, so the client cannot hang in
// it.
void RoomClient::CheckOperationTimeout(double now) {
    bool waiting = m_State == ClientState::Authenticating || m_State == ClientState::JoiningLobby ||
                   m_State == ClientState::Joining || m_State == ClientState::Leaving;
    if (!waiting || now < m_OperationDeadline) return;
    Log::Warning("Room client: no answer from the server in {0} ms ({1})", m_Settings.OperationTimeoutMs,
                 ClientStateName(m_State));
    switch (m_State) {
        case ClientState::Authenticating:
            // ENet raises no disconnect event here for this immediate form, so FinishDisconnect()
            // is called directly.
            if (m_Peer) enet_peer_disconnect_now(m_Peer, 0);
            m_Peer = nullptr;
            FinishDisconnect(DisconnectCause::ClientTimeout);
            break;
        case ClientState::JoiningLobby:
            m_State = ClientState::ConnectedToMaster;
            OnConnectedToMaster.Invoke();  // the game asks again from there
            break;
        case ClientState::Joining: {
            // A late answer that puts us in the room after all is undone (HandleResponse). A
            // hop under way goes with its connection; this server has answered already.
            if (m_Hop.host) CloseHop();
            else ++m_StaleJoins;
            // Restored before the callback, so that its handler can start another join at once. A
            // join begun in the lobby returns to InLobby.
            m_State = m_JoinReturnState;
            const std::string why = "The server did not answer";
            if (m_JoinOp == OpCode::CreateRoom) OnCreateRoomFailed.Invoke(ReturnCode::OperationTimedOut, why);
            else if (m_JoinOp == OpCode::JoinRoom) OnJoinRoomFailed.Invoke(ReturnCode::OperationTimedOut, why);
            else OnJoinRandomFailed.Invoke(ReturnCode::OperationTimedOut, why);
            break;
        }
        case ClientState::Leaving:
            // The room is treated as left even without the server's word.
            ClearRoom();
            m_State = ClientState::ConnectedToMaster;
            OnLeftRoom.Invoke();
            // The OnLeftRoom handler may already have moved on, for example by creating a room;
            // then this callback would be out of date.
            if (m_State == ClientState::ConnectedToMaster) OnConnectedToMaster.Invoke();
            break;
        default: break;
    }
}

// Decides when measuring ends. With one region answered and another silent, the choice waits for
// m_PingDeadline; with all settled it is made at once. If each candidate has lost its peer
// unmeasured, it gives up before the connect deadline.
void RoomClient::ServiceConnecting(double now) {
    bool allMeasured = true, anyMeasured = false;
    for (auto& c : m_Candidates) {
        if (c.rtt >= 0.0) anyMeasured = true;
        else if (c.peer) allMeasured = false;
    }
    bool waitOver = now >= m_ConnectDeadline;
    // Once one region answered, the others get RegionPingWaitMs to beat its round trip.
    if (anyMeasured && (allMeasured || waitOver || now >= m_PingDeadline)) {
        ChooseRegion();
        return;
    }
    if (!anyMeasured && (waitOver || allMeasured)) {
        // Nobody answered. A region on this machine may get its server from the game itself.
        if (!m_TriedLocalStart && m_LocalStarter) {
            for (auto& c : m_Candidates) {
                if (!c.region.Local) continue;
                // Set before the attempt and reset only by ConnectToRegion(), so a started server
                // that never answers cannot cause an endless round of restarts.
                m_TriedLocalStart = true;
                // A copy, because ResetHost() clears m_Candidates and c with it.
                RegionInfo local = c.region;
                if (m_LocalStarter(local)) {
                    Log::Info("Room client: started a server for region \"{0}\"", local.Token);
                    ResetHost();
                    StartConnect({local});
                    return;
                }
                break;
            }
        }
        bool full = false;
        // One full region is enough to report MaxCcuReached instead of a failed connect.
        for (auto& c : m_Candidates) full = full || c.rtt == -2.0;
        Log::Warning("Room client: no region answered");
        FinishDisconnect(full ? DisconnectCause::MaxCcuReached : DisconnectCause::ExceptionOnConnect);
    }
}

// Takes the shortest round trip among candidates still connected; on a tie the earlier one in the
// list wins.
void RoomClient::ChooseRegion() {
    Candidate* best = nullptr;
    for (auto& c : m_Candidates)
        if (c.rtt >= 0.0 && c.peer && (!best || c.rtt < best->rtt)) best = &c;
    if (!best) {
        FinishDisconnect(DisconnectCause::ExceptionOnConnect);
        return;
    }
    // The other servers are told right away, so they do not keep a connection nobody uses.
    for (auto& c : m_Candidates)
        if (&c != best && c.peer) enet_peer_disconnect_now(c.peer, 0);
    m_Peer = best->peer;
    // best points into m_Candidates, so its values are copied out before the list is cleared.
    m_Region = best->region;
    m_Rtt = best->rtt;
    m_ServerOffsetMs = best->offsetMs;  // the clock of the server chosen, not of the last to answer
    // From here ApplyPing() adjusts this estimate instead of replacing it.
    m_HaveTime = true;
    m_Candidates.clear();
    m_State = ClientState::Authenticating;
    m_LastPing = Now();
    StartOperationClock();
    OnConnected.Invoke();
    // The handler may have disconnected; Hello belongs only to the session that is still
    // authenticating.
    if (m_State != ClientState::Authenticating) return;
    SendOp(OpCode::Hello, {{Param::AppVersion, m_Settings.AppVersion}, {Param::NickName, m_NickName}});
}

int32_t RoomClient::LocalMs() const {
    // Going through 64 bits makes the value wrap after 2^31 ms (about 25 days), where converting
    // the double directly would be undefined.
    return static_cast<int32_t>(static_cast<int64_t>((Now() - m_Epoch) * 1000.0));
}

double RoomClient::RoundTripOf(const Message& m) const {
    // Wrap-safe difference of two 32-bit millisecond stamps.
    auto sent = static_cast<uint32_t>(m.Get(Param::ClientTime).AsInt());
    // Unsigned subtraction gives the right distance across the wrap: sent at -16 and answered at
    // 20 makes 36 ms.
    auto d = static_cast<int32_t>(static_cast<uint32_t>(LocalMs()) - sent);
    return std::max(0.0, static_cast<double>(d));
}

void RoomClient::ApplyPing(const Message& m, double now) {
    double rtt = RoundTripOf(m);
    // Assumes the server stamped its answer halfway through the round trip. A stamp of 50000 with
    // a round trip of 80 at local 10 s gives 50000 + 40 - 10000 = 40040 ms.
    double offset = m.Get(Param::ServerTime).AsInt() + rtt / 2.0 - now * 1000.0;
    if (!m_HaveTime) {
        m_Rtt = rtt;
        m_ServerOffsetMs = offset;
        m_HaveTime = true;
        // -1 marks an unused slot, which the search for the shortest round trip skips.
        m_RecentRtt.fill(-1.0);
        m_RecentRtt[0] = rtt;
        m_RecentRttNext = 1;
        return;
    }
    // A sample with a short round trip says most about the clock offset. The reference is the
    // shortest of the recent round trips, not the smoothed one: on a lossy link a response
    // retransmitted late both reads far off (by half its extra delay) and drags the smoothed
    // round trip up until such samples pass.
    m_RecentRtt[m_RecentRttNext++ % m_RecentRtt.size()] = rtt;
    double best = rtt;
    for (double r : m_RecentRtt)
        if (r >= 0.0) best = std::min(best, r);
    // With a shortest round trip of 50 ms, samples up to 65 ms may move the offset, each by 30% of
    // the difference, so the service time does not jump.
    if (rtt <= best * 1.2 + 5.0) m_ServerOffsetMs += (offset - m_ServerOffsetMs) * 0.3;
    // Every sample counts here, by a quarter: from 100 ms, a sample of 200 gives 125.
    m_Rtt += (rtt - m_Rtt) * 0.25;
}

void RoomClient::HandleMessage(ENetPeer* peer, const Message& m) {
    if (m_State == ClientState::Connecting) {
        // Only round trips of the region measurement arrive before a region is chosen.
        if (m.kind == MessageKind::Response && m.code == static_cast<uint8_t>(OpCode::Ping)) {
            for (auto& c : m_Candidates) {
                if (c.peer != peer) continue;
                // Round trip and offset are kept per candidate, since each server has its own
                // clock.
                c.rtt = RoundTripOf(m);
                c.offsetMs = m.Get(Param::ServerTime).AsInt() + c.rtt / 2.0 - Now() * 1000.0;
            }
        }
        return;
    }
    // Drops messages of a region that was not chosen.
    if (peer != m_Peer) return;
    if (m.kind == MessageKind::Response) HandleResponse(m);
    else HandleEvent(m);
}

void RoomClient::SendStates(double now) {
    if (m_Settings.SendRate <= 0 || now < m_NextStateSend) return;
    // A fixed schedule, so that frame times that do not divide the interval still give
    // SendRate sends a second; after a stall the schedule restarts instead of bursting.
    const double interval = 1.0 / m_Settings.SendRate;
    m_NextStateSend += interval;
    // At 10 sends a second with one due at 5.00, a call at 5.03 sets the next to 5.10; a call at
    // 5.25 finds 5.10 already past and sets 5.35.
    if (m_NextStateSend <= now) m_NextStateSend = now + interval;
    // Taken once, so all states of this pass carry the same time.
    int32_t serviceMs = static_cast<int32_t>(static_cast<int64_t>(ServiceTime() * 1000.0));
    MessageInfo info{m_Actor, ServiceTime(), 0};
    // All the views' states of this send in one packet (a second one only when they do not fit).
    StateBatchWriter batch;
    std::string items;
    auto flush = [&] {
        if (batch.Empty()) return;
        ENetPacket* p = enet_packet_create(batch.Bytes().data(), batch.Size(), 0);
        if (enet_peer_send(m_Peer, kStateChannel, p) != 0) enet_packet_destroy(p);
        batch.Clear();
    };
    for (auto& [id, view] : m_Views) {
        if (!view.IsMine) continue;
        auto it = m_Observers.find(id);
        // A view of ours without an observer has nothing to write its state and is passed over.
        if (it == m_Observers.end() || !it->second) continue;
        StateStream stream(true);
        info.ViewId = id;
        it->second(stream, info);
        // An observer that writes nothing sends no state for its view this time.
        if (stream.Count() == 0) continue;
        // Refuses a state that would not fit even in an empty batch: 7 header bytes, 10 for the
        // entry and the values must stay within 4096, which leaves 4079 for the values. The other
        // views are still sent.
        if (!EncodeStateItems(stream.Items(), items, kClientLimits) ||
            StateBatchWriter::kHeaderBytes + StateBatchWriter::MaxEntryBytes(items.size()) > kClientLimits.maxMessageBytes) {
            Log::Error("Room client: the state of view {0} is over the protocol bounds, not sent", id);
            continue;
        }
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(items.data()), items.size());
        // Checked before adding, so that a packet never grows past the client limit.
        if (batch.Size() + StateBatchWriter::MaxEntryBytes(items.size()) > kClientLimits.maxMessageBytes) flush();
        // Add() can also refuse for the number of states or the distance in time; an empty batch
        // has neither problem.
        if (!batch.Add(id, serviceMs, bytes)) {
            flush();
            batch.Add(id, serviceMs, bytes);
        }
    }
    // An observer may have disconnected the client during the loop, and then the rest of the batch
    // has nowhere to go.
    if (m_Peer && m_State != ClientState::Connecting && m_State != ClientState::Disconnecting) flush();
}

// Operations -------------------------------------------------------------------------------

bool RoomClient::JoinLobby() {
    if (m_State != ClientState::ConnectedToMaster) return false;
    m_State = ClientState::JoiningLobby;
    StartOperationClock();
    return SendOp(OpCode::JoinLobby);
}

bool RoomClient::LeaveLobby() {
    // Only sends: m_State stays InLobby here and no deadline starts.
    if (m_State != ClientState::InLobby) return false;
    return SendOp(OpCode::LeaveLobby);
}

// True means that the request was sent, not that the room exists; the outcome comes through the
// callbacks. The same holds for the join methods below.
bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& o) {
    if (m_State != ClientState::ConnectedToMaster && m_State != ClientState::InLobby) return false;
    ValueArray lobby;
    for (auto& k : o.CustomRoomPropertiesForLobby) lobby.push_back(k);
    Params p{{Param::RoomName, name},       {Param::IsVisible, o.IsVisible},
             {Param::IsOpen, o.IsOpen},     {Param::MaxPlayers, o.MaxPlayers},
             {Param::Properties, o.CustomRoomProperties}, {Param::LobbyProperties, Value(std::move(lobby))},
             {Param::PlayerTtl, o.PlayerTtlMs}};
    // Sent from a copy, because BeginJoin() takes the parameters over afterwards.
    if (!SendOp(OpCode::CreateRoom, p)) return false;
    BeginJoin(OpCode::CreateRoom, std::move(p));
    return true;
}

bool RoomClient::JoinRoom(const std::string& name) {
    if (m_State != ClientState::ConnectedToMaster && m_State != ClientState::InLobby) return false;
    Params p{{Param::RoomName, name}};
    if (!SendOp(OpCode::JoinRoom, p)) return false;
    BeginJoin(OpCode::JoinRoom, std::move(p));
    return true;
}

// The same operation as JoinRoom() with a token added. Without a stored token for that room name
// nothing is sent.
bool RoomClient::RejoinRoom(const std::string& name) {
    if (m_State != ClientState::ConnectedToMaster && m_State != ClientState::InLobby) return false;
    auto it = m_RejoinTokens.find(name);
    if (it == m_RejoinTokens.end()) return false;
    Params p{{Param::RoomName, name}, {Param::RejoinToken, it->second}};
    if (!SendOp(OpCode::JoinRoom, p)) return false;
    BeginJoin(OpCode::JoinRoom, std::move(p));
    return true;
}

bool RoomClient::JoinRandomRoom(const Table& expected, int expectedMaxPlayers) {
    if (m_State != ClientState::ConnectedToMaster && m_State != ClientState::InLobby) return false;
    Params p{{Param::ExpectedProperties, expected}, {Param::ExpectedMaxPlayers, expectedMaxPlayers}};
    if (!SendOp(OpCode::JoinRandomRoom, p)) return false;
    BeginJoin(OpCode::JoinRandomRoom, std::move(p));
    return true;
}

bool RoomClient::LeaveRoom(bool keepPlace) {
    if (m_State != ClientState::InRoom) return false;
    // Giving up the place also gives up the way back. The name is read here while m_Room still
    // holds the room.
    if (!keepPlace) m_RejoinTokens.erase(m_Room.Name);
    if (!SendOp(OpCode::LeaveRoom, {{Param::KeepPlace, keepPlace}})) return false;
    m_State = ClientState::Leaving;
    StartOperationClock();
    return true;
}

// Null outside a room. The pointer leads into m_Room, so it must not be kept once the room is
// cleared.
const NetPlayer* RoomClient::LocalPlayer() const {
    return InRoom() ? m_Room.GetPlayer(m_Actor) : nullptr;
}

bool RoomClient::SetRoomProperties(const Table& changed) {
    if (!InRoom()) return false;
    // Target 0 means the room; actor numbers start at 1, so the two cannot be confused. The local
    // copy in m_Room is not changed here.
    return SendOp(OpCode::SetProperties, {{Param::Target, 0}, {Param::Properties, changed}});
}

bool RoomClient::SetRoomOpen(bool open) {
    if (!InRoom()) return false;
    return SendOp(OpCode::SetProperties, {{Param::Target, 0}, {Param::IsOpen, open}});
}

bool RoomClient::SetRoomVisible(bool visible) {
    if (!InRoom()) return false;
    return SendOp(OpCode::SetProperties, {{Param::Target, 0}, {Param::IsVisible, visible}});
}

bool RoomClient::SetPlayerProperties(int actor, const Table& changed) {
    if (!InRoom()) return false;
    return SendOp(OpCode::SetProperties, {{Param::Target, actor}, {Param::Properties, changed}});
}

bool RoomClient::RaiseEvent(int code, const Value& content, Receivers receivers) {
    if (!InRoom()) return false;
    return SendOp(OpCode::RaiseEvent, {{Param::Code, static_cast<int32_t>(code)},
                                       {Param::Content, content},
                                       {Param::Receivers, static_cast<int32_t>(receivers)}});
}

bool RoomClient::Rpc(int viewId, const std::string& method, const ValueArray& args) {
    if (!InRoom()) return false;
    return SendOp(OpCode::Rpc, {{Param::ViewId, static_cast<int32_t>(viewId)}, {Param::MethodName, method},
                                {Param::Arguments, Value(args)}});
}

bool RoomClient::KickPlayer(int actor) {
    if (!InRoom()) return false;
    return SendOp(OpCode::KickPlayer, {{Param::ActorNumber, static_cast<int32_t>(actor)}});
}

// Creates the view here at once, without waiting for the server, and returns its id, or 0 when not
// in a room, out of ids or not sent.
int RoomClient::Instantiate(const std::string& templateName, const ::Vector3& position, const ::Quaternion& rotation,
                            int group, const ValueArray& data) {
    // The actor number was checked on joining (1..kMaxActorNumber), so the id fits an int.
    if (!InRoom() || m_NextViewSeq >= kViewsPerActor || m_Actor < 1 || m_Actor > kMaxActorNumber) return 0;
    // Each actor has its own block of ids, so clients cannot pick the same one: actor 3 with
    // sequence 5 gets 3005.
    int id = m_Actor * kViewsPerActor + m_NextViewSeq;
    Params p{{Param::ViewId, id}, {Param::TemplateName, templateName}, {Param::Position, position},
             {Param::Rotation, rotation}, {Param::Group, static_cast<int32_t>(group)}, {Param::Data, Value(data)}};
    if (!SendOp(OpCode::Instantiate, std::move(p))) return 0;
    // Advanced only after a successful send, so a refused one uses up no id.
    ++m_NextViewSeq;
    NetView v{id, m_Actor, templateName, position, rotation, group, data, true};
    // Stored before the callback, so that the handler can find the view by its id.
    m_Views[id] = v;
    // A copy: a handler may leave the room or reconnect, which clears m_Views under the next one.
    OnInstantiate.Invoke(v);
    return id;
}

// Only the owner's client may destroy a view this way; an unknown id or another player's view
// gives false.
bool RoomClient::Destroy(int viewId) {
    auto it = m_Views.find(viewId);
    if (!InRoom() || it == m_Views.end() || !it->second.IsMine) return false;
    SendOp(OpCode::Destroy, {{Param::ViewId, static_cast<int32_t>(viewId)}});
    // Removed before the callback, so the handler no longer finds the view and SendStates() stops
    // asking for its state.
    m_Views.erase(it);
    m_Observers.erase(viewId);
    OnDestroy.Invoke(viewId);
    return true;
}

// The pointer leads into m_Views; look the view up again after anything that may destroy it or
// clear the room.
const NetView* RoomClient::FindView(int viewId) const {
    auto it = m_Views.find(viewId);
    return it == m_Views.end() ? nullptr : &it->second;
}

// An empty observer removes the entry. The view itself is not checked, so an observer can be set
// before its view exists.
void RoomClient::SetObserver(int viewId, Observer observer) {
    if (observer) m_Observers[viewId] = std::move(observer);
    else m_Observers.erase(viewId);
}

void RoomClient::SetRpcHandler(int viewId, const std::string& method, RpcHandler handler) {
    // Keyed by view and method together, so a second handler for the same pair replaces the first.
    if (handler) m_RpcHandlers[{viewId, method}] = std::move(handler);
    else m_RpcHandlers.erase({viewId, method});
}

}  // namespace net
