/*
 * Checks when a car's drift record banks, drops or extrapolates its points. The fixture starts a
 * drift race with one computer car and builds an extra record on that car, whose angle and speed
 * the test sets by hand. Fixed steps of the world then feed those values into the score, while
 * collisions, finishes and wrong-way driving are triggered directly on the car. The car must first
 * be driven forward, because a drift only starts while it goes the right way.
 */
#include "RaceFixture.h"
#include "engine/physics/Physics.h"

namespace {

// A drift record whose car slides as the test says.
class SlidingStatistics : public CarStatisticsDriftRegime {
public:
    using CarStatisticsDriftRegime::CarStatisticsDriftRegime;
    float Angle = 45.0f;  ///< degrees
    float Speed = 20.0f;  ///< m/s
protected:
    void ReadMotion(float& velocityAngle, float& speed) const override {
        velocityAngle = Angle;
        speed = Speed;
    }
};

class DriftStatistics : public RaceFixture {
protected:
    CarController* car = nullptr;
    std::unique_ptr<SlidingStatistics> stats;

    void SetUp() override {
        RaceFixture::SetUp();
        Launch(1, driftRegime);
        track->m_LapsCount = 2;
        BuildScene(4);
        world.Frame(1.0f / 60.0f);
        StartRace();
        car = GameController::PlayerCar() == GameController::AllCars()[0] ? GameController::AllCars()[1]
                                                                           : GameController::AllCars()[0];
        stats = std::make_unique<SlidingStatistics>(car, "Bot", true);
        DriveTo(car, 0.0f, 100.0f);  // at its furthest progress, going the right way
    }
    void TearDown() override {
        // The record goes first, while the car it was built on still exists; the base class then
        // destroys the world.
        stats.reset();
        RaceFixture::TearDown();
    }
    // Slides until a drift with some points is running.
    void Drift() {
        // Waits for points rather than for InDrift, since a drift starts with a score of zero. The
        // cap of 200 steps makes a drift that never starts fail the assertion instead of looping
        // forever.
        for (int i = 0; i < 200 && stats->CurrentScore() <= 0.0f; ++i) world.StepFixed(1);
        ASSERT_TRUE(stats->InDrift());
        world.StepFixed(20);
    }
};

TEST_F(DriftStatistics, AResetOrADriftBarrierCancelsTheDrift) {
    Drift();
    car->CollisionAction.Invoke(*car, nullptr);  // the reset passes no collision
    EXPECT_FALSE(stats->InDrift());
    EXPECT_EQ(stats->CurrentScore(), 0.0f);
    EXPECT_EQ(stats->TotalScore(), 0.0f);

    Drift();
    GameObject* kerb = GameObject::Create("Kerb");
    Collision plain;
    plain.gameObject = kerb;
    car->CollisionAction.Invoke(*car, &plain);
    EXPECT_TRUE(stats->InDrift()) << "other contacts change nothing";
    GameObject* barrier = GameObject::Create("Barrier");
    barrier->SetTag("ResetDriftCollision");
    Collision wall;
    wall.gameObject = barrier;
    car->CollisionAction.Invoke(*car, &wall);
    EXPECT_FALSE(stats->InDrift());
    EXPECT_EQ(stats->TotalScore(), 0.0f);
}

TEST_F(DriftStatistics, FinishingBanksTheDriftAForcedFinishExtrapolatesInstead) {
    Drift();
    stats->Angle = 0.0f;
    world.StepFixed(60);  // banked after the end wait
    const float banked = stats->TotalScore();
    ASSERT_GT(banked, 0.0f);
    stats->Angle = 45.0f;
    Drift();
    const float running = stats->CurrentScore();
    PositioningCar* pc = PositioningCarOf(*car);
    // Forced at progress p of 2 laps of 400 m: the total grows by (1 - p / 800), the drift is dropped.
    const float p = pc->ProgressDistance();
    pc->ForceFinish();
    // With p at 100 the factor is 2 - 100 / 800 = 1.875, so 1000 banked points would become 1875.
    EXPECT_NEAR(stats->TotalScore(), banked * (2.0f - p / 800.0f), 1e-2f);
    EXPECT_FALSE(stats->InDrift());
    // Shows that the dropped drift was worth something, so the total above really left it out.
    EXPECT_GT(running, 0.0f);
}

TEST_F(DriftStatistics, TheOwnFinishBanksTheDriftInProgress) {
    Drift();
    const float running = stats->CurrentScore();
    PositioningCarOf(*car)->FinishRace();
    EXPECT_FLOAT_EQ(stats->TotalScore(), running);
    EXPECT_FLOAT_EQ(stats->BestScore(), running);
    const float total = stats->TotalScore();
    world.StepFixed(50);
    EXPECT_FLOAT_EQ(stats->TotalScore(), total) << "frozen once finished";
}

TEST_F(DriftStatistics, GoingTheWrongWayEarnsNothing) {
    DriveTo(car, 101.0f, 150.0f);
    car->GetTransform().SetPosition(OnRoute(120.0f));  // 30 m back: wrong way
    PositioningCarOf(*car)->UpdateProgress(OnRoute(120.0f), 0.0f);
    ASSERT_TRUE(PositioningCarOf(*car)->IsWrongDirection());
    // The slide stays at 45 degrees for far longer than the start wait, so only the direction can
    // be holding the drift back.
    world.StepFixed(120);
    EXPECT_FALSE(stats->InDrift());
}

}  // namespace
