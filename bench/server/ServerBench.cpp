// Region server load: clients in rooms of four stream 45-byte states at 20 Hz; every state is
// relayed to the three others. The same traffic runs once through racer-server's code and
// once through a bare ENet relay (no protocol, no rooms, no checks) in the same process and
// the same run, so the cost of the room service shows as a ratio.
//
//   bench_server [--clients N] [--seconds S] [--full] [--out FILE]
//   default: 200 clients for 5 s; --full: 2,000 clients for 10 s.
#include <enet/enet.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/Protocol.h"
#include "server/ServerThread.h"

using namespace net;

namespace {

constexpr int kRoomSize = 4;
constexpr int kRateHz = 20;
constexpr size_t kStateBytes = 45;
constexpr int kPeersPerHost = 250;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double ThreadCpu(std::thread& t) {
    clockid_t id;
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0) return 0.0;
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/// The bare relay: forwards every packet of a peer to the other peers of its group of four
/// (groups by order of connection), without reading it.
class BareRelay {
public:
    bool Start() {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        m_Host = enet_host_create(&a, 4000, kChannelCount, 0, 0);
        if (!m_Host) return false;
        m_Host->duplicatePeers = 4095;
        ENetAddress bound{};
        enet_socket_get_address(m_Host->socket, &bound);
        m_Port = bound.port;
        m_Thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
        if (m_Host) enet_host_destroy(m_Host);
        m_Host = nullptr;
    }
    double Cpu() { return ThreadCpu(m_Thread); }
    uint16_t Port() const { return m_Port; }

private:
    void Run() {
        std::vector<std::vector<ENetPeer*>> groups;
        ENetEvent e;
        while (!m_Stop) {
            int r = enet_host_service(m_Host, &e, 2);
            while (r > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    if (groups.empty() || groups.back().size() == kRoomSize) groups.emplace_back();
                    groups.back().push_back(e.peer);
                    e.peer->data = reinterpret_cast<void*>(groups.size() - 1);
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    auto& group = groups[reinterpret_cast<size_t>(e.peer->data)];
                    ENetPacket* out = enet_packet_create(e.packet->data, e.packet->dataLength, e.packet->flags & ENET_PACKET_FLAG_RELIABLE);
                    for (ENetPeer* p : group)
                        if (p != e.peer) enet_peer_send(p, e.channelID, out);
                    if (out->referenceCount == 0) enet_packet_destroy(out);
                    enet_packet_destroy(e.packet);
                }
                r = enet_host_check_events(m_Host, &e);
            }
            enet_host_flush(m_Host);
        }
    }
    ENetHost* m_Host = nullptr;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
};

struct BenchClient {
    ENetPeer* peer = nullptr;
    int index = 0;
    bool connected = false;
    bool inRoom = false;
    bool hello = false;
    bool joinSent = false;
    int actor = 0;
    double nextSend = 0.0;
};

struct Result {
    double delivered = 0.0;  // share of expected receptions that arrived
    double p50 = 0, p99 = 0, p999 = 0;  // ms
    double cpu = 0.0;        // server thread seconds over the measured window
    double seconds = 0.0;
    uint64_t sent = 0, received = 0;
    bool ready = false;
};

std::string Encode(const Message& m) {
    std::string b;
    EncodeMessage(m, b, kServerLimits);
    return b;
}

void Send(ENetPeer* p, const std::string& bytes, uint8_t channel) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(p, channel, packet) != 0) enet_packet_destroy(packet);
}

/// Runs the load against a server on `port`; `roomService` selects the handshake (hello,
/// rooms, a view) that racer-server needs and the bare relay does not.
Result RunLoad(uint16_t port, int clients, double seconds, bool roomService, const std::function<double()>& cpu) {
    Result res;
    std::vector<ENetHost*> hosts;
    std::vector<BenchClient> cs(clients);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    for (int i = 0; i < clients; ++i) {
        if (i % kPeersPerHost == 0) hosts.push_back(enet_host_create(nullptr, kPeersPerHost, kChannelCount, 0, 0));
        cs[i].index = i;
        cs[i].peer = enet_host_connect(hosts.back(), &a, kChannelCount, 0);
        cs[i].peer->data = &cs[i];
        // Connect in order, so that the bare relay's groups are the rooms.
        if (!roomService) {
            double until = Now() + 2.0;
            ENetEvent e;
            while (!cs[i].connected && Now() < until)
                for (auto* h : hosts)
                    while (enet_host_service(h, &e, 0) > 0)
                        if (e.type == ENET_EVENT_TYPE_CONNECT) static_cast<BenchClient*>(e.peer->data)->connected = true;
        }
    }
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(clients * kRateHz * seconds * 3 * 1.1));
    bool measuring = false;
    double start = 0, end = 0;
    double cpuStart = 0;
    Bytes payload(kStateBytes, 0xab);

    auto roomName = [](const BenchClient& c) { return "bench-" + std::to_string(c.index / kRoomSize); };
    auto join = [&](BenchClient& c) {
        if (c.joinSent) return;
        c.joinSent = true;
        Send(c.peer, Encode(MakeOperation(OpCode::JoinRoom, {{Param::RoomName, roomName(c)}})), kReliableChannel);
    };
    auto handle = [&](BenchClient& c, const Message& m) {
        if (m.kind == MessageKind::Response) {
            auto op = static_cast<OpCode>(m.code);
            if (op == OpCode::Hello) {
                c.hello = true;
                if (c.index % kRoomSize == 0) {
                    Send(c.peer, Encode(MakeOperation(OpCode::CreateRoom, {{Param::RoomName, roomName(c)}, {Param::MaxPlayers, kRoomSize}})), kReliableChannel);
                } else if (cs[c.index - c.index % kRoomSize].inRoom) {
                    join(c);
                }
            } else if ((op == OpCode::CreateRoom || op == OpCode::JoinRoom) && m.returnCode == ReturnCode::Ok) {
                c.actor = m.Get(Param::ActorNumber).AsInt();
                c.inRoom = true;
                Send(c.peer, Encode(MakeOperation(OpCode::Instantiate, {{Param::ViewId, c.actor * 1000 + 1}, {Param::TemplateName, "Car"},
                                                                       {Param::Position, ::Vector3{}}, {Param::Rotation, ::Quaternion{}}})), kReliableChannel);
                if (op == OpCode::CreateRoom) {
                    // The room exists: the other three join it.
                    for (int k = 1; k < kRoomSize && c.index + k < clients; ++k)
                        if (cs[c.index + k].hello) join(cs[c.index + k]);
                }
            }
            return;
        }
        // A relayed state: an event from the room service, the sender's own operation from the relay.
        auto* state = m.Get(Param::State).AsArray();
        if (!state || state->empty()) return;
        auto* b = (*state)[0].AsBytes();
        if (!b || b->size() != kStateBytes) return;
        double sent;
        std::memcpy(&sent, b->data(), sizeof sent);
        if (measuring && sent >= start) {
            ++res.received;
            latencies.push_back((Now() - sent) * 1000.0);
        }
    };

    auto pump = [&] {
        ENetEvent e;
        for (auto* h : hosts) {
            while (enet_host_service(h, &e, 0) > 0) {
                auto* c = e.peer->data ? static_cast<BenchClient*>(e.peer->data) : nullptr;
                if (!c) continue;
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    c->connected = true;
                    if (roomService) Send(c->peer, Encode(MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "bench"}})), kReliableChannel);
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    Message m;
                    if (DecodeMessage({e.packet->data, e.packet->dataLength}, m, kServerLimits) == DecodeError::None) handle(*c, m);
                    enet_packet_destroy(e.packet);
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                    c->connected = false;
                }
            }
            enet_host_flush(h);
        }
    };

    // Set-up: everybody connected (and, for the room service, in a room with a view).
    double deadline = Now() + 30.0;
    double lastPing = Now();
    while (Now() < deadline) {
        pump();
        if (roomService && Now() - lastPing >= 1.0) {
            // As real clients do: the server drops a connection it has not heard for 10 s.
            lastPing = Now();
            std::string ping = Encode(MakeOperation(OpCode::Ping, {{Param::ClientTime, 0}}));
            for (auto& c : cs)
                if (c.hello) Send(c.peer, ping, kReliableChannel);
        }
        bool all = true;
        for (auto& c : cs) all = all && c.connected && (!roomService || c.inRoom);
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    res.ready = true;
    int inRoom = 0, connected = 0;
    for (auto& c : cs) {
        res.ready = res.ready && c.connected && (!roomService || c.inRoom);
        inRoom += c.inRoom;
        connected += c.connected;
    }
    std::fprintf(stderr, "%s: set-up %.1f s, %d connected, %d in rooms\n", roomService ? "room service" : "bare relay",
                 Now() - (deadline - 30.0), connected, inRoom);
    // Warm-up, then the measured window, then a short drain.
    double t0 = Now();
    for (int i = 0; i < clients; ++i) cs[i].nextSend = t0 + (i % 50) * (1.0 / kRateHz / 50);
    start = t0 + 1.0;
    end = start + seconds;
    while (Now() < end + 0.5) {
        double now = Now();
        if (!measuring && now >= start) {
            measuring = true;
            cpuStart = cpu();
        }
        for (auto& c : cs) {
            if (now < c.nextSend || now >= end) continue;
            c.nextSend += 1.0 / kRateHz;
            std::memcpy(payload.data(), &now, sizeof now);
            Message m = MakeOperation(OpCode::SendState, {{Param::ViewId, c.actor * 1000 + 1},
                                                          {Param::State, Value(ValueArray{Value(payload)})},
                                                          {Param::ServerTime, 0}});
            Send(c.peer, Encode(m), kStateChannel);
            if (measuring) ++res.sent;
        }
        pump();
        if (now >= end && res.cpu == 0.0) res.cpu = cpu() - cpuStart;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    res.seconds = seconds;
    // Every client of a full room expects three receptions per state sent.
    res.delivered = res.sent ? static_cast<double>(res.received) / (res.sent * (kRoomSize - 1)) : 0.0;
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double q) { return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))]; };
    res.p50 = pct(0.5);
    res.p99 = pct(0.99);
    res.p999 = pct(0.999);
    for (auto& c : cs)
        if (c.peer) enet_peer_disconnect_now(c.peer, 0);
    for (auto* h : hosts) enet_host_destroy(h);
    return res;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 200;
    double seconds = 5.0;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--full") {
            clients = 2000;
            seconds = 10.0;
        } else if (a == "--clients" && i + 1 < argc) {
            clients = std::max(kRoomSize, std::atoi(argv[++i]) / kRoomSize * kRoomSize);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_server [--clients N] [--seconds S] [--full] [--out FILE]\n");
            return 2;
        }
    }
    Log::SetConsoleLevel(LogLevel::Warning);
    enet_initialize();

    BareRelay relay;
    if (!relay.Start()) return 1;
    Result bare = RunLoad(relay.Port(), clients, seconds, false, [&] { return relay.Cpu(); });
    relay.Stop();

    server::ServerConfig config;
    config.port = 0;
    config.maxUsers = 4000;
    config.peersPerAddress = 4095;  // every bench client comes from 127.0.0.1
    config.maxRooms = 4000;
    config.roomsPerAddress = 4000;
    config.pendingPerAddress = 4095;  // and they all connect at once
    server::ServerThread room;
    if (!room.Start(config)) return 1;
    Result svc = RunLoad(room.Port(), clients, seconds, true, [&] { return room.CpuSeconds(); });
    room.Stop();
    server::ServerStats stats = room.Stats();
    std::fprintf(stderr, "room service: %llu states relayed, %llu skipped, %llu refusals, %llu sends failed\n",
                 static_cast<unsigned long long>(stats.relayedStates), static_cast<unsigned long long>(stats.skippedStates),
                 static_cast<unsigned long long>(stats.refusals), static_cast<unsigned long long>(stats.failedSends));

    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    double ratio = bare.cpu > 0 ? svc.cpu / bare.cpu : 0.0;
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "## Run\n\n"
                  "`bench_server%s`: %d clients in rooms of %d, each streaming %zu-byte states at %d Hz for %.0f s; "
                  "every state goes to the three others. Both servers run in the same process, one after the other, "
                  "on the same load generator; CPU is the server thread's own time over the measured window.\n\n"
                  "| | bare ENet relay | room service | ratio |\n|---|---|---|---|\n"
                  "| states sent | %llu | %llu | |\n"
                  "| delivered share | %.4f | %.4f | %.4f |\n"
                  "| relay latency p50 (ms) | %.2f | %.2f | %.2f |\n"
                  "| relay latency p99 (ms) | %.2f | %.2f | %.2f |\n"
                  "| relay latency p99.9 (ms) | %.2f | %.2f | %.2f |\n"
                  "| server CPU (s) | %.3f | %.3f | %.2f |\n"
                  "| server CPU share of one core | %.3f | %.3f | |\n\n"
                  "Target: 2,000 clients on one core, at least 99.9%% delivered, server cost within 1.5 times the bare relay. "
                  "This run: delivered %s, cost ratio %.2f %s.\n",
                  args.c_str(), clients, kRoomSize, kStateBytes, kRateHz, seconds,
                  static_cast<unsigned long long>(bare.sent), static_cast<unsigned long long>(svc.sent), bare.delivered,
                  svc.delivered, bare.delivered > 0 ? svc.delivered / bare.delivered : 0.0, bare.p50, svc.p50,
                  bare.p50 > 0 ? svc.p50 / bare.p50 : 0.0, bare.p99, svc.p99, bare.p99 > 0 ? svc.p99 / bare.p99 : 0.0,
                  bare.p999, svc.p999, bare.p999 > 0 ? svc.p999 / bare.p999 : 0.0, bare.cpu, svc.cpu, ratio,
                  bare.cpu / seconds, svc.cpu / seconds, svc.delivered >= 0.999 ? "met" : "NOT met", ratio,
                  ratio <= 1.5 ? "(met)" : "(NOT met)");
    std::fputs(buf, stdout);
    if (!out.empty()) std::ofstream(out) << buf;
    enet_deinitialize();
    return 0;
}
