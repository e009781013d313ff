// racer-load: well-behaved clients against a region server at any address and port, for soak
// runs and for scaling the service out. Clients play in rooms of four: each streams a 45-byte
// state at 20 Hz, raises an event every 2 s, sets a player property every 5 s (the room's first
// player also a room property every 10 s) and pings every second, as the game does. Every state
// carries its send time and a sequence number, so the program counts what arrives and how late.
// With --server-pid it samples the server's resident memory once a minute.
//
//   racer-load --port PORT [--host ADDR] [--clients N] [--minutes M] [--sources N]
//              [--source-base A.B.C.D] [--threads N] [--warmup-minutes W] [--server-pid PID]
//              [--room-prefix TEXT] [--connect-rate N] [--servers HOST:PORT,...] [--out FILE]
//
// --servers names several processes of one region (with a shared directory): the rooms'
// clients start on them in turn, and follow a RoomElsewhere answer to the process named (a
// create sent to the least loaded one, a join to the room's), as the game's client does.
// --sources spreads the clients over N local source addresses starting at --source-base
// (127.0.0.2 by default), so that a server's per-address limits see several addresses. It
// exits 0 when every client ran to the end, at least 99.9 % of the states arrived and (with
// --server-pid) memory grew by less than 5 % after warm-up; 1 otherwise.
#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/Protocol.h"
#include "engine/net/RoomTypes.h"

using namespace net;

namespace {

constexpr int kRoomSize = 4;
constexpr int kStateHz = 20;
constexpr size_t kStateBytes = 45;
constexpr double kEventInterval = 2.0;
constexpr double kPlayerPropInterval = 5.0;
constexpr double kRoomPropInterval = 10.0;
constexpr int kLatencyBuckets = 20000;  // 0.1 ms each, up to 2 s; later ones go to the last

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    int clients = 1000;
    double minutes = 30.0;
    double warmupMinutes = 5.0;
    int sources = 1;
    std::string sourceBase = "127.0.0.2";
    int threads = 2;
    int serverPid = 0;
    std::string roomPrefix = "load";
    // The region's processes the clients start on (room by room, in turn); empty: --host:--port.
    std::vector<std::pair<std::string, uint16_t>> servers;
    double connectRate = 400.0;  // new connections per second, all threads together
    std::string out;
};

/// What one thread's clients saw; merged at the end.
struct Counters {
    uint64_t statesSent = 0;      // after warm-up
    uint64_t statesExpected = 0;  // sent times the others in the room at that moment
    uint64_t statesReceived = 0;  // of those sent after warm-up
    uint64_t eventsSent = 0, eventsExpected = 0, eventsReceived = 0;
    uint64_t propertyUpdates = 0;
    uint64_t refusals = 0;        // responses with an error code
    uint64_t disconnects = 0;     // connections the server ended or lost
    uint64_t decodeFailures = 0;
    uint64_t hops = 0;            // RoomElsewhere answers followed
    uint64_t retries = 0;         // creates and joins asked again after a refusal the region explains
    std::vector<uint32_t> latency = std::vector<uint32_t>(kLatencyBuckets, 0);
    void Add(const Counters& o) {
        statesSent += o.statesSent;
        statesExpected += o.statesExpected;
        statesReceived += o.statesReceived;
        eventsSent += o.eventsSent;
        eventsExpected += o.eventsExpected;
        eventsReceived += o.eventsReceived;
        propertyUpdates += o.propertyUpdates;
        refusals += o.refusals;
        disconnects += o.disconnects;
        decodeFailures += o.decodeFailures;
        hops += o.hops;
        retries += o.retries;
        for (int i = 0; i < kLatencyBuckets; ++i) latency[i] += o.latency[i];
    }
    double Percentile(double q) const {
        uint64_t total = 0;
        for (auto n : latency) total += n;
        if (total == 0) return 0.0;
        uint64_t want = static_cast<uint64_t>(q * static_cast<double>(total)), seen = 0;
        for (int i = 0; i < kLatencyBuckets; ++i) {
            seen += latency[i];
            if (seen > want) return (i + 0.5) * 0.1;
        }
        return kLatencyBuckets * 0.1;
    }
};

struct LoadClient {
    ENetPeer* peer = nullptr;
    ENetHost* host = nullptr;
    double connectAt = 0.0;  // players arrive over time, not all in one millisecond
    int index = 0;  // global
    bool connected = false, hello = false, joinSent = false, inRoom = false, lost = false;
    int actor = 0;
    int others = 0;  // other players in the room as this client knows them
    double nextState = 0, nextEvent = 0, nextPlayerProp = 0, nextRoomProp = 0, nextPing = 0;
    uint32_t stateSeq = 0;
    int server = 0;  // which of the start addresses
    // Following a RoomElsewhere answer: the operation is repeated on the process named.
    int hops = 0;
    bool moving = false;
    std::string moveRoom, moveAddress;
    double retryAt = 0.0;  // a create or join to ask again (the room not known yet where asked)
};

std::string Encode(const Message& m) {
    std::string b;
    EncodeMessage(m, b, kClientLimits);
    return b;
}

void Send(ENetPeer* p, const Message& m, uint8_t channel = kReliableChannel) {
    std::string bytes = Encode(m);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(p, channel, packet) != 0) enet_packet_destroy(packet);
}

/// One thread's share of the clients: whole rooms, on hosts of at most `perHost` peers that
/// each bind one source address.
class Worker {
public:
    Worker(const Options& o, int first, int count, std::atomic<bool>& stop, double start, double warmEnd, double measureEnd)
        : m_Options(o), m_First(first), m_Stop(stop), m_Start(start), m_WarmEnd(warmEnd), m_MeasureEnd(measureEnd) {
        m_Clients.resize(count);
        for (int i = 0; i < count; ++i) m_Clients[i].index = first + i;
    }
    bool Connect() {
        auto servers = m_Options.servers;
        if (servers.empty()) servers.emplace_back(m_Options.host, m_Options.port);
        for (auto& [host, port] : servers) {
            ENetAddress server{};
            if (enet_address_set_host(&server, host.c_str()) != 0) return false;
            server.port = port;
            m_Servers.push_back(server);
        }
        in_addr base{};
        inet_pton(AF_INET, m_Options.sourceBase.c_str(), &base);
        int perSource = (m_Options.clients + m_Options.sources - 1) / m_Options.sources;
        for (auto& c : m_Clients) {
            c.server = (c.index / kRoomSize) % static_cast<int>(m_Servers.size());
            int source = c.index / perSource;
            c.host = HostFor(source, base);
            if (!c.host) return false;
            c.connectAt = m_Start + c.index / m_Options.connectRate;
        }
        return true;
    }
    void Run() {
        while (!m_Stop.load(std::memory_order_relaxed)) {
            double now = Now();
            for (auto& c : m_Clients) Tick(c, now);
            Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        m_ReadyAtStop = Ready();
        for (auto& c : m_Clients)
            if (c.peer && c.inRoom) {
                char host[64] = {0};
                enet_address_get_host_ip(&c.peer->address, host, sizeof host);
                ++m_Placement[std::string(host) + ":" + std::to_string(c.peer->address.port)];
            }
        for (auto& c : m_Clients)
            if (c.peer && c.connected) enet_peer_disconnect(c.peer, 0);
        double until = Now() + 1.0;
        while (Now() < until) Pump();
        for (auto& h : m_Hosts)
            if (h.host) enet_host_destroy(h.host);
    }
    const Counters& Stats() const { return m_Counters; }
    int Ready() const {
        int n = 0;
        for (auto& c : m_Clients) n += c.inRoom && c.others == kRoomSize - 1;
        return n;
    }
    int ReadyAtStop() const { return m_ReadyAtStop; }
    /// Where the clients in rooms were at the end: "HOST:PORT" -> clients.
    const std::map<std::string, int>& Placement() const { return m_Placement; }
    int Lost() const {
        int n = 0;
        for (auto& c : m_Clients) n += c.lost;
        return n;
    }

private:
    struct Host {
        int source = -1;
        ENetHost* host = nullptr;
        int peers = 0;
    };
    ENetHost*& HostFor(int source, in_addr base) {
        for (auto& h : m_Hosts)
            if (h.source == source && h.peers < 64) {
                ++h.peers;
                return h.host;
            }
        Host h;
        h.source = source;
        ENetAddress local{};
        in_addr a = base;
        a.s_addr = htonl(ntohl(base.s_addr) + static_cast<uint32_t>(source));
        local.host = a.s_addr;
        local.port = 0;
        // 64 clients a host (a server's limit per address), with slots for the connections
        // they open when they follow a RoomElsewhere answer.
        h.host = enet_host_create(&local, 128, kChannelCount, 0, 0);
        if (h.host) {
            h.host->maximumPacketSize = kServerLimits.maxMessageBytes;
            enet_socket_set_option(h.host->socket, ENET_SOCKOPT_RCVBUF, 1024 * 1024);  // bursts while the thread is busy
        }
        h.peers = 1;
        m_Hosts.push_back(h);
        return m_Hosts.back().host;
    }
    std::string RoomName(const LoadClient& c) const {
        return m_Options.roomPrefix + "-" + std::to_string(c.index / kRoomSize);
    }
    LoadClient* Leader(LoadClient& c) {
        int leader = c.index - c.index % kRoomSize - m_First;
        return leader >= 0 && leader < static_cast<int>(m_Clients.size()) ? &m_Clients[leader] : nullptr;
    }
    /// sentTo: the address a RoomElsewhere answer sent the create to (empty on the first try).
    void SendCreate(LoadClient& c, const std::string& sentTo = {}) {
        Table props;
        props.Set("tn", "Track 0");
        props.Set("rg", 1);
        Params params{{Param::RoomName, RoomName(c)}, {Param::MaxPlayers, kRoomSize}, {Param::Properties, props},
                      {Param::LobbyProperties, Value(ValueArray{"tn"})}};
        if (!sentTo.empty()) params[Param::ServerAddress] = sentTo;
        Send(c.peer, MakeOperation(OpCode::CreateRoom, params));
    }
    /// A RoomElsewhere answer: the client goes to the process named (a new connection from the
    /// same socket), says hello there and asks again. False when the answer names no usable address.
    bool Follow(LoadClient& c, const Message& m) {
        const std::string& where = m.Get(Param::ServerAddress).AsString();
        std::string host;
        uint16_t port = 0;
        ENetAddress to{};
        if (!ParseServerAddress(where, host, port) || enet_address_set_host(&to, host.c_str()) != 0) return false;
        to.port = port;
        ENetPeer* next = enet_host_connect(c.host, &to, kChannelCount, 0);
        if (!next) return false;
        ++c.hops;
        ++m_Counters.hops;
        // The old connection goes quietly: its events no longer name the client.
        c.peer->data = nullptr;
        enet_peer_disconnect_later(c.peer, 0);
        c.peer = next;
        c.peer->data = &c;
        enet_peer_timeout(c.peer, 0, 10000, 20000);
        c.connected = false;
        c.moving = true;
        c.moveRoom = m.Get(Param::RoomName).AsString();
        c.moveAddress = where;
        if (c.moveRoom.empty()) c.moveRoom = RoomName(c);
        return true;
    }
    void Join(LoadClient& c) {
        if (c.joinSent || !c.hello) return;
        c.joinSent = true;
        Send(c.peer, MakeOperation(OpCode::JoinRoom, {{Param::RoomName, RoomName(c)}}));
    }
    void Tick(LoadClient& c, double now) {
        if (!c.peer && !c.lost && now >= c.connectAt) {
            c.peer = enet_host_connect(c.host, &m_Servers[c.server], kChannelCount, 0);
            if (!c.peer) {
                c.lost = true;
                return;
            }
            c.peer->data = &c;
            enet_peer_timeout(c.peer, 0, 10000, 20000);
        }
        if (!c.connected) return;
        if (c.retryAt > 0.0 && now >= c.retryAt && !c.inRoom && !c.moving) {
            c.retryAt = 0.0;
            c.hops = 0;
            if (c.index % kRoomSize == 0) SendCreate(c);
            else Send(c.peer, MakeOperation(OpCode::JoinRoom, {{Param::RoomName, RoomName(c)}}));
        }
        if (now >= c.nextPing) {
            c.nextPing = now + 1.0;
            Send(c.peer, MakeOperation(OpCode::Ping, {{Param::ClientTime, static_cast<int32_t>((now - m_Start) * 1000.0)}}));
        }
        if (!c.inRoom) return;
        bool measured = now >= m_WarmEnd && now < m_MeasureEnd;
        if (now >= c.nextState) {
            c.nextState += 1.0 / kStateHz;
            if (c.nextState < now) c.nextState = now + 1.0 / kStateHz;
            Bytes payload(kStateBytes, 0x5a);
            std::memcpy(payload.data(), &now, sizeof now);
            std::memcpy(payload.data() + sizeof now, &c.stateSeq, sizeof c.stateSeq);
            ++c.stateSeq;
            // One state batch, as the game's client sends it (one state per view it owns).
            std::string items;
            EncodeStateItems(ValueArray{Value(payload), static_cast<int32_t>(c.stateSeq)}, items, kClientLimits);
            StateBatchWriter batch;
            batch.Add(c.actor * kViewsPerActor + 1, static_cast<int32_t>((now - m_Start) * 1000.0),
                      {reinterpret_cast<const uint8_t*>(items.data()), items.size()});
            ENetPacket* packet = enet_packet_create(batch.Bytes().data(), batch.Size(), 0);
            if (enet_peer_send(c.peer, kStateChannel, packet) != 0) enet_packet_destroy(packet);
            if (measured) {
                ++m_Counters.statesSent;
                m_Counters.statesExpected += c.others;
            }
        }
        if (now >= c.nextEvent) {
            c.nextEvent = now + kEventInterval;
            Send(c.peer, MakeOperation(OpCode::RaiseEvent, {{Param::Code, 7},
                                                            {Param::Content, Value(ValueArray{static_cast<float>(now - m_Start), measured})},
                                                            {Param::Receivers, 0}}));
            if (measured) {
                ++m_Counters.eventsSent;
                m_Counters.eventsExpected += c.others;
            }
        }
        if (now >= c.nextPlayerProp) {
            c.nextPlayerProp = now + kPlayerPropInterval;
            Table t;
            t.Set("lap", static_cast<int32_t>((now - m_Start) / kPlayerPropInterval));
            t.Set("ready", true);
            Send(c.peer, MakeOperation(OpCode::SetProperties, {{Param::Target, c.actor}, {Param::Properties, t}}));
        }
        if (c.actor == 1 && now >= c.nextRoomProp) {
            c.nextRoomProp = now + kRoomPropInterval;
            Table t;
            t.Set("tn", "Track " + std::to_string(static_cast<int>(now - m_Start) % 7));
            Send(c.peer, MakeOperation(OpCode::SetProperties, {{Param::Target, 0}, {Param::Properties, t}}));
        }
    }
    void Handle(LoadClient& c, const Message& m, double now) {
        if (m.kind == MessageKind::Response) {
            auto op = static_cast<OpCode>(m.code);
            if (m.returnCode == ReturnCode::RoomElsewhere &&
                (op == OpCode::CreateRoom || op == OpCode::JoinRoom || op == OpCode::JoinRandomRoom) && c.hops < 2 && Follow(c, m)) {
                return;
            }
            if ((op == OpCode::CreateRoom || op == OpCode::JoinRoom) && !c.inRoom &&
                (m.returnCode == ReturnCode::RoomElsewhere || m.returnCode == ReturnCode::GameDoesNotExist)) {
                // A region of several processes: the directory had not caught up yet (the room
                // not listed where asked, or the loads moving while the create went round).
                // Asked again a little later, as a player would.
                ++m_Counters.retries;
                c.retryAt = now + 0.5 + (c.index % 97) / 97.0;
                return;
            }
            if (m.returnCode != ReturnCode::Ok) {
                ++m_Counters.refusals;
                if (m_Counters.refusals <= 5)
                    std::fprintf(stderr, "racer-load: client %d: operation %d refused (%d): %s\n", c.index, m.code,
                                 m.returnCode, m.debugMessage.c_str());
                return;
            }
            if (op == OpCode::Hello && c.moving) {
                // On the room's process: the operation again (a create with its options, else a join).
                c.moving = false;
                if (c.index % kRoomSize == 0) SendCreate(c, c.moveAddress);
                else Send(c.peer, MakeOperation(OpCode::JoinRoom, {{Param::RoomName, c.moveRoom}}));
            } else if (op == OpCode::Hello) {
                c.hello = true;
                if (c.index % kRoomSize == 0) {
                    SendCreate(c);
                } else if (auto* l = Leader(c); l && l->inRoom) {
                    Join(c);
                }
            } else if (op == OpCode::CreateRoom || op == OpCode::JoinRoom) {
                c.actor = m.Get(Param::ActorNumber).AsInt();
                c.inRoom = true;
                c.others = 0;
                if (auto* a = m.Get(Param::Actors).AsArray()) c.others = static_cast<int>(a->size()) - 1;
                double phase = (c.index % 50) * (1.0 / kStateHz / 50);
                c.nextState = now + 0.25 + phase;  // after the view's creation has arrived
                c.nextEvent = now + kEventInterval * (c.index % 97) / 97.0;
                c.nextPlayerProp = now + kPlayerPropInterval * (c.index % 89) / 89.0;
                c.nextRoomProp = now + kRoomPropInterval * (c.index % 83) / 83.0;
                Send(c.peer, MakeOperation(OpCode::Instantiate, {{Param::ViewId, c.actor * 1000 + 1}, {Param::TemplateName, "Car"},
                                                                 {Param::Position, ::Vector3{0, 0, 0}},
                                                                 {Param::Rotation, ::Quaternion::Identity()}}));
                if (op == OpCode::CreateRoom)
                    for (int k = 1; k < kRoomSize; ++k) {
                        int i = c.index + k - m_First;
                        if (i < static_cast<int>(m_Clients.size())) Join(m_Clients[i]);
                    }
            }
            return;
        }
        switch (static_cast<EventCode>(m.code)) {
            case EventCode::PlayerJoined: ++c.others; break;
            case EventCode::PlayerLeft: c.others = std::max(0, c.others - 1); break;
            case EventCode::RoomProperties:
            case EventCode::PlayerProperties: ++m_Counters.propertyUpdates; break;
            case EventCode::Custom: {
                auto* a = m.Get(Param::Content).AsArray();
                if (a && a->size() == 2 && (*a)[1].AsBool()) ++m_Counters.eventsReceived;
                break;
            }
            default: break;
        }
    }
    void HandleStates(const ENetPacket* packet, double now) {
        if (DecodeStateBatch({packet->data, packet->dataLength}, m_Entries, kServerLimits) != DecodeError::None) {
            ++m_Counters.decodeFailures;
            return;
        }
        for (auto& e : m_Entries) {
            // The values: a count byte, then the byte array (tag, u16 length, payload) and the sequence number.
            if (e.items.size() < 1 + 3 + kStateBytes || e.items[1] != static_cast<uint8_t>(ValueType::Bytes)) continue;
            double sent;
            std::memcpy(&sent, e.items.data() + 4, sizeof sent);
            if (sent < m_WarmEnd || sent >= m_MeasureEnd) continue;
            ++m_Counters.statesReceived;
            int bucket = static_cast<int>((now - sent) * 10000.0);
            ++m_Counters.latency[std::clamp(bucket, 0, kLatencyBuckets - 1)];
        }
    }
    void Pump() {
        ENetEvent e;
        for (auto& h : m_Hosts) {
            if (!h.host) continue;
            while (enet_host_service(h.host, &e, 0) > 0) {
                auto* c = e.peer->data ? static_cast<LoadClient*>(e.peer->data) : nullptr;
                if (!c) {
                    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
                    continue;
                }
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    c->connected = true;
                    c->nextPing = Now() + 1.0;
                    Send(c->peer, MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"},
                                                                {Param::NickName, "load " + std::to_string(c->index)}}));
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE && e.channelID == kStateChannel) {
                    HandleStates(e.packet, Now());
                    enet_packet_destroy(e.packet);
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    Message m;
                    if (DecodeMessage({e.packet->data, e.packet->dataLength}, m, kServerLimits) == DecodeError::None)
                        Handle(*c, m, Now());
                    else
                        ++m_Counters.decodeFailures;
                    enet_packet_destroy(e.packet);
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                    if (!m_Stop) {
                        ++m_Counters.disconnects;
                        if (m_Counters.disconnects <= 5)
                            std::fprintf(stderr, "racer-load: client %d disconnected (reason %u)\n", c->index, e.data);
                    }
                    c->connected = c->inRoom = false;
                    c->lost = !m_Stop;
                    c->peer->data = nullptr;
                }
            }
            enet_host_flush(h.host);
        }
    }

    const Options& m_Options;
    int m_First;
    std::atomic<bool>& m_Stop;
    double m_Start, m_WarmEnd, m_MeasureEnd;  // counted: sent in [m_WarmEnd, m_MeasureEnd)
    std::vector<LoadClient> m_Clients;
    std::vector<Host> m_Hosts;
    std::vector<ENetAddress> m_Servers;
    int m_ReadyAtStop = 0;
    Counters m_Counters;
    std::vector<StateEntry> m_Entries;
    std::map<std::string, int> m_Placement;
};

long ResidentKiB(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: racer-load --port PORT [--host ADDR] [--clients N] [--minutes M] [--sources N]\n"
                 "                  [--source-base A.B.C.D] [--threads N] [--warmup-minutes W] [--server-pid PID]\n"
                 "                  [--room-prefix TEXT] [--connect-rate N] [--servers HOST:PORT,...] [--out FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        std::string v = argv[++i];
        if (a == "--host") o.host = v;
        else if (a == "--port") o.port = static_cast<uint16_t>(std::atoi(v.c_str()));
        else if (a == "--clients") o.clients = std::max(kRoomSize, std::atoi(v.c_str()) / kRoomSize * kRoomSize);
        else if (a == "--minutes") o.minutes = std::atof(v.c_str());
        else if (a == "--warmup-minutes") o.warmupMinutes = std::atof(v.c_str());
        else if (a == "--sources") o.sources = std::max(1, std::atoi(v.c_str()));
        else if (a == "--source-base") o.sourceBase = v;
        else if (a == "--threads") o.threads = std::max(1, std::atoi(v.c_str()));
        else if (a == "--server-pid") o.serverPid = std::atoi(v.c_str());
        else if (a == "--room-prefix") o.roomPrefix = v;
        else if (a == "--connect-rate") o.connectRate = std::max(1.0, std::atof(v.c_str()));
        else if (a == "--out") o.out = v;
        else if (a == "--servers") {
            // HOST:PORT,HOST:PORT,...: the processes of one region
            size_t at = 0;
            while (at <= v.size()) {
                size_t comma = v.find(',', at);
                std::string one = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                size_t colon = one.rfind(':');
                if (colon == std::string::npos) return Usage();
                o.servers.emplace_back(one.substr(0, colon), static_cast<uint16_t>(std::atoi(one.c_str() + colon + 1)));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        }
        else return Usage();
    }
    if ((o.port == 0 && o.servers.empty()) || o.minutes <= 0) return Usage();
    if (enet_initialize() != 0) return 1;

    const double start = Now();
    o.warmupMinutes = std::min(o.warmupMinutes, o.minutes / 2);
    const double warmEnd = start + o.warmupMinutes * 60.0;
    const double end = start + o.minutes * 60.0;  // the last second's traffic is let arrive, not counted
    std::atomic<bool> stop{false};
    // Whole rooms per thread, so that a room's leader and its joiners share one loop.
    int rooms = o.clients / kRoomSize;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0, firstRoom = 0; t < o.threads; ++t) {
        int n = rooms / o.threads + (t < rooms % o.threads ? 1 : 0);
        if (n == 0) continue;
        workers.push_back(std::make_unique<Worker>(o, firstRoom * kRoomSize, n * kRoomSize, stop, start, warmEnd, end - 1.0));
        if (!workers.back()->Connect()) {
            std::fprintf(stderr, "racer-load: cannot open client sockets (source addresses from %s)\n", o.sourceBase.c_str());
            return 1;
        }
        firstRoom += n;
    }
    std::vector<std::thread> threads;
    for (auto& w : workers) threads.emplace_back([&w] { w->Run(); });

    struct Sample {
        double minute;
        long rssKiB;
        int ready;
    };
    std::vector<Sample> samples;
    double nextSample = start;
    int lastReady = -1;
    while (Now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        double now = Now();
        if (now >= nextSample) {
            nextSample += 60.0;
            int ready = 0;
            for (auto& w : workers) ready += w->Ready();  // a racy read: a progress figure only
            long rss = o.serverPid ? ResidentKiB(o.serverPid) : -1;
            samples.push_back({(now - start) / 60.0, rss, ready});
            std::printf("minute %5.1f: server RSS %ld KiB, %d clients in full rooms\n", (now - start) / 60.0, rss, ready);
            std::fflush(stdout);
            lastReady = ready;
        }
    }
    stop = true;
    for (auto& t : threads) t.join();
    Counters total;
    int lost = 0;
    for (auto& w : workers) {
        total.Add(w->Stats());
        lost += w->Lost();
    }
    long endRss = o.serverPid ? ResidentKiB(o.serverPid) : -1;
    if (o.serverPid) samples.push_back({(Now() - start) / 60.0, endRss, lastReady});

    // Memory growth after warm-up: the largest later sample against the first sample after it.
    long warmRss = -1, maxAfter = -1;
    for (auto& s : samples) {
        if (s.rssKiB < 0 || s.minute + 1e-6 < o.warmupMinutes) continue;
        if (warmRss < 0) warmRss = s.rssKiB;
        maxAfter = std::max(maxAfter, s.rssKiB);
    }
    double growth = warmRss > 0 ? static_cast<double>(maxAfter - warmRss) / warmRss : 0.0;
    double delivered = total.statesExpected ? static_cast<double>(total.statesReceived) / total.statesExpected : 0.0;
    double events = total.eventsExpected ? static_cast<double>(total.eventsReceived) / total.eventsExpected : 0.0;
    int readyAtEnd = 0;
    for (auto& w : workers) readyAtEnd += w->ReadyAtStop();
    bool ok = lost == 0 && readyAtEnd == o.clients && delivered >= 0.999 && (!o.serverPid || growth < 0.05);

    std::string target = o.host + ":" + std::to_string(o.port);
    if (!o.servers.empty()) {
        target.clear();
        for (auto& [h, p] : o.servers) target += (target.empty() ? "" : ", ") + h + ":" + std::to_string(p);
    }
    char buf[8192];
    int n = std::snprintf(
        buf, sizeof buf,
        "`racer-load --clients %d --minutes %g --sources %d --threads %d` against %s: rooms of %d, "
        "states of %zu bytes at %d Hz, an event every %.0f s, a player property every %.0f s, a room property every %.0f s, "
        "a ping every second. Measured after %g minutes of warm-up.\n\n"
        "| | value |\n|---|---|\n"
        "| states sent (measured) | %" PRIu64 " |\n"
        "| states expected at receivers | %" PRIu64 " |\n"
        "| states delivered | %" PRIu64 " (%.5f) |\n"
        "| state latency p50 / p99 / p99.9 (ms) | %.1f / %.1f / %.1f |\n"
        "| events delivered | %" PRIu64 " of %" PRIu64 " (%.5f) |\n"
        "| property updates received | %" PRIu64 " |\n"
        "| refused operations | %" PRIu64 " |\n"
        "| RoomElsewhere answers followed | %" PRIu64 " |\n"
        "| creates and joins asked again (room not yet known where asked) | %" PRIu64 " |\n"
        "| connections lost | %d |\n"
        "| clients in full rooms at the end | %d of %d |\n"
        "| server memory after warm-up / largest later (KiB) | %ld / %ld (growth %.2f %%) |\n\n",
        o.clients, o.minutes, o.sources, o.threads, target.c_str(), kRoomSize, kStateBytes, kStateHz, kEventInterval,
        kPlayerPropInterval, kRoomPropInterval, o.warmupMinutes, total.statesSent, total.statesExpected, total.statesReceived,
        delivered, total.Percentile(0.5), total.Percentile(0.99), total.Percentile(0.999), total.eventsReceived,
        total.eventsExpected, events, total.propertyUpdates, total.refusals, total.hops, total.retries, lost, readyAtEnd, o.clients, warmRss, maxAfter, growth * 100.0);
    std::string report(buf, static_cast<size_t>(std::max(0, n)));
    std::map<std::string, int> placement;
    for (auto& w : workers)
        for (auto& [where, n] : w->Placement()) placement[where] += n;
    if (placement.size() > 1) {
        report += "Clients in rooms at the end, by process:";
        for (auto& [where, n] : placement) report += " " + where + " " + std::to_string(n) + ";";
        report += "\n\n";
    }
    if (o.serverPid) {
        report += "Server resident memory, sampled every minute:\n\n| minute | RSS (KiB) | clients in full rooms |\n|---|---|---|\n";
        for (auto& s : samples) {
            std::snprintf(buf, sizeof buf, "| %.1f | %ld | %d |\n", s.minute, s.rssKiB, s.ready);
            report += buf;
        }
        report += "\n";
    }
    std::snprintf(buf, sizeof buf, "Targets: at least 99.9 %% of states delivered, memory growth under 5 %% after warm-up, no "
                                   "connection lost, every client in a full room to the end. This run: %s.\n", ok ? "met" : "NOT met");
    report += buf;
    std::fputs(report.c_str(), stdout);
    if (!o.out.empty()) std::ofstream(o.out) << report;
    enet_deinitialize();
    return ok ? 0 : 1;
}
