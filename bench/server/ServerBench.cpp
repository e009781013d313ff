// Region server load: clients in rooms of four stream 45-byte states at 20 Hz; every state is
// relayed to the three others. The same traffic runs through racer-server's code and through a
// bare ENet relay (no protocol, no rooms, no checks) in the same process, in alternating rounds
// (relay, service, relay, service, ...), so that the cost of the room service shows as a ratio
// and a change of the machine's load during the run shows in every round rather than in one
// server's figures only.
//
// Every round reports whether its set-up completed (clients connected and in their rooms, out
// of N; a client dropped during set-up is counted, not forgotten), the server thread's user and
// kernel time separately (the relay's kernel work, the sockets, is the same work as the
// service's: the ratio that counts is user time), and the bytes the clients received per state
// delivered (UDP payload plus the 8-byte UDP header of every datagram, acknowledgements and
// pings included).
//
//   bench_server [--clients N] [--seconds S] [--rounds R] [--hold-ms MS] [--full] [--out FILE]
//   bench_server --setup 1000,2000,4000 [--out FILE]
//   default: 200 clients for 5 s, 2 rounds each; --full: 2,000 clients for 10 s, 3 rounds each.
//   --setup: only the set-up, for each client count, on both servers.
#include <dirent.h>
#include <enet/enet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/Protocol.h"
#include "server/ServerThread.h"

using namespace net;

namespace {

// Each round puts one server on a thread of its own and drives it from the calling thread:
// RunRound starts the server, finds its thread id and hands port, id and pass counter to RunLoad,
// which connects the clients, streams their states and fills a Round for main's tables. Send and
// receive times both come from Now() in this process, so a send time carried inside a state can be
// subtracted on arrival. Clients with the same index / kRoomSize share a room: client 5 is in room
// 1 with 4, 6 and 7.
constexpr int kRoomSize = 4;
constexpr int kRateHz = 20;
constexpr size_t kStateBytes = 45;
// One ENet host, and so one UDP socket, carries up to this many clients: 1,000 clients use four
// sockets.
constexpr int kPeersPerHost = 250;
// Upper bound on the set-up. A client that is neither in its room nor lost, for example because
// its join was refused, keeps RunLoad waiting until this runs out.
constexpr double kSetupSeconds = 60.0;
// ENet's traffic totals count UDP payload only, so the report adds this once per datagram.
constexpr double kUdpHeader = 8.0;

// The steady clock does not jump when the wall clock is set, which the pacing and the latencies
// depend on.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Linux lists a process's threads as directories named by thread id, so the result is the set of
// ids alive at this moment.
std::set<int> Tasks() {
    std::set<int> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.insert(std::atoi(e->d_name));
        closedir(d);
    }
    return out;
}

/// The thread that appeared between two looks at this process's tasks.
int NewTask(const std::set<int>& before) {
    for (int t : Tasks())
        if (!before.count(t)) return t;
    return 0;
}

/// User and kernel seconds of one thread of this process.
struct Cpu {
    double user = 0, system = 0;
};
// Both figures are totals since the thread began, so a window's cost is the difference of two
// calls. They stay zero if the thread's stat file cannot be read.
Cpu ThreadCpu(int tid) {
    Cpu c;
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The second field is the thread's name in parentheses and may itself hold spaces or
    // parentheses; only the last one closes it. Skipping two characters from there lands on field
    // 3.
    size_t close = s.rfind(')');
    if (close == std::string::npos) return c;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    // After the name: state (3), ... utime (14), stime (15).
    for (int i = 3; i <= 15 && in >> field; ++i) {
        // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks become 2.5 s and the
        // finest step is 10 ms.
        if (i == 14) c.user = std::atof(field.c_str()) / sysconf(_SC_CLK_TCK);
        if (i == 15) c.system = std::atof(field.c_str()) / sysconf(_SC_CLK_TCK);
    }
    return c;
}

std::string LoadAverage() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "?";
    char b[64];
    std::snprintf(b, sizeof b, "%.1f / %.1f / %.1f", l[0], l[1], l[2]);
    return b;
}

/// The bare relay: a client's first packet names its room (a 4-byte index); the relay answers
/// it with one byte and from then on forwards every state-channel packet of the client to the
/// others of that room, without reading it. Everything else is dropped unread.
class BareRelay {
public:
    /// `passMs`: a pass begins at most this often, as the room service paces its own (0: a
    /// pass whenever anything arrives, the way a bare relay is written).
    bool Start(size_t peers, double passMs) {
        m_PassSeconds = passMs / 1000.0;
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        // Port 0 lets the system choose a free one; the address read back from the socket below
        // tells which.
        a.port = 0;
        // Taken before the thread exists, so that the loop after its creation can tell the new id
        // from the old ones.
        auto before = Tasks();
        m_Host = enet_host_create(&a, peers, kChannelCount, 0, 0);
        if (!m_Host) return false;
        // All bench clients share one IP address, so the number of peers per address must not be
        // the limit.
        m_Host->duplicatePeers = ENET_PROTOCOL_MAXIMUM_PEER_ID;
        // The same socket buffers as the room service's.
        int buffer = server::ServerConfig{}.socketBufferBytes;
        enet_socket_set_option(m_Host->socket, ENET_SOCKOPT_RCVBUF, buffer);
        enet_socket_set_option(m_Host->socket, ENET_SOCKOPT_SNDBUF, buffer);
        ENetAddress bound{};
        enet_socket_get_address(m_Host->socket, &bound);
        m_Port = bound.port;
        m_Thread = std::thread([this] { Run(); });
        while (m_Tid == 0) m_Tid = NewTask(before);
        return true;
    }
    // The thread is joined before the host is destroyed because Run uses the host until its last
    // pass. The pass counter stays readable afterwards.
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
        if (m_Host) enet_host_destroy(m_Host);
        m_Host = nullptr;
    }
    int Tid() const { return m_Tid; }
    // Written by the relay's thread and read by the load thread at both ends of the measured
    // window, hence atomic.
    std::atomic<uint64_t> passes{0};
    uint16_t Port() const { return m_Port; }

private:
    void Run() {
        // Indexed by room number. A peer's data pointer holds its room number plus one, so that
        // null can mean "in no room yet" and room 0 stays distinguishable.
        std::vector<std::vector<ENetPeer*>> rooms;
        ENetEvent e;
        double lastPass = 0.0;
        // ENet returns from a service call as soon as a peer connects or disconnects, possibly
        // with datagrams still unread. The next pass then starts without the pacing wait, or a
        // mass connect would advance by one client per interval.
        bool cutShort = false;
        while (!m_Stop) {
            if (m_PassSeconds > 0.0 && !cutShort) {
                // Measured from the start of the previous pass, so the work done counts towards
                // the interval: with 2 ms and a pass that took 0.5 ms, the sleep is 1.5 ms.
                double early = lastPass + m_PassSeconds - Now();
                if (early > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(early));
            }
            lastPass = Now();
            // Waits up to 2 ms for traffic, which also bounds how long an idle relay takes to
            // notice m_Stop.
            int r = enet_host_service(m_Host, &e, 2);
            ++passes;
            cutShort = r > 0 && (e.type == ENET_EVENT_TYPE_CONNECT || e.type == ENET_EVENT_TYPE_DISCONNECT);
            while (r > 0) {
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (e.channelID == kStateChannel && e.peer->data) {
                        auto& room = rooms[reinterpret_cast<size_t>(e.peer->data) - 1];
                        // One packet is shared by all receivers, as ENet counts a reference for
                        // each queue it enters. If no queue took it, for example because the
                        // sender is alone in its room, the count is still zero and it has to be
                        // freed here.
                        ENetPacket* out = enet_packet_create(e.packet->data, e.packet->dataLength, 0);
                        for (ENetPeer* p : room)
                            if (p != e.peer) enet_peer_send(p, kStateChannel, out);
                        if (out->referenceCount == 0) enet_packet_destroy(out);
                    } else if (e.channelID == kReliableChannel && !e.peer->data && e.packet->dataLength == 4) {
                        // Copied out because the packet's bytes need not be aligned for a 32-bit
                        // read. Both ends run in this process, so byte order needs no care.
                        uint32_t index;
                        std::memcpy(&index, e.packet->data, 4);
                        // The index comes from the client and sizes the vector below, so it is
                        // bounded before any resize.
                        if (index < 100000) {
                            if (rooms.size() <= index) rooms.resize(index + 1);
                            rooms[index].push_back(e.peer);
                            // From here on the peer's state packets are forwarded, and a second
                            // room request is ignored because data is no longer null.
                            e.peer->data = reinterpret_cast<void*>(static_cast<size_t>(index) + 1);
                            uint8_t ok = 1;
                            enet_peer_send(e.peer, kReliableChannel, enet_packet_create(&ok, 1, ENET_PACKET_FLAG_RELIABLE));
                        }
                    }
                    // A received packet belongs to the receiver; the forwarded copy is a separate
                    // packet, so this is freed in each case.
                    enet_packet_destroy(e.packet);
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer->data) {
                    // ENet reuses peer slots. The pointer has to leave the room before a later
                    // client gets the slot, and data is cleared so that this client starts without
                    // a room.
                    auto& room = rooms[reinterpret_cast<size_t>(e.peer->data) - 1];
                    room.erase(std::remove(room.begin(), room.end(), e.peer), room.end());
                    e.peer->data = nullptr;
                }
                // Takes further events already queued without touching the socket, so that one
                // pass handles the whole batch before the flush sends what was forwarded.
                r = enet_host_check_events(m_Host, &e);
            }
            enet_host_flush(m_Host);
        }
    }
    ENetHost* m_Host = nullptr;
    double m_PassSeconds = 0.0;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Tid{0};
};

// One simulated client. ENet's peer points back to it through its data field, and peer becomes
// null once the connection is gone, which marks it as not to be used again.
struct BenchClient {
    ENetPeer* peer = nullptr;
    int index = 0;
    // For the room service these advance in order: connected, hello answered, join sent (not by
    // the room's creator), in the room. The relay's clients go from connected straight to inRoom.
    bool connected = false, hello = false, joinSent = false, inRoom = false, lost = false;
    int actor = 0;
    double nextSend = 0.0;
};

// The result of one server in one round. A set-up-only run leaves the window's figures at zero.
struct Round {
    bool service = false;
    std::string loadBefore;
    // Set-up
    double setupSeconds = 0.0;
    int connected = 0, inRooms = 0, lostInSetup = 0;
    bool setupComplete = false;
    // The measured window
    uint64_t sent = 0, expected = 0, received = 0;
    double delivered = 0.0;
    double p50 = 0, p99 = 0, p999 = 0;  // ms
    Cpu cpu;
    double seconds = 0.0;
    double rxBytes = 0, rxDatagrams = 0, txBytes = 0, txDatagrams = 0;  // at the clients
    int lostInRun = 0;
    double passesPerSecond = 0.0;  // the server loop's, over the measured window
};

std::string Encode(const Message& m) {
    std::string b;
    EncodeMessage(m, b, kClientLimits);
    return b;
}

// States go unreliably, so a lost one is never sent again; everything else is reliable. ENet owns
// the packet once it is queued, and only a refused packet is still the caller's to free.
void Send(ENetPeer* p, const void* data, size_t size, uint8_t channel) {
    ENetPacket* packet = enet_packet_create(data, size, channel == kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(p, channel, packet) != 0) enet_packet_destroy(packet);
}
void Send(ENetPeer* p, const std::string& bytes, uint8_t channel) { Send(p, bytes.data(), bytes.size(), channel); }

/// Runs the load against a server on `port`: the set-up (every client connects at once), then,
/// unless `setupOnly`, a second of warm-up, the measured window and half a second of drain.
Round RunLoad(uint16_t port, int clients, double seconds, bool service, int serverTid, const std::function<uint64_t()>& passes,
              bool setupOnly) {
    Round res;
    res.service = service;
    res.seconds = seconds;
    res.loadBefore = LoadAverage();
    std::vector<ENetHost*> hosts;
    // Sized once and never resized, because the ENet peers keep pointers to the elements.
    std::vector<BenchClient> cs(clients);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    const double setupStart = Now();
    for (int i = 0; i < clients; ++i) {
        // Clients 0, 250, 500 and so on open a new host; the others join the latest one, whose
        // slots therefore suffice.
        if (i % kPeersPerHost == 0) {
            hosts.push_back(enet_host_create(nullptr, kPeersPerHost, kChannelCount, 0, 0));
            hosts.back()->maximumPacketSize = kServerLimits.maxMessageBytes;
            // 250 clients a socket: room for a burst while the load thread is busy elsewhere.
            enet_socket_set_option(hosts.back()->socket, ENET_SOCKOPT_RCVBUF, server::ServerConfig{}.socketBufferBytes);
        }
        cs[i].index = i;
        // Only queues the request. The handshake proceeds while pump services the hosts, so all
        // clients connect in parallel.
        cs[i].peer = enet_host_connect(hosts.back(), &a, kChannelCount, 0);
        cs[i].peer->data = &cs[i];
    }
    std::vector<double> latencies;
    // Room for every expected delivery plus a tenth, so that the vector does not grow and copy
    // during the window: 200 clients for 5 s give 200 x 20 x 5 x 3 = 60,000, reserved as 66,000.
    latencies.reserve(static_cast<size_t>(clients * kRateHz * seconds * 3 * 1.1));
    bool measuring = false;
    double start = 0, end = 0;
    int inRoom = 0, connected = 0, lost = 0;

    auto roomName = [](const BenchClient& c) { return "bench-" + std::to_string(c.index / kRoomSize); };
    // Counts a client once however often it is called, since the set-up ends by comparing inRoom
    // with the number of clients.
    auto enter = [&](BenchClient& c) {
        if (!c.inRoom) ++inRoom;
        c.inRoom = true;
    };
    // Can be reached from the client's own hello answer and from the creator's room answer;
    // joinSent makes sure that one request goes out.
    auto join = [&](BenchClient& c) {
        if (c.joinSent) return;
        c.joinSent = true;
        Send(c.peer, Encode(MakeOperation(OpCode::JoinRoom, {{Param::RoomName, roomName(c)}})), kReliableChannel);
    };
    auto handle = [&](BenchClient& c, const Message& m) {
        if (m.kind != MessageKind::Response) return;
        auto op = static_cast<OpCode>(m.code);
        if (op == OpCode::Hello) {
            c.hello = true;
            // The first client of each four creates the room and the others may join only after
            // that. A client whose hello is answered later than the creation joins at once; one
            // answered earlier is picked up when the creator's answer arrives. Client 6 looks at
            // client 4.
            if (c.index % kRoomSize == 0) {
                Send(c.peer, Encode(MakeOperation(OpCode::CreateRoom, {{Param::RoomName, roomName(c)}, {Param::MaxPlayers, kRoomSize}})),
                     kReliableChannel);
            } else if (cs[c.index - c.index % kRoomSize].inRoom) {
                join(c);
            }
        } else if ((op == OpCode::CreateRoom || op == OpCode::JoinRoom) && m.returnCode == ReturnCode::Ok) {
            c.actor = m.Get(Param::ActorNumber).AsInt();
            enter(c);
            // The view id has to be the one the state batches carry later, actor x kViewsPerActor
            // + 1.
            Send(c.peer, Encode(MakeOperation(OpCode::Instantiate, {{Param::ViewId, c.actor * kViewsPerActor + 1}, {Param::TemplateName, "Car"},
                                                                   {Param::Position, ::Vector3{}}, {Param::Rotation, ::Quaternion::Identity()}})),
                 kReliableChannel);
            if (op == OpCode::CreateRoom) {
                // The room exists: the other three join it.
                for (int k = 1; k < kRoomSize && c.index + k < clients; ++k)
                    if (cs[c.index + k].hello) join(cs[c.index + k]);
            }
        } else if (m.returnCode != ReturnCode::Ok) {
            std::fprintf(stderr, "client %d: operation %d refused (%d): %s\n", c.index, m.code, m.returnCode, m.debugMessage.c_str());
        }
    };
    std::vector<StateEntry> entries;
    // The relay forwards batches unread, so both servers' states are decoded by this same code and
    // its cost falls on the load thread in either case.
    auto onState = [&](const uint8_t* data, size_t size) {
        if (DecodeStateBatch({data, size}, entries, kServerLimits) != DecodeError::None) return;
        double now = Now();
        for (auto& e : entries) {
            // Items: a count byte, then the byte array (tag, u16 length, payload).
            if (e.items.size() != 1 + 3 + kStateBytes) continue;
            double sentAt;
            std::memcpy(&sentAt, e.items.data() + 4, sizeof sentAt);
            // Chosen by send time, not arrival: a warm-up state that arrives late is left out, and
            // one sent just before the end still counts when it arrives during the drain. This
            // matches how expected is counted.
            if (measuring && sentAt >= start && sentAt < end) {
                ++res.received;
                latencies.push_back((now - sentAt) * 1000.0);
            }
        }
    };

    auto pump = [&] {
        ENetEvent e;
        for (auto* h : hosts) {
            // A zero timeout never blocks, so one quiet socket cannot delay the others.
            while (enet_host_service(h, &e, 0) > 0) {
                auto* c = e.peer->data ? static_cast<BenchClient*>(e.peer->data) : nullptr;
                // The peer's client was already counted as lost and its link cleared; a packet
                // still has to be freed.
                if (!c) {
                    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
                    continue;
                }
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    c->connected = true;
                    ++connected;
                    if (service) {
                        Send(c->peer, Encode(MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "bench"}})),
                             kReliableChannel);
                    } else {
                        uint32_t room = static_cast<uint32_t>(c->index / kRoomSize);
                        Send(c->peer, &room, sizeof room, kReliableChannel);
                    }
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (e.channelID == kStateChannel) {
                        onState(e.packet->data, e.packet->dataLength);
                    } else if (!service) {
                        enter(*c);  // the relay's answer
                    } else {
                        Message m;
                        if (DecodeMessage({e.packet->data, e.packet->dataLength}, m, kServerLimits) == DecodeError::None) handle(*c, m);
                    }
                    enet_packet_destroy(e.packet);
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                    // Dropped or refused: counted, and not tried again.
                    if (c->connected) --connected;
                    if (c->inRoom) --inRoom;
                    c->connected = c->inRoom = false;
                    c->lost = true;
                    ++lost;
                    c->peer = nullptr;
                    e.peer->data = nullptr;
                }
            }
            // Sends the answers queued above at once instead of at the next service call.
            enet_host_flush(h);
        }
    };
    const std::string ping = Encode(MakeOperation(OpCode::Ping, {{Param::ClientTime, 0}}));
    double lastPing = Now();
    // Called on every turn of both loops but sends at most once a second. With the room service a
    // client is pinged only after its hello was answered.
    auto pingAll = [&] {
        // As real clients do: the server drops a connection it has not heard for 10 s.
        if (Now() - lastPing < 1.0) return;
        lastPing = Now();
        for (auto& c : cs)
            if (c.connected && (c.hello || !service)) Send(c.peer, ping, kReliableChannel);
    };

    // Set-up: everybody connected and in a room (with a view, for the room service).
    while (Now() < setupStart + kSetupSeconds) {
        pump();
        pingAll();
        if (inRoom == clients) break;
        // With 200 clients, 197 in rooms and 3 lost end the wait at once; setupComplete then stays
        // false.
        if (lost > 0 && inRoom + lost == clients) break;  // nobody left to wait for
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    res.setupSeconds = Now() - setupStart;
    res.connected = connected;
    res.inRooms = inRoom;
    res.lostInSetup = lost;
    res.setupComplete = inRoom == clients;
    std::fprintf(stderr, "%s: set-up %.2f s, %d connected, %d in rooms of %d, %d lost\n", service ? "room service" : "bare relay",
                 res.setupSeconds, connected, inRoom, clients, lost);
    if (setupOnly) {
        // Tells the server without waiting for an acknowledgement, since the hosts are destroyed
        // right after. Lost clients have no peer any more.
        for (auto& c : cs)
            if (c.peer) enet_peer_disconnect_now(c.peer, 0);
        for (auto* h : hosts) enet_host_destroy(h);
        return res;
    }

    // Warm-up (the views' creations reach the server), then the measured window, then a drain.
    double t0 = Now();
    // Spreads the sends over the 50 ms period in 50 steps of 1 ms, so that they do not arrive as
    // one burst: client 7 starts 7 ms in, and so does client 57.
    for (int i = 0; i < clients; ++i) cs[i].nextSend = t0 + (i % 50) * (1.0 / kRateHz / 50);
    start = t0 + 1.0;
    end = start + seconds;
    Cpu cpuStart;
    uint64_t passesStart = 0;
    Bytes payload(kStateBytes, 0xab);
    std::string items;
    StateBatchWriter batch;
    std::vector<int> roomCount(clients / kRoomSize + 1, 0);
    // The last half second sends nothing and only receives what is still under way.
    while (Now() < end + 0.5) {
        double now = Now();
        // Runs once, on the first turn at or after start. CPU time, passes and ENet's totals all
        // get their zero point here, so set-up and warm-up stay out of the figures.
        if (!measuring && now >= start) {
            measuring = true;
            cpuStart = ThreadCpu(serverTid);
            passesStart = passes();
            for (auto* h : hosts) h->totalReceivedData = h->totalReceivedPackets = h->totalSentData = h->totalSentPackets = 0;
        }
        if (measuring && now < end) {
            // Counted anew each turn, so a client dropped during the run lowers what is expected
            // from then on instead of showing as lost states.
            std::fill(roomCount.begin(), roomCount.end(), 0);
            for (auto& c : cs) roomCount[c.index / kRoomSize] += c.inRoom;
        }
        for (auto& c : cs) {
            if (!c.inRoom || now < c.nextSend || now >= end) continue;
            // Advances by the period rather than from now, so a late turn does not lower the
            // average rate; a client that fell behind sends one state per turn until it has caught
            // up.
            c.nextSend += 1.0 / kRateHz;
            // The send time takes the first 8 bytes of the payload, from where onState reads it
            // back behind the 4 bytes of item header.
            std::memcpy(payload.data(), &now, sizeof now);
            EncodeStateItems(ValueArray{Value(payload)}, items, kClientLimits);
            batch.Clear();
            // Against the relay no actor number is ever assigned, so the client's index gives the
            // view id.
            batch.Add(c.actor > 0 ? c.actor * kViewsPerActor + 1 : c.index + 1, 0,
                      {reinterpret_cast<const uint8_t*>(items.data()), items.size()});
            Send(c.peer, batch.Bytes(), kStateChannel);
            if (measuring) {
                ++res.sent;
                res.expected += roomCount[c.index / kRoomSize] - 1;  // the others in the room now
            }
        }
        pump();
        pingAll();
        // Both figures at zero stand for "not sampled yet", so the window's end is taken once the
        // thread shows any CPU time. The passes are divided by the time actually elapsed, which
        // can be slightly more than the requested seconds.
        if (now >= end && res.cpu.user == 0.0 && res.cpu.system == 0.0) {
            Cpu c = ThreadCpu(serverTid);
            res.cpu = {c.user - cpuStart.user, c.system - cpuStart.system};
            res.passesPerSecond = static_cast<double>(passes() - passesStart) / (now - start);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Read after the drain, so the bytes of states that arrived late are included, as the states
    // themselves are.
    for (auto* h : hosts) {
        res.rxBytes += h->totalReceivedData;
        res.rxDatagrams += h->totalReceivedPackets;
        res.txBytes += h->totalSentData;
        res.txDatagrams += h->totalSentPackets;
    }
    res.lostInRun = lost - res.lostInSetup;
    res.delivered = res.expected ? static_cast<double>(res.received) / res.expected : 0.0;
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double q) {
        // Takes the sample at q x count in sorted order, held within the last index: of 60,000
        // samples, p99 is number 59,400. No samples give 0.
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))];
    };
    res.p50 = pct(0.5);
    res.p99 = pct(0.99);
    res.p999 = pct(0.999);
    for (auto& c : cs)
        if (c.peer) enet_peer_disconnect_now(c.peer, 0);
    for (auto* h : hosts) enet_host_destroy(h);
    return res;
}

// The room service's values start from ServerConfig's own defaults, so a run without options
// measures the server as it is configured normally.
struct Settings {
    int holdMs = server::ServerConfig{}.stateHoldMs;
    double servicePassMs = server::ServerConfig{}.passIntervalMs;
    double relayPassMs = 0.0;
};

// Lifts the limits on users, rooms and connections per address, which would otherwise meet the
// bench first, as all its traffic comes from one address.
server::ServerConfig ServiceConfig(const Settings& settings) {
    server::ServerConfig config;
    config.port = 0;
    config.maxUsers = 4095;
    config.maxPeers = 4095;
    config.peersPerAddress = 4095;  // every bench client comes from 127.0.0.1
    config.maxRooms = 4000;
    config.roomsPerAddress = 4000;
    config.pendingPerAddress = 4095;  // and they all connect at once
    config.stateHoldMs = settings.holdMs;
    config.passIntervalMs = settings.servicePassMs;
    return config;
}

/// One round on one server; its thread is measured.
Round RunRound(bool service, int clients, double seconds, const Settings& settings, bool setupOnly) {
    if (!service) {
        BareRelay relay;
        // As many peer slots as the room service has: ENet walks them all on every pass.
        if (!relay.Start(ServiceConfig(settings).maxPeers, settings.relayPassMs)) std::exit(1);
        // The relay outlives the call, so the counter can be captured by reference.
        Round r = RunLoad(relay.Port(), clients, seconds, false, relay.Tid(), [&] { return relay.passes.load(); }, setupOnly);
        relay.Stop();
        std::fprintf(stderr, "bare relay: %llu passes\n", static_cast<unsigned long long>(relay.passes.load()));
        return r;
    }
    server::ServerThread room;
    // Must come directly before Start, for the same reason as in the relay: the thread id found
    // below is the one whose CPU time is measured.
    auto before = Tasks();
    if (!room.Start(ServiceConfig(settings))) std::exit(1);
    int tid = 0;
    while (tid == 0) tid = NewTask(before);
    Round r = RunLoad(room.Port(), clients, seconds, true, tid, [&] { return room.Passes(); }, setupOnly);
    room.Stop();
    server::ServerStats stats = room.Stats();
    // Totals over the server's whole run, set-up included, unlike the passes per second in the
    // table. They go to stderr, which keeps the report on stdout to the tables.
    std::fprintf(stderr, "room service: %llu passes, %llu states relayed, %llu skipped, %llu refusals, %llu sends failed\n",
                 static_cast<unsigned long long>(room.Passes()),
                 static_cast<unsigned long long>(stats.relayedStates), static_cast<unsigned long long>(stats.skippedStates),
                 static_cast<unsigned long long>(stats.refusals), static_cast<unsigned long long>(stats.failedSends));
    return r;
}

// Each argument gets a space in front, so the heading repeats the command as typed and has no
// trailing space when there are no options.
std::string Args(int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 200, rounds = 2;
    Settings settings;
    std::string only;  // "relay" or "service": one server only (for profiling)
    double seconds = 5.0;
    std::string out;
    std::vector<int> setupCounts;
    // Options apply in order, so --full followed by --clients 400 runs 400 clients for 10 s, while
    // the reverse order ends with 2,000. An option without its value falls through to the usage
    // text.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--full") {
            clients = 2000;
            seconds = 10.0;
            rounds = 3;
        } else if (a == "--clients" && i + 1 < argc) {
            // Rounded down to full rooms, with one room as the minimum: 203 becomes 200 and 3
            // becomes 4. Every room then has four clients at the start.
            clients = std::max(kRoomSize, std::atoi(argv[++i]) / kRoomSize * kRoomSize);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--hold-ms" && i + 1 < argc) {
            settings.holdMs = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--pass-ms" && i + 1 < argc) {
            settings.servicePassMs = std::max(0.0, std::atof(argv[++i]));
        } else if (a == "--relay-pass-ms" && i + 1 < argc) {
            settings.relayPassMs = std::max(0.0, std::atof(argv[++i]));
        } else if (a == "--setup" && i + 1 < argc) {
            // Each count is rounded to full rooms as for --clients and held to 4,000, which stays
            // below the 4,095 peer slots of both servers.
            std::stringstream list(argv[++i]);
            std::string n;
            while (std::getline(list, n, ','))
                setupCounts.push_back(std::min(4000, std::max(kRoomSize, std::atoi(n.c_str()) / kRoomSize * kRoomSize)));
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_server [--clients N] [--seconds S] [--rounds R] [--hold-ms MS] [--pass-ms MS]\n"
                         "                    [--relay-pass-ms MS] [--only relay|service] [--full] [--out FILE]\n"
                         "       bench_server --setup N1,N2,... [--out FILE]\n");
            return 2;
        }
    }
    Log::SetConsoleLevel(LogLevel::Warning);
    enet_initialize();
    std::string report;
    char buf[2048];
    const unsigned cores = std::thread::hardware_concurrency();

    if (!setupCounts.empty()) {
        std::snprintf(buf, sizeof buf,
                      "`bench_server%s`: set-up only. Every client connects at once from 127.0.0.1; done when all are in their "
                      "rooms of %d (the room service: hello, create or join, a view). Machine: %u cores.\n\n"
                      "| clients | server | set-up (s) | per 1,000 clients (s) | connected | in rooms | lost | load average before (1/5/15 min) |\n"
                      "|---|---|---|---|---|---|---|---|\n",
                      Args(argc, argv).c_str(), kRoomSize, cores);
        report += buf;
        for (int n : setupCounts)
            for (bool service : {false, true}) {
                // No window is run here; the 1.0 s only sizes the latency buffer.
                Round r = RunRound(service, n, 1.0, settings, true);
                std::snprintf(buf, sizeof buf, "| %d | %s | %.2f | %.2f | %d | %d | %d | %s |\n", n, service ? "room service" : "bare relay",
                              r.setupSeconds, r.setupSeconds * 1000.0 / n, r.connected, r.inRooms, r.lostInSetup, r.loadBefore.c_str());
                report += buf;
            }
        std::fputs(report.c_str(), stdout);
        if (!out.empty()) std::ofstream(out) << report;
        enet_deinitialize();
        return 0;
    }

    // Cuts the number to four characters, so 2.5 is shown as 2.50.
    std::string relayPacing = settings.relayPassMs > 0.0
                                  ? ", a relay pass at most every " + std::to_string(settings.relayPassMs).substr(0, 4) + " ms"
                                  : ", the relay's whenever anything arrives";
    // The relay goes first in each round. With --only, the other server is skipped and the list
    // holds one entry per round.
    std::vector<Round> all;
    for (int i = 0; i < rounds; ++i)
        for (bool service : {false, true})
            if (only.empty() || only == (service ? "service" : "relay")) all.push_back(RunRound(service, clients, seconds, settings, false));

    std::snprintf(buf, sizeof buf,
                  "`bench_server%s`: %d clients in rooms of %d, each streaming %zu-byte states at %d Hz for %.0f s; every state "
                  "goes to the three others. The bare ENet relay and the room service run in the same process in alternating "
                  "rounds; CPU is the server thread's own (user and kernel) over the measured window. Wire bytes: what the "
                  "clients received (UDP payload and 8 bytes of UDP header per datagram, acknowledgements and pings included) "
                  "per state delivered; sent: per state sent. Passes: the server loop's, per second of the measured window. "
                  "Machine: %u cores; state hold %d ms; a room-service pass at most every %.1f ms%s.\n\n"
                  "| round | server | load before (1/5/15 min) | set-up (s) | connected / in rooms / lost of %d | states sent | "
                  "delivered | latency p50 / p99 / p99.9 (ms) | user (s) | kernel (s) | passes per s | wire bytes per state "
                  "received / sent | datagrams per state received |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
                  Args(argc, argv).c_str(), clients, kRoomSize, kStateBytes, kRateHz, seconds, cores, settings.holdMs,
                  settings.servicePassMs, relayPacing.c_str(), clients);
    report += buf;
    // Start values that any round can only worsen, through min for the delivered share and max for
    // the wire bytes.
    double relayUser = 0, serviceUser = 0, worstDelivered = 1.0, worstWire = 0.0;
    bool allSetUp = true;
    int relayRounds = 0, serviceRounds = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Round& r = all[i];
        // All traffic the clients received, spread over the states: for 66 payload bytes and one
        // datagram per state this gives 74. Datagrams that carry only acknowledgements or pings
        // raise it as well.
        double wire = r.received ? (r.rxBytes + kUdpHeader * r.rxDatagrams) / r.received : 0.0;
        double wireSent = r.sent ? (r.txBytes + kUdpHeader * r.txDatagrams) / r.sent : 0.0;
        // With both servers, two entries make one round, so entries 0 and 1 are both shown as
        // round 1; with --only each entry is its own round.
        std::snprintf(buf, sizeof buf,
                      "| %zu | %s | %s | %.2f%s | %d / %d / %d | %llu | %.4f | %.2f / %.2f / %.2f | %.2f | %.2f | %.0f | %.1f / %.1f | %.2f |\n",
                      only.empty() ? i / 2 + 1 : i + 1, r.service ? "room service" : "bare relay", r.loadBefore.c_str(), r.setupSeconds,
                      r.setupComplete ? "" : " (incomplete)", r.connected, r.inRooms, r.lostInSetup,
                      static_cast<unsigned long long>(r.sent), r.delivered, r.p50, r.p99, r.p999, r.cpu.user, r.cpu.system, r.passesPerSecond, wire,
                      wireSent, r.received ? r.rxDatagrams / r.received : 0.0);
        report += buf;
        // One lost client in any round, of either server, in set-up or later, fails this target
        // for the whole run.
        allSetUp = allSetUp && r.setupComplete && r.lostInRun == 0;
        if (r.service) {
            serviceUser += r.cpu.user;
            ++serviceRounds;
            worstDelivered = std::min(worstDelivered, r.delivered);
            worstWire = std::max(worstWire, wire);
        } else {
            relayUser += r.cpu.user;
            ++relayRounds;
        }
    }
    const bool both = relayRounds > 0 && serviceRounds > 0;
    // Compares means per round of each server; without both servers there is nothing to compare,
    // and the text says so instead.
    double ratio = both && relayUser > 0 ? (serviceUser / serviceRounds) / (relayUser / relayRounds) : 0.0;
    // A ratio of 1.204 becomes 1.20 and meets the 1.2 target, 1.206 becomes 1.21 and does not, so
    // the verdict cannot contradict the printed figure.
    ratio = std::round(ratio * 100.0) / 100.0;  // judged as shown
    char ratioText[64];
    std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
    const std::string ratioShown = both ? ratioText : "not measured: one server only";
    // Allows 30% on top of the state's own bytes plus one UDP header: 1.3 x 45 + 8 = 66.5.
    const double wireTarget = 1.3 * kStateBytes + kUdpHeader;
    std::snprintf(buf, sizeof buf,
                  "\nRoom service against the relay, mean over the rounds: user time %s. Load average after: %s.\n\n"
                  "Targets: every set-up complete and no client lost (%s); at least 99.9%% delivered in every room-service round "
                  "(worst %.4f: %s); user time at most 1.2x the relay's (%s); wire bytes per state at most 1.3 x %zu + 8 = %.1f "
                  "(worst %.1f: %s).\n",
                  ratioShown.c_str(), LoadAverage().c_str(), allSetUp ? "met" : "NOT met", worstDelivered,
                  serviceRounds == 0 ? "not measured" : worstDelivered >= 0.999 ? "met" : "NOT met",
                  (both ? ratioShown + (ratio <= 1.2 ? ": met" : ": NOT met") : ratioShown).c_str(), kStateBytes, wireTarget, worstWire,
                  serviceRounds == 0 ? "not measured" : worstWire <= wireTarget ? "met" : "NOT met");
    report += buf;
    std::fputs(report.c_str(), stdout);
    // The temporary stream is closed at the end of the statement, so the file is written out
    // before ENet shuts down and the program ends.
    if (!out.empty()) std::ofstream(out) << report;
    enet_deinitialize();
    return 0;
}
