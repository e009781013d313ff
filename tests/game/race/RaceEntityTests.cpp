/*
 * Checks the order of cars in race and drift standings, along with bot names, lap times and cars
 * that join over the network. Race standings are refreshed by fixed steps, so a test moves a car
 * with DriveTo and then steps the world before reading the order. Drift standings react at once to
 * a changed total and need no step. Handlers that count notifications tell a real change from a
 * repeated one.
 */
#include <set>

#include "RaceFixture.h"

namespace {

using Standings = RaceFixture;

// Exposes the bot naming of an entity.
class NamingEntity : public RaceEntity {
public:
    using RaceEntity::RaceEntity;
    std::string Next() { return GetNameForBot(); }
};

TEST_F(Standings, BotNamesDoNotRepeatUntilAllAreUsed) {
    // Naming works without a controller, so none is passed.
    NamingEntity entity(nullptr);
    std::set<std::string> first;
    for (int i = 0; i < 8; ++i) first.insert(entity.Next());
    EXPECT_EQ(first.size(), 8u);
    const std::string ninth = entity.Next();
    EXPECT_EQ(first.count(ninth), 1u) << "the ninth comes from the refilled list";
}

TEST_F(Standings, RaceOrderFollowsProgressAndEqualCarsKeepTheirOrder) {
    Launch(2);
    GameController* gc = BuildScene(4);
    world.Frame(1.0f / 60.0f);
    StartRace();
    int changed = 0;
    gc->RatingOfPlayersChanged.Add([&] { ++changed; });
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    std::vector<CarStatistic*> before = entity->CarsStatistics();
    // Several steps with equal progress would expose a sort that swaps ties.
    world.StepFixed(3);
    EXPECT_EQ(changed, 0) << "all at zero: nothing to reorder";
    EXPECT_EQ(entity->CarsStatistics(), before);

    CarController* last = before.back()->Car();
    // Only the progress changes here; the standings follow in the next fixed step.
    DriveTo(last, 0.0f, 30.0f);
    world.StepFixed(1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(entity->CarsStatistics().front()->Car(), last);
    EXPECT_EQ(entity->CarsStatistics()[1], before[0]) << "equal cars keep their previous order";
    EXPECT_EQ(entity->CarsStatistics()[2], before[1]);
    // The order is already right, so further steps must not raise the event again.
    world.StepFixed(2);
    EXPECT_EQ(changed, 1);
}

TEST_F(Standings, AFinishedCarKeepsItsPlaceWhateverHappensAfterTheLine) {
    Launch(2);
    track->m_LapsCount = 1;
    BuildScene(4);
    world.Frame(1.0f / 60.0f);
    StartRace();
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    std::vector<CarStatistic*> cars = entity->CarsStatistics();
    // Two computer cars: the first crosses the line, then spins and drives back 60 m (its
    // progress point is pulled back); the second crosses later and drives on.
    CarController* early = nullptr;
    CarController* late = nullptr;
    // The first computer car found becomes early and the next one late.
    for (CarStatistic* s : cars)
        if (s->Car() != GameController::PlayerCar()) (early ? late : early) = s->Car();
    DriveTo(early, 0.0f, 401.0f);
    world.StepFixed(1);
    ASSERT_TRUE(PositioningCarOf(*early)->IsFinished());
    for (float d = 401.0f; d >= 340.0f; d -= 1.0f) {
        early->GetTransform().SetPosition(OnRoute(d));
        PositioningCarOf(*early)->UpdateProgress(OnRoute(d), 0.0f);
    }
    DriveTo(late, 0.0f, 420.0f);
    world.StepFixed(1);
    ASSERT_TRUE(PositioningCarOf(*late)->IsFinished());
    // Guards the test itself: by progress alone late would now lead, so the order below can only
    // come from who finished first.
    ASSERT_LT(PositioningCarOf(*early)->ProgressDistance(), PositioningCarOf(*late)->ProgressDistance());
    EXPECT_EQ(entity->CarsStatistics()[0]->Car(), early) << "first across the line stays first";
    EXPECT_EQ(entity->CarsStatistics()[1]->Car(), late);
    // A car still racing but further along than both never passes them.
    DriveTo(GameController::PlayerCar(), 0.0f, 399.0f);
    world.StepFixed(1);
    EXPECT_EQ(entity->CarsStatistics()[2]->Car(), GameController::PlayerCar());
}

TEST_F(Standings, DriftStandingsAreReExaminedOnEveryTotalChange) {
    Launch(2, driftRegime);
    GameController* gc = BuildScene(4);
    int changed = 0;
    gc->RatingOfPlayersChanged.Add([&] { ++changed; });
    auto* entity = dynamic_cast<DriftRaceEntity*>(GameController::RaceEntity());
    ASSERT_NE(entity, nullptr);
    auto stats = entity->DriftStatistics();
    ASSERT_EQ(stats.size(), 3u);
    stats[0]->UpdateScore(100.0f);  // already first: order unchanged, still raised
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(entity->DriftStatistics(), stats);
    // Totals are now 100, 0 and 500, so the third record moves to the front and the other two keep
    // their relative order.
    stats[2]->UpdateScore(500.0f);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(entity->DriftStatistics().front(), stats[2]);
    EXPECT_EQ(entity->DriftStatistics()[1], stats[0]);
    stats[2]->UpdateScore(500.0f);  // no change of total: no notification
    EXPECT_EQ(changed, 2);
}

TEST_F(Standings, LapTimesAndBestLap) {
    Launch(0);
    track->m_LapsCount = 3;
    BuildScene(2);
    world.Frame(1.0f / 60.0f);
    StartRace();
    CarController* car = GameController::PlayerCar();
    CarStatistic* s = GameController::RaceEntity()->StatisticsOf(car);
    // Game time passes only in Simulate, as DriveTo moves the car without advancing the clock. The
    // three laps therefore take about 20, 30 and 12 s.
    world.Simulate(20.0f);
    DriveTo(car, 0.0f, 401.0f);  // lap 1 in about 20 s
    EXPECT_NEAR(s->BestLapTime(), 20.0f, 0.05f) << "the first lap always sets the best";
    world.Simulate(30.0f);
    DriveTo(car, 402.0f, 801.0f);  // lap 2: slower, best stays
    EXPECT_NEAR(s->BestLapTime(), 20.0f, 0.05f);
    world.Simulate(12.0f);
    // Lap time counts from the last crossing: 12 s here, not the 62 s since the start.
    EXPECT_NEAR(s->CurrentLapTime(), 12.0f, 0.05f);
    DriveTo(car, 802.0f, 1201.0f);
    EXPECT_NEAR(s->BestLapTime(), 12.0f, 0.05f);
    EXPECT_TRUE(s->IsFinished());
    const float total = s->TotalRaceTime();
    world.Simulate(5.0f);
    EXPECT_FLOAT_EQ(s->TotalRaceTime(), total) << "frozen once finished";
}

}  // namespace

namespace {

TEST_F(Standings, NetworkedCarsJoinTheEntityAsTheyArrive) {
    Launch(2);
    WorldLoading::IsMultiplayer = true;
    int handedOver = 0;
    // The hook has to be set before the scene is built, because the controller calls it during
    // set-up. It is static and captures a local by reference, so it is cleared right afterwards.
    GameController::OnlineRace = [&](GameController&) { ++handedOver; };
    GameController* gc = BuildScene(4);
    GameController::OnlineRace = nullptr;
    EXPECT_EQ(handedOver, 1);
    EXPECT_TRUE(GameController::AllCars().empty()) << "online cars come from the room service";
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    ASSERT_NE(entity, nullptr);
    int added = 0;
    entity->MultiplayerCarAdded.Add([&] { ++added; });

    auto car = [] { return Instantiate("Car/Test")->GetComponent<CarController>(); };
    CarController* mine = car();
    CarController* myBot = car();
    CarController* theirs = car();
    // The two flags mark a local car and a computer car. Our bot joins before our own car, so
    // taking the first local car as the player's would fail below.
    gc->AddMultiplayerCar(myBot, "Emma(b)", true, true);
    gc->AddMultiplayerCar(mine, "Me", true, false);
    gc->AddMultiplayerCar(theirs, "Other", false, false);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(GameController::PlayerCar(), mine);
    ASSERT_NE(entity->PlayerStatistics(), nullptr);
    EXPECT_EQ(entity->PlayerStatistics()->PlayerName(), "Me") << "our own computer car is not the player's";
    EXPECT_FALSE(entity->StatisticsOf(theirs)->IsLocalCar());
    EXPECT_TRUE(entity->StatisticsOf(myBot)->IsLocalCar());
    // A remote car finished by the finish event is only marked.
    PositioningCarOf(*theirs)->ForceFinish();
    EXPECT_TRUE(PositioningCarOf(*theirs)->IsFinished());
    // The race goes on, since the car that finished is not the local player's.
    EXPECT_FALSE(GameController::RaceIsEnded());
}

}  // namespace
