#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/World.h"
#include "game/ui/menus/LoadingScreenUI.h"

namespace {

// Builders that stop at an engine progress of exactly 0.5 (the builder's own 0.5 / 0.9) for a
// few frames, so the display can be read there.
SceneBuild SlowScene(const char* marker) {
    co_yield 0.5f / 0.9f;
    co_yield 0.5f / 0.9f;
    co_yield 0.5f / 0.9f;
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
    LoadingScreenUI::LoadScene("LoaderTrack", "LoaderRegime");
    EXPECT_EQ(log.Count(LogLevel::Error, "Loading in process!"), 1);
    RunUntilIdle();
    EXPECT_NE(GameObject::Find("MenuMarker"), nullptr);
    EXPECT_EQ(GameObject::Find("TrackMarker"), nullptr) << "a single load replaces the race";
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "Loading: 50%") != texts.end());
    EXPECT_EQ(LoadingScreenUI::CurrentLevelName(), "LoaderTrack");
    LoadingScreenUI::ReloadCurrentScene();
    RunUntilIdle();
    EXPECT_NE(GameObject::Find("TrackMarker"), nullptr);
}

}  // namespace
