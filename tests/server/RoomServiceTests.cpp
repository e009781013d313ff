// The room service end to end: racer-server runs as a process on 127.0.0.1 and real clients
// create, list and join rooms, exchange properties, events, remote calls, networked objects
// and states, hand the master client over and come back to a kept place.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "engine/core/Log.h"
#include "tests/engine/net/support/NetTestSupport.h"

using namespace net;
using namespace nettest;

namespace {

// Runs the room tests against one server process and as many clients as a test asks for. SetUp
// starts the server and builds the region list from its port. Clients come from NewClient or
// Clients and stay owned by the fixture, and requests only make progress while Pump services them.
// IntoOneRoom is the usual starting point for tests about play inside a room, and it leaves client
// i with actor number i + 1, which later checks rely on.
class RoomService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Server.Start());
        m_Regions = Region(m_Server.Port());
    }
    RoomClient& NewClient(const std::string& nick) {
        // Each client lives behind its own pointer, so the references and raw pointers handed to
        // tests stay valid when the vector grows for a later NewClient call.
        m_Owned.push_back(std::make_unique<RoomClient>());
        m_Owned.back()->SetNickName(nick);
        return *m_Owned.back();
    }
    std::vector<RoomClient*> Clients(int n) {
        std::vector<RoomClient*> out;
        // Nicknames count from 1 while indices count from 0, so c[0] is "Player 1". This matches
        // the actor numbers when clients enter a room in index order.
        for (int i = 0; i < n; ++i) out.push_back(&NewClient("Player " + std::to_string(i + 1)));
        return out;
    }
    // Collected afresh for each Pump, so a client added in the middle of a test is serviced from
    // then on together with the earlier ones.
    std::vector<RoomClient*> All() {
        std::vector<RoomClient*> out;
        for (auto& c : m_Owned) out.push_back(c.get());
        return out;
    }
    // Services all the fixture's clients, not only those named in the condition, because a change
    // asked for by one client often has to be seen by another.
    bool Pump(const std::function<bool()>& done, double seconds = 10.0) { return PumpUntil(All(), done, seconds); }
    /// Everyone in the lobby; the first creates `room`, the others join it by name.
    void IntoOneRoom(const std::vector<RoomClient*>& clients, RoomOptions options = {}) {
        ASSERT_TRUE(ConnectToLobby(clients, m_Regions));
        ASSERT_TRUE(clients[0]->CreateRoom("room", options));
        ASSERT_TRUE(Pump([&] { return clients[0]->InRoom(); }));
        // One join must finish before the next begins. Joining in parallel would leave the actor
        // numbers to chance, and tests address c[1] as actor 2 and c[2] as actor 3.
        for (size_t i = 1; i < clients.size(); ++i) {
            ASSERT_TRUE(clients[i]->JoinRoom("room"));
            ASSERT_TRUE(Pump([&] { return clients[i]->InRoom(); }));
        }
        // Being in the room is not enough: an earlier member learns of a later one by a separate
        // message. Waiting for the full count on every client also keeps those arrivals out of
        // callbacks that a test registers afterwards.
        ASSERT_TRUE(Pump([&] {
            for (auto* c : clients)
                if (c->CurrentRoom()->PlayerCount() != static_cast<int>(clients.size())) return false;
            return true;
        }));
    }

    // Declared before the clients and therefore destroyed after them, so the server object
    // outlives every client that talks to it.
    ServerProcess m_Server;
    std::vector<RegionInfo> m_Regions;
    std::vector<std::unique_ptr<RoomClient>> m_Owned;
};

Table Props(std::initializer_list<std::pair<const char*, Value>> entries) {
    Table t;
    for (auto& [k, v] : entries) t.Set(k, v);
    return t;
}

}  // namespace

TEST_F(RoomService, CreatedRoomIsListedWithLobbyPropertiesAndJoinedByName) {
    auto c = Clients(2);
    ASSERT_TRUE(ConnectToLobby(c, m_Regions));
    std::vector<RoomInfo> seen;
    // Updates are appended rather than replaced, since the list may change in more than one
    // callback.
    c[1]->OnRoomListUpdate += [&](const std::vector<RoomInfo>& rooms) { seen.insert(seen.end(), rooms.begin(), rooms.end()); };
    int created = 0, joined = 0;
    c[0]->OnCreatedRoom += [&] { ++created; };
    c[0]->OnJoinedRoom += [&] { ++joined; };
    std::vector<int> entered;
    c[0]->OnPlayerEnteredRoom += [&](const NetPlayer& p) { entered.push_back(p.ActorNumber); };

    RoomOptions o;
    o.MaxPlayers = 4;
    o.CustomRoomProperties = Props({{"rc", "Player 1"}, {"tn", "Forest"}, {"secret", 5}});
    // Only these keys are published to the lobby. Of the three properties set above, two show up
    // in the RoomInfo, while the third can be read only from inside the room.
    o.CustomRoomPropertiesForLobby = {"rc", "tn"};
    ASSERT_TRUE(c[0]->CreateRoom("r1", o));
    ASSERT_TRUE(Pump([&] { return c[1]->RoomList().count("r1") == 1; }));
    const RoomInfo& info = c[1]->RoomList().at("r1");
    EXPECT_TRUE(info.IsOpen);
    EXPECT_EQ(info.PlayerCount, 1);
    EXPECT_EQ(info.MaxPlayers, 4);
    EXPECT_EQ(info.CustomProperties, Props({{"rc", "Player 1"}, {"tn", "Forest"}}));  // "secret" is not listed
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(created, 1);
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(c[0]->LocalActor(), 1);
    EXPECT_TRUE(c[0]->IsMasterClient());

    ASSERT_TRUE(c[1]->JoinRoom("r1"));
    // The joiner's own entry and the creator's notice of it travel over different connections and
    // may arrive in either order, so the wait covers both.
    ASSERT_TRUE(Pump([&] { return c[1]->InRoom() && !entered.empty(); }));
    EXPECT_EQ(c[1]->LocalActor(), 2);
    EXPECT_FALSE(c[1]->IsMasterClient());
    EXPECT_EQ(c[1]->CurrentRoom()->GetPlayer(1)->NickName, "Player 1");
    // The lobby filter applies to the listing only: a member receives the full property table,
    // including the unlisted key.
    EXPECT_EQ(c[1]->CurrentRoom()->CustomProperties.Find("secret")->AsInt(), 5);
    EXPECT_EQ(entered, std::vector<int>{2});
}

TEST_F(RoomService, MasterHidesClosesReopensAndRemovesPlayers) {
    auto c = Clients(3);
    ASSERT_TRUE(ConnectToLobby(c, m_Regions));
    ASSERT_TRUE(c[0]->CreateRoom("r", {}));
    // The third client must have seen the room listed first. Otherwise the later wait for a count
    // of 0 could succeed before any listing had arrived, and prove nothing.
    ASSERT_TRUE(Pump([&] { return c[0]->InRoom() && c[2]->RoomList().count("r"); }));
    c[1]->JoinRoom("r");
    ASSERT_TRUE(Pump([&] { return c[1]->InRoom(); }));

    // The start of a race: closed and hidden, so the lobby no longer lists it.
    std::vector<RoomInfo> updates;
    // Registered after the first listing, so the vector holds only what changes from here on and
    // its last entry can be checked as the removal.
    c[2]->OnRoomListUpdate += [&](const std::vector<RoomInfo>& rooms) { updates.insert(updates.end(), rooms.begin(), rooms.end()); };
    c[0]->SetRoomOpen(false);
    c[0]->SetRoomVisible(false);
    ASSERT_TRUE(Pump([&] { return c[2]->RoomList().count("r") == 0; }));
    EXPECT_TRUE(updates.back().RemovedFromList);
    EXPECT_FALSE(c[1]->CurrentRoom()->IsOpen);
    EXPECT_FALSE(c[1]->CurrentRoom()->IsVisible);
    std::vector<int16_t> failed;
    c[2]->OnJoinRoomFailed += [&](int16_t code, const std::string&) { failed.push_back(code); };
    // The room is gone from the list, yet a join by name still finds it. That is why the expected
    // code is GameClosed and not GameDoesNotExist.
    c[2]->JoinRoom("r");
    ASSERT_TRUE(Pump([&] { return !failed.empty(); }));
    EXPECT_EQ(failed[0], ReturnCode::GameClosed);

    // Back from the race: open and visible again, listed again.
    c[0]->SetRoomOpen(true);
    c[0]->SetRoomVisible(true);
    // Listing and openness are both awaited, so the test does not go on with an entry that is
    // present but still marked closed.
    ASSERT_TRUE(Pump([&] { return c[2]->RoomList().count("r") == 1 && c[2]->RoomList().at("r").IsOpen; }));
    // The creator and the second client make two; the refused join above must not have been
    // counted.
    EXPECT_EQ(c[2]->RoomList().at("r").PlayerCount, 2);

    // Removing a player is the master's alone.
    std::vector<DisconnectCause> causes;
    c[1]->OnDisconnected += [&](DisconnectCause cause) { causes.push_back(cause); };
    // Aimed at actor 1, the master itself. Had it been carried out, the master would no longer be
    // in the room and the last check of this test would fail.
    c[1]->KickPlayer(1);  // refused: not the master
    c[0]->KickPlayer(2);
    ASSERT_TRUE(Pump([&] { return !causes.empty() && c[0]->CurrentRoom()->PlayerCount() == 1; }));
    EXPECT_EQ(causes[0], DisconnectCause::DisconnectByServerLogic);
    EXPECT_TRUE(c[0]->InRoom());
}

TEST_F(RoomService, FailedJoinsAndCreatesReportTheCodeTheGameTests) {
    auto c = Clients(4);
    ASSERT_TRUE(ConnectToLobby(c, m_Regions));
    RoomOptions single;
    // The creator takes up the only place, so the room is full as soon as it exists.
    single.MaxPlayers = 1;
    ASSERT_TRUE(c[0]->CreateRoom("full", single));
    ASSERT_TRUE(c[1]->CreateRoom("closed", {}));
    ASSERT_TRUE(Pump([&] { return c[0]->InRoom() && c[1]->InRoom(); }));
    c[1]->SetRoomOpen(false);
    ASSERT_TRUE(Pump([&] { return !c[1]->CurrentRoom()->IsOpen; }));

    std::vector<int16_t> codes;
    // One recorder serves all three failure callbacks, so the codes land in a single list in the
    // order of the requests.
    auto record = [&](int16_t code, const std::string& message) {
        EXPECT_FALSE(message.empty());
        codes.push_back(code);
    };
    c[2]->OnJoinRoomFailed += record;
    c[2]->OnCreateRoomFailed += record;
    c[2]->OnJoinRandomFailed += record;
    struct Step {
        std::function<bool()> request;
        int16_t expected;
    };
    // The steps run in order from the same client, which stays in the lobby throughout. The last
    // one finds nothing because neither existing room has an "rr" property.
    const Step steps[] = {
        {[&] { return c[2]->JoinRoom("nowhere"); }, ReturnCode::GameDoesNotExist},
        {[&] { return c[2]->JoinRoom("full"); }, ReturnCode::GameFull},
        {[&] { return c[2]->JoinRoom("closed"); }, ReturnCode::GameClosed},
        {[&] { return c[2]->CreateRoom("full", {}); }, ReturnCode::GameIdAlreadyExists},
        {[&] { return c[2]->JoinRandomRoom(Props({{"rr", true}})); }, ReturnCode::NoMatchFound},
    };
    for (auto& step : steps) {
        // The answer arrives later through a callback, so each step waits for the list to grow
        // past its old size. The second step, for example, waits for a second code and cannot
        // mistake the first step's answer for its own.
        size_t before = codes.size();
        // True here means only that the request went out; the refusal comes back while pumping.
        ASSERT_TRUE(step.request());
        ASSERT_TRUE(Pump([&] { return codes.size() > before; }));
        EXPECT_EQ(codes.back(), step.expected);
        EXPECT_TRUE(c[2]->InLobby());  // a failure leaves the client where it was
    }
}

TEST_F(RoomService, RandomJoinPicksOnlyRoomsWhoseListedPropertiesMatch) {
    auto c = Clients(4);
    ASSERT_TRUE(ConnectToLobby(c, m_Regions));
    RoomOptions random;
    random.CustomRoomProperties = Props({{"rr", true}});
    random.CustomRoomPropertiesForLobby = {"rr"};
    RoomOptions unlisted;
    unlisted.CustomRoomProperties = Props({{"rr", true}});  // same property, but not in the lobby
    RoomOptions normal;
    normal.CustomRoomProperties = Props({{"tn", "Forest"}});
    normal.CustomRoomPropertiesForLobby = {"tn"};
    ASSERT_TRUE(c[0]->CreateRoom("unlisted", unlisted));
    ASSERT_TRUE(c[1]->CreateRoom("normal", normal));
    ASSERT_TRUE(c[2]->CreateRoom("random", random));
    // All three candidates must exist before the random join, or the right room could win merely
    // because the others were not there yet.
    ASSERT_TRUE(Pump([&] { return c[0]->InRoom() && c[1]->InRoom() && c[2]->InRoom(); }));
    ASSERT_TRUE(c[3]->JoinRandomRoom(Props({{"rr", true}})));
    ASSERT_TRUE(Pump([&] { return c[3]->InRoom(); }));
    EXPECT_EQ(c[3]->CurrentRoom()->Name, "random");
}

TEST(RoomServiceMatchmaking, RandomJoinSpreadsOverTheMatchingRooms) {
    ServerProcess server;
    // This test starts its own server because it needs a command line argument that the fixture
    // does not pass.
    ASSERT_TRUE(server.Start({"--seed", "12345"}));
    std::vector<std::unique_ptr<RoomClient>> owned;
    std::vector<RoomClient*> c;
    for (int i = 0; i < 12; ++i) {
        owned.push_back(std::make_unique<RoomClient>());
        c.push_back(owned.back().get());
    }
    ASSERT_TRUE(ConnectToLobby(c, Region(server.Port())));
    RoomOptions random;
    // Large enough that no room can fill up: even if all nine joiners chose the same room, it
    // would hold 10 of 16. Any spread therefore comes from the choice itself and not from full
    // rooms being skipped.
    random.MaxPlayers = 16;
    random.CustomRoomProperties.Set("rr", true);
    random.CustomRoomPropertiesForLobby = {"rr"};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c[i]->CreateRoom("random-" + std::to_string(i), random));
    ASSERT_TRUE(PumpUntil(c, [&] { return c[0]->InRoom() && c[1]->InRoom() && c[2]->InRoom(); }));
    Table expected;
    expected.Set("rr", true);
    std::set<std::string> chosen;
    for (int i = 3; i < 12; ++i) {
        ASSERT_TRUE(c[i]->JoinRandomRoom(expected));
        // Each joiner is inside before the next one asks, so every choice is made with the earlier
        // joins already complete.
        ASSERT_TRUE(PumpUntil(c, [&] { return c[i]->InRoom(); }));
        chosen.insert(c[i]->CurrentRoom()->Name);
    }
    EXPECT_GT(chosen.size(), 1u);  // not always the first, the oldest or the fullest
}

TEST_F(RoomService, FourClientsSeeEveryPropertyChangeInOneOrderSetterIncluded) {
    auto c = Clients(4);
    IntoOneRoom(c);
    std::vector<std::vector<std::string>> seen(4);
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the callback runs long after the loop variable is
        // gone; the shared lists are captured by reference.
        c[i]->OnRoomPropertiesUpdate += [&, i](const Table& t) { seen[i].push_back("room " + ToString(t)); };
        c[i]->OnPlayerPropertiesUpdate += [&, i](const NetPlayer& p, const Table& t) {
            seen[i].push_back("player " + std::to_string(p.ActorNumber) + " " + ToString(t));
        };
    }
    c[0]->SetRoomProperties(Props({{"tn", "Forest"}}));
    // Four clients send at about the same time, so the order between them is not known beforehand.
    // The test therefore compares the clients' lists with each other instead of with a fixed
    // sequence.
    for (int i = 0; i < 4; ++i) c[i]->SetPlayerProperties(c[i]->LocalActor(), Props({{"cn", "Car" + std::to_string(i)}, {"ir", false}}));
    c[0]->SetRoomProperties(Props({{"tn", "Desert"}}));
    c[2]->SetPlayerProperties(c[2]->LocalActor(), Props({{"ir", true}}));
    // Seven changes are expected on each client: one room change, four player changes, a second
    // room change and one more player change.
    ASSERT_TRUE(Pump([&] {
        for (auto& s : seen)
            if (s.size() < 7) return false;
        return true;
    }));
    // Client 0 set the room properties itself, so equality with its list also shows that a setter
    // gets its own change in the common order and not ahead of it.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i], seen[0]) << "client " << i;
    // Within one sender the order is the order of sending.
    auto first = std::find(seen[0].begin(), seen[0].end(), "room {\"tn\"=\"Forest\"}");
    auto second = std::find(seen[0].begin(), seen[0].end(), "room {\"tn\"=\"Desert\"}");
    EXPECT_LT(first, second);
    for (auto* client : c) {
        EXPECT_EQ(client->CurrentRoom()->CustomProperties.Find("tn")->AsString(), "Desert");
        EXPECT_TRUE(client->CurrentRoom()->GetPlayer(3)->CustomProperties.Find("ir")->AsBool());
    }
}

TEST_F(RoomService, EventsRemoteCallsAndNetworkedObjectsReachTheRightClients) {
    auto c = Clients(3);
    IntoOneRoom(c);
    // The fourth slot is for the client that joins at the end of the test.
    std::vector<std::vector<NetView>> created(4);
    std::vector<std::vector<EventData>> events(3);
    std::vector<std::vector<std::string>> calls(4);
    for (int i = 0; i < 3; ++i) {
        c[i]->OnInstantiate += [&, i](const NetView& v) { created[i].push_back(v); };
        c[i]->OnEvent += [&, i](const EventData& e) { events[i].push_back(e); };
    }
    const ValueArray botData{true, 2, "Bot 7", "Sprinter"};
    int id = c[0]->Instantiate("Sprinter", ::Vector3{1, 0, 5}, ::Quaternion::Identity(), 0, botData);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(Pump([&] { return created[1].size() == 1 && created[2].size() == 1; }));
    ASSERT_EQ(created[0].size(), 1u);  // at once on the creator
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(created[i][0].ViewId, id);
        EXPECT_EQ(created[i][0].OwnerActor, 1);
        EXPECT_EQ(created[i][0].TemplateName, "Sprinter");
        EXPECT_EQ(created[i][0].InstantiationData, botData);
        EXPECT_EQ(created[i][0].IsMine, i == 0);
    }
    // The handler is set on the caller as well. Without it, the later check that the caller
    // received nothing would hold trivially.
    for (int i = 0; i < 3; ++i)
        c[i]->SetRpcHandler(id, "UpdateTotalScore", [&, i](const ValueArray& args, const MessageInfo& info) {
            calls[i].push_back(ToString(Value(args)) + " from " + std::to_string(info.SenderActor));
        });

    // The first event goes to everyone including its sender, the second to everyone but its
    // sender. Clients 0 and 2 should thus end with two events and client 1 with one.
    c[0]->RaiseEvent(1, Value(id), Receivers::All);
    c[1]->RaiseEvent(0, Value(), Receivers::Others);
    c[0]->Rpc(id, "UpdateTotalScore", {1234.5f});
    ASSERT_TRUE(Pump([&] { return events[0].size() == 2 && events[2].size() == 2 && calls[1].size() == 1 && calls[2].size() == 1; }));
    // A missing message cannot be waited for. The extra 0.2 seconds give a wrongly delivered event
    // or call time to show up before the counts are checked.
    PumpFor(All(), 0.2);
    EXPECT_EQ(events[1].size(), 1u);  // "Others" left the sender out
    EXPECT_EQ(events[0][0].Code, 1);
    EXPECT_EQ(events[0][0].Content.AsInt(), id);
    EXPECT_EQ(events[0][0].Sender, 1);
    EXPECT_EQ(events[0][1].Sender, 2);
    EXPECT_TRUE(calls[0].empty());
    // 1234.5 can be represented exactly as a float, so it comes through the text conversion
    // without rounding digits.
    EXPECT_EQ(calls[1][0], "[1234.5] from 1");

    // A later joiner finds the object with its creation data.
    RoomClient& late = NewClient("Late");
    // Registered before connecting, because the existing object is announced as part of joining
    // and would otherwise be missed.
    late.OnInstantiate += [&](const NetView& v) { created[3].push_back(v); };
    ASSERT_TRUE(ConnectToLobby({&late}, m_Regions));
    late.JoinRoom("room");
    ASSERT_TRUE(Pump([&] { return created[3].size() == 1; }));
    EXPECT_EQ(created[3][0].InstantiationData, botData);
    EXPECT_EQ(created[3][0].OwnerActor, 1);
}

TEST_F(RoomService, StatesOfAViewReachTheOthersWithTheSendersServiceTime) {
    auto c = Clients(2);
    IntoOneRoom(c);
    int id = c[0]->Instantiate("Sprinter", {}, ::Quaternion::Identity());
    // The receiver has to know the view before an observer is attached to it there.
    ASSERT_TRUE(Pump([&] { return c[1]->FindView(id) != nullptr; }));
    int written = 0;
    // The writer sends a position and then a counter, and the reader must take them in the same
    // order. The first state carries z = 0 and counter 1, since the increment happens in the
    // second call.
    c[0]->SetObserver(id, [&](StateStream& s, const MessageInfo&) {
        ASSERT_TRUE(s.IsWriting());
        s.SendNext(::Vector3{0, 0, static_cast<float>(written)});
        s.SendNext(++written);
    });
    std::vector<int> counters;
    std::vector<double> lags;
    c[1]->SetObserver(id, [&](StateStream& s, const MessageInfo& info) {
        ASSERT_TRUE(s.IsReading());
        EXPECT_EQ(info.SenderActor, 1);
        // Reads past the position to reach the counter.
        s.ReceiveNext();
        counters.push_back(s.ReceiveNext().AsInt());
        lags.push_back(c[1]->ServiceTime() - info.SentServerTime);
    });
    ASSERT_TRUE(Pump([&] { return counters.size() >= 10; }));
    // Sorted, not consecutive: the check accepts gaps, so a lost state does not fail the test, but
    // one arriving after a newer state does.
    EXPECT_TRUE(std::is_sorted(counters.begin(), counters.end()));  // sequenced: never an older state
    // The lag can be slightly negative because each client keeps its own estimate of the service
    // time, hence the absolute value.
    for (double lag : lags) EXPECT_LT(std::abs(lag), 0.5);  // both clocks follow the service time
}

TEST_F(RoomService, MasterLeavingHandsOverAndTakesItsObjectsAlong) {
    auto c = Clients(3);
    IntoOneRoom(c);
    int id = c[0]->Instantiate("Sprinter", {}, ::Quaternion::Identity());
    ASSERT_TRUE(Pump([&] { return c[1]->FindView(id) && c[2]->FindView(id); }));
    std::vector<std::string> seen;
    for (int i = 1; i < 3; ++i) {
        c[i]->OnMasterClientSwitched += [&, i](const NetPlayer& p) { seen.push_back(std::to_string(i) + " master " + std::to_string(p.ActorNumber)); };
        c[i]->OnDestroy += [&, i](int v) { seen.push_back(std::to_string(i) + " destroy " + std::to_string(v)); };
        c[i]->OnPlayerLeftRoom += [&, i](const NetPlayer& p) { seen.push_back(std::to_string(i) + " left " + std::to_string(p.ActorNumber)); };
    }
    int leftCallbacks = 0, backAtMaster = 0;
    c[0]->OnLeftRoom += [&] { ++leftCallbacks; };
    c[0]->OnConnectedToMaster += [&] { ++backAtMaster; };
    ASSERT_TRUE(c[0]->LeaveRoom());
    // Six entries are three notices (new master, destroyed object, player left) on each of the two
    // remaining clients. The leaver must also have returned to the master server.
    ASSERT_TRUE(Pump([&] { return seen.size() == 6 && backAtMaster == 1; }));
    EXPECT_EQ(leftCallbacks, 1);
    EXPECT_TRUE(c[1]->IsMasterClient());
    EXPECT_FALSE(c[2]->IsMasterClient());
    EXPECT_EQ(c[2]->CurrentRoom()->MasterClientId, 2);
    EXPECT_EQ(c[1]->FindView(id), nullptr);
    // Entries are counted rather than compared by position, because the two clients' notices may
    // interleave. The text reads as client index 2 being told that actor 2 is now master.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "2 master 2"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "1 destroy " + std::to_string(id)), 1);
    EXPECT_EQ(c[1]->CurrentRoom()->PlayerCount(), 2);
}

TEST_F(RoomService, PlayerLeavingWithItsPlaceKeptComesBackAsTheSameActor) {
    auto c = Clients(3);
    RoomOptions o;
    // Twenty seconds, so that the place is still held when the player returns after the waits
    // below.
    o.PlayerTtlMs = 20000;
    IntoOneRoom(c, o);
    int kept = c[1]->Instantiate("Sprinter", {}, ::Quaternion::Identity());
    int dropped = c[2]->Instantiate("Rocket", {}, ::Quaternion::Identity());
    ASSERT_TRUE(Pump([&] { return c[0]->FindView(kept) && c[0]->FindView(dropped); }));
    std::vector<NetPlayer> left;
    c[0]->OnPlayerLeftRoom += [&](const NetPlayer& p) { left.push_back(p); };
    // Both leave the same room with the same time to live; only the argument decides whether the
    // place is kept.
    ASSERT_TRUE(c[1]->LeaveRoom(true));
    ASSERT_TRUE(c[2]->LeaveRoom(false));
    ASSERT_TRUE(Pump([&] { return left.size() == 2 && c[0]->FindView(dropped) == nullptr; }));
    EXPECT_TRUE(left[0].IsInactive);
    EXPECT_EQ(left[0].ActorNumber, 2);
    EXPECT_NE(c[0]->FindView(kept), nullptr);  // the kept place keeps its objects
    // Rejoining is a request to the master server, so the client must have finished leaving first.
    ASSERT_TRUE(Pump([&] { return c[1]->State() == ClientState::ConnectedToMaster; }));

    std::vector<NetView> back;
    // Registered only now, so the list holds what the rejoin brings back and not the original
    // creation.
    c[1]->OnInstantiate += [&](const NetView& v) { back.push_back(v); };
    ASSERT_TRUE(c[1]->RejoinRoom("room"));
    ASSERT_TRUE(Pump([&] { return c[1]->InRoom(); }));
    EXPECT_EQ(c[1]->LocalActor(), 2);
    // Exactly one object returns: the player's own. The other one went when its owner left for
    // good.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].ViewId, kept);
    EXPECT_TRUE(back[0].IsMine);
    ASSERT_TRUE(Pump([&] { return !c[0]->CurrentRoom()->GetPlayer(2)->IsInactive; }));
    // A new object of the returning player does not collide with the kept one.
    EXPECT_GT(c[1]->Instantiate("Sprinter", {}, ::Quaternion::Identity()), kept);
}

TEST_F(RoomService, AutomaticRegionChoosesARegionThatAnswers) {
    RoomClient& client = NewClient("Auto");
    auto regions = m_Regions;
    RegionInfo dead = regions[0];
    dead.Token = "dead";
    dead.Port = 9;  // nothing listens there
    // The unreachable region goes first, so simply taking the first entry would fail the test.
    regions.insert(regions.begin(), dead);
    ASSERT_TRUE(client.ConnectToRegion(regions, ""));
    ASSERT_TRUE(Pump([&] { return client.IsConnectedAndReady(); }));
    EXPECT_EQ(client.CurrentRegion(), "local");
    // Capturing starts just before the refused call, which returns false and logs at once without
    // any pumping.
    LogCapture log;
    EXPECT_FALSE(client.ConnectToRegion(regions, "unknown"));
    EXPECT_TRUE(log.Has(LogLevel::Error, "Room client: no region \"unknown\""));
}

TEST(RoomServiceDisconnects, CausesAreReportedToTheClient) {
    ServerProcess server;
    // With a limit of one user, the first client takes the only slot and the second is turned
    // away.
    ASSERT_TRUE(server.Start({"--max-users", "1"}));
    auto regions = Region(server.Port());
    RoomClient first, second;
    std::vector<DisconnectCause> firstCauses, secondCauses;
    first.OnDisconnected += [&](DisconnectCause c) { firstCauses.push_back(c); };
    second.OnDisconnected += [&](DisconnectCause c) { secondCauses.push_back(c); };
    ASSERT_TRUE(ConnectToLobby({&first}, regions));
    second.ConnectToRegion(regions, "local");
    ASSERT_TRUE(PumpUntil({&first, &second}, [&] { return !secondCauses.empty(); }));
    EXPECT_EQ(secondCauses[0], DisconnectCause::MaxCcuReached);

    first.Disconnect();
    ASSERT_TRUE(PumpUntil({&first}, [&] { return !firstCauses.empty(); }));
    EXPECT_EQ(firstCauses[0], DisconnectCause::DisconnectByClientLogic);

    // The same client object connects again with its callback still attached, so the next cause is
    // added as the second entry. It also shows that the earlier disconnect freed the single slot.
    ASSERT_TRUE(ConnectToLobby({&first}, regions));
    server.Stop();
    ASSERT_TRUE(PumpUntil({&first}, [&] { return firstCauses.size() == 2; }));
    EXPECT_EQ(firstCauses[1], DisconnectCause::DisconnectByServerLogic);
}

TEST(RoomServiceDisconnects, ASilentClientIsToldTheServerStoppedHearingIt) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--idle-timeout-ms", "1000"}));
    ClientSettings quiet;
    // Sixty times the server's idle limit of one second, so no ping can arrive in time to keep the
    // connection alive.
    quiet.PingIntervalMs = 60000;  // says nothing after the hello
    RoomClient client(quiet);
    std::vector<DisconnectCause> causes;
    client.OnDisconnected += [&](DisconnectCause c) { causes.push_back(c); };
    ASSERT_TRUE(ConnectToLobby({&client}, Region(server.Port())));
    ASSERT_TRUE(PumpUntil({&client}, [&] { return !causes.empty(); }));
    EXPECT_EQ(causes[0], DisconnectCause::ServerTimeout);
    // The server's own log confirms that it was the side that ended the connection.
    EXPECT_NE(server.Log().find("nothing heard for too long"), std::string::npos);
}

TEST(RoomServiceSendRate, OwnedViewsAreWrittenTwentyTimesPerSecondOfTheClientsClock) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    double fake = 1000.0;  // the client's clock, moved by the test only
    RoomClient client(ClientSettings{}, [&] { return fake; });
    // Each step moves the client's clock by 10 ms but sleeps only half a millisecond of real time.
    // The sleep gives the separate server process a chance to answer; the client's timing depends
    // on the fake clock alone.
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) {
            fake += 0.010;
            client.Service();
            usleep(500);
        }
    };
    ASSERT_TRUE(client.ConnectToRegion(Region(server.Port()), "local"));
    // Bounded at 2000 steps, or 20 seconds of the fake clock, so a server that never answers fails
    // the test instead of hanging it.
    for (int i = 0; i < 2000 && !client.IsConnectedAndReady(); ++i) step(1);
    ASSERT_TRUE(client.CreateRoom("room", {}));
    for (int i = 0; i < 2000 && !client.InRoom(); ++i) step(1);
    ASSERT_TRUE(client.InRoom());
    int id = client.Instantiate("Car", {}, ::Quaternion::Identity());
    int writes = 0;
    client.SetObserver(id, [&](StateStream& s, const MessageInfo&) {
        ++writes;
        s.SendNext(1);
    });
    step(300);  // three seconds of the client's clock
    // 300 steps of 10 ms make 3 seconds, and 20 writes per second make 60. One either way is
    // allowed for where the send interval stands when counting begins and for rounding in the
    // summed clock.
    EXPECT_GE(writes, 59);
    EXPECT_LE(writes, 61);
}

// A paced server must not make a crowd wait a pass per connection: ENet hands over one new
// connection per read of the socket, so a pass that a connection cut short is followed at
// once by the next. The crowd comes from eight addresses (a few unfinished handshakes each).
TEST(RoomServicePacing, ACrowdConnectingAtOnceIsNotHeldUpAPassPerConnection) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--pass-interval-ms", "5"}));
    ASSERT_EQ(enet_initialize(), 0);
    constexpr int kHosts = 8, kPerHost = 15;
    std::vector<ENetHost*> hosts;
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = server.Port();
    for (int h = 0; h < kHosts; ++h) {
        ENetAddress from{};
        enet_address_set_host_ip(&from, ("127.0.0." + std::to_string(10 + h)).c_str());
        ENetHost* host = enet_host_create(&from, kPerHost, kChannelCount, 0, 0);
        ASSERT_NE(host, nullptr);
        host->maximumPacketSize = kServerLimits.maxMessageBytes;
        hosts.push_back(host);
    }
    // These calls only queue the connection requests; the handshakes proceed once the hosts are
    // serviced in the loop below.
    for (ENetHost* host : hosts)
        for (int i = 0; i < kPerHost; ++i) ASSERT_NE(enet_host_connect(host, &to, kChannelCount, 0), nullptr);
    std::string hello;
    ASSERT_TRUE(EncodeMessage(MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "crowd"}}), hello));
    int answered = 0;
    const double start = Seconds();
    // The real-time limit ends the loop if some answers never come, and the count check afterwards
    // then fails.
    while (answered < kHosts * kPerHost && Seconds() < start + 10.0) {
        for (ENetHost* host : hosts) {
            ENetEvent e;
            // A zero timeout never blocks, so one quiet host does not delay the other seven and
            // distort the measured time.
            while (enet_host_service(host, &e, 0) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    // ENet copies the bytes into the packet, so the one encoded hello can be
                    // reused for all 120 connections.
                    enet_peer_send(e.peer, kReliableChannel, enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    Message m;
                    if (DecodeMessage({e.packet->data, e.packet->dataLength}, m, kServerLimits) == DecodeError::None &&
                        m.kind == MessageKind::Response && m.code == static_cast<uint8_t>(OpCode::Hello))
                        ++answered;
                    // A received packet belongs to the receiver and must be released whether or
                    // not it was the expected answer.
                    enet_packet_destroy(e.packet);
                }
            }
            // Sends the queued hellos now instead of leaving them until the next round of the
            // loop.
            enet_host_flush(host);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Taken before the hosts are torn down, so cleanup does not count towards the limit.
    const double took = Seconds() - start;
    for (ENetHost* host : hosts) enet_host_destroy(host);
    enet_deinitialize();
    EXPECT_EQ(answered, kHosts * kPerHost);
    // A pass per connection is 120 x 5 ms = 0.6 s; cut-short passes take a few milliseconds.
    EXPECT_LT(took, 0.3) << "the crowd waited out the pass interval once per connection";
}
