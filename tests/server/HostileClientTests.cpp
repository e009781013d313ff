// A hostile client speaks the protocol by hand. Whatever it tries, the server refuses it,
// logs the refusal with the peer and the reason, and none of it reaches the honest client.
#include <gtest/gtest.h>

#include <climits>

#include "tests/engine/net/support/NetTestSupport.h"

using namespace net;
using namespace nettest;

namespace {

// The well-behaved player of these tests. The handlers it installs capture `this`, so the object
// has to stay where it is for as long as its client is pumped.
struct Honest {
    RoomClient client;
    int view = 0;
    int fromHostile = 0;  // anything the hostile peer managed to make the honest client see
    // `view` must hold the id of the instantiated object before this is called, because the
    // observer is attached to it. Events are matched by sender, while the other handlers count
    // whatever arrives, which works because nobody else in these tests changes anything while the
    // count runs.
    void Watch(int hostileActor) {
        client.OnEvent += [=, this](const EventData& e) { fromHostile += e.Sender == hostileActor; };
        client.OnPlayerPropertiesUpdate += [this](const NetPlayer&, const Table&) { ++fromHostile; };
        client.OnRoomPropertiesUpdate += [this](const Table&) { ++fromHostile; };
        client.OnDestroy += [this](int) { ++fromHostile; };
        client.OnRpc += [this](const NetView&, const std::string&, const ValueArray&, const MessageInfo&) { ++fromHostile; };
        // An observer is also called to write the state of the client's own view. Only a read
        // means that a state for this view came in from outside, so only a read counts.
        client.SetObserver(view, [this](StateStream& s, const MessageInfo&) {
            if (s.IsReading()) ++fromHostile;
        });
    }
};

/// A raw peer that has said hello and joined the honest client's room.
std::unique_ptr<RawPeer> HostileInRoom(uint16_t port, int& actor) {
    // Any failed step gives nullptr, and `actor` is written only once the join was accepted. The
    // room name is fixed, so the honest client must have created "room" beforehand.
    auto peer = std::make_unique<RawPeer>();
    if (!peer->Connect(port)) return nullptr;
    peer->Send(MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Mallory"}}));
    if (peer->WaitResponse(OpCode::Hello) != ReturnCode::Ok) return nullptr;
    peer->Send(MakeOperation(OpCode::JoinRoom, {{Param::RoomName, "room"}}));
    if (peer->WaitResponse(OpCode::JoinRoom) != ReturnCode::Ok) return nullptr;
    // The actor number comes out of the join answer, which is taken to be the last message
    // received when WaitResponse returns.
    actor = peer->received.back().Get(Param::ActorNumber).AsInt();
    return peer;
}

Message Op(OpCode op, Params p = {}) { return MakeOperation(op, std::move(p)); }

}  // namespace

// One server and one honest room serve the whole table, while each case gets a hostile peer of its
// own. Log lines and room state therefore carry over from case to case, and the checks compare
// against the count taken at the start of the case.
TEST(HostileClient, EveryBreachIsRefusedLoggedAndReachesNobody) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Honest honest;
    ASSERT_TRUE(ConnectToLobby({&honest.client}, Region(server.Port())));
    ASSERT_TRUE(honest.client.CreateRoom("room", {}));
    ASSERT_TRUE(PumpUntil({&honest.client}, [&] { return honest.client.InRoom(); }));
    // The view is created once and outlives all the cases. The table's lambdas aim at its id, and
    // the loop checks after each case that the object still exists.
    honest.view = honest.client.Instantiate("Sprinter", {}, ::Quaternion::Identity());
    const int view = honest.view;

    std::string garbage("\x01\x01\x09\x03\x0f\x02", 6);
    ValueArray big;
    for (int i = 0; i < 60; ++i) big.push_back(std::string(100, 'x'));  // about 6 KB: over the bound
    // `logged` is the piece of the refusal's log line to search for, not the whole line.
    // `disconnects` tells whether the breach must cost the peer its connection or only the
    // request.
    struct Case {
        const char* name;
        std::function<void(RawPeer&)> act;
        const char* logged;
        bool disconnects;
    };
    // The cases fall into two groups. Well-formed requests that break an ownership or master rule
    // are refused and the peer stays in the room; messages that are malformed, too large or on the
    // wrong channel end the connection with a protocol violation.
    const Case cases[] = {
        {"state for a view it does not own",
         [&](RawPeer& p) {
             p.SendState(view, 0, ValueArray{1});
         },
         "state for a view it does not own", false},
        {"another player's properties",
         [&](RawPeer& p) { p.Send(Op(OpCode::SetProperties, {{Param::Target, 1}, {Param::Properties, Table{}}})); },
         "a player's properties are set by that player only", false},
        {"room property from a non-master",
         [&](RawPeer& p) {
             // The same key is looked up in the honest client's room properties after each case,
             // so a change that slipped through would be seen there.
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
             // The id right after the honest view's is not in use, so a refusal can come only from
             // the range it belongs to and not from a clash with an existing view.
             p.Send(Op(OpCode::Instantiate, {{Param::ViewId, view + 1}, {Param::TemplateName, "Sprinter"},
                                             {Param::Position, ::Vector3{}}, {Param::Rotation, ::Quaternion{}}}));
         },
         "is not free for this player", false},
        {"malformed message, then a valid event",
         [&](RawPeer& p) {
             p.SendBytes(garbage);
             // This event is valid and addressed to the honest client as well. If the server went
             // on handling the peer's messages after the garbage, it would arrive there and raise
             // `fromHostile`.
             p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Receivers, 1}}));
         },
         "message dropped", true},
        {"oversized message",
         [&](RawPeer& p) {
             p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Content, Value(big)}}));
             // As with the garbage above, a valid event follows at once to show that nothing sent
             // after the breach is still handled.
             p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Receivers, 1}}));
         },
         "message too large", true},
        {"operation on the state channel",
         [&](RawPeer& p) { p.Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}}), kStateChannel); },
         "state batch dropped: unknown message kind", true},
        {"state operation on the reliable channel",
         [&](RawPeer& p) { p.Send(Op(OpCode::SendState, {{Param::ViewId, view}, {Param::State, Value(ValueArray{1})}})); },
         "operation on the wrong channel", true},
        {"malformed state batch",
         [&](RawPeer& p) {
             // Claims two states and holds one, whose text runs past the end.
             p.SendBytes(std::string("\x01\x04\x02\x00\x00\x00\x00\xd1\x0f\x00\x01\x04\x10\x00" "ab", 16), kStateChannel);
         },
         "state batch dropped: truncated", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int actor = 0;
        auto hostile = HostileInRoom(server.Port(), actor);
        ASSERT_TRUE(hostile);
        // Waits until the join has reached the honest client, so the counting below starts from a
        // settled room of two.
        ASSERT_TRUE(PumpUntil({&honest.client}, [&] { return honest.client.CurrentRoom()->PlayerCount() == 2; }));
        honest.fromHostile = 0;
        // Handlers are added with +=, so those of the previous case have to go first. Otherwise
        // one arrival would count several times, and the old event handler would still compare
        // against the previous peer's actor number.
        honest.client.OnEvent.Clear();
        honest.client.OnPlayerPropertiesUpdate.Clear();
        honest.client.OnRoomPropertiesUpdate.Clear();
        honest.client.OnDestroy.Clear();
        honest.client.OnRpc.Clear();
        honest.Watch(actor);
        // Reads the server's log afresh on each call and counts how often the text occurs, so it
        // can be polled while the server is still writing.
        auto count = [&] {
            std::string log = server.Log();
            int n = 0;
            for (size_t at = log.find(c.logged); at != std::string::npos; at = log.find(c.logged, at + 1)) ++n;
            return n;
        };
        // Taken before the breach is sent, since texts repeat within the table: both non-master
        // cases expect "only the master client changes the room", so the second of them starts at
        // 1 and must end at 2.
        const int before = count();
        c.act(*hostile);
        // Both sides are pumped here, as the hostile peer learns of its disconnection only through
        // its own Pump. The result is not checked: a timeout shows up in the expectations below,
        // which then print the log.
        PumpUntil({&honest.client}, [&] {
            hostile->Pump();
            return count() > before && (!c.disconnects || hostile->disconnected);
        });
        // Relayed messages could still be on their way when the log line appears. The extra 0.2 s
        // gives them time to arrive, so that a count of zero means they were never passed on.
        PumpFor({&honest.client}, 0.2);
        hostile->Pump();
        std::string log = server.Log();
        // Exactly one new line is wanted: a missing one means a silent refusal, and a second one
        // means that the breach was reported twice or that a later message was still being
        // handled.
        EXPECT_EQ(count(), before + 1) << log;
        EXPECT_NE(log.find("\"Mallory\", actor " + std::to_string(actor)), std::string::npos);  // the peer is named
        EXPECT_EQ(honest.fromHostile, 0);
        EXPECT_EQ(hostile->disconnected, c.disconnects);
        if (c.disconnects) {
            EXPECT_EQ(hostile->disconnectData, static_cast<uint32_t>(DisconnectReason::ProtocolViolation));
        }
        // The honest client's room and object are as they were.
        EXPECT_NE(honest.client.FindView(view), nullptr);
        // These two checks answer the non-master cases, which tried to close the room and to set
        // "tn".
        EXPECT_TRUE(honest.client.CurrentRoom()->IsOpen);
        EXPECT_EQ(honest.client.CurrentRoom()->CustomProperties.Find("tn"), nullptr);
        // A peer that was merely refused is still in the room. It has to be gone before the next
        // case, or the wait for two players there would be met by the old peer instead of the new
        // one.
        if (!c.disconnects) {
            hostile.reset();
            ASSERT_TRUE(PumpUntil({&honest.client}, [&] { return honest.client.CurrentRoom()->PlayerCount() == 1; }));
        }
    }
}

// Sends far more events in one burst than the rate limit allows, then checks both ends: the sender
// is disconnected for flooding, and the honest client gets only the part that came before the cut.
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
    // All 3000 events are queued without pumping in between, so the server meets them as a burst
    // and not at the pace of the test's loop.
    for (int i = 0; i < kSent; ++i) hostile->Send(Op(OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Content, i}}));
    ASSERT_TRUE(PumpUntil({&honest.client}, [&] {
        hostile->Pump();
        return hostile->disconnected;
    }));
    // Events relayed before the cut may still be in flight; they have to be counted before
    // `events` is compared.
    PumpFor({&honest.client}, 0.3);
    EXPECT_EQ(hostile->disconnectData, static_cast<uint32_t>(DisconnectReason::Flooding));
    EXPECT_NE(server.Log().find("over the message rate"), std::string::npos);
    // Events under the limit are delivered rightfully, so the count need not be zero. The bound of
    // 1500 is loose on purpose and does not depend on the exact limit.
    EXPECT_LT(events, kSent / 2);  // what came after the limit reached nobody
    // Being cut off also takes the peer out of the room; only the honest client is left.
    EXPECT_EQ(honest.client.CurrentRoom()->PlayerCount(), 1);
}

// Covers both ways a name could distort the log: a line break, which makes the server refuse the
// hello, and double quotes, which are accepted but replaced when the name is logged.
TEST(HostileClient, ANicknameCannotForgeServerLogLines) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    // Control characters in a name are refused outright (they would reach every player's
    // screen as well as the log).
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(server.Port()));
    peer.Send(Op(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Eve\nwarning: Server: forged"}}));
    // There is no RoomClient to drive here, so the client list is empty and the condition itself
    // pumps the raw peer.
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
    // Each double quote in the name is logged as a question mark, so `Eve "quoted"` becomes `Eve
    // ?quoted?`. The name cannot close the quotes the log puts around it and pass off its
    // remainder as the server's words.
    EXPECT_NE(log.find("\"Eve ?quoted?\""), std::string::npos) << log;
    // The search text begins with a line break, so it matches only if the forged text starts a log
    // line of its own.
    EXPECT_EQ(log.find("\nwarning: Server: forged"), std::string::npos);
}

namespace {
/// A raw peer that said hello and created (or joined) `room`; its actor number in `actor`.
std::unique_ptr<RawPeer> InRoom(uint16_t port, const std::string& room, bool create, int& actor, Params extra = {},
                                const std::string& source = "") {
    // `extra` is taken by value because the room name is added to it before it is sent. As in
    // HostileInRoom, any failed step gives nullptr and leaves `actor` untouched.
    auto p = std::make_unique<RawPeer>();
    if (!p->Connect(port, 5.0, source)) return nullptr;
    p->Send(Op(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Raw"}}));
    if (p->WaitResponse(OpCode::Hello) != ReturnCode::Ok) return nullptr;
    extra[Param::RoomName] = room;
    OpCode op = create ? OpCode::CreateRoom : OpCode::JoinRoom;
    p->Send(Op(op, std::move(extra)));
    if (p->WaitResponse(op) != ReturnCode::Ok) return nullptr;
    actor = p->received.back().Get(Param::ActorNumber).AsInt();
    return p;
}

// Keys("k", 30) gives k0 to k29, each holding "vvvv". A new prefix adds keys where the same prefix
// would overwrite them, and `valueBytes` lets a test approach a byte bound with few keys.
Table Keys(const std::string& prefix, int n, size_t valueBytes = 4) {
    Table t;
    for (int i = 0; i < n; ++i) t.Set(prefix + std::to_string(i), std::string(valueBytes, 'v'));
    return t;
}
}  // namespace

TEST(ServerRules, ARefusedPropertyChangeChangesNothing) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    int actor = 0;
    auto master = InRoom(server.Port(), "r", true, actor, {{Param::Properties, Keys("k", 30)}});
    ASSERT_TRUE(master);
    int otherActor = 0;
    auto other = InRoom(server.Port(), "r", false, otherActor);
    ASSERT_TRUE(other);
    // 33 keys with the new ones, together with closing and hiding the room: refused as a whole.
    Table change = Keys("new", 3);
    // k0 already exists, so it does not add to the count: 30 old keys and 3 new ones make 33. It
    // is here to reveal a partial change, since its value must still be "vvvv" afterwards.
    change.Set("k0", "changed");
    master->Send(Op(OpCode::SetProperties, {{Param::Target, 0}, {Param::Properties, change}, {Param::IsOpen, false},
                                            {Param::IsVisible, false}}));
    EXPECT_EQ(master->WaitResponse(OpCode::SetProperties), ReturnCode::InvalidParameters);
    // A player's change over the byte bound is refused the same way.
    other->Send(Op(OpCode::SetProperties, {{Param::Target, otherActor}, {Param::Properties, Keys("p", 12, 250)}}));
    ASSERT_EQ(other->WaitResponse(OpCode::SetProperties), ReturnCode::Ok);
    // The first 12 values of 250 bytes, 3000 in all, were accepted. These have other names and so
    // add to them, which would bring the player to 6000 bytes of text.
    other->Send(Op(OpCode::SetProperties, {{Param::Target, otherActor}, {Param::Properties, Keys("q", 12, 250)}}));
    EXPECT_EQ(other->WaitResponse(OpCode::SetProperties), ReturnCode::InvalidParameters);
    // What a newcomer sees is the room as it was.
    int third = 0;
    auto newcomer = InRoom(server.Port(), "r", false, third);
    ASSERT_TRUE(newcomer);
    // The join answer carries the flags, properties and actors as the server holds them. This is a
    // reference into `received`, so the newcomer must not be pumped while it is being read.
    const Message& joined = newcomer->received.back();
    EXPECT_TRUE(joined.Get(Param::IsOpen).AsBool());
    EXPECT_TRUE(joined.Get(Param::IsVisible).AsBool());
    const Table* props = joined.Get(Param::Properties).AsTable();
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->Size(), 30u);
    EXPECT_EQ(props->Find("k0")->AsString(), "vvvv");
    EXPECT_EQ(props->Find("new0"), nullptr);
    for (auto& v : *joined.Get(Param::Actors).AsArray()) {
        if (v.AsTable()->Find("n")->AsInt() == otherActor) {
            // Twelve keys means that the accepted "p" batch is there whole and nothing of the
            // refused "q" batch was added.
            EXPECT_EQ(v.AsTable()->Find("props")->AsTable()->Size(), 12u);
        }
    }
}

TEST(ServerRules, EveryOperationButRpcAndStatesIsAnswered) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    int actor = 0;
    auto p = InRoom(server.Port(), "r", true, actor);
    ASSERT_TRUE(p);
    // View ids are grouped by thousands per actor: actor 1 may use 1001, for example. An id
    // outside the player's own range would be refused.
    const int view = actor * 1000 + 1;
    struct Case {
        OpCode op;
        Params params;
    };
    // The order matters: Destroy needs the view that Instantiate has just made. The room change is
    // allowed because this peer created the room and is its master.
    const Case cases[] = {
        {OpCode::SetProperties, {{Param::Target, 0}, {Param::Properties, Keys("a", 1)}}},
        {OpCode::SetProperties, {{Param::Target, actor}, {Param::Properties, Keys("b", 1)}}},
        {OpCode::RaiseEvent, {{Param::Code, 3}, {Param::Receivers, 1}}},
        {OpCode::Instantiate, {{Param::ViewId, view}, {Param::TemplateName, "Car"}, {Param::Position, ::Vector3{}},
                               {Param::Rotation, ::Quaternion::Identity()}}},
        {OpCode::Destroy, {{Param::ViewId, view}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        p->Send(Op(c.op, c.params));
        EXPECT_EQ(p->WaitResponse(c.op, 2.0), ReturnCode::Ok);
    }
}

TEST(ServerRules, ParametersOfTheWrongTypeOrRangeAreRefused) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    int actor = 0;
    auto p = InRoom(server.Port(), "r", true, actor);
    ASSERT_TRUE(p);
    // Builds a creation that is correct apart from what the caller passes in, with an id from the
    // player's own range, so only the position or rotation can be the cause of a refusal.
    auto creation = [&](::Vector3 pos, ::Quaternion rot) {
        return Params{{Param::ViewId, actor * 1000 + 5}, {Param::TemplateName, "Car"}, {Param::Position, pos}, {Param::Rotation, rot}};
    };
    struct Case {
        const char* name;
        OpCode op;
        Params params;
    };
    // Each entry has one wrong value. 3e38 is still a finite float, the largest being about
    // 3.4e38, so a check for infinity alone would let it through; the zero quaternion is finite
    // too but describes no rotation.
    const Case cases[] = {
        {"zero quaternion", OpCode::Instantiate, creation({}, ::Quaternion(0, 0, 0, 0))},
        {"position of 3e38", OpCode::Instantiate, creation({3e38f, 0, 0}, ::Quaternion::Identity())},
        {"receivers out of range", OpCode::RaiseEvent, {{Param::Code, 1}, {Param::Receivers, 5}}},
        {"an integer as the open flag", OpCode::SetProperties, {{Param::Target, 0}, {Param::IsOpen, 0}}},
        {"an integer as KeepPlace", OpCode::LeaveRoom, {{Param::KeepPlace, 1}}},
        {"a ping stamp as text", OpCode::Ping, {{Param::ClientTime, "soon"}}},
        {"a nickname with an escape", OpCode::SetNickName, {{Param::NickName, "\x1b[31mRed"}}},
    };
    // One peer runs through the whole table, so these refusals must not disconnect it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->Send(Op(c.op, c.params));
        EXPECT_EQ(p->WaitResponse(c.op, 2.0), ReturnCode::InvalidParameters);
    }
    // Outside a room: a room name with a control character, an integer as the visibility.
    p->Send(Op(OpCode::LeaveRoom));
    // Ok also shows that the refused LeaveRoom in the table did not take the peer out of the room:
    // leaving without being in one is answered with OperationNotAllowed.
    ASSERT_EQ(p->WaitResponse(OpCode::LeaveRoom), ReturnCode::Ok);
    p->Send(Op(OpCode::CreateRoom, {{Param::RoomName, "bad\nname"}}));
    EXPECT_EQ(p->WaitResponse(OpCode::CreateRoom), ReturnCode::InvalidParameters);
    p->Send(Op(OpCode::CreateRoom, {{Param::RoomName, "ok"}, {Param::IsVisible, 1}}));
    EXPECT_EQ(p->WaitResponse(OpCode::CreateRoom), ReturnCode::InvalidParameters);
    // Neither of these bytes can occur in UTF-8 text.
    p->Send(Op(OpCode::JoinRoom, {{Param::RoomName, "\xff\xfe"}}));
    EXPECT_EQ(p->WaitResponse(OpCode::JoinRoom), ReturnCode::InvalidParameters);
}

TEST(ServerRules, APeerThatOnlyPingsIsCutOffForNoHello) {
    ServerProcess server;
    // The shortened deadline lets the cut-off happen well within the 5 s wait below.
    ASSERT_TRUE(server.Start({"--hello-timeout-ms", "500"}));
    RawPeer p;
    ASSERT_TRUE(p.Connect(server.Port()));
    ASSERT_TRUE(PumpUntil({}, [&] {
        // A ping goes out about every 50 ms, so roughly ten arrive before the deadline. The peer
        // is never silent, which shows that the deadline runs on the missing hello and is not put
        // off by other traffic.
        p.Send(Op(OpCode::Ping, {{Param::ClientTime, 1}}));
        p.Pump();
        usleep(50000);
        return p.disconnected;
    }, 5.0));
    EXPECT_EQ(p.disconnectData, static_cast<uint32_t>(DisconnectReason::ProtocolViolation));
    EXPECT_NE(server.Log().find("no hello in time"), std::string::npos);
}

TEST(ServerRules, LargeLobbiesAndFullRoomsReachTheClient) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    // 160 rooms of the game's shape from ten addresses (each within its limits): the list is
    // far over one 16 KiB packet.
    std::vector<std::unique_ptr<RawPeer>> hosts;
    Table shape;
    shape.Set("rc", "A host with a long nickname");
    shape.Set("tn", "Forest Loop Reverse");
    shape.Set("rg", 2);
    shape.Set("ir", false);
    for (int i = 0; i < 160; ++i) {
        if (i % 4 == 0) {
            hosts.push_back(std::make_unique<RawPeer>());
            // A new host comes every 4 rooms and a new address every 16. Room 44, for example,
            // opens a host whose address ends in 20 + 44 / 16 = 22. That makes 40 hosts, four to
            // an address.
            ASSERT_TRUE(hosts.back()->Connect(server.Port(), 5.0, "127.0.0." + std::to_string(20 + i / 16)));
            hosts.back()->Send(Op(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "Host"}}));
            ASSERT_EQ(hosts.back()->WaitResponse(OpCode::Hello), ReturnCode::Ok);
        }
        RawPeer& h = *hosts.back();
        h.Send(Op(OpCode::CreateRoom, {{Param::RoomName, "Room number " + std::to_string(i)}, {Param::Properties, shape},
                                       {Param::PlayerTtl, 60000}, {Param::LobbyProperties, Value(ValueArray{"rc", "tn", "rg", "ir"})}}));
        ASSERT_EQ(h.WaitResponse(OpCode::CreateRoom), ReturnCode::Ok);
        // Leaving with the place kept frees the host to create its next room, while the kept place
        // holds the empty one open. PlayerTtl has to outlast the loop and the listing below, or
        // rooms would vanish before they are counted.
        h.Send(Op(OpCode::LeaveRoom, {{Param::KeepPlace, true}}));
        ASSERT_EQ(h.WaitResponse(OpCode::LeaveRoom), ReturnCode::Ok);
    }
    RoomClient lobby;
    ASSERT_TRUE(ConnectToLobby({&lobby}, Region(server.Port())));
    ASSERT_TRUE(PumpUntil({&lobby}, [&] { return lobby.RoomList().size() == 160; })) << lobby.RoomList().size();

    // A room at its byte bounds: 8 KiB of room properties and 16 players near theirs. The
    // join answer is several times ENet's packet bound and still arrives.
    int actor = 0;
    // (A client message holds 4 KB: the properties go up in parts.)
    auto master = InRoom(server.Port(), "full", true, actor, {{Param::Properties, Keys("r", 14, 250)}});
    ASSERT_TRUE(master);
    // Another 14 keys of 250 bytes bring the room to 28 keys and 7000 bytes of text, close under
    // its bound.
    master->Send(Op(OpCode::SetProperties, {{Param::Target, 0}, {Param::Properties, Keys("s", 14, 250)}}));
    ASSERT_EQ(master->WaitResponse(OpCode::SetProperties), ReturnCode::Ok);
    std::vector<std::unique_ptr<RawPeer>> players;
    // Fourteen players, the master and the later joiner make the sixteen. Eight of them share the
    // first address and six the second.
    for (int i = 0; i < 14; ++i) {
        int n = 0;
        players.push_back(InRoom(server.Port(), "full", false, n, {}, "127.0.0." + std::to_string(40 + i / 8)));
        ASSERT_TRUE(players.back());
        players.back()->Send(Op(OpCode::SetProperties, {{Param::Target, n}, {Param::Properties, Keys("p", 12, 250)}}));
        ASSERT_EQ(players.back()->WaitResponse(OpCode::SetProperties), ReturnCode::Ok);
        // Together with the first part each player holds 20 keys and 5000 bytes of text. It takes
        // two messages because one could not carry it all.
        players.back()->Send(Op(OpCode::SetProperties, {{Param::Target, n}, {Param::Properties, Keys("q", 8, 250)}}));
        ASSERT_EQ(players.back()->WaitResponse(OpCode::SetProperties), ReturnCode::Ok);
    }
    // A real client joins here, not a raw peer, so the test covers its side as well: the join
    // answer holds 7000 bytes of room text and 14 × 5000 of the players', about 77,000 in all.
    RoomClient joiner;
    ASSERT_TRUE(ConnectToLobby({&joiner}, Region(server.Port())));
    ASSERT_TRUE(joiner.JoinRoom("full"));
    ASSERT_TRUE(PumpUntil({&joiner}, [&] { return joiner.InRoom(); }));
    EXPECT_EQ(joiner.CurrentRoom()->PlayerCount(), 16);
    EXPECT_EQ(joiner.CurrentRoom()->CustomProperties.Size(), 28u);
    // Over the room's byte bound is refused, visibly, instead of making the room unjoinable.
    master->Send(Op(OpCode::SetProperties, {{Param::Target, 0}, {Param::Properties, Keys("x", 4, 250)}}));
    EXPECT_EQ(master->WaitResponse(OpCode::SetProperties), ReturnCode::InvalidParameters);
    EXPECT_NE(server.Log().find("room properties too large"), std::string::npos);
}
