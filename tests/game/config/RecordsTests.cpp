/*
 * Tests the game's setting records and the way B finds their root among the loaded resources.
 * Records hold references to others that may be destroyed at any time, so several tests destroy
 * one and then check that lists shrink and lookups start afresh. Resources, the platform flag and
 * the collision sound table are shared by the whole process. The fixture resets the first two
 * around each test, and the sound test resets its table itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "game/config/B.h"
#include "game/config/Resources.h"

using namespace GameBalance;

namespace {

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        // With automatic loading off and nothing loaded, a lookup can find only what the test
        // itself has added.
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
    }
    void TearDown() override {
        Resources::UnloadAll();
        // One test switches to the mobile platform; this keeps the change from reaching the next,
        // even when a check fails.
        Application::SetMobilePlatform(false);
    }
};

TEST_F(Records, TrackListPurgeDropsEmptyAndDestroyedEntriesInPlace) {
    auto a = std::make_unique<TrackPreset>("A");
    auto b = std::make_unique<TrackPreset>("B");
    auto c = std::make_unique<TrackPreset>("C");
    GameSettings game;
    game.m_Tracks = {a.get(), nullptr, b.get(), c.get()};
    b.reset();  // destroyed record

    // The call removes the null and the destroyed B from the stored list and keeps the order, so
    // four entries become A and C.
    std::vector<Ref<TrackPreset>>& tracks = game.Tracks();
    EXPECT_EQ(&tracks, &game.m_Tracks) << "the stored list itself is returned";
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].Get(), a.get());
    EXPECT_EQ(tracks[1].Get(), c.get());

    auto d = std::make_unique<TrackPreset>("D");
    // A dies after the last purge. The size of 3 shows that adding purges as well: A and C shrink
    // to C, then D goes in twice. m_Tracks is read directly, since Tracks() would purge by itself.
    a.reset();
    game.AddAvailableTrack(d.get());
    game.AddAvailableTrack(d.get());  // duplicates are not refused
    ASSERT_EQ(game.m_Tracks.size(), 3u);
    EXPECT_EQ(game.m_Tracks[0].Get(), c.get());
    EXPECT_EQ(game.m_Tracks[2].Get(), d.get());
}

TEST_F(Records, CarListPurgeFollowsResourceUnload) {
    RegimeSettings regime;
    auto* x = Resources::Add(std::make_unique<CarPreset>("X"));
    auto* y = Resources::Add(std::make_unique<CarPreset>("Y"));
    regime.AddAvailableCar(x);
    regime.AddAvailableCar(y);
    Resources::Unload(x);
    ASSERT_EQ(regime.AvailableCars().size(), 1u);
    EXPECT_EQ(regime.AvailableCars()[0].Get(), y);
}

TEST_F(Records, CollisionSoundLookupKeepsTheFirstClipOfALayer) {
    SoundSettings::ResetCollisionsSounds();
    SoundSettings sound;
    // Clips belong to layers by position. The second entry for layer 3 is reported and dropped, so
    // "first" stays.
    sound.m_Layers = {{3}, {3}, {5}};
    sound.m_AudioClips = {"first", "second", "five"};
    LogCapture log;
    EXPECT_EQ(sound.GetAudioClipCollision(3), "first");
    EXPECT_EQ(sound.GetAudioClipCollision(5), "five");
    EXPECT_EQ(sound.GetAudioClipCollision(7), "");
    EXPECT_EQ(log.Count(LogLevel::Error, "Doble layer: 3"), 1) << "reported once, at the first lookup";

    SoundSettings other;  // the lookup is process-wide and never rebuilt
    other.m_Layers = {{7}};
    other.m_AudioClips = {"seven"};
    // The table was built from `sound` at the first lookup, so layer 7 stays unknown although this
    // object lists it.
    EXPECT_EQ(other.GetAudioClipCollision(7), "");

    // Without this reset the next lookups would still be answered from the table built for
    // `sound`.
    SoundSettings::ResetCollisionsSounds();
    SoundSettings shortLayers;  // more clips than layers: the extra clip has no layer
    shortLayers.m_Layers = {{1}};
    shortLayers.m_AudioClips = {"one", "orphan"};
    EXPECT_EQ(shortLayers.GetAudioClipCollision(1), "one");
    // "orphan" must not end up under layer 0, the value an unset layer number would have.
    EXPECT_EQ(shortLayers.GetAudioClipCollision(0), "");
    SoundSettings::ResetCollisionsSounds();
}

TEST_F(Records, TargetFpsFollowsThePlatform) {
    GraphicsSettings graphics;
    Application::SetMobilePlatform(false);
    // The platform is asked at each call, so one object answers 60 and then 30 without being
    // changed.
    EXPECT_EQ(graphics.TargetFPS(), 60);
    Application::SetMobilePlatform(true);
    EXPECT_EQ(graphics.TargetFPS(), 30);
    graphics.m_TargetFPSMobile = 45;
    EXPECT_EQ(graphics.TargetFPS(), 45);
}

TEST_F(Records, RandomColourDrawsFromTheListOnly) {
    CarPreset car("Car");
    // Each colour has its own smoothness, so three different values in `seen` mean that all three
    // entries were drawn.
    car.m_AvailibleColors = {{Color::Red(), 0.1f}, {Color::Green(), 0.5f}, {Color::Blue(), 0.9f}};
    Random::InitState(3);
    std::set<float> seen;
    for (int i = 0; i < 50; ++i) {
        CarColorPreset c = car.GetRandomColor();
        EXPECT_NE(std::find(car.m_AvailibleColors.begin(), car.m_AvailibleColors.end(), c),
                  car.m_AvailibleColors.end());
        seen.insert(c.Smoothness());
    }
    EXPECT_EQ(seen.size(), 3u);

    CarPreset bare("Bare");
    LogCapture log;
    // An empty list gives a default preset and logs the error, so callers get a usable value and
    // no exception.
    EXPECT_EQ(bare.GetRandomColor(), CarColorPreset{});
    EXPECT_EQ(log.Count(LogLevel::Error, "List is null or empty"), 1);
}

TEST_F(Records, BLoadsTheRootByNameAndReloadsOnceItIsDestroyed) {
    LogCapture log;
    EXPECT_EQ(B::Settings(), nullptr);
    EXPECT_EQ(B::GameSettings(), nullptr);
    EXPECT_EQ(log.Lines().size(), 0u) << "a missing root is not reported";

    // A record of the right type under another name, added first, so a lookup by type alone would
    // pick the wrong one.
    Resources::Add(std::make_unique<Settings>("NotSettings"));
    auto* game = Resources::Add(std::make_unique<GameSettings>("GameSettings"));
    auto* root = Resources::Add(std::make_unique<Settings>("Settings"));
    root->m_GameSettings = game;
    // The same call gave null above, so a failed lookup is not remembered.
    EXPECT_EQ(B::Settings(), root);
    EXPECT_EQ(B::GameSettings(), game);
    EXPECT_EQ(B::GameSettings()->MainMenuSceneName(), "MainMenuScene");
    // The root exists but has no sound settings assigned, and that comes back as null.
    EXPECT_EQ(B::SoundSettings(), nullptr);

    // B must notice that the root it found is gone and search by name again, which then finds the
    // replacement.
    Resources::Unload(root);
    EXPECT_EQ(B::Settings(), nullptr);
    auto* replacement = Resources::Add(std::make_unique<Settings>("Settings"));
    EXPECT_EQ(B::Settings(), replacement);
    EXPECT_FLOAT_EQ(B::SpeedInHourMultiplier * 10.0f, 36.0f);
}

TEST_F(Records, NewRecordsCarryTheirDefaults) {
    RegimeSettings regime;
    EXPECT_FLOAT_EQ(regime.GetAiConfig().SpeedFactorToFirstTargetPoint, -0.7f);
    EXPECT_EQ(regime.FrontWheelsConfig(), ZR_Physics::ZR_WheelColliderConfig{});
    GameSettings game;
    ASSERT_EQ(game.BotNames().size(), 8u);
    EXPECT_EQ(game.BotNames().front(), "Mason(b)");
    EXPECT_EQ(game.BotNames().back(), "Jacob(b)");
    MultiplayerSettings online;
    // at() throws when the key is absent, so a lost entry fails the test, where [] would quietly
    // add an empty text.
    EXPECT_EQ(online.DisconnectCauseStrings.at("MaxCcuReached"), "Max CCU has reached, try connecting later.");
    EXPECT_EQ(online.MaxPlayersInRoom(), 4);
}

}  // namespace
