// Online settings logic, the property helper and the game's client with its embedded server.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "game/online/MultiplayerSettingsLogic.h"
#include "game/online/NetworkExtentions.h"
#include "game/online/OnlineService.h"
#include "game/config/CarPreset.h"
#include "game/config/TrackPreset.h"
#include "game/profile/C.h"
#include "tests/engine/net/support/NetTestSupport.h"

using namespace GameBalance;
using net::DisconnectCause;

// Each bound belongs to the better grade: 50, 100 and 150 are still VeryGood, Good and Medium,
// while 51, 101 and 151 already fall into the next grade. Above the last bound everything tested
// is Bad.
TEST(PingGrades, BoundsAreInclusive) {
    MultiplayerSettings s;
    s.m_VeryGoodPingSprite = "vg";
    s.m_BadPingSprite = "bad";
    const std::pair<int, PingGrade> cases[] = {
        {0, PingGrade::VeryGood}, {50, PingGrade::VeryGood}, {51, PingGrade::Good}, {100, PingGrade::Good},
        {101, PingGrade::Medium}, {150, PingGrade::Medium}, {151, PingGrade::Bad},
    };
    for (auto [ms, grade] : cases) EXPECT_EQ(GradePing(s, ms), grade) << ms;
    EXPECT_EQ(PingSprite(s, PingGrade::VeryGood), "vg");
    EXPECT_EQ(PingSprite(s, PingGrade::Bad), "bad");
}

// Adding first drops dead entries and then appends, with no check for a track already listed. Here
// [forest, gone] becomes [forest] once gone is destroyed, and the second add makes it [forest,
// forest].
TEST(AvailableForMultiplayer, AddingPurgesEmptyEntriesAndAppendsEvenARepeat) {
    MultiplayerSettings s;
    TrackPreset forest("Forest"), gone("Gone");
    AddAvailableTrack(s, &forest);
    AddAvailableTrack(s, &gone);
    gone.MarkDestroyed();
    AddAvailableTrack(s, &forest);
    ASSERT_EQ(s.m_AvailableTracksForMultiplayer.size(), 2u);  // the destroyed one went first
    EXPECT_EQ(s.m_AvailableTracksForMultiplayer[0].Get(), &forest);
    EXPECT_EQ(s.m_AvailableTracksForMultiplayer[1].Get(), &forest);
    CarPreset car("Sprinter");
    AddAvailableCar(s, &car);
    EXPECT_EQ(s.AvailableCarsForMultiplayer().size(), 1u);
}

// The close action runs at one of two moments: when the box's button is pressed, or at once if no
// box is shown.
TEST(DisconnectCauses, MessageBoxShowsTheTextAndItsCloseButtonRunsTheAction) {
    MultiplayerSettings s;
    struct Shown {
        std::string message, button;
        std::function<void()> close;
    };
    std::vector<Shown> shown;
    // The handler is shared state that outlives the call and captures the local list by reference,
    // so it has to be taken out again before the test ends.
    SetDisconnectMessageBox([&](const std::string& m, const std::string& b, std::function<void()> c) {
        shown.push_back({m, b, std::move(c)});
    });
    const std::pair<DisconnectCause, const char*> cases[] = {
        {DisconnectCause::ServerTimeout, "Server timeout"},
        {DisconnectCause::MaxCcuReached, "Max CCU has reached, try connecting later."},
        {DisconnectCause::ClientTimeout, "Client timeout"},
        {DisconnectCause::ProtocolViolation, "ProtocolViolation"},  // no entry: the cause's own name
    };
    for (auto [cause, text] : cases) {
        // A new counter for each cause, so 0 before the button and 1 after it hold in every round.
        int closed = 0;
        ShowDisconnectCause(s, cause, [&] { ++closed; });
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().message, text);
        EXPECT_EQ(shown.back().button, "Close");
        EXPECT_EQ(closed, 0);  // waits for the button
        shown.back().close();
        EXPECT_EQ(closed, 1);
    }
    // The game's own disconnect shows nothing and closes at once.
    size_t before = shown.size();
    int closed = 0;
    // The box count is taken before this call, so an unwanted box would show up even though the
    // list already holds entries.
    ShowDisconnectCause(s, DisconnectCause::DisconnectByClientLogic, [&] { ++closed; });
    EXPECT_EQ(shown.size(), before);
    EXPECT_EQ(closed, 1);
    ShowDisconnectCause(s, DisconnectCause::ServerTimeout, nullptr);
    shown.back().close();  // a box without a close action closes quietly
    SetDisconnectMessageBox(nullptr);

    // With the handler removed, the text goes to the log as a warning and the action runs
    // directly, which takes the counter from 1 to 2.
    LogCapture log;
    ShowDisconnectCause(s, DisconnectCause::ClientTimeout, [&] { ++closed; });
    EXPECT_TRUE(log.Has(LogLevel::Warning, "Client timeout"));  // no box yet: the log
    EXPECT_EQ(closed, 2);
}

namespace {

// Drives both clients from one thread until the condition holds or the time runs out. World frames
// carry the game's own client, while the second client belongs to no world and has to be serviced
// by hand; leaving out either would stall the exchange. The result is false on timeout, so callers
// assert on it.
template <class F>
bool FramesUntil(World& world, net::RoomClient& other, F done, double seconds = 10.0) {
    // The limit is real time from a steady clock, unaffected by changes to the system clock. Game
    // time moves 1/60 s per round however long the round takes.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        world.Frame(1.0f / 60.0f);
        other.Service();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
}  // namespace

TEST(OnlineService, SilentLocalRegionGetsAServerInsideTheGameAndPropertiesTravelInOneRequest) {
    MultiplayerSettings settings;
    ServerName local;
    local.m_ServerCaption = "This machine";
    local.m_ServerToken = "local";
    local.m_Host = "127.0.0.1";
    // The port is chosen at run time for a datagram socket, and the same number is later expected
    // from the embedded server.
    local.m_Port = nettest::FreeLoopbackPort(SOCK_DGRAM);
    settings.m_Servers = {local};
    ASSERT_TRUE(OnlineService::Regions(settings)[0].Local);

    World world;
    // Attaching comes before connecting because the test never services this client itself; it
    // relies on the world's frames.
    OnlineService::Attach(world);
    net::RoomClient& game = OnlineService::Client();
    game.SetNickName("Host");
    // A true result does not yet mean connected, so readiness is awaited separately with frames.
    ASSERT_TRUE(OnlineService::Connect(settings, "local"));
    net::RoomClient other;
    other.SetNickName("Guest");
    ASSERT_TRUE(FramesUntil(world, other, [&] { return game.IsConnectedAndReady(); }));
    EXPECT_TRUE(OnlineService::EmbeddedServerRunning());
    EXPECT_EQ(OnlineService::EmbeddedServerPort(), local.m_Port);

    // A second game on the same machine finds that server.
    ASSERT_TRUE(other.ConnectToRegion(OnlineService::Regions(settings), "local"));
    ASSERT_TRUE(FramesUntil(world, other, [&] { return other.IsConnectedAndReady(); }));
    game.CreateRoom("room", {});
    ASSERT_TRUE(FramesUntil(world, other, [&] { return game.InRoom(); }));
    other.JoinRoom("room");
    // Both sides are checked because the guest entering the room and the host learning of it are
    // separate events.
    ASSERT_TRUE(FramesUntil(world, other, [&] { return other.InRoom() && game.CurrentRoom()->PlayerCount() == 2; }));

    std::vector<std::string> changes;
    // Each update is recorded as the actor number followed by the table's text, so a split request
    // would appear as several entries.
    other.OnPlayerPropertiesUpdate += [&](const net::NetPlayer& p, const net::Table& t) {
        changes.push_back(std::to_string(p.ActorNumber) + net::ToString(t));
    };
    const net::NetPlayer& me = *game.LocalPlayer();
    // The list alternates keys and values, so these six items are three properties.
    ASSERT_TRUE(NetworkExtentions::SetCustomProperties(game, me, {C::CarName, "Sprinter", C::CarColorIndex, 2, C::IsReady, false}));
    ASSERT_TRUE(FramesUntil(world, other, [&] { return !changes.empty(); }));
    EXPECT_EQ(changes[0], "1{\"cn\"=\"Sprinter\", \"cci\"=2, \"ir\"=false}");  // one change, in the given order

    LogCapture log;
    // A list that names a key twice is refused as a whole, as is the next one, whose key has no
    // value. Each refusal logs one error.
    EXPECT_FALSE(NetworkExtentions::SetCustomProperties(game, me, {C::IsReady, true, C::IsReady, false}));
    EXPECT_FALSE(NetworkExtentions::SetCustomProperties(game, me, {C::IsReady}));
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 2);
    // The valid call follows the refused ones, so its arrival gives a point at which to count what
    // was really sent.
    ASSERT_TRUE(NetworkExtentions::SetCustomProperties(game, me, C::PlayerPing, 42));
    ASSERT_TRUE(FramesUntil(world, other, [&] { return changes.size() >= 2; }));
    EXPECT_EQ(changes.size(), 2u);  // the refused calls sent nothing
    EXPECT_EQ(changes[1], "1{\"pt\"=42}");

    OnlineService::Shutdown();
    EXPECT_FALSE(OnlineService::EmbeddedServerRunning());
}
