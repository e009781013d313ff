/*
 * Drives the loading screen with small scene builders that pause at a known progress, then checks
 * the percent texts, the scenes left standing and the wait for other players. LoadScene starts a
 * builder by its registered name, world frames move it on, and the fixture notes each change of
 * text. The loader and the multiplayer flag are static, so the loader is reset before a test, and
 * the online tests put their hooks and flag back afterwards. Offline tests run until the loader is
 * idle, while online tests run until it reports loaded and measure the game time that took.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/World.h"
#include "engine/core/Time.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/race/WorldLoading.h"

namespace {

// Builders that stop at an engine progress of exactly 0.5 (the builder's own 0.5 / 0.9) for a
// few frames, so the display can be read there.
SceneBuild SlowScene(const char* marker) {
    co_yield 0.5f / 0.9f;
    co_yield 0.5f / 0.9f;
    co_yield 0.5f / 0.9f;
    // Created after the last pause, so finding the marker proves that the builder ran to its end.
    GameObject::Create(marker);
    co_return;
}

class Loader : public ::testing::Test {
protected:
    World world;
    std::vector<std::string> texts;
    void SetUp() override {
        LoadingScreenUI::Reset();
        SceneManager::RegisterBuilder("LoaderTrack", [](Scene&) { return SlowScene("TrackMarker"); });
        SceneManager::RegisterBuilder("LoaderRegime", [](Scene&) { return SlowScene("RegimeMarker"); });
        SceneManager::RegisterBuilder("LoaderMenu", [](Scene&) { return SlowScene("MenuMarker"); });
    }
    // Gives up after 300 frames, 5 s of frame time. A text is added when it differs from the last
    // one, so repeats collapse into one entry. The list is not cleared between calls within a
    // test, and the assertion at the end leaves this helper, not the calling test.
    void RunUntilIdle() {
        for (int i = 0; i < 300 && LoadingScreenUI::IsLoading(); ++i) {
            world.Frame(1.0f / 60.0f);
            if (texts.empty() || texts.back() != LoadingScreenUI::ProgressText()) texts.push_back(LoadingScreenUI::ProgressText());
        }
        ASSERT_FALSE(LoadingScreenUI::IsLoading());
    }
};

TEST_F(Loader, ARaceLoadsTheTrackThenTheRegimeOnTop) {
    LoadingScreenUI::LoadScene("LoaderTrack", "LoaderRegime");
    EXPECT_FALSE(LoadingScreenUI::IsLoaded());
    RunUntilIdle();
    EXPECT_TRUE(LoadingScreenUI::IsLoaded());
    EXPECT_NE(GameObject::Find("TrackMarker"), nullptr);
    EXPECT_NE(GameObject::Find("RegimeMarker"), nullptr) << "additive: both scenes are loaded";
    EXPECT_EQ(SceneManager::SceneCount(), 2);
    // Percentages are passing values, so the whole recorded list is searched rather than the
    // current text.
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("Loading: 35%")) << "half of the track scene: half of its 70 %";
    EXPECT_TRUE(has("Loading: 85%")) << "half of the regime scene: 70 % + half of 30 %";
    EXPECT_EQ(LoadingScreenUI::CurrentLevelName(), "LoaderTrack");
    EXPECT_EQ(LoadingScreenUI::CurrentRegimeSceneName(), "LoaderRegime");
}

TEST_F(Loader, OneLoadAtATimeAndSingleLoadsKeepTheLastRace) {
    LoadingScreenUI::LoadScene("LoaderTrack", "LoaderRegime");
    RunUntilIdle();
    LogCapture log;
    LoadingScreenUI::LoadScene("LoaderMenu");
    // Asked for while the menu is still loading: it is refused with one error, and the menu load
    // carries on to its end.
    LoadingScreenUI::LoadScene("LoaderTrack", "LoaderRegime");
    EXPECT_EQ(log.Count(LogLevel::Error, "Loading in process!"), 1);
    RunUntilIdle();
    EXPECT_NE(GameObject::Find("MenuMarker"), nullptr);
    EXPECT_EQ(GameObject::Find("TrackMarker"), nullptr) << "a single load replaces the race";
    // A load of one scene has the whole bar, so half of its build reads 50%, where half of a
    // race's track reads 35%.
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "Loading: 50%") != texts.end());
    EXPECT_EQ(LoadingScreenUI::CurrentLevelName(), "LoaderTrack");
    // Reloads the remembered race, not the menu on screen, so the names must survive the single
    // load.
    LoadingScreenUI::ReloadCurrentScene();
    RunUntilIdle();
    EXPECT_NE(GameObject::Find("TrackMarker"), nullptr);
}

}  // namespace

namespace {

class OnlineLoader : public Loader {
protected:
    void TearDown() override {
        // The hooks are static and a test's lambda may hold a reference to its own local, as with
        // `everyone`; left installed, it would be called by a later load after that local is gone.
        LoadingScreenUI::AllPlayersLoaded = nullptr;
        LoadingScreenUI::PlayersLoadTimeout = nullptr;
        LoadingScreenUI::WaitOtherPlayersTime = nullptr;
        WorldLoading::IsMultiplayer = false;
    }
    /// Frames until the loader reports loaded; the game time it took.
    double SecondsUntilLoaded() {
        const double start = Time::GameTime();
        // Limited to 3600 frames, one minute of frame time, so a loader that hangs fails the check
        // below instead of blocking the run.
        for (int i = 0; i < 60 * 60 && !LoadingScreenUI::IsLoaded(); ++i) world.Frame(1.0f / 60.0f);
        EXPECT_TRUE(LoadingScreenUI::IsLoaded());
        return Time::GameTime() - start;
    }
};

}  // namespace

TEST_F(OnlineLoader, WaitsForEveryPlayerThenTheExtraWait) {
    WorldLoading::IsMultiplayer = true;
    bool everyone = false;
    LoadingScreenUI::AllPlayersLoaded = [&] { return everyone; };
    LoadingScreenUI::WaitOtherPlayersTime = [] { return 1.0f; };
    LoadingScreenUI::LoadScene("LoaderTrack", "LoaderRegime");
    // Two seconds of frames let both scenes finish building, so what still holds the loader is the
    // missing player.
    for (int i = 0; i < 120; ++i) world.Frame(1.0f / 60.0f);
    EXPECT_FALSE(LoadingScreenUI::IsLoaded());
    EXPECT_EQ(LoadingScreenUI::ProgressText(), "Wait other players...");
    everyone = true;
    // Measured from the moment everyone is ready, so the result is the extra wait of 1 s without
    // the loading time.
    const double waited = SecondsUntilLoaded();
    EXPECT_NEAR(waited, 1.0, 0.1);
}

TEST_F(OnlineLoader, APlayerWhoNeverLoadsHoldsEveryoneOnlyUntilTheTimeOut) {
    WorldLoading::IsMultiplayer = true;
    LoadingScreenUI::AllPlayersLoaded = [] { return false; };
    LoadingScreenUI::PlayersLoadTimeout = [] { return 5.0f; };
    LogCapture log;
    LoadingScreenUI::LoadScene("LoaderTrack", "LoaderRegime");
    // Measured from the start of the load, so it holds the scene builds as well as the 5 s
    // time-out; hence a range from 5 to 6 s rather than a value near 5.
    const double waited = SecondsUntilLoaded();
    EXPECT_GT(waited, 5.0);
    EXPECT_LT(waited, 6.0);
    EXPECT_TRUE(log.Has(LogLevel::Warning, "Players missing after 5 s of waiting: the race starts without them"));
}
