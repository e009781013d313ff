// Attacks on racer-server as a process, by hostile clients on threads from several loopback
// addresses, while an honest room of four plays on the same server. For each attack: the
// honest room keeps at least 99 % of its states with a 99th-percentile latency under 50 ms,
// the server's resident memory grows by less than the bound the case states, and the attacker
// is cut off or refused with a log line that names it.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/Log.h"
#include "tests/engine/net/support/NetTestSupport.h"

using namespace net;
using namespace nettest;

namespace {

Message Op(OpCode op, Params p = {}) { return MakeOperation(op, std::move(p)); }

// Under the address sanitizer (make sanitize) the server is several times slower and its
// memory holds the sanitizer's shadow and quarantine: the attacks still run and the refusals
// are checked, the timing and memory figures only in a normal build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

/// Four real clients in one room on a thread of their own, each streaming its car's state at
/// 20 Hz; counts, over a measured window, the states that arrive and how late.
class HonestRoom {
public:
    ~HonestRoom() { Stop(); }
    bool Start(uint16_t port) {
        m_Thread = std::thread([this, port] { Run(port); });
        double deadline = Seconds() + 15.0;
        while (Seconds() < deadline && !m_Ready && !m_Failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_Ready;
    }
    void Begin() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Sent = m_Received = 0;
        m_Latencies.clear();
        m_WindowStartMs = m_WindowEndMs = INT32_MAX;
        m_Measuring = true;
    }
    struct Figures {
        double delivered = 0.0;
        double p99 = 0.0;
        uint64_t sent = 0;
    };
    Figures End() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Measuring = false;  // no more sends counted; those in flight may still arrive
            m_WindowEndMs = NowMs();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard<std::mutex> lock(m_Mutex);
        Figures f;
        f.sent = m_Sent;
        f.delivered = m_Sent ? static_cast<double>(m_Received) / (m_Sent * 3.0) : 0.0;
        std::sort(m_Latencies.begin(), m_Latencies.end());
        if (!m_Latencies.empty()) f.p99 = m_Latencies[std::min(m_Latencies.size() - 1, m_Latencies.size() * 99 / 100)];
        return f;
    }
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
    }

private:
    int32_t NowMs() const { return static_cast<int32_t>((Seconds() - m_Epoch) * 1000.0); }
    void Run(uint16_t port) {
        LogCapture quiet;
        std::vector<std::unique_ptr<RoomClient>> owned;
        std::vector<RoomClient*> clients;
        for (int i = 0; i < 4; ++i) {
            owned.push_back(std::make_unique<RoomClient>());
            owned.back()->SetNickName("Honest " + std::to_string(i + 1));
            clients.push_back(owned.back().get());
        }
        auto reader = [this](StateStream& s, const MessageInfo&) {
            if (!s.IsReading()) return;
            int32_t sent = s.ReceiveNext().AsInt(-1);
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (sent < m_WindowStartMs || sent > m_WindowEndMs || sent < 0) return;
            ++m_Received;
            m_Latencies.push_back(NowMs() - sent);
        };
        for (auto* c : clients)
            c->OnInstantiate += [c, reader](const NetView& v) {
                if (!v.IsMine) c->SetObserver(v.ViewId, reader);
            };
        if (!ConnectToLobby(clients, Region(port))) {
            m_Failed = true;
            return;
        }
        RoomOptions o;
        o.MaxPlayers = 4;
        clients[0]->CreateRoom("honest", o);
        if (!PumpUntil(clients, [&] { return clients[0]->InRoom(); })) {
            m_Failed = true;
            return;
        }
        for (int i = 1; i < 4; ++i) clients[i]->JoinRoom("honest");
        if (!PumpUntil(clients, [&] {
                for (auto* c : clients)
                    if (!c->InRoom() || c->CurrentRoom()->PlayerCount() != 4) return false;
                return true;
            })) {
            m_Failed = true;
            return;
        }
        for (auto* c : clients) {
            int id = c->Instantiate("Car", {}, ::Quaternion::Identity());
            c->SetObserver(id, [this](StateStream& s, const MessageInfo&) {
                if (!s.IsWriting()) return;
                s.SendNext(NowMs());
                std::lock_guard<std::mutex> lock(m_Mutex);
                if (m_Measuring) {
                    if (m_Sent == 0) m_WindowStartMs = NowMs();
                    ++m_Sent;
                }
            });
        }
        PumpUntil(clients, [&] {
            for (auto* c : clients)
                if (c->Views().size() != 4) return false;
            return true;
        });
        m_Ready = true;
        while (!m_Stop) {
            for (auto* c : clients) c->Service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::thread m_Thread;
    std::atomic<bool> m_Stop{false}, m_Ready{false}, m_Failed{false};
    std::mutex m_Mutex;
    bool m_Measuring = false;
    int32_t m_WindowStartMs = INT32_MAX, m_WindowEndMs = INT32_MAX;  // stamps of the counted sends
    uint64_t m_Sent = 0, m_Received = 0;
    std::vector<int32_t> m_Latencies;
    const double m_Epoch = Seconds();
};

/// Hostile peers on threads; the test body says what each does per tick.
class Attackers {
public:
    ~Attackers() { Stop(); }
    void Run(std::function<void(std::atomic<bool>& stop)> body, int threads = 1) {
        for (int i = 0; i < threads; ++i) m_Threads.emplace_back([this, body] { body(m_Stop); });
    }
    void Stop() {
        m_Stop = true;
        for (auto& t : m_Threads)
            if (t.joinable()) t.join();
        m_Threads.clear();
    }

private:
    std::vector<std::thread> m_Threads;
    std::atomic<bool> m_Stop{false};
};

/// A connected peer that said hello, from `source`.
std::unique_ptr<RawPeer> Hostile(uint16_t port, const std::string& source, const std::string& nick) {
    auto p = std::make_unique<RawPeer>();
    if (!p->Connect(port, 5.0, source)) return nullptr;
    p->Send(Op(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, nick}}));
    if (p->WaitResponse(OpCode::Hello) != ReturnCode::Ok) return nullptr;
    return p;
}

std::string Source(int i) { return "127.0.0." + std::to_string(10 + i); }

class Attack : public ::testing::Test {
protected:
    void StartServer(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(server.Start(args));
        ASSERT_TRUE(honest.Start(server.Port()));
        baselineKiB = server.ResidentKiB();
    }
    /// Runs the honest room's measured window for `seconds` while sampling the server's memory.
    void Measure(double seconds) {
        honest.Begin();
        double end = Seconds() + seconds;
        while (Seconds() < end) {
            peakKiB = std::max(peakKiB, server.ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        figures = honest.End();
    }
    void ExpectHonestRoomUnharmed(long memoryBoundKiB) {
        std::printf("honest room: %llu states sent, %.4f delivered, p99 %.0f ms; server memory +%ld KiB (bound %ld)\n",
                    static_cast<unsigned long long>(figures.sent), figures.delivered, figures.p99, peakKiB - baselineKiB,
                    memoryBoundKiB);
        EXPECT_GT(figures.sent, 50u);
        if (kSanitized) return;
        EXPECT_GE(figures.delivered, 0.99) << "honest room states delivered";
        EXPECT_LT(figures.p99, 50.0) << "honest room p99 latency (ms)";
        EXPECT_LT(peakKiB - baselineKiB, memoryBoundKiB) << "server memory growth (KiB), from " << baselineKiB;
    }
    int Count(const std::string& text) const {
        std::string log = server.Log();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool LogHas(const std::string& text) const { return server.Log().find(text) != std::string::npos; }

    ServerProcess server;
    HonestRoom honest;
    HonestRoom::Figures figures;
    long baselineKiB = 0, peakKiB = 0;
};

}  // namespace

// Class 1: the room list asked for over and over by a peer that does not read.
TEST_F(Attack, ASlowReaderAskingForTheRoomListIsCutOff) {
    StartServer();
    // A lobby worth pulling: 32 listed rooms with large listed properties, from 4 addresses.
    std::vector<std::unique_ptr<RawPeer>> hosts;
    for (int i = 0; i < 32; ++i) {
        if (i % 4 == 0) hosts.push_back(Hostile(server.Port(), Source(i / 8), "Host"));
        ASSERT_TRUE(hosts.back());
        Table props;
        props.Set("blob", std::string(250, 'p'));
        props.Set("more", ValueArray(7, Value(std::string(250, 'q'))));
        hosts.back()->Send(Op(OpCode::CreateRoom, {{Param::RoomName, "big " + std::to_string(i)}, {Param::Properties, props},
                                                   {Param::PlayerTtl, 60000},
                                                   {Param::LobbyProperties, Value(ValueArray{"blob", "more"})}}));
        ASSERT_EQ(hosts.back()->WaitResponse(OpCode::CreateRoom), ReturnCode::Ok);
        hosts.back()->Send(Op(OpCode::LeaveRoom, {{Param::KeepPlace, true}}));
        ASSERT_EQ(hosts.back()->WaitResponse(OpCode::LeaveRoom), ReturnCode::Ok);
    }
    auto reader = Hostile(server.Port(), Source(5), "Slowpoke");
    ASSERT_TRUE(reader);
    Attackers attack;
    attack.Run([&](std::atomic<bool>& stop) {
        // JoinLobby and LeaveLobby 160 times a second each; nothing is ever read.
        while (!stop) {
            reader->Send(Op(OpCode::JoinLobby));
            reader->Send(Op(OpCode::LeaveLobby));
            std::this_thread::sleep_for(std::chrono::microseconds(6000));
        }
    });
    Measure(7.0);
    attack.Stop();
    ExpectHonestRoomUnharmed(16 * 1024);
    EXPECT_TRUE(LogHas("\"Slowpoke\"")) << server.Log();
    EXPECT_TRUE(LogHas("lobby joined too often")) << server.Log();
    EXPECT_TRUE(LogHas("disconnecting peer") && LogHas("\"Slowpoke\"): not reading its data")) << server.Log();
}

// Class 2: a kept place is taken over by guessing its rejoin token.
TEST_F(Attack, GuessingRejoinTokensCutsThePeerOffAndTheKeptPlaceStays) {
    StartServer();
    auto owner = Hostile(server.Port(), Source(0), "Owner");
    ASSERT_TRUE(owner);
    owner->Send(Op(OpCode::CreateRoom, {{Param::RoomName, "kept"}, {Param::PlayerTtl, 60000}}));
    ASSERT_EQ(owner->WaitResponse(OpCode::CreateRoom), ReturnCode::Ok);
    Bytes token = *owner->received.back().Get(Param::RejoinToken).AsBytes();
    owner->Send(Op(OpCode::LeaveRoom, {{Param::KeepPlace, true}}));
    ASSERT_EQ(owner->WaitResponse(OpCode::LeaveRoom), ReturnCode::Ok);

    // Tokens are not predictable from the ones an attacker collects: many create/leave cycles
    // give tokens that never repeat (and come from the system's random source).
    auto guesser = Hostile(server.Port(), Source(1), "Guesser");
    ASSERT_TRUE(guesser);
    std::set<Bytes> seen;
    for (int i = 0; i < 40; ++i) {
        guesser->Send(Op(OpCode::CreateRoom, {{Param::RoomName, "mine " + std::to_string(i)}}));
        ASSERT_EQ(guesser->WaitResponse(OpCode::CreateRoom), ReturnCode::Ok);
        seen.insert(*guesser->received.back().Get(Param::RejoinToken).AsBytes());
        guesser->Send(Op(OpCode::LeaveRoom));
        ASSERT_EQ(guesser->WaitResponse(OpCode::LeaveRoom), ReturnCode::Ok);
    }
    EXPECT_EQ(seen.size(), 40u);
    EXPECT_EQ(seen.count(token), 0u);
    Attackers attack;
    attack.Run([&](std::atomic<bool>& stop) {
        for (uint8_t guess = 0; !stop && !guesser->disconnected; ++guess) {
            guesser->Send(Op(OpCode::JoinRoom, {{Param::RoomName, "kept"}, {Param::RejoinToken, Bytes(16, guess)}}));
            guesser->WaitResponse(OpCode::JoinRoom, 0.5);
        }
    });
    Measure(1.5);
    attack.Stop();
    ExpectHonestRoomUnharmed(8 * 1024);
    EXPECT_TRUE(guesser->disconnected);
    EXPECT_EQ(guesser->disconnectData, static_cast<uint32_t>(DisconnectReason::ProtocolViolation));
    EXPECT_TRUE(LogHas("\"Guesser\"): too many wrong rejoin tokens")) << server.Log();
    // The owner still comes back as itself.
    owner->Send(Op(OpCode::JoinRoom, {{Param::RoomName, "kept"}, {Param::RejoinToken, token}}));
    ASSERT_EQ(owner->WaitResponse(OpCode::JoinRoom), ReturnCode::Ok);
    EXPECT_EQ(owner->received.back().Get(Param::ActorNumber).AsInt(), 1);
}

// Class 4: room slots filled with invisible rooms whose creators leave keeping their place.
TEST_F(Attack, RoomSlotsCannotAllBeTakenFromOneConnectionOrAFewAddresses) {
    StartServer({"--max-rooms", "100"});
    Attackers attack;
    std::atomic<int> created{0};
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 5; ++i) {
            peers.push_back(Hostile(server.Port(), Source(a), "Squatter " + std::to_string(a) + "." + std::to_string(i)));
            ASSERT_TRUE(peers.back());
        }
    attack.Run([&](std::atomic<bool>& stop) {
 for (int round = 0; !stop && round < 6; ++round)
            for (size_t k = 0; k < peers.size() && !stop; ++k) {
                RawPeer& p = *peers[k];
                p.Send(Op(OpCode::CreateRoom, {{Param::RoomName, "squat " + std::to_string(k) + "." + std::to_string(round)},
                                               {Param::IsVisible, false}, {Param::PlayerTtl, 300000}}));
                if (p.WaitResponse(OpCode::CreateRoom, 1.0) == ReturnCode::Ok) {
                    ++created;
                    p.Send(Op(OpCode::LeaveRoom, {{Param::KeepPlace, true}}));
                    p.WaitResponse(OpCode::LeaveRoom, 1.0);
                }
                p.received.clear();
            }
    });
    Measure(4.0);
    attack.Stop();
    ExpectHonestRoomUnharmed(16 * 1024);
    // 4 rooms a connection, 16 an address: 64 of the 100 slots at most.
    EXPECT_EQ(created.load(), 64);
    EXPECT_TRUE(LogHas("\"Squatter ") && LogHas("rooms per connection at the limit")) << server.Log();
    EXPECT_TRUE(LogHas("rooms per address at the limit")) << server.Log();
    // Someone else still gets a room.
    auto other = Hostile(server.Port(), "127.0.0.1", "Newcomer");
    ASSERT_TRUE(other);
    other->Send(Op(OpCode::CreateRoom, {{Param::RoomName, "fresh"}}));
    EXPECT_EQ(other->WaitResponse(OpCode::CreateRoom), ReturnCode::Ok);
}

// Class 5: sixteen-peer rooms whose players each stay under their own limits while the room's
// fan-out multiplies their events.
TEST_F(Attack, ARoomsFanOutIsBoundedWhileEachPeerStaysUnderItsLimits) {
    StartServer();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int room = 0; room < 2; ++room)
        for (int i = 0; i < 16; ++i) {
            auto p = Hostile(server.Port(), Source(room * 2 + i / 8), "Amplifier " + std::to_string(room) + "." + std::to_string(i));
            ASSERT_TRUE(p);
            std::string name = "amp " + std::to_string(room);
            p->Send(Op(i == 0 ? OpCode::CreateRoom : OpCode::JoinRoom, {{Param::RoomName, name}}));
            ASSERT_EQ(p->WaitResponse(i == 0 ? OpCode::CreateRoom : OpCode::JoinRoom), ReturnCode::Ok);
            peers.push_back(std::move(p));
        }
    Attackers attack;
    for (int t = 0; t < 2; ++t)
        attack.Run([&, t](std::atomic<bool>& stop) {
            // 100 events a second each, to all 16: 1,600 deliveries a second per peer (under
            // its own 2,000), 25,600 per room.
            double next = Seconds();
            while (!stop) {
                for (size_t k = t; k < peers.size(); k += 2) {
                    peers[k]->Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Receivers, 1}, {Param::Content, std::string(40, 'e')}}));
                    peers[k]->Pump();
                    peers[k]->received.clear();
                }
                next += 0.01;
                std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, next - Seconds())));
            }
        });
    Measure(4.0);
    attack.Stop();
    ExpectHonestRoomUnharmed(24 * 1024);
    EXPECT_TRUE(LogHas("\"Amplifier ") && LogHas("room over its message rate")) << server.Log();
}

// Class 6: kept places holding uploaded properties for minutes.
TEST_F(Attack, KeptPlacesAreFewPerAddressAndSmall) {
    StartServer();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 16; ++i) {
        peers.push_back(Hostile(server.Port(), Source(0), "Hoarder " + std::to_string(i)));
        ASSERT_TRUE(peers.back());
    }
    auto table = [](const char* prefix) {
        Table t;
        for (int k = 0; k < 16; ++k) t.Set(prefix + std::to_string(k), std::string(200, 'h'));
        return t;
    };
    const Table fits = table("k"), more = table("m");  // 3.4 KB each; both together are over the bound
    std::atomic<int> tooLarge{0};
    Attackers attack;
    attack.Run([&](std::atomic<bool>& stop) {
        // Each makes a room that keeps places, then visits the others' rooms; every visit
        // uploads properties and leaves keeping the place.
        for (int round = 0; !stop && round < 8; ++round)
            for (size_t k = 0; k < peers.size() && !stop; ++k) {
                RawPeer& p = *peers[k];
                std::string name = "hoard " + std::to_string((k + round) % peers.size());
                OpCode op = round == 0 ? OpCode::CreateRoom : OpCode::JoinRoom;
                p.Send(Op(op, {{Param::RoomName, name}, {Param::PlayerTtl, 300000}}));
                if (p.WaitResponse(op, 1.0) != ReturnCode::Ok) continue;
                int actor = p.received.back().Get(Param::ActorNumber).AsInt();
                p.Send(Op(OpCode::SetProperties, {{Param::Target, actor}, {Param::Properties, fits}}));
                p.WaitResponse(OpCode::SetProperties, 1.0);
                p.Send(Op(OpCode::SetProperties, {{Param::Target, actor}, {Param::Properties, more}}));
                tooLarge += p.WaitResponse(OpCode::SetProperties, 1.0) == ReturnCode::InvalidParameters;
                p.Send(Op(OpCode::LeaveRoom, {{Param::KeepPlace, true}}));
                p.WaitResponse(OpCode::LeaveRoom, 1.0);
                p.received.clear();
            }
    });
    Measure(4.0);
    attack.Stop();
    ExpectHonestRoomUnharmed(16 * 1024);
    EXPECT_GT(tooLarge.load(), 0);
    EXPECT_TRUE(LogHas("\"Hoarder ") && LogHas("player data too large")) << server.Log();
    EXPECT_TRUE(LogHas("without keeping its place: kept places at the limit")) << server.Log();
}

// Class 7: handshakes that are never completed, from many addresses.
TEST_F(Attack, UnfinishedHandshakesDoNotLockClientsOut) {
    StartServer({"--max-peers", "200"});
    Attackers attack;
    attack.Run([&](std::atomic<bool>& stop) {
        // Eight addresses, 64 connection attempts each, renewed every 200 ms; nothing is ever
        // answered, so no handshake completes.
        ENetAddress server_{};
        enet_address_set_host_ip(&server_, "127.0.0.1");
        server_.port = server.Port();
        std::vector<ENetHost*> hosts;
        while (!stop) {
            for (auto* h : hosts) enet_host_destroy(h);
            hosts.clear();
            for (int a = 0; a < 8; ++a) {
                ENetAddress local{};
                enet_address_set_host_ip(&local, Source(a).c_str());
                ENetHost* h = enet_host_create(&local, 64, kChannelCount, 0, 0);
                if (!h) continue;
                for (int i = 0; i < 64; ++i) enet_host_connect(h, &server_, kChannelCount, 0);
                enet_host_flush(h);
                hosts.push_back(h);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (auto* h : hosts) enet_host_destroy(h);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Newcomers still get in while the attack goes on.
    int joined = 0;
    for (int i = 0; i < 5; ++i) {
        RawPeer p;
        joined += p.Connect(server.Port(), 5.0) ? 1 : 0;
    }
    Measure(2.0);
    attack.Stop();
    ExpectHonestRoomUnharmed(16 * 1024);
    EXPECT_EQ(joined, 5);
    EXPECT_TRUE(LogHas("slots of unfinished handshakes (from 127.0.0.1")) << server.Log();
}
