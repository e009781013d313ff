/*
 * Checks how the controller fills the grid, picks the race entity and takes a race from countdown
 * to result. Launch stores the menu choices, and BuildScene then activates a controller that reads
 * them, so Launch has to come first. Cars, player and entity are read back through static
 * accessors, which is why tests that build a second scene destroy the world in between. Later
 * tests run frames until the race opens and move cars along the route by hand.
 */
#include <set>

#include "RaceFixture.h"

namespace {

using GameControllerTest = RaceFixture;

std::vector<CarController*> Cars() { return GameController::AllCars(); }

TEST_F(GameControllerTest, SinglePlayerFieldOnTheGrid) {
    Launch(3);
    // Capturing starts before the scene is built, so errors logged during set-up are counted too.
    LogCapture log;
    GameController* gc = BuildScene(8);
    ASSERT_EQ(GameController::Instance(), gc);
    auto cars = Cars();
    ASSERT_EQ(cars.size(), 4u);
    CarController* player = GameController::PlayerCar();
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->GetComponent<UserControl>(), nullptr);
    int ai = 0;
    for (size_t i = 0; i < cars.size(); ++i) {
        if (cars[i] != player) {
            EXPECT_NE(cars[i]->GetComponent<DriftAIControl>(), nullptr);
            EXPECT_EQ(cars[i]->GetComponent<UserControl>(), nullptr);
            ++ai;
        }
        EXPECT_EQ(cars[i]->GetTransform().Position(), grid[i]->GetTransform().Position()) << "slot " << i;
        EXPECT_NE(cars[i]->GetComponent<PositioningCar>(), nullptr);
    }
    EXPECT_EQ(ai, 3);
    for (auto& p : grid) EXPECT_FALSE(p->ActiveSelf());  // markers hidden

    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->CarsStatistics().size(), 4u);
    ASSERT_NE(entity->PlayerStatistics(), nullptr);
    EXPECT_EQ(entity->PlayerStatistics()->PlayerName(), WorldLoading::PlayerName());
    // A set drops duplicates, so four entries for four cars means that no name was given twice.
    std::set<std::string> names;
    for (CarStatistic* s : entity->CarsStatistics()) names.insert(s->PlayerName());
    EXPECT_EQ(names.size(), 4u) << "three different bot names and the player's";
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0);
}

TEST_F(GameControllerTest, ShuffleGivesThePlayerEverySlot) {
    Launch(1);
    std::set<int> playerSlots;
    // Fixed seeds make the shuffles repeatable: the test needs at least one of the 30 to put the
    // player in each of the two slots.
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        Random::InitState(seed);
        BuildScene(2);
        auto cars = Cars();
        ASSERT_EQ(cars.size(), 2u);
        playerSlots.insert(cars[0] == GameController::PlayerCar() ? 0 : 1);
        world.DestroyAll();
    }
    EXPECT_EQ(playerSlots, (std::set<int>{0, 1}));
}

TEST_F(GameControllerTest, ComputerCarsOffLeavesThePlayerAlone) {
    // Five computer cars are requested, but the option overrides the track's count.
    Launch(5);
    GameOptions::SetEnableAI(false);
    BuildScene(8);
    EXPECT_EQ(Cars().size(), 1u);
    GameOptions::SetEnableAI(true);
}

TEST_F(GameControllerTest, TooFewGridPointsStopsTheSetUp) {
    Launch(3);
    // Compared with the earlier value rather than with null, because the accessor is static and
    // the check is only that set-up leaves it alone.
    BaseRaceEntity* before = GameController::RaceEntity();
    LogCapture log;
    BuildScene(2);
    EXPECT_EQ(log.Count(LogLevel::Error, "CarPositions less loaded cars count: CarPositions: 2, Loaded cars: 4"), 1);
    EXPECT_EQ(GameController::RaceEntity(), before) << "no race entity is chosen";
}

TEST_F(GameControllerTest, TheRegimeRecordChoosesTheEntity) {
    Launch(1, driftRegime);
    BuildScene(4);
    EXPECT_NE(dynamic_cast<DriftRaceEntity*>(GameController::RaceEntity()), nullptr);
    world.DestroyAll();
    WorldLoading::Reset();  // opened directly: the debug regime decides
    BuildScene(4, false);
    Instantiate("Car/Test");
    GameObject* gcObject = GameObject::Create("GameController");
    // Kept inactive until its regime is assigned, because activation runs the set-up that reads
    // it. BuildScene would have assigned the race regime, so this controller is made by hand.
    gcObject->SetActive(false);
    auto* gc = gcObject->AddComponent<GameController>();
    gc->RegimeForDebug = driftRegime;
    gcObject->SetActive(true);
    EXPECT_EQ(WorldLoading::RegimeForDebug(), driftRegime);
    EXPECT_NE(dynamic_cast<DriftRaceEntity*>(GameController::RaceEntity()), nullptr);
}

TEST_F(GameControllerTest, DebugSceneErrors) {
    LogCapture log;
    // Two player cars in the scene: the first one stays the player's.
    GameObject* a = Instantiate("Car/Test");
    a->AddComponent<UserControl>();
    GameObject* b = Instantiate("Car/Test");
    b->AddComponent<UserControl>();
    BuildScene(4);
    EXPECT_EQ(log.Count(LogLevel::Error, "CarControllers with UserControl script count > 1"), 1);
    EXPECT_EQ(GameController::PlayerCar(), a->GetComponent<CarController>());
    world.DestroyAll();

    log.Clear();
    BuildScene(4);  // no car at all
    EXPECT_EQ(log.Count(LogLevel::Error, "[Debug Scene] PlayerCar not found "), 1);
    EXPECT_NE(dynamic_cast<RaceEntity*>(GameController::RaceEntity()), nullptr) << "the entity is still chosen";
}

TEST_F(GameControllerTest, CountdownAndEndOfRaceOrder) {
    Launch(1);
    GameController* gc = BuildScene(4);
    // Starts as true so that a handler that is never called fails the test as well.
    bool startedInHandler = true;
    gc->OnStartRaceAction.Add([&] { startedInHandler = GameController::RaceIsStarted(); });
    world.Simulate(2.9f);
    EXPECT_FALSE(GameController::RaceIsStarted());
    StartRace();
    EXPECT_FALSE(startedInHandler) << "handlers run before the race counts as started";
    bool endedInHandler = false;
    gc->OnEndGameAction.Add([&] { endedInHandler = GameController::RaceIsEnded(); });
    gc->OnEndGameAction.Invoke();
    EXPECT_TRUE(endedInHandler);
}

TEST_F(GameControllerTest, PlayerFinishEndsTheRaceWithEstimates) {
    Launch(1);
    track->m_LapsCount = 1;
    BuildScene(4);
    world.Frame(1.0f / 60.0f);  // Start calls
    StartRace();
    CarController* player = GameController::PlayerCar();
    CarController* bot = Cars()[0] == player ? Cars()[1] : Cars()[0];
    world.Simulate(10.0f);
    // The bot must be in place before the player finishes, because its estimate is taken from its
    // progress at that moment. DriveTo uses no game time, so both cars still stand at 10 s.
    DriveTo(bot, 0.0f, 200.0f);  // half the race distance
    // Passing 400 m completes the only lap, which ends the race and forces the bot to finish.
    DriveTo(player, 0.0f, 401.0f);
    EXPECT_TRUE(GameController::RaceIsEnded());
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    CarStatistic* botStats = entity->StatisticsOf(bot);
    CarStatistic* playerStats = entity->StatisticsOf(player);
    EXPECT_TRUE(botStats->IsFinished());
    EXPECT_NEAR(playerStats->TotalRaceTime(), 10.0f, 0.05f);
    // The bot's time grows by the share of the route still missing: 10 s * (2 - 200 / 400) = 15 s,
    // not the 20 s that a constant pace would give.
    EXPECT_NEAR(botStats->TotalRaceTime(), 15.0f, 0.1f) << "half way in 10 s: 15 s estimated";
    EXPECT_EQ(entity->CarsStatistics().front(), playerStats);
    // The player's car is handed to the computer driver.
    EXPECT_NE(player->GetComponent<DriftAIControl>(), nullptr);
}

}  // namespace
