// The client against a server that lies: a hand-driven server sends answers and events no
// honest server sends, and the client stays consistent, bounded and memory-safe.
#include <gtest/gtest.h>

#include <climits>

#include "engine/core/Log.h"
#include "tests/engine/net/support/NetTestSupport.h"

using namespace net;
using namespace nettest;

namespace {

// Pairs a real RoomClient with a RawServer that answers only hellos and pings by itself, so each
// other answer or event is one the test sends. Both ends run on the test's thread: after a request
// or a forged message, the test must pump before it can see an effect.
class HostileServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // Short, so that the test of a silent server sees its timeout well within the five seconds
        // Pump waits by default. It has to be set before the client is built from the settings.
        settings.OperationTimeoutMs = 400;
        client = std::make_unique<RoomClient>(settings);
        client->SetNickName("Alice");
    }
    void Connect() {
        ASSERT_TRUE(client->ConnectToRegion(Region(server.Port()), ""));
        ASSERT_TRUE(Pump([&] { return client->State() == ClientState::ConnectedToMaster; }));
    }
    bool Pump(const std::function<bool()>& done, double seconds = 5.0) { return PumpBoth(*client, server, done, seconds); }
    /// The answer to a create or join: the client as `actor`, alone in room "r".
    static Message JoinAnswer(OpCode op, int actor, ValueArray views = {}) {
        Table me;
        me.Set("n", actor);
        me.Set("nick", "Alice");
        me.Set("props", Table{});
        me.Set("inactive", false);
        return MakeResponse(op, ReturnCode::Ok, "",
                            {{Param::RoomName, "r"}, {Param::ActorNumber, actor}, {Param::MasterClient, actor},
                             {Param::Actors, Value(ValueArray{Value(me)})}, {Param::Views, Value(std::move(views))},
                             {Param::RejoinToken, Bytes(16, 1)}});
    }
    // The answer goes out only after the request has reached the server, because the client treats
    // an answer it is not waiting for differently. The wait is for a count of exactly 1 and the
    // server keeps all it received, so this works once per server; later rooms in a test take the
    // count first and wait for one more.
    void IntoRoom(int actor = 1) {
        Connect();
        ASSERT_TRUE(client->CreateRoom("r", {}));
        ASSERT_TRUE(Pump([&] { return server.Count(OpCode::CreateRoom) == 1; }));
        server.Send(JoinAnswer(OpCode::CreateRoom, actor));
        ASSERT_TRUE(Pump([&] { return client->InRoom(); }));
    }
    // Nothing is checked here, so a test can pass a view id outside the owner's range, a zero
    // rotation or a huge position.
    static Message Creation(int viewId, int owner, ::Vector3 pos, ::Quaternion rot) {
        return MakeEvent(EventCode::Instantiate, {{Param::ViewId, viewId}, {Param::ActorNumber, owner},
                                                  {Param::TemplateName, "Car"}, {Param::Position, pos},
                                                  {Param::Rotation, rot}, {Param::Group, 0}, {Param::ServerTime, 0}});
    }

    // Members are destroyed in reverse order: the client goes first, while the settings, the
    // server and the log capture still exist.
    LogCapture log;
    RawServer server;
    ClientSettings settings;
    std::unique_ptr<RoomClient> client;
};

}  // namespace

TEST_F(HostileServer, AnUnsolicitedHelloAnswerLeavesTheClientInItsRoom) {
    IntoRoom();
    int master = 0;
    // Subscribed after IntoRoom, so the genuine connect is not counted.
    client->OnConnectedToMaster += [&] { ++master; };
    server.Send(MakeResponse(OpCode::Hello, ReturnCode::Ok, "", {{Param::Region, "raw"}}));
    // The condition is never true, so this pumps for the whole 0.2 seconds. It is how these tests
    // give an unwanted reaction time to show itself.
    PumpBoth(*client, server, [] { return false; }, 0.2);
    EXPECT_TRUE(client->InRoom());
    EXPECT_EQ(master, 0);
}

TEST_F(HostileServer, AnActorNumberWhoseViewIdsDoNotFitIsRefused) {
    // View ids are the actor number times 1000 plus a counter, so INT_MAX would overflow an int
    // and kMaxActorNumber + 1 is the first number past the bound. Zero and negative numbers are
    // refused as well.
    for (int actor : {INT_MAX, kMaxActorNumber + 1, 0, -5}) {
        SCOPED_TRACE(actor);
        // Only the first pass connects. A refused answer leaves the client on the master, so the
        // later passes also prove that it can still be used.
        if (client->State() == ClientState::Disconnected) Connect();
        std::vector<int16_t> failures;
        // The handler from the previous pass holds a reference to that pass's vector, which no
        // longer exists; it must go before another failure is reported.
        client->OnCreateRoomFailed.Clear();
        client->OnCreateRoomFailed += [&](int16_t code, const std::string&) { failures.push_back(code); };
        int leaves = server.Count(OpCode::LeaveRoom), creates = server.Count(OpCode::CreateRoom);
        ASSERT_TRUE(client->CreateRoom("r", {}));
        ASSERT_TRUE(Pump([&] { return server.Count(OpCode::CreateRoom) == creates + 1; }));
        server.Send(JoinAnswer(OpCode::CreateRoom, actor));
        ASSERT_TRUE(Pump([&] { return !failures.empty(); }));
        EXPECT_FALSE(client->InRoom());
        EXPECT_EQ(client->State(), ClientState::ConnectedToMaster);
        EXPECT_EQ(failures[0], ReturnCode::InternalError);
        // Instantiate returns 0 outside a room, so the refused actor number has not been kept for
        // making ids.
        EXPECT_EQ(client->Instantiate("Car", {}, ::Quaternion::Identity()), 0);
        // The server put us in that room: the client leaves it again.
        EXPECT_TRUE(Pump([&] { return server.Count(OpCode::LeaveRoom) == leaves + 1; }));
    }
    // The largest number that fits still works, and its view ids are right.
    int creates = server.Count(OpCode::CreateRoom);
    ASSERT_TRUE(client->CreateRoom("r", {}));
    ASSERT_TRUE(Pump([&] { return server.Count(OpCode::CreateRoom) == creates + 1; }));
    server.Send(JoinAnswer(OpCode::CreateRoom, kMaxActorNumber));
    ASSERT_TRUE(Pump([&] { return client->InRoom(); }));
    // The first id of an actor is its number times 1000 plus 1: actor 1 starts at 1001, and the
    // largest actor number must get there without overflow.
    EXPECT_EQ(client->Instantiate("Car", {}, ::Quaternion::Identity()), kMaxActorNumber * 1000 + 1);
}

TEST_F(HostileServer, AHandlerThatReconnectsDoesNotPullTheNextHandlersDataAway) {
    // Two handlers of one notification: the first reconnects (clearing the room), the second
    // still reads the player and the view it was given.
    IntoRoom();
    std::string nick;
    int viewOwner = 0;
    // The reconnect clears the room while the notification is still being delivered, so the player
    // passed to the next handler must not depend on the room's own storage.
    client->OnPlayerEnteredRoom += [&](const NetPlayer&) { client->ConnectToRegion(Region(server.Port()), ""); };
    client->OnPlayerEnteredRoom += [&](const NetPlayer& p) { nick = p.NickName; };
    // A name this long is stored on the heap. If the player were destroyed too early, the second
    // handler would read freed memory, which a sanitizer reports, and not an inline buffer that
    // might still look intact.
    server.Send(MakeEvent(EventCode::PlayerJoined, {{Param::ActorNumber, 2}, {Param::NickName, "Bob, a long nickname past any short-string buffer"},
                                                    {Param::Properties, Table{}}}));
    ASSERT_TRUE(Pump([&] { return !nick.empty(); }));
    EXPECT_EQ(nick, "Bob, a long nickname past any short-string buffer");

    // Lets the reconnect begun inside the handler finish, since the second half needs a room
    // again.
    ASSERT_TRUE(Pump([&] { return client->State() == ClientState::ConnectedToMaster; }));
    int creates = server.Count(OpCode::CreateRoom);
    ASSERT_TRUE(client->CreateRoom("r", {}));
    ASSERT_TRUE(Pump([&] { return server.Count(OpCode::CreateRoom) == creates + 1; }));
    server.Send(JoinAnswer(OpCode::CreateRoom, 1));
    ASSERT_TRUE(Pump([&] { return client->InRoom(); }));
    // The same check for a view. Zero works as the "not called yet" value of viewOwner because it
    // is not a valid actor number.
    client->OnInstantiate += [&](const NetView&) { client->ConnectToRegion(Region(server.Port()), ""); };
    client->OnInstantiate += [&](const NetView& v) { viewOwner = v.OwnerActor; };
    server.Send(Creation(2001, 2, {1, 2, 3}, ::Quaternion::Identity()));
    ASSERT_TRUE(Pump([&] { return viewOwner != 0; }));
    EXPECT_EQ(viewOwner, 2);
}

TEST_F(HostileServer, ASilentServerTimesTheHelloAndTheJoinOut) {
    // The server still accepts the connection and records the hello, so what runs out is the wait
    // for the answer. That is why the cause is ClientTimeout and not the ExceptionOnConnect of a
    // port where nothing listens.
    server.answerHello = false;
    std::vector<DisconnectCause> causes;
    client->OnDisconnected += [&](DisconnectCause c) { causes.push_back(c); };
    ASSERT_TRUE(client->ConnectToRegion(Region(server.Port()), ""));
    ASSERT_TRUE(Pump([&] { return !causes.empty(); }));
    EXPECT_EQ(causes[0], DisconnectCause::ClientTimeout);

    server.answerHello = true;
    Connect();
    std::vector<int16_t> failures;
    client->OnJoinRoomFailed += [&](int16_t code, const std::string&) { failures.push_back(code); };
    // No answer is sent, so the 400 ms operation timeout ends the join, and the connection itself
    // survives.
    ASSERT_TRUE(client->JoinRoom("r"));
    ASSERT_TRUE(Pump([&] { return !failures.empty(); }));
    EXPECT_EQ(failures[0], ReturnCode::OperationTimedOut);
    EXPECT_EQ(client->State(), ClientState::ConnectedToMaster);
    // The answer comes after all: the client leaves that room instead of drifting out of step.
    server.Send(JoinAnswer(OpCode::JoinRoom, 1));
    ASSERT_TRUE(Pump([&] { return server.Count(OpCode::LeaveRoom) == 1; }));
    EXPECT_FALSE(client->InRoom());
    // A late answer to the given-up join does not count as the answer to the next one.
    ASSERT_TRUE(client->JoinRoom("other"));
    // The first join was counted too, so the second brings the count to 2.
    ASSERT_TRUE(Pump([&] { return server.Count(OpCode::JoinRoom) == 2; }));
    // Kept well below the 400 ms timeout: a longer wait would end the new join by itself and hide
    // what is being checked.
    PumpBoth(*client, server, [] { return false; }, 0.1);
    EXPECT_EQ(client->State(), ClientState::Joining);
}

TEST_F(HostileServer, TheRoomListIsBoundedAndItsTextCleaned) {
    // SetUp has already built a client with the default bound, so the changed settings need a new
    // one.
    settings.MaxListedRooms = 100;
    client = std::make_unique<RoomClient>(settings);
    Connect();
    ASSERT_TRUE(client->JoinLobby());
    ASSERT_TRUE(Pump([&] { return server.Count(OpCode::JoinLobby) == 1; }));
    server.Send(MakeResponse(OpCode::JoinLobby, ReturnCode::Ok, ""));
    ASSERT_TRUE(Pump([&] { return client->InLobby(); }));
    // Three pages of 60 offer 180 different names, so the bound of 100 is reached during the
    // second page.
    for (int page = 0; page < 3; ++page) {
        ValueArray rooms;
        for (int i = 0; i < 60; ++i) {
            Table t;
            t.Set("name", page == 0 && i == 0 ? std::string("Evil\x1b[2J\xff\xfe") : "room " + std::to_string(page * 60 + i));
            t.Set("open", true);
            t.Set("players", 1);
            t.Set("max", 4);
            rooms.push_back(Value(std::move(t)));
        }
        server.Send(MakeEvent(EventCode::RoomList, {{Param::Rooms, Value(std::move(rooms))}}));
    }
    // Waiting for a size of 100 would stop before the last page arrived and could miss the list
    // growing past its bound.
    PumpBoth(*client, server, [] { return false; }, 0.3);
    EXPECT_EQ(client->RoomList().size(), 100u);
    EXPECT_EQ(client->RoomList().count("Evil?[2J??"), 1u);
    // Removals still work at the bound, and make room again.
    Table gone;
    // "room 1" is the second entry of the first page, so it was listed before the bound was
    // reached, and its removal must bring the size to 99.
    gone.Set("name", "room 1");
    gone.Set("removed", true);
    server.Send(MakeEvent(EventCode::RoomList, {{Param::Rooms, Value(ValueArray{Value(gone)})}}));
    ASSERT_TRUE(Pump([&] { return client->RoomList().size() == 99; }));
}

TEST_F(HostileServer, NicknamesAreCleanedAndImpossibleCreationsDropped) {
    IntoRoom();
    // The newline and the bytes C0 and AF, which are never valid together in UTF-8, give three
    // question marks. The last three bytes are one well-formed character and pass unchanged.
    server.Send(MakeEvent(EventCode::PlayerJoined, {{Param::ActorNumber, 2}, {Param::NickName, "Bob\n\xc0\xaf\xe2\x80\xae"},
                                                    {Param::Properties, Table{}}}));
    ASSERT_TRUE(Pump([&] { return client->CurrentRoom()->GetPlayer(2) != nullptr; }));
    EXPECT_EQ(client->CurrentRoom()->GetPlayer(2)->NickName, "Bob???\xe2\x80\xae");  // U+202E is valid text
    int created = 0;
    client->OnInstantiate += [&](const NetView&) { ++created; };
    // A quaternion of zeros has no length to normalise by, so it describes no rotation.
    server.Send(Creation(2001, 2, {0, 0, 0}, ::Quaternion(0, 0, 0, 0)));
    // 3e38 is still a finite float, so a check for infinity or NaN alone would let it through.
    server.Send(Creation(2002, 2, {3e38f, 0, 0}, ::Quaternion::Identity()));
    server.Send(Creation(3001, 2, {0, 0, 0}, ::Quaternion::Identity()));  // outside actor 2's ids
    // The one valid creation goes last: once it has been reported, the extra pumping below shows
    // that none of the three before it is reported late.
    server.Send(Creation(2003, 2, {0, 0, 0}, ::Quaternion::Identity()));
    ASSERT_TRUE(Pump([&] { return created == 1; }));
    PumpBoth(*client, server, [] { return false; }, 0.1);
    EXPECT_EQ(created, 1);
    EXPECT_NE(client->FindView(2003), nullptr);
}

// A server that answers a join with "the room is on another server" names an address the
// client will connect to: only a plain HOST:PORT is followed, and at most twice per operation.
TEST_F(HostileServer, ARoomElsewhereAnswerIsFollowedOnlyToAPlainAddressAndAtMostTwice) {
    Connect();
    // Takes a Value and not a string, so that an address of the wrong type can be sent too.
    auto elsewhere = [](Value address) {
        return MakeResponse(OpCode::JoinRoom, ReturnCode::RoomElsewhere, "The room is on another server",
                            {{Param::RoomName, "r"}, {Param::ServerAddress, std::move(address)}});
    };
    std::vector<int16_t> failures;
    int disconnects = 0;
    client->OnJoinRoomFailed += [&](int16_t code, const std::string&) { failures.push_back(code); };
    client->OnDisconnected += [&](DisconnectCause) { ++disconnects; };
    // Each entry breaks the HOST:PORT form in its own way: empty, no port, port zero, a port one
    // above 65535, trailing text, no host, a space or shell characters in the host, a host of 254
    // characters, and an integer in place of text.
    const Value bad[] = {Value(""), Value("127.0.0.1"), Value("127.0.0.1:0"), Value("127.0.0.1:65536"),
                         Value("127.0.0.1:80x"), Value(":80"), Value("evil host:80"), Value("a;rm -rf:80"),
                         Value(std::string(254, 'a') + ":1"), Value(int32_t{80})};
    for (auto& address : bad) {
        SCOPED_TRACE(address.Is(ValueType::String) ? address.AsString().substr(0, 40) : "an integer");
        // Each pass makes one join and gets one failure, so the number of failures so far is also
        // the number of joins the server has seen. On the third pass it is 2, and the wait is for
        // join 3.
        size_t before = failures.size();
        ASSERT_TRUE(client->JoinRoom("r"));
        ASSERT_TRUE(Pump([&] { return server.Count(OpCode::JoinRoom) == static_cast<int>(before + 1); }));
        server.Send(elsewhere(address));
        ASSERT_TRUE(Pump([&] { return failures.size() == before + 1; }));
        EXPECT_EQ(failures.back(), ReturnCode::RoomElsewhere);
        EXPECT_EQ(client->State(), ClientState::ConnectedToMaster);  // still here, still usable
    }
    // A chain: this server sends the client to B, B to C, C to D. D is never reached.
    RawServer b, c, d;
    ASSERT_TRUE(b.Start() && c.Start() && d.Start());
    // PumpBoth drives a single server, so the other three are pumped from inside its condition,
    // which runs once per round.
    auto pumpAll = [&](const std::function<bool()>& done, double seconds = 5.0) {
        return PumpBoth(
            *client, server,
            [&] {
                b.Pump();
                c.Pump();
                d.Pump();
                return done();
            },
            seconds);
    };
    // The ten bad addresses left ten failures, so the first server now waits for join number 11.
    size_t before = failures.size();
    ASSERT_TRUE(client->JoinRoom("r"));
    ASSERT_TRUE(pumpAll([&] { return server.Count(OpCode::JoinRoom) == static_cast<int>(before + 1); }));
    server.Send(elsewhere("127.0.0.1:" + std::to_string(b.Port())));
    ASSERT_TRUE(pumpAll([&] { return b.Count(OpCode::JoinRoom) == 1; }));
    b.Send(elsewhere("127.0.0.1:" + std::to_string(c.Port())));
    ASSERT_TRUE(pumpAll([&] { return c.Count(OpCode::JoinRoom) == 1; }));
    EXPECT_EQ(c.Count(OpCode::Hello), 1);  // each hop says hello before it repeats the join
    c.Send(elsewhere("127.0.0.1:" + std::to_string(d.Port())));
    // The moves to B and to C used up both hops, so C's answer ends the operation as a failure and
    // is not followed.
    ASSERT_TRUE(pumpAll([&] { return failures.size() == before + 1; }));
    EXPECT_EQ(failures.back(), ReturnCode::RoomElsewhere);
    pumpAll([] { return false; }, 0.5);  // D would have heard a connect by now
    EXPECT_FALSE(d.connected);
    // The client stays on the last server it reached, C, ready for another operation.
    EXPECT_EQ(client->State(), ClientState::ConnectedToMaster);
    // Leaving one server for the next is part of the join, so the game is not told of a
    // disconnect.
    EXPECT_EQ(disconnects, 0);
}
