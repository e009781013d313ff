// A hostile client speaks the protocol by hand. Whatever it tries, the server refuses it,
// logs the refusal with the peer and the reason, and none of it reaches the honest client.
#include <gtest/gtest.h>

#include <climits>

#include "tests/engine/net/support/NetTestSupport.h"

using namespace net;
using namespace nettest;

namespace {

struct Honest {
    RoomClient client;
    int view = 0;
    int fromHostile = 0;  // anything the hostile peer managed to make the honest client see
    void Watch(int hostileActor) {
        client.OnEvent += [=, this](const EventData& e) { fromHostile += e.Sender == hostileActor; };
        client.OnPlayerPropertiesUpdate += [this](const NetPlayer&, const Table&) { ++fromHostile; };
        client.OnRoomPropertiesUpdate += [this](const Table&) { ++fromHostile; };
        client.OnDestroy += [this](int) { ++fromHostile; };
        client.OnRpc += [this](const NetView&, const std::string&, const ValueArray&, const MessageInfo&) { ++fromHostile; };
        client.SetObserver(view, [this](StateStream& s, const MessageInfo&) {
            if (s.IsReading()) ++fromHostile;
        });
    }
};

/// A raw peer that has said hello and joined the honest client's room.
std::unique_ptr<RawPeer> HostileInRoom(uint16_t port, int& actor) {
    auto peer = std::make_unique<RawPeer>();
    if (!peer->Connect(port)) return nullptr;
    peer->Send(MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Mallory"}}));
    if (peer->WaitResponse(OpCode::Hello) != ReturnCode::Ok) return nullptr;
    peer->Send(MakeOperation(OpCode::JoinRoom, {{Param::RoomName, "room"}}));
    if (peer->WaitResponse(OpCode::JoinRoom) != ReturnCode::Ok) return nullptr;
    actor = peer->received.back().Get(Param::ActorNumber).AsInt();
    return peer;
}

Message Op(OpCode op, Params p) { return MakeOperation(op, std::move(p)); }

}  // namespace

TEST(HostileClient, EveryBreachIsRefusedLoggedAndReachesNobody) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Honest honest;
    ASSERT_TRUE(ConnectToLobby({&honest.client}, Region(server.Port())));
    ASSERT_TRUE(honest.client.CreateRoom("room", {}));
    ASSERT_TRUE(PumpUntil({&honest.client}, [&] { return honest.client.InRoom(); }));
    honest.view = honest.client.Instantiate("Sprinter", {}, ::Quaternion::Identity());
    const int view = honest.view;

    std::string garbage("\x01\x01\x09\x03\x0f\x02", 6);
    ValueArray big;
    for (int i = 0; i < 60; ++i) big.push_back(std::string(100, 'x'));  // about 6 KB: over the bound
    struct Case {
        const char* name;
        std::function<void(RawPeer&)> act;
        const char* logged;
        bool disconnects;
    };
    const Case cases[] = {
        {"state for a view it does not own",
         [&](RawPeer& p) {
             p.Send(Op(OpCode::SendState, {{Param::ViewId, view}, {Param::State, Value(ValueArray{1})}}), kStateChannel);
         },
         "state for a view it does not own", false},
        {"another player's properties",
         [&](RawPeer& p) { p.Send(Op(OpCode::SetProperties, {{Param::Target, 1}, {Param::Properties, Table{}}})); },
         "a player's properties are set by that player only", false},
        {"room property from a non-master",
         [&](RawPeer& p) {
             Table t;
             t.Set("tn", "Hacked");
             p.Send(Op(OpCode::SetProperties, {{Param::Target, 0}, {Param::Properties, t}}));
         },
         "only the master client changes the room", false},
        {"closing the room from a non-master",
         [&](RawPeer& p) { p.Send(Op(OpCode::SetProperties, {{Param::Target, 0}, {Param::IsOpen, false}})); },
         "only the master client changes the room", false},
        {"remote call on another's view",
         [&](RawPeer& p) { p.Send(Op(OpCode::Rpc, {{Param::ViewId, view}, {Param::MethodName, "RPCOnFinishRace"}})); },
         "remote call on a view it does not own", false},
        {"destroying another's view",
         [&](RawPeer& p) { p.Send(Op(OpCode::Destroy, {{Param::ViewId, view}})); },
         "destroy of a view it does not own", false},
        {"creating a view in another's id range",
         [&](RawPeer& p) {
             p.Send(Op(OpCode::Instantiate, {{Param::ViewId, view + 1}, {Param::TemplateName, "Sprinter"},
                                             {Param::Position, ::Vector3{}}, {Param::Rotation, ::Quaternion{}}}));
         },
         "is not free for this player", false},
        {"malformed message, then a valid event",
         [&](RawPeer& p) {
             p.SendBytes(garbage);
             p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Receivers, 1}}));
         },
         "message dropped", true},
        {"oversized message",
         [&](RawPeer& p) {
             p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Content, Value(big)}}));
             p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Receivers, 1}}));
         },
         "message too large", true},
        {"operation on the state channel",
         [&](RawPeer& p) { p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}}), kStateChannel); },
         "operation on the wrong channel", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int actor = 0;
        auto hostile = HostileInRoom(server.Port(), actor);
        ASSERT_TRUE(hostile);
        ASSERT_TRUE(PumpUntil({&honest.client}, [&] { return honest.client.CurrentRoom()->PlayerCount() == 2; }));
        honest.fromHostile = 0;
        honest.client.OnEvent.Clear();
        honest.client.OnPlayerPropertiesUpdate.Clear();
        honest.client.OnRoomPropertiesUpdate.Clear();
        honest.client.OnDestroy.Clear();
        honest.client.OnRpc.Clear();
        honest.Watch(actor);
        auto count = [&] {
            std::string log = server.Log();
            int n = 0;
            for (size_t at = log.find(c.logged); at != std::string::npos; at = log.find(c.logged, at + 1)) ++n;
            return n;
        };
        const int before = count();
        c.act(*hostile);
        PumpUntil({&honest.client}, [&] {
            hostile->Pump();
            return count() > before && (!c.disconnects || hostile->disconnected);
        });
        PumpFor({&honest.client}, 0.2);
        hostile->Pump();
        std::string log = server.Log();
        EXPECT_EQ(count(), before + 1) << log;
        EXPECT_NE(log.find("\"Mallory\", actor " + std::to_string(actor)), std::string::npos);  // the peer is named
        EXPECT_EQ(honest.fromHostile, 0);
        EXPECT_EQ(hostile->disconnected, c.disconnects);
        if (c.disconnects) {
            EXPECT_EQ(hostile->disconnectData, static_cast<uint32_t>(DisconnectReason::ProtocolViolation));
        }
        // The honest client's room and object are as they were.
        EXPECT_NE(honest.client.FindView(view), nullptr);
        EXPECT_TRUE(honest.client.CurrentRoom()->IsOpen);
        EXPECT_EQ(honest.client.CurrentRoom()->CustomProperties.Find("tn"), nullptr);
        if (!c.disconnects) {
            hostile.reset();
            ASSERT_TRUE(PumpUntil({&honest.client}, [&] { return honest.client.CurrentRoom()->PlayerCount() == 1; }));
        }
    }
}

TEST(HostileClient, AFloodIsCutOffAtTheRateLimit) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Honest honest;
    ASSERT_TRUE(ConnectToLobby({&honest.client}, Region(server.Port())));
    ASSERT_TRUE(honest.client.CreateRoom("room", {}));
    ASSERT_TRUE(PumpUntil({&honest.client}, [&] { return honest.client.InRoom(); }));
    int actor = 0;
    auto hostile = HostileInRoom(server.Port(), actor);
    ASSERT_TRUE(hostile);
    int events = 0;
    honest.client.OnEvent += [&](const EventData& e) { events += e.Sender == actor; };
    const int kSent = 3000;
    for (int i = 0; i < kSent; ++i) hostile->Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Content, i}}));
    ASSERT_TRUE(PumpUntil({&honest.client}, [&] {
        hostile->Pump();
        return hostile->disconnected;
    }));
    PumpFor({&honest.client}, 0.3);
    EXPECT_EQ(hostile->disconnectData, static_cast<uint32_t>(DisconnectReason::Flooding));
    EXPECT_NE(server.Log().find("over the message rate"), std::string::npos);
    EXPECT_LT(events, kSent / 2);  // what came after the limit reached nobody
    EXPECT_EQ(honest.client.CurrentRoom()->PlayerCount(), 1);
}

TEST(HostileClient, ANicknameCannotForgeServerLogLines) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    // Control characters in a name are refused outright (they would reach every player's
    // screen as well as the log).
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(server.Port()));
    peer.Send(Op(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Eve\nwarning: Server: forged"}}));
    ASSERT_TRUE(PumpUntil({}, [&] {
        peer.Pump();
        return peer.disconnected;
    }));
    EXPECT_EQ(peer.disconnectData, static_cast<uint32_t>(DisconnectReason::ProtocolViolation));
    RawPeer other;
    ASSERT_TRUE(other.Connect(server.Port()));
    other.Send(Op(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Eve \"quoted\""}}));
    ASSERT_EQ(other.WaitResponse(OpCode::Hello), ReturnCode::Ok);
    other.Send(Op(OpCode::LeaveRoom, {}));  // refused: not in a room, logged with the nickname
    ASSERT_EQ(other.WaitResponse(OpCode::LeaveRoom), ReturnCode::OperationNotAllowed);
    std::string log = server.Log();
    EXPECT_NE(log.find("bad hello"), std::string::npos) << log;
    EXPECT_NE(log.find("\"Eve ?quoted?\""), std::string::npos) << log;
    EXPECT_EQ(log.find("\nwarning: Server: forged"), std::string::npos);
}
