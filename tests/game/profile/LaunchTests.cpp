// The launch parameters carried from the menus into a race, and their fallbacks.
#include "ProfileFixture.h"
#include "game/profile/GameOptions.h"
#include "game/profile/PlayerProfile.h"
#include "engine/core/World.h"
#include "game/race/WorldLoading.h"

namespace {

using namespace GameBalance;

// Links the settings record to game settings with a default regime, and adds a track with its own
// regime and a car. The pointers own nothing: Resources holds the objects, and a pointer is dead
// once its record is unloaded.
class Launch : public ProfileStore {
protected:
    void SetUp() override {
        // The base set-up has to run first, since it empties Resources and adds the "Settings"
        // record that is loaded by name below.
        ProfileStore::SetUp();
        // The launch parameters are static and would otherwise carry over from an earlier test.
        WorldLoading::Reset();
        game = Resources::Add(std::make_unique<GameSettings>("Game"));
        Resources::Load<Settings>("Settings")->m_GameSettings = game;
        defaultRegime = Resources::Add(std::make_unique<GameBalance::RegimeSettings>("DefaultRegime"));
        game->m_DefaultRegimeSettings = defaultRegime;
        trackRegime = Resources::Add(std::make_unique<GameBalance::RegimeSettings>("TrackRegime"));
        track = Resources::Add(std::make_unique<TrackPreset>("Forest"));
        // Five laps and four AIs differ from the fallbacks of 3 and 0, so a result shows which
        // source it came from.
        track->m_LapsCount = 5;
        track->m_AIsCount = 4;
        track->m_RegimeSettings = trackRegime;
        car = Resources::Add(std::make_unique<CarPreset>("Sprinter"));
        car->m_AvailibleColors = {{Color(1, 0, 0, 1), 0.2f}, {Color(0, 1, 0, 1), 0.4f}};
    }
    void TearDown() override {
        // The parameters are dropped while the records they refer to still exist; the base class
        // unloads those next.
        WorldLoading::Reset();
        ProfileStore::TearDown();
    }
    GameSettings* game = nullptr;
    GameBalance::RegimeSettings* defaultRegime = nullptr;
    GameBalance::RegimeSettings* trackRegime = nullptr;
    TrackPreset* track = nullptr;
    CarPreset* car = nullptr;
};

TEST_F(Launch, SceneOpenedDirectly) {
    EXPECT_FALSE(WorldLoading::HasLoadingParams());
    EXPECT_EQ(WorldLoading::LapsCount(), 3) << "not the track preset default of 1";
    EXPECT_EQ(WorldLoading::RegimeSettings(), defaultRegime);
    auto* debug = Resources::Add(std::make_unique<GameBalance::RegimeSettings>("Debug"));
    // Without a track, a debug regime takes precedence over the default one.
    WorldLoading::SetRegimeForDebug(debug);
    EXPECT_EQ(WorldLoading::RegimeSettings(), debug);
    EXPECT_EQ(WorldLoading::AIsCount(), 0) << "no track";
    EXPECT_TRUE(WorldLoading::AvailableCars().empty());
}

TEST_F(Launch, LaunchedFromTheMenus) {
    WorldLoading::SetLoadingTrack(track);
    WorldLoading::SetPlayerCar(car);
    PlayerProfile::SetNickName("Ayrton");
    ASSERT_TRUE(WorldLoading::HasLoadingParams());
    EXPECT_EQ(WorldLoading::LapsCount(), 5);
    EXPECT_EQ(WorldLoading::AIsCount(), 4);
    EXPECT_EQ(WorldLoading::RegimeSettings(), trackRegime) << "the track's regime wins over the debug one";
    EXPECT_EQ(WorldLoading::PlayerName(), "Ayrton");
    PlayerProfile::SetCarColor(car, car->AvailibleColors()[1]);
    EXPECT_EQ(WorldLoading::SelectedColor(), car->AvailibleColors()[1]);

    // The player's AI switch overrides the track, which still asks for four.
    GameOptions::SetEnableAI(false);
    EXPECT_EQ(WorldLoading::AIsCount(), 0);
}

// The lap count needs both a track and a car, while the regime needs only the track.
// HasLoadingParams follows the car: it is true with a car and no track.
TEST_F(Launch, TheTwoTestsFallBackSeparately) {
    WorldLoading::SetLoadingTrack(track);  // a track but no car: laps fall back, the regime does not
    EXPECT_EQ(WorldLoading::LapsCount(), 3);
    EXPECT_EQ(WorldLoading::RegimeSettings(), trackRegime);
    WorldLoading::SetLoadingTrack(nullptr);
    WorldLoading::SetPlayerCar(car);  // a car but no track
    EXPECT_TRUE(WorldLoading::HasLoadingParams());
    EXPECT_EQ(WorldLoading::LapsCount(), 3);
    EXPECT_EQ(WorldLoading::RegimeSettings(), defaultRegime);
}

// Unloading a record makes the stored reference read as null. Losing the car alone is enough to
// end HasLoadingParams, even with the track still set; losing the track then brings back the
// default regime.
TEST_F(Launch, DestroyedRecordsCountAsNone) {
    WorldLoading::SetPlayerCar(car);
    WorldLoading::SetLoadingTrack(track);
    Resources::Unload(car);
    EXPECT_FALSE(WorldLoading::HasLoadingParams());
    EXPECT_EQ(WorldLoading::PlayerCar(), nullptr);
    Resources::Unload(track);
    EXPECT_EQ(WorldLoading::RegimeSettings(), defaultRegime);
}

TEST_F(Launch, AvailableCarsIsTheRegimesPurgedList) {
    auto* other = Resources::Add(std::make_unique<CarPreset>("Other"));
    // One live, one null and one soon destroyed entry: the purge leaves just the first.
    trackRegime->m_AvailableCars = {car, nullptr, other};
    WorldLoading::SetLoadingTrack(track);
    Resources::Unload(other);
    auto& cars = WorldLoading::AvailableCars();
    // The same address means the purge edits the regime's own list, not a copy.
    EXPECT_EQ(&cars, &trackRegime->m_AvailableCars);
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars[0].Get(), car);
}

// An index of -1 selects entry 0, and an empty list gives a default-constructed colour, so callers
// get a value in both cases.
TEST_F(Launch, ColourOutsideTheListFallsBackToTheFirst) {
    WorldLoading::SetPlayerCar(car);
    PlayerProfile::SetCarColor(car, {Color(0, 0, 1, 1), 0.0f});  // not in the list: index -1
    EXPECT_EQ(WorldLoading::SelectedColor(), car->AvailibleColors()[0]);
    car->m_AvailibleColors.clear();
    EXPECT_EQ(WorldLoading::SelectedColor(), CarColorPreset{});
}

// The values belong to the process and not to a world, which is how they can pass from the menu
// scene to the race scene.
TEST_F(Launch, ValuesSurviveForTheWholeProcess) {
    WorldLoading::SetPlayerCar(car);
    WorldLoading::SetLoadingTrack(track);
    WorldLoading::IsMultiplayer = true;
    {
        World world;  // a scene change (a new world) leaves them alone
    }
    EXPECT_EQ(WorldLoading::PlayerCar(), car);
    EXPECT_EQ(WorldLoading::LoadingTrack(), track);
    EXPECT_TRUE(WorldLoading::IsMultiplayer);
}

}  // namespace
