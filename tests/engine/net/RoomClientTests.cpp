// The client on its own, against a port where nothing answers: what it refuses, when its
// callbacks come, and how it asks the game for a local server.
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/Log.h"
#include "engine/net/RoomClient.h"

using namespace net;

namespace {
std::vector<RegionInfo> Silent(bool local) {
    RegionInfo r;
    r.Token = "here";
    r.Host = "127.0.0.1";
    r.Port = 9;  // discard: nothing answers
    r.Local = local;
    return {r};
}

bool ServiceUntil(RoomClient& c, const std::function<bool()>& done, double seconds = 5.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        c.Service();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
}  // namespace

TEST(RoomClientAlone, OperationsOutsideTheirStateSendNothing) {
    LogCapture log;
    RoomClient c;
    EXPECT_FALSE(c.JoinLobby());
    EXPECT_FALSE(c.CreateRoom("r", {}));
    EXPECT_FALSE(c.JoinRandomRoom({}));
    EXPECT_FALSE(c.LeaveRoom());
    EXPECT_FALSE(c.RaiseEvent(0, Value(), Receivers::All));
    EXPECT_FALSE(c.SetPlayerProperties(1, {}));
    EXPECT_EQ(c.Instantiate("Car", {}, ::Quaternion::Identity()), 0);
    EXPECT_FALSE(c.RejoinRoom("never-joined"));
    ASSERT_TRUE(c.ConnectToRegion(Silent(false), "here"));
    EXPECT_EQ(c.State(), ClientState::Connecting);
    EXPECT_FALSE(c.IsConnectedAndReady());
    EXPECT_FALSE(c.JoinLobby());  // not before the hello is answered
}

TEST(RoomClientAlone, DisconnectWhileConnectingIsReportedFromService) {
    RoomClient c;
    std::vector<DisconnectCause> causes;
    c.OnDisconnected += [&](DisconnectCause cause) { causes.push_back(cause); };
    ASSERT_TRUE(c.ConnectToRegion(Silent(false), ""));
    c.Disconnect();
    EXPECT_TRUE(causes.empty());  // not from inside the call
    EXPECT_EQ(c.State(), ClientState::Disconnected);
    c.Service();
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_EQ(causes[0], DisconnectCause::DisconnectByClientLogic);
}

TEST(RoomClientAlone, SilentLocalRegionAsksTheGameOnceThenGivesUp) {
    LogCapture log;
    ClientSettings s;
    s.LocalConnectTimeoutMs = 200;
    RoomClient c(s);
    int asked = 0;
    c.SetLocalServerStarter([&](const RegionInfo& r) {
        EXPECT_EQ(r.Token, "here");
        ++asked;
        return true;  // claims a server, but none comes up: the second try fails too
    });
    std::vector<DisconnectCause> causes;
    c.OnDisconnected += [&](DisconnectCause cause) { causes.push_back(cause); };
    ASSERT_TRUE(c.ConnectToRegion(Silent(true), "here"));
    ASSERT_TRUE(ServiceUntil(c, [&] { return !causes.empty(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(causes[0], DisconnectCause::ExceptionOnConnect);

    // A region that is not on this machine never asks.
    causes.clear();
    ClientSettings quick;
    quick.ConnectTimeoutMs = 200;
    RoomClient remote(quick);
    remote.SetLocalServerStarter([&](const RegionInfo&) { return ++asked, true; });
    remote.OnDisconnected += [&](DisconnectCause cause) { causes.push_back(cause); };
    ASSERT_TRUE(remote.ConnectToRegion(Silent(false), "here"));
    ASSERT_TRUE(ServiceUntil(remote, [&] { return !causes.empty(); }));
    EXPECT_EQ(asked, 1);
}
