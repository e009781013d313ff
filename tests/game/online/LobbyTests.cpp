// The lobby, room list and room screen logic and the online race's loaded marks, with the
// game's client against a region server inside the test and a second client as the other
// player.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/config/B.h"
#include "game/config/GameSettings.h"
#include "game/config/MultiplayerSettings.h"
#include "game/config/Resources.h"
#include "game/config/Settings.h"
#include "game/online/Lobby.h"
#include "game/online/OnlineRace.h"
#include "game/online/OnlineService.h"
#include "game/profile/C.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"
#include "server/ServerThread.h"

using namespace GameBalance;

namespace {

// Puts two clients on one local server: the game's own, reached through OnlineService, and a guest
// driven directly by the test. Settings, tracks and one car are built in code for each test, and
// because services, resources and loading state are global, both SetUp and TearDown clear them.
class Lobby : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the guest client goes first, then the world, and
    // the server thread last.
    server::ServerThread server;
    World world;
    net::RoomClient guest;
    // These presets belong to Resources; the pointers are valid until TearDown unloads it.
    GameSettings* game = nullptr;
    MultiplayerSettings* multi = nullptr;
    TrackPreset *forest = nullptr, *desert = nullptr, *hidden = nullptr;
    CarPreset* car = nullptr;

    void SetUp() override {
        // With automatic loading off, lookups find just the presets added below.
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
        WorldLoading::Reset();
        SceneLoader::Reset();
        game = Resources::Add(std::make_unique<GameSettings>("GameSettings"));
        multi = Resources::Add(std::make_unique<MultiplayerSettings>("MultiplayerSettings"));
        auto* root = Resources::Add(std::make_unique<Settings>("Settings"));
        root->m_GameSettings = game;
        root->m_MultiplayerSettings = multi;
        auto* regime = Resources::Add(std::make_unique<RegimeSettings>("RaceRegime"));
        regime->m_RegimeCaption = "Race";
        game->m_DefaultRegimeSettings = regime;
        car = Resources::Add(std::make_unique<CarPreset>("Sprinter"));
        car->m_CarCaption = "Sprinter";
        car->m_AvailibleColors = {CarColorPreset{}};
        regime->m_AvailableCars = {car};
        forest = AddTrack("Forest", regime);
        desert = AddTrack("Desert", regime);
        hidden = AddTrack("Hidden", regime);  // a track this build does not offer online
        game->m_Tracks = {forest, desert, hidden};
        multi->m_AvailableTracksForMultiplayer = {forest, desert};
        // The server has to be running before its port can go into the server list. If it fails to
        // start, the assertion ends SetUp and the test body is not run.
        ASSERT_TRUE(server.Start({}));
        ServerName local;
        local.m_ServerCaption = "Here";
        local.m_ServerToken = "here";
        local.m_Host = "127.0.0.1";
        local.m_Port = server.Port();
        multi->m_Servers = {local};
        // Matches the token of the only configured server, so by default the game connects to the
        // one in this test.
        PlayerProfile::SetServerToken("here");
        PlayerProfile::SetNickName("Host");
        OnlineService::Attach(world);
        OnlineRace::Install();
        guest.SetNickName("Guest");
    }
    void TearDown() override {
        // Objects go first, then the client they use, then the server, and the presets last, so
        // nothing is taken away while something above it still runs.
        world.DestroyAll();
        OnlineService::Shutdown();
        server.Stop();
        Resources::UnloadAll();
        WorldLoading::Reset();
        WorldLoading::IsMultiplayer = false;
        SceneLoader::Reset();
    }
    // The resource name, such as "Forest", is what room properties and votes carry; the longer
    // "Forest Ring" is what the screens show.
    TrackPreset* AddTrack(const char* name, RegimeSettings* regime) {
        auto* t = Resources::Add(std::make_unique<TrackPreset>(name));
        t->m_TrackName = std::string(name) + " Ring";
        t->m_RegimeSettings = regime;
        return t;
    }
    // Runs rounds until done() holds, or gives up after the given real time and returns false. The
    // guest is serviced here by hand; the game's client runs with the world it was attached to.
    // Each round advances the world by 1/60 s but sleeps just 1 ms, so game time can run well
    // ahead of the clock while the server thread gets its turn.
    bool Frames(const std::function<bool()>& done, double seconds = 10.0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            guest.Service();
            world.Frame(1.0f / 60.0f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    net::RoomClient& Game() { return OnlineService::Client(); }
    std::vector<net::RegionInfo> Regions() { return OnlineService::Regions(*multi); }
    // A client sets only its own player's properties here; the other side sees them after a trip
    // through the server.
    void Props(net::RoomClient& c, const net::Table& t) { c.SetPlayerProperties(c.LocalActor(), t); }
};

net::RoomInfo Listed(const std::string& name, int players, bool open, std::initializer_list<std::pair<const char*, net::Value>> props) {
    net::RoomInfo r;
    r.Name = name;
    r.PlayerCount = players;
    r.MaxPlayers = 4;
    r.IsOpen = open;
    for (auto& [k, v] : props) r.CustomProperties.Set(k, v);
    return r;
}

}  // namespace

TEST_F(Lobby, RoomListShowsOnlyOpenPopulatedHandMadeRoomsWithAKnownTrack) {
    RoomList list;
    // The last four entries each miss a single condition: a creator, an open room, a player, a
    // known track. A wrong rule would therefore show up as a visible count other than 1.
    list.OnRoomListUpdate({
        Listed("shown", 3, true, {{C::RoomCreator, "Ann"}, {C::TrackName, "Forest"}}),
        Listed("random", 2, true, {{C::RandomRoom, true}}),
        Listed("no-host", 1, true, {{C::TrackName, "Forest"}}),
        Listed("closed", 1, false, {{C::RoomCreator, "Bo"}, {C::TrackName, "Forest"}}),
        Listed("empty", 0, true, {{C::RoomCreator, "Cy"}, {C::TrackName, "Forest"}}),
        Listed("other-build", 1, true, {{C::RoomCreator, "Di"}, {C::TrackName, "Moon"}}),
    });
    ASSERT_EQ(list.Rows().size(), 5u);  // no row at all for the random room
    int visible = 0;
    for (auto& r : list.Rows()) visible += r.Visible;
    EXPECT_EQ(visible, 1);
    const auto& row = list.Rows()[0];
    EXPECT_TRUE(row.Visible);
    EXPECT_EQ(row.HostNickName, "Ann");
    EXPECT_EQ(row.TrackName, "Forest Ring");
    EXPECT_EQ(row.PlayersText, "3/4");
    // The same room again reuses its row; rows never filled are dropped.
    list.OnRoomListUpdate({Listed("shown", 4, true, {{C::RoomCreator, "Ann"}, {C::TrackName, "Desert"}})});
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0].PlayersText, "4/4");
    EXPECT_EQ(list.Rows()[0].TrackName, "Desert Ring");
}

TEST_F(Lobby, RegionListStartsWithTheAutomaticEntryAndSelectsTheSavedToken) {
    RoomList list;
    PlayerProfile::SetServerToken("nowhere");
    list.Enable();
    // The automatic entry plus the one configured server.
    ASSERT_EQ(list.Regions().size(), 2u);
    EXPECT_EQ(list.Regions()[0].Caption, "(Auto) ");
    EXPECT_EQ(list.SelectedRegion(), 0);  // a token no entry has: the automatic entry
    PlayerProfile::SetServerToken("here");
    // Enabling again reads the saved token anew, so the selection moves from 0 to 1.
    list.Enable();
    EXPECT_EQ(list.SelectedRegion(), 1);
    // Every region gets its round trip and grade, measured apart from the game's connection.
    EXPECT_EQ(list.Regions()[1].PingMs, -1);
    // The list is ticked by hand, as no lobby drives it in this test. A ping of -1 means not
    // measured yet, so the wait ends with the first result.
    ASSERT_TRUE(Frames([&] {
        list.Tick(0.25f);
        return list.Regions()[1].PingMs >= 0;
    }));
    // The round trip differs from run to run, so the grade is compared with what GradePing gives
    // for the measured value, not with a fixed grade.
    EXPECT_EQ(list.Regions()[1].Grade, GradePing(*multi, list.Regions()[1].PingMs));
    list.Disable();
}

TEST_F(Lobby, VotesPickTheMostVotedTrackAndNoVotesAnyOnlineTrack) {
    // A fixed seed makes the random picks below the same on every run.
    Random::InitState(3);
    // Two votes against one must win every time. If votes were only weights, 20 wins in a row
    // would have a chance of about (2/3)^20, or 0.0003.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(InRoom::ChooseTrackByVote({"Forest", "Forest", "Desert"}), "Forest");
    std::map<std::string, int> seen;
    for (int i = 0; i < 200; ++i) ++seen[InRoom::ChooseTrackByVote({"", ""})];
    // Checked before the lookups below, since operator[] on a map would add a missing track and
    // change the size.
    EXPECT_EQ(seen.size(), 2u);  // Forest and Desert, never the track not offered online
    // An even choice gives about 100 each with a spread of about 7, so 60 is far below what chance
    // would produce.
    EXPECT_GT(seen["Forest"], 60);
    EXPECT_GT(seen["Desert"], 60);
}

TEST_F(Lobby, ARandomJoinWithNoRoomMakesOneAndTheNextRandomJoinLandsInIt) {
    RoomList list;
    InRoom room, randomRoom;
    // Declared after the three screens it refers to, so it is destroyed before them.
    LobbyManager lobby(list, room, randomRoom);
    lobby.Enable();
    ASSERT_TRUE(Frames([&] { return list.Ready(); }));
    LogCapture log;
    list.ConnectToRandomRoom();
    ASSERT_TRUE(Frames([&] { return Game().InRoom(); }));
    EXPECT_EQ(lobby.Current(), LobbyManager::Panel::RandomRoom);
    EXPECT_TRUE(Game().CurrentRoom()->CustomProperties.Contains(C::RandomRoom));
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0);  // no room found is not a failure to show

    ASSERT_TRUE(guest.ConnectToRegion(Regions(), "here"));
    ASSERT_TRUE(Frames([&] { return guest.IsConnectedAndReady(); }));
    // The filter asks for the same property the game put on its room, so the guest can only land
    // in a room made for random joins.
    net::Table expected;
    expected.Set(C::RandomRoom, true);
    guest.JoinRandomRoom(expected);
    ASSERT_TRUE(Frames([&] { return guest.InRoom(); }));
    EXPECT_EQ(guest.CurrentRoom()->Name, Game().CurrentRoom()->Name);
    // The room screen gave the local player a car and not-ready; the master set the track.
    ASSERT_TRUE(Frames([&] { return randomRoom.Players().size() == 2 && randomRoom.Players().at(1).Visible; }));
    EXPECT_EQ(randomRoom.Players().at(1).CarName, "Sprinter");
    EXPECT_FALSE(randomRoom.Players().at(1).Ready);
    EXPECT_TRUE(randomRoom.TrackButtonShown());  // every player votes in a random room
    lobby.Disable();
}

TEST_F(Lobby, TheMasterStartsOnceWhenEnoughPlayersAreReadyAndClosesTheRoom) {
    RoomList list;
    InRoom room, randomRoom;
    LobbyManager lobby(list, room, randomRoom);
    lobby.Enable();
    ASSERT_TRUE(Frames([&] { return list.Ready(); }));
    list.CreateRoom();
    ASSERT_TRUE(Frames([&] { return Game().InRoom() && room.Players().count(1) && room.Players().at(1).Visible; }));
    EXPECT_EQ(lobby.Current(), LobbyManager::Panel::Room);
    EXPECT_TRUE(room.TrackButtonShown());
    // Nothing has been picked yet, so this is the first track of the online list, shown as track
    // name and regime caption.
    EXPECT_EQ(room.SelectedTrackText(), "Forest Ring: Race");
    room.OnSelectTrack(desert);
    // The choice travels through the room, so the text is waited for and not read right after the
    // call.
    ASSERT_TRUE(Frames([&] { return room.SelectedTrackText() == "Desert Ring: Race"; }));

    int starts = 0;
    // Attached before the guest joins, so that a start raised soon after it enters is counted too.
    guest.OnEvent += [&](const net::EventData& e) { starts += e.Code == C::StartRaceEvent; };
    room.OnReadyClick();
    ASSERT_TRUE(Frames([&] { return room.LocalReady(); }));
    // The condition is never true, so each call simply runs frames for 0.01 s and its result is
    // ignored. Thirty of them give a wrong start about 0.3 s to show itself.
    for (int i = 0; i < 30; ++i) Frames([] { return false; }, 0.01);
    EXPECT_FALSE(room.WaitStartGame());  // alone in the room: never starts

    ASSERT_TRUE(guest.ConnectToRegion(Regions(), "here"));
    ASSERT_TRUE(Frames([&] { return guest.IsConnectedAndReady(); }));
    guest.JoinRoom(Game().CurrentRoom()->Name);
    ASSERT_TRUE(Frames([&] { return guest.InRoom(); }));
    net::Table ready;
    // The guest has no room screen to fill in its properties, so the test sends the car and the
    // ready mark itself.
    ready.Set(C::CarName, "Sprinter");
    ready.Set(C::IsReady, true);
    Props(guest, ready);
    // The event reaches the guest and the closed room reaches the game on separate connections, in
    // no fixed order, so both are waited for.
    ASSERT_TRUE(Frames([&] { return starts == 1 && !Game().CurrentRoom()->IsOpen; }));
    EXPECT_TRUE(room.WaitStartGame());
    EXPECT_FALSE(Game().CurrentRoom()->IsVisible);
    EXPECT_TRUE(WorldLoading::IsMultiplayer);
    // The track picked before the start is the one being loaded, not the default Forest.
    EXPECT_EQ(WorldLoading::LoadingTrack(), desert);
    // A second all-ready moment raises nothing more.
    Props(guest, ready);
    for (int i = 0; i < 30; ++i) Frames([] { return false; }, 0.01);
    EXPECT_EQ(starts, 1);
    lobby.Disable();
}

TEST_F(Lobby, OnlyLoadsReportedForThisRaceCountAndPlayersWhoLeftStopCounting) {
    ASSERT_TRUE(OnlineService::Connect(*multi, "here"));
    ASSERT_TRUE(guest.ConnectToRegion(Regions(), "here"));
    ASSERT_TRUE(Frames([&] { return Game().IsConnectedAndReady() && guest.IsConnectedAndReady(); }));
    // The creator becomes actor 1 and the guest, joining next, actor 2; the lookups below rely on
    // these numbers.
    Game().CreateRoom("room", {});
    ASSERT_TRUE(Frames([&] { return Game().InRoom(); }));
    guest.JoinRoom("room");
    ASSERT_TRUE(Frames([&] { return guest.InRoom() && Game().CurrentRoom()->PlayerCount() == 2; }));

    // The guest's "il" is still true from the last race when the next one starts.
    net::Table loaded;
    loaded.Set(C::IsLoaded, true);
    Props(guest, loaded);
    // The game must have seen the old mark before BeginRace. Arriving later, it would look like a
    // report for the new race.
    ASSERT_TRUE(Frames([&] { return Game().CurrentRoom()->GetPlayer(2)->CustomProperties.Contains(C::IsLoaded); }));
    OnlineRace::BeginRace();
    Props(Game(), loaded);
    // Goes from 2 to 1 when the game's own mark comes back; the one still missing is the guest.
    ASSERT_TRUE(Frames([&] { return OnlineRace::PlayersNotLoaded() == 1; }));
    EXPECT_FALSE(OnlineRace::AllPlayersLoaded());  // the stale mark does not count

    net::Table notLoaded;
    notLoaded.Set(C::IsLoaded, false);
    Props(guest, notLoaded);
    // Going to false and back to true after BeginRace makes this a fresh report, unlike the mark
    // left standing from before.
    Props(guest, loaded);
    ASSERT_TRUE(Frames([&] { return OnlineRace::AllPlayersLoaded(); }));

    // Next race: the guest never loads, then leaves: the wait ends with it.
    OnlineRace::BeginRace();
    Props(Game(), loaded);
    ASSERT_TRUE(Frames([&] { return OnlineRace::PlayersNotLoaded() == 1; }));
    // With the guest gone only the game's own mark is needed, and that is already in.
    guest.LeaveRoom();
    ASSERT_TRUE(Frames([&] { return OnlineRace::AllPlayersLoaded(); }));
}

TEST_F(Lobby, PickingAnotherRegionReconnectsThereWithoutAMessage) {
    server::ServerThread second;
    ASSERT_TRUE(second.Start({}));
    ServerName far;
    far.m_ServerCaption = "Far";
    far.m_ServerToken = "far";
    far.m_Host = "127.0.0.1";
    far.m_Port = second.Port();
    // Added before the lobby is enabled, so the region list is built with it: automatic, "here"
    // and "far", which makes "far" index 2.
    multi->m_Servers.push_back(far);
    RoomList list;
    InRoom room, randomRoom;
    LobbyManager lobby(list, room, randomRoom);
    std::vector<std::string> messages;
    lobby.ShowMessage = [&](const std::string& m) { messages.push_back(m); };
    std::vector<std::string> boxes;
    // The box is global and its lambda refers to the local vector, so it has to be taken down
    // again before this test returns.
    SetDisconnectMessageBox([&](const std::string& m, const std::string&, std::function<void()>) { boxes.push_back(m); });
    lobby.Enable();
    ASSERT_TRUE(Frames([&] { return list.Ready() && Game().CurrentRegion() == "here"; }));
    ASSERT_EQ(list.Regions().size(), 3u);
    list.PickRegion(2);
    EXPECT_EQ(PlayerProfile::ServerToken(), "far");
    // Ready alone could still describe the old connection; the region name shows that the switch
    // has happened.
    ASSERT_TRUE(Frames([&] { return list.Ready() && Game().CurrentRegion() == "far"; }));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(boxes.empty());  // a disconnect the game asked for shows nothing
    lobby.Disable();
    SetDisconnectMessageBox(nullptr);
    // The game's client is connected to the second server, so it is shut down before that server
    // stops. TearDown calls Shutdown once more, so a repeated call has to be harmless.
    OnlineService::Shutdown();
    second.Stop();
}
