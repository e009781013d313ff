// The room service over a bad link: racer-server behind a UDP proxy that delays, jitters,
// loses and duplicates datagrams, as a phone network on a bad day would.
#include <gtest/gtest.h>

#include <memory>

#include "tests/engine/net/support/NetTestSupport.h"

using namespace net;
using namespace nettest;

// Four clients share a room, change properties and raise an event at nearly the same time. The
// link may delay or lose datagrams, yet each client must see the same updates in the same order.
TEST(BadLink, RoomOfFourCompletesPropertiesAndEventsUnderDelayAndLoss) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    LinkSimulator link;
    LinkSimulator::Settings s;
    s.delayMs = 150;
    s.jitterMs = 20;
    s.loss = 0.10;
    s.duplicate = 0.02;
    // A fixed seed keeps the simulator's random choices repeatable.
    s.seed = 7;
    ASSERT_TRUE(link.Start(server.Port(), s));
    // The clients get the proxy's port, not the server's, so their traffic has to cross the bad
    // link.
    auto regions = Region(link.Port());

    // Owns the clients; the plain pointers beside it are what the helpers take.
    std::vector<std::unique_ptr<RoomClient>> owned;
    std::vector<RoomClient*> c;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<RoomClient>());
        owned.back()->SetNickName("Player " + std::to_string(i + 1));
        c.push_back(owned.back().get());
    }
    ASSERT_TRUE(ConnectToLobby(c, regions, 30));
    ASSERT_TRUE(c[0]->CreateRoom("room", {}));
    ASSERT_TRUE(PumpUntil(c, [&] { return c[0]->InRoom(); }, 20));
    for (int i = 1; i < 4; ++i) c[i]->JoinRoom("room");
    // Being in the room is not enough: a client that does not yet know all four players could miss
    // updates counted below.
    ASSERT_TRUE(PumpUntil(c, [&] {
        for (auto* x : c)
            if (!x->InRoom() || x->CurrentRoom()->PlayerCount() != 4) return false;
        return true;
    }, 30));

    // One log per client, in order of arrival. The handlers capture the index by value, since the
    // loop variable is gone when they run.
    std::vector<std::vector<std::string>> seen(4);
    for (int i = 0; i < 4; ++i) {
        c[i]->OnPlayerPropertiesUpdate += [&, i](const NetPlayer& p, const Table& t) {
            seen[i].push_back(std::to_string(p.ActorNumber) + ToString(t));
        };
        c[i]->OnRoomPropertiesUpdate += [&, i](const Table& t) { seen[i].push_back("room" + ToString(t)); };
        c[i]->OnEvent += [&, i](const EventData& e) { seen[i].push_back("event" + std::to_string(e.Code)); };
    }
    for (int i = 0; i < 4; ++i) {
        Table t;
        t.Set("cn", "Car" + std::to_string(i));
        t.Set("ir", true);
        c[i]->SetPlayerProperties(c[i]->LocalActor(), t);
    }
    Table track;
    track.Set("tn", "Forest");
    c[0]->SetRoomProperties(track);
    c[0]->RaiseEvent(0, Value(), Receivers::All);  // the start event comes after the track, always
    // Six entries each: four player updates, one room update and one event.
    ASSERT_TRUE(PumpUntil(c, [&] {
        for (auto& v : seen)
            if (v.size() < 6) return false;
        return true;
    }, 30));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(seen[i], seen[0]);
    for (auto& v : seen) {
        // A missing room entry gives the end of the log, which is not before the event, so the
        // check fails then too.
        auto room = std::find(v.begin(), v.end(), "room{\"tn\"=\"Forest\"}");
        auto start = std::find(v.begin(), v.end(), "event0");
        EXPECT_LT(room, start);
    }
    // Shows that datagrams really were lost, so the result was not reached over a good link.
    EXPECT_GT(link.Dropped(), 0u);
}

TEST(BadLink, ACutLinkEndsInAClientTimeout) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    LinkSimulator link;
    ASSERT_TRUE(link.Start(server.Port(), {}));
    ClientSettings settings;
    // Shortened so that the timeout falls well within the wait below.
    settings.TimeoutMs = 2000;
    RoomClient client(settings);
    std::vector<DisconnectCause> causes;
    client.OnDisconnected += [&](DisconnectCause c) { causes.push_back(c); };
    ASSERT_TRUE(ConnectToLobby({&client}, Region(link.Port())));
    // Cut only after the lobby is reached. From here nothing gets through, so the client has to
    // notice the silence by itself.
    link.SetLoss(1.0);
    ASSERT_TRUE(PumpUntil({&client}, [&] { return !causes.empty(); }, 20));
    EXPECT_EQ(causes[0], DisconnectCause::ClientTimeout);
}
