// A real game (racer --online) against a server that lies: it answers well enough to bring
// the game into a room and a race, then sends events of the wrong types, for actors and
// objects that do not exist, with huge counts, a car for a player who is not there, states of
// the wrong shape, and finally throws the game out. The game must log, ignore, keep running
// and end with the lost-connection path (exit 3), not a crash.
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/net/Protocol.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace net;

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class HostileServer {
public:
    HostileServer() {
        enet_initialize();
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = 0;
        m_Host = enet_host_create(&a, 4, kChannelCount, 0, 0);
        if (m_Host) m_Port = m_Host->address.port;
        m_Start = Now();
    }
    ~HostileServer() {
        if (m_Host) enet_host_destroy(m_Host);
        enet_deinitialize();
    }
    uint16_t Port() const { return m_Port; }
    bool Ok() const { return m_Host != nullptr; }

    void Send(const Message& m, uint8_t channel = kReliableChannel) {
        if (!m_Peer) return;
        std::string bytes;
        if (!EncodeMessage(m, bytes, kServerLimits)) {
            ADD_FAILURE() << "test message does not encode";
            return;
        }
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(),
                                           channel == kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(m_Peer, channel, p);
    }
    void Event(EventCode code, Params params, uint8_t channel = kReliableChannel) {
        Send(MakeEvent(code, std::move(params)), channel);
    }
    int32_t Ms() const { return static_cast<int32_t>((Now() - m_Start) * 1000.0); }
    /// A batch of one state on the state channel.
    void State(int viewId, int32_t time, const ValueArray& items) {
        std::string encoded;
        if (!EncodeStateItems(items, encoded, kServerLimits)) {
            ADD_FAILURE() << "test state does not encode";
            return;
        }
        StateBatchWriter batch;
        batch.Add(viewId, time, {reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()});
        Raw(batch.Bytes(), kStateChannel);
    }
    void Raw(const std::string& bytes, uint8_t channel) {
        if (!m_Peer) return;
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(m_Peer, channel, p);
    }

    /// One pass; `onOp` sees every operation after the standard answers.
    void Pump(const std::function<void(const Message&)>& onOp) {
        ENetEvent e;
        while (enet_host_service(m_Host, &e, 2) > 0) {
            if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == m_Peer) m_Peer = nullptr;
            if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            // The game may also measure the region with a second connection: answers go to the
            // connection that asked; the room traffic to the one that made the room.
            ENetPeer* previous = m_Peer;
            m_Peer = e.peer;
            Message m;
            DecodeError err = DecodeMessage({e.packet->data, e.packet->dataLength}, m, kClientLimits);
            enet_packet_destroy(e.packet);
            if (err != DecodeError::None || m.kind != MessageKind::Operation) continue;
            Answer(m);
            if (static_cast<OpCode>(m.code) == OpCode::CreateRoom) previous = e.peer;
            m_Peer = previous ? previous : e.peer;
            onOp(m);
        }
    }
    void Kick() {
        if (m_Peer) enet_peer_disconnect(m_Peer, static_cast<uint32_t>(DisconnectReason::ServerShutdown));
        for (int i = 0; i < 20; ++i) Pump([](const Message&) {});
    }

private:
    void Answer(const Message& m) {
        auto op = static_cast<OpCode>(m.code);
        switch (op) {
            case OpCode::Hello: Send(MakeResponse(op, ReturnCode::Ok, "", {{Param::Region, "local"}})); break;
            case OpCode::Ping:
                Send(MakeResponse(op, ReturnCode::Ok, "", {{Param::ClientTime, m.Get(Param::ClientTime)}, {Param::ServerTime, Ms()}}));
                break;
            case OpCode::CreateRoom: {
                Table room;
                room.Set("tn", "TestSprint");
                Table me, ghostProps, ghost;
                me.Set("n", 1);
                me.Set("nick", "Victim");
                me.Set("props", Table());
                ghostProps.Set("cn", 5);         // a car name that is a number
                ghostProps.Set("ir", "yes");     // a ready flag that is text
                ghostProps.Set("il", ValueArray{1, 2});
                ghost.Set("n", 2);
                ghost.Set("nick", "Ghost");
                ghost.Set("props", ghostProps);
                Send(MakeResponse(op, ReturnCode::Ok, "",
                                  {{Param::RoomName, m.Get(Param::RoomName)}, {Param::ActorNumber, 1}, {Param::MasterClient, 1},
                                   {Param::Properties, room}, {Param::IsOpen, true}, {Param::IsVisible, true},
                                   {Param::MaxPlayers, 4}, {Param::PlayerTtl, 0}, {Param::Actors, ValueArray{me, ghost}},
                                   {Param::Views, ValueArray{}}, {Param::RejoinToken, Bytes(16, 7)}}));
                break;
            }
            case OpCode::Rpc:
            case OpCode::SendState: break;
            default: Send(MakeResponse(op, ReturnCode::Ok, "")); break;
        }
        if (op == OpCode::SetProperties && m.Get(Param::Target).AsInt() == 1)  // the service reports it back
            Event(EventCode::PlayerProperties,
                  {{Param::Target, 1}, {Param::Properties, m.Get(Param::Properties)}, {Param::ActorNumber, 1}});
    }

    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    uint16_t m_Port = 0;
    double m_Start = 0.0;
};

/// The hostile messages, one per call, in turn.
void Barrage(HostileServer& s, int i) {
    const int ghostCar = 2001, ownClaim = 1500;
    switch (i % 16) {
        case 0:  // a template nobody has, and a car for the ghost with creation data of the wrong types
            s.Event(EventCode::Instantiate, {{Param::ViewId, 2500}, {Param::ActorNumber, 2}, {Param::TemplateName, "Nope/Thing"}});
            s.Event(EventCode::Instantiate, {{Param::ViewId, ghostCar}, {Param::ActorNumber, 2}, {Param::TemplateName, "Car/Coupe"},
                                             {Param::Position, ::Vector3{0, 1, -20}}, {Param::Rotation, ::Quaternion::Identity()},
                                             {Param::Data, ValueArray{"x", 1e9f, Table(), ValueArray{}}}, {Param::ServerTime, s.Ms()}});
            break;
        case 1:  // a car claimed to be ours, owned by actor 1 (this client), with computer-car data that lies
            s.Event(EventCode::Instantiate, {{Param::ViewId, ownClaim}, {Param::ActorNumber, 1}, {Param::TemplateName, "Car/Hatch"},
                                             {Param::Position, ::Vector3{3, 1, -30}}, {Param::Rotation, ::Quaternion::Identity()},
                                             {Param::Data, ValueArray{true, 99999, 42, "No Such Car"}}, {Param::ServerTime, s.Ms()}});
            break;
        case 2:  // states of the wrong shape for the ghost's car
            s.State(ghostCar, s.Ms(), ValueArray{"pos", 1, 2});
            s.State(ghostCar, s.Ms(), ValueArray(255, Value(1.0f)));
            break;
        case 3:  // a state far outside any track, a zero rotation, a stamp from the distant past
            s.State(ghostCar, -2000000000, ValueArray{::Vector3{1e30f, 0, 0}, ::Quaternion{0, 0, 0, 0}, ::Vector3{0, 0, 1e20f},
                                                                 3.0f, 1.0f, 1.0f, true});
            break;
        case 4:  // a good state, so the copy is driven between the bad ones
            s.State(ghostCar, s.Ms(), ValueArray{::Vector3{0, 0.6f, -15}, ::Quaternion::Identity(), ::Vector3{0, 0, 10},
                                                                 0.0f, 0.0f, 1.0f, false});
            break;
        case 5:  // states and calls for objects that do not exist
            s.State(77777, s.Ms(), ValueArray{1});
            s.Event(EventCode::Rpc, {{Param::ViewId, 424242}, {Param::MethodName, "RPCOnFinishRace"},
                                     {Param::Arguments, ValueArray{1.0f}}, {Param::ActorNumber, 5}, {Param::ServerTime, s.Ms()}});
            break;
        case 6:  // remote calls of the wrong types, and huge ones, on a car that exists
            s.Event(EventCode::Rpc, {{Param::ViewId, ghostCar}, {Param::MethodName, "RPCOnFinishRace"},
                                     {Param::Arguments, ValueArray{"fast"}}, {Param::ActorNumber, 2}, {Param::ServerTime, s.Ms()}});
            s.Event(EventCode::Rpc, {{Param::ViewId, ghostCar}, {Param::MethodName, "UpdateTotalScore"},
                                     {Param::Arguments, ValueArray(1000, Value("x"))}, {Param::ActorNumber, 2}, {Param::ServerTime, s.Ms()}});
            s.Event(EventCode::Rpc, {{Param::ViewId, ghostCar}, {Param::MethodName, "NoSuchCall"},
                                     {Param::Arguments, ValueArray{}}, {Param::ActorNumber, 2}, {Param::ServerTime, s.Ms()}});
            break;
        case 7:  // finish events: text content, a car nobody has, a sender not in the room
            s.Event(EventCode::Custom, {{Param::Code, 1}, {Param::Content, "car"}, {Param::ActorNumber, 2}});
            s.Event(EventCode::Custom, {{Param::Code, 1}, {Param::Content, 31337}, {Param::ActorNumber, 2}});
            s.Event(EventCode::Custom, {{Param::Code, 1}, {Param::Content, ghostCar}, {Param::ActorNumber, 66}});
            break;
        case 8:  // a second start event in the middle of the race, and codes nobody uses
            s.Event(EventCode::Custom, {{Param::Code, 0}, {Param::Content, Table()}, {Param::ActorNumber, 2}});
            s.Event(EventCode::Custom, {{Param::Code, 199}, {Param::Content, ValueArray(1000, Value(7))}, {Param::ActorNumber, 2}});
            break;
        case 9:  // properties of actors that do not exist, and of the wrong types
            s.Event(EventCode::PlayerProperties, {{Param::Target, 999}, {Param::Properties, Table()}, {Param::ActorNumber, 999}});
            {
                Table t;
                t.Set("il", "loaded");
                t.Set("cn", ValueArray{1});
                t.Set("cci", "red");
                s.Event(EventCode::PlayerProperties, {{Param::Target, 2}, {Param::Properties, t}, {Param::ActorNumber, 2}});
                Table r;
                r.Set("tn", 5);
                r.Set("rr", "maybe");
                s.Event(EventCode::RoomProperties, {{Param::Properties, r}, {Param::IsOpen, "no"}, {Param::ActorNumber, 2}});
            }
            break;
        case 10:  // players leaving who never came, a master that does not exist, destroying nothing
            s.Event(EventCode::PlayerLeft, {{Param::ActorNumber, 12345}, {Param::Inactive, true}});
            s.Event(EventCode::MasterSwitched, {{Param::MasterClient, 999}});
            s.Event(EventCode::Destroy, {{Param::ViewId, 88888}});
            break;
        case 11: {  // a huge table of properties for the ghost
            Table t;
            for (int k = 0; k < 256; ++k) t.Set("k" + std::to_string(k), ValueArray(3, Value(k)));
            s.Event(EventCode::PlayerProperties, {{Param::Target, 2}, {Param::Properties, t}, {Param::ActorNumber, 2}});
            break;
        }
        case 12:  // a room list in the middle of a race, with rubbish in it
            s.Event(EventCode::RoomList, {{Param::Rooms, ValueArray(1000, Value("room"))}});
            break;
        case 13:  // parameters of the wrong types everywhere
            s.Event(EventCode::Instantiate, {{Param::ViewId, "one"}, {Param::ActorNumber, ValueArray{}}, {Param::TemplateName, 3}});
            s.Event(EventCode::PlayerJoined, {{Param::ActorNumber, 3}, {Param::NickName, 17}, {Param::Properties, "props"}});
            break;
        case 14:  // the ghost's car goes, then a state for it arrives anyway
            s.Event(EventCode::Destroy, {{Param::ViewId, ghostCar}});
            s.State(ghostCar, s.Ms(), ValueArray{::Vector3{0, 1, 0}});
            break;
        case 15:  // an event code the protocol does not have; broken batches and a message on the state channel
            s.Send(MakeEvent(static_cast<EventCode>(250), {{Param::Code, 1}}));
            s.Raw(std::string("\x01\x04\x03\x00\x00\x00\x00\xd1\x0f\x00\x01", 11), kStateChannel);  // 3 states, 1 there
            s.Raw(std::string("\x01\x04\x01\x00\x00\x00\x00\xd1\x0f\x00\x01\x08\xff\xff", 14), kStateChannel);
            s.Send(MakeEvent(EventCode::State, {{Param::ViewId, ghostCar}, {Param::State, ValueArray{1}}}), kStateChannel);
            break;
    }
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(HostileServer, TheGameLogsIgnoresAndKeepsRacingThenLeavesCleanly) {
    HostileServer server;
    ASSERT_TRUE(server.Ok());
    const fs::path dir = fs::temp_directory_path() / ("racer-hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "game.log";
    std::vector<std::string> args = {RACER_EXE, "--headless", "--content", ONLINE_CONTENT_DIR, "--data-dir", (dir / "data").string(),
                                     "--region", "local", "--region-server", "local=127.0.0.1:" + std::to_string(server.Port()),
                                     "--nick", "Victim", "--online", "create", "--autopilot", "--load-timeout", "1",
                                     "--laps", "1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool ready = false, started = false;
    double loadedAt = -1.0, barrageFrom = -1.0;
    int sent = 0, status = -1;
    const double end = Now() + 60.0;
    while (Now() < end) {
        server.Pump([&](const Message& m) {
            if (static_cast<OpCode>(m.code) != OpCode::SetProperties) return;
            const Table* t = m.Get(Param::Properties).AsTable();
            if (!t) return;
            if (const Value* ir = t->Find("ir"); ir && ir->AsBool()) ready = true;
            if (const Value* il = t->Find("il"); il && il->AsBool() && loadedAt < 0) loadedAt = Now();
        });
        if (ready && !started) {
            started = true;  // the service starts the race (the master's start, as far as the game can tell)
            server.Event(EventCode::Custom, {{Param::Code, 0}, {Param::Content, Value()}, {Param::ActorNumber, 1}});
        }
        // After loading (the ghost never loads: the wait times out) and the countdown.
        if (loadedAt > 0 && barrageFrom < 0) barrageFrom = loadedAt + 5.0;
        if (barrageFrom > 0 && Now() >= barrageFrom && sent < 160) {
            Barrage(server, sent++);
            barrageFrom = Now() + 0.03;
        }
        if (sent >= 160) break;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ADD_FAILURE() << "the game ended during the barrage: " << ReadFile(log);
            pid = -1;
            break;
        }
    }
    if (pid > 0) {
        EXPECT_EQ(sent, 160) << ReadFile(log);
        // Still running after all of it; then the server throws it out.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
        server.Kick();
        const double until = Now() + 20.0;
        while (Now() < until) {
            server.Pump([](const Message&) {});
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -100 - WTERMSIG(st);
                break;
            }
        }
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    const std::string out = ReadFile(log);
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("Race started"), std::string::npos) << out;
    EXPECT_NE(out.find("did not load in time"), std::string::npos) << out;  // the ghost never loads
    EXPECT_NE(out.find("template 'Nope/Thing' not found"), std::string::npos) << out;
    EXPECT_NE(out.find("state of the wrong shape"), std::string::npos) << out;
    EXPECT_NE(out.find("without a car number: ignored"), std::string::npos) << out;
    EXPECT_NE(out.find("Message box:"), std::string::npos) << out;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}
