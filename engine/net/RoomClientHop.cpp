// A region served by several processes: a create or join that belongs on another process is
// answered with RoomElsewhere and that process's address. The client keeps its connection
// here, opens one there, says hello, repeats the operation, and only when the room is joined
// moves over for good; on any failure the second connection goes and the client is where it
// was (a create whose target never answers is made where the client is instead). The game
// sees the callbacks of the operation it asked for, nothing else.
#include <enet/enet.h>

#include "engine/core/Log.h"
#include "engine/net/RoomClient.h"

namespace net {

namespace {
constexpr size_t kMaxAddressBytes = 260;

bool SendOn(ENetPeer* peer, const Message& m) {
    std::string bytes;
    if (!peer || !EncodeMessage(m, bytes, kClientLimits)) return false;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, kReliableChannel, p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}
}  // namespace

void RoomClient::FailJoin(int16_t code, const std::string& message) {
    m_State = m_JoinReturnState;
    Log::Info("Room client: operation {0} failed with {1}: {2}", static_cast<int>(m_JoinOp), code, message);
    if (m_JoinOp == OpCode::CreateRoom) OnCreateRoomFailed.Invoke(code, message);
    else if (m_JoinOp == OpCode::JoinRoom) OnJoinRoomFailed.Invoke(code, message);
    else OnJoinRandomFailed.Invoke(code, message);
}

void RoomClient::CloseHop() {
    if (m_Hop.peer) enet_peer_disconnect_now(m_Hop.peer, 0);
    if (m_Hop.host) {
        enet_host_flush(m_Hop.host);
        enet_host_destroy(m_Hop.host);
    }
    m_Hop.host = nullptr;
    m_Hop.peer = nullptr;
    m_Hop.hello = false;
    m_Hop.rtt = -1.0;
}

void RoomClient::HopFailed(int16_t code, const std::string& message) {
    CloseHop();
    // A random join whose pick went away meanwhile is a random join that found nothing: the
    // game makes its own room then, as it does when no room matches.
    if (m_JoinOp == OpCode::JoinRandomRoom &&
        (code == ReturnCode::GameDoesNotExist || code == ReturnCode::GameFull || code == ReturnCode::GameClosed)) {
        code = ReturnCode::NoMatchFound;
    }
    FailJoin(code, message);
    // Room list changes that came while joining were kept but not reported.
    if (m_State == ClientState::InLobby && !m_RoomList.empty()) {
        std::vector<RoomInfo> all;
        for (auto& [name, room] : m_RoomList) all.push_back(room);
        OnRoomListUpdate.Invoke(all);
    }
}

bool RoomClient::CreateHereInstead(const std::string& why) {
    // Only a create whose target never said hello: the name was not taken there, and this
    // process makes the room itself when the create names where it was sent (it never sends
    // such a create on). A process listed in the directory may have died a moment ago; its
    // entry lives until its time-to-live passes.
    if (m_JoinOp != OpCode::CreateRoom || m_Hop.hello || !m_Peer || m_Peer->state != ENET_PEER_STATE_CONNECTED) return false;
    CloseHop();
    char host[64] = {0};
    enet_address_get_host_ip(&m_Peer->address, host, sizeof host);
    Params params = m_JoinParams;
    params[Param::ServerAddress] = std::string(host) + ":" + std::to_string(m_Peer->address.port);
    Log::Info("Room client: {0}; making the room on this server instead", why);
    if (!SendOp(OpCode::CreateRoom, std::move(params))) return false;
    StartOperationClock();
    return true;
}

void RoomClient::FollowElsewhere(const Message& m) {
    auto& address = m.Get(Param::ServerAddress);
    auto& room = m.Get(Param::RoomName);
    std::string host;
    uint16_t port = 0;
    // The address comes from a server, which may lie: only a plain HOST:PORT, and only a few hops.
    bool valid = address.Is(ValueType::String) && address.AsString().size() <= kMaxAddressBytes &&
                 ParseServerAddress(address.AsString(), host, port) && room.Is(ValueType::String) &&
                 !room.AsString().empty() && room.AsString().size() <= 64 && IsCleanText(room.AsString());
    if (!valid || m_Hop.count >= kMaxHops) {
        Log::Warning("Room client: {0}", valid ? "the room moved more than twice; given up" : "a server named an unusable address; given up");
        HopFailed(ReturnCode::RoomElsewhere, valid ? "The room could not be reached" : "Bad answer from the server");
        return;
    }
    CloseHop();
    ++m_Hop.count;
    if (m_JoinOp == OpCode::CreateRoom) {
        m_Hop.op = OpCode::CreateRoom;
        m_Hop.params = m_JoinParams;
        // Sent here by the region: the process creates it, it does not weigh the loads again.
        m_Hop.params[Param::ServerAddress] = address;
    } else {
        // A join goes on as a join of that room; a random join as a join of the room it drew.
        m_Hop.op = OpCode::JoinRoom;
        m_Hop.params = {{Param::RoomName, room}};
        auto token = m_JoinParams.find(Param::RejoinToken);
        if (token != m_JoinParams.end()) m_Hop.params[Param::RejoinToken] = token->second;
    }
    ENetAddress target{};
    m_Hop.host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (m_Hop.host && enet_address_set_host(&target, host.c_str()) == 0) {
        target.port = port;
        m_Hop.host->maximumPacketSize = kServerLimits.maxMessageBytes;
        m_Hop.peer = enet_host_connect(m_Hop.host, &target, kChannelCount, 0);
    }
    if (!m_Hop.peer) {
        HopFailed(ReturnCode::RoomElsewhere, "The room could not be reached");
        return;
    }
    m_Hop.deadline = Now() + m_Settings.ConnectTimeoutMs / 1000.0;
    StartOperationClock();
    Log::Info("Room client: room \"{0}\" is on {1}; following", CleanText(room.AsString()), address.AsString());
}

void RoomClient::ServiceHop(double now) {
    ENetEvent event;
    while (m_Hop.host && enet_host_service(m_Hop.host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            enet_peer_timeout(m_Hop.peer, 0, m_Settings.TimeoutMs / 2, m_Settings.TimeoutMs);
            SendOn(m_Hop.peer, MakeOperation(OpCode::Ping, {{Param::ClientTime, LocalMs()}}));
            SendOn(m_Hop.peer, MakeOperation(OpCode::Hello, {{Param::AppVersion, m_Settings.AppVersion},
                                                             {Param::NickName, m_NickName}}));
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            m_Hop.peer = nullptr;
            if (!CreateHereInstead("the server the room was sent to closed the connection"))
                HopFailed(ReturnCode::RoomElsewhere, "The room's server closed the connection");
            return;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            Message m;
            DecodeError e = DecodeMessage({event.packet->data, event.packet->dataLength}, m, kServerLimits);
            enet_packet_destroy(event.packet);
            if (e != DecodeError::None || m.kind != MessageKind::Response) continue;  // nothing else is due yet
            _ENetHost* before = m_Hop.host;
            HandleHopResponse(m, now);
            // Moved over (the rest waits in the same host, read as ours from now on) or given up.
            if (m_Hop.host != before) return;
        }
    }
    if (m_Hop.host && !m_Hop.hello && now >= m_Hop.deadline && !CreateHereInstead("the server the room was sent to did not answer"))
        HopFailed(ReturnCode::OperationTimedOut, "The room's server did not answer");
}

void RoomClient::HandleHopResponse(const Message& m, double now) {
    auto op = static_cast<OpCode>(m.code);
    if (op == OpCode::Ping) {
        m_Hop.rtt = RoundTripOf(m);
        m_Hop.offsetMs = m.Get(Param::ServerTime).AsInt() + m_Hop.rtt / 2.0 - now * 1000.0;
        return;
    }
    if (op == OpCode::Hello) {
        if (m_Hop.hello) return;
        if (m.returnCode != ReturnCode::Ok) {
            HopFailed(m.returnCode, m.debugMessage);
            return;
        }
        m_Hop.hello = true;
        if (m_Hop.rtt < 0.0) m_Hop.offsetMs = m.Get(Param::ServerTime).AsInt() - now * 1000.0;
        SendOn(m_Hop.peer, MakeOperation(m_Hop.op, m_Hop.params));
        return;
    }
    if (op != m_Hop.op || !m_Hop.hello) return;
    if (m.returnCode == ReturnCode::RoomElsewhere) {
        FollowElsewhere(m);
        return;
    }
    if (m.returnCode != ReturnCode::Ok) {
        HopFailed(m.returnCode, m.debugMessage);
        return;
    }
    SwapToHop(now);
    HandleJoined(m, m_JoinOp);
}

void RoomClient::SwapToHop(double now) {
    // The old process forgets us at once; the room's process is the connection from now on.
    if (m_Peer) enet_peer_disconnect_now(m_Peer, 0);
    if (m_Host) {
        enet_host_flush(m_Host);
        enet_host_destroy(m_Host);
    }
    m_Host = m_Hop.host;
    m_Peer = m_Hop.peer;
    m_Hop.host = nullptr;
    m_Hop.peer = nullptr;
    m_Hop.hello = false;
    // The service time is the room's process's clock: every player of the room shares it.
    m_ServerOffsetMs = m_Hop.offsetMs;
    if (m_Hop.rtt >= 0.0) m_Rtt = m_Hop.rtt;
    m_RecentRtt.fill(-1.0);
    m_RecentRtt[0] = m_Rtt;
    m_RecentRttNext = 1;
    m_HaveTime = true;
    m_LastPing = now;
    m_Hop.rtt = -1.0;
}

}  // namespace net
