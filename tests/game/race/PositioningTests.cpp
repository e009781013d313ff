#include "RaceFixture.h"

namespace {

class Positioning : public RaceFixture {
protected:
    CarController* car = nullptr;
    PositioningCar* pc = nullptr;
    std::vector<int> laps;
    int finished = 0, forced = 0;

    void SetUp() override {
        RaceFixture::SetUp();
        BuildScene(8, false);
        // A bare car outside any race controller: its positioning component is used directly.
        GameObject* go = GameObject::Create("Car");
        car = go->AddComponent<CarController>();
        pc = go->AddComponent<PositioningCar>();
        pc->OnFinishLapAction.Add([this](int lap) { laps.push_back(lap); });
        pc->OnFinishRaceAction.Add([this] { ++finished; });
        pc->OnForceFinishRaceAction.Add([this] { ++forced; });
    }
};

TEST_F(Positioning, AStandingCarPastThePointMovesItInHalfMetres) {
    pc->UpdateProgress({0, 0, 3.2f}, 0.0f);
    EXPECT_FLOAT_EQ(pc->ProgressDistance(), 3.5f);
    EXPECT_NEAR(pc->DistanceToProgressPoint(), 0.3f, 1e-4f);
    // A fast car moves it by its distance per fixed step instead: 25 m/s * 0.02 s.
    pc->UpdateProgress({0, 0, 4.0f}, 25.0f);
    EXPECT_FLOAT_EQ(pc->ProgressDistance(), 4.0f);
}

TEST_F(Positioning, GoingBackwardsBeyondTenMetresPullsThePointBack) {
    DriveTo(car, 0.0f, 50.0f);
    const float reached = pc->ProgressDistance();
    ASSERT_FLOAT_EQ(reached, 50.0f);
    pc->UpdateProgress(OnRoute(42.0f), 0.0f);  // 8 m behind: within the margin
    EXPECT_FLOAT_EQ(pc->ProgressDistance(), reached);
    EXPECT_FALSE(pc->IsWrongDirection());
    pc->UpdateProgress(OnRoute(30.0f), 0.0f);  // 20 m behind
    EXPECT_NEAR(pc->ProgressDistance(), reached - 0.5f * 20.0f, 1e-3f);
    EXPECT_TRUE(pc->IsWrongDirection());
    EXPECT_FALSE(pc->LastPointIsCorrect());
    EXPECT_FLOAT_EQ(pc->LastCorrectProgressDistance(), reached);  // never decreases
    Vector3 resetAt = pc->LastCorrectPosition().position;
    EXPECT_NEAR(resetAt.z, reached, 1e-3f);
    pc->UpdateProgress(OnRoute(45.0f), 0.0f);  // forward again, past the pulled-back point
    EXPECT_FALSE(pc->IsWrongDirection());
}

TEST_F(Positioning, TheWrongWayMarkClearsSoonAfterTurningBackBehindTheLine) {
    DriveTo(car, 0.0f, 20.0f);
    // Reverse to 60 m behind the start line: the point is pulled back to the line and stays.
    for (float d = 20.0f; d >= -60.0f; d -= 1.0f) pc->UpdateProgress(OnRoute(d), 0.0f);
    ASSERT_TRUE(pc->IsWrongDirection());
    const float stale = pc->ProgressDistance();
    // Then the right way again: the mark goes within a few metres, long before the car is back
    // at the stale point.
    float clearedAt = 1e9f;
    for (float d = -60.0f; d <= 30.0f && clearedAt > 1e8f; d += 1.0f) {
        pc->UpdateProgress(OnRoute(d), 0.0f);
        if (!pc->IsWrongDirection()) clearedAt = d;
    }
    EXPECT_LE(clearedAt, -54.0f) << "the point stood at " << stale;
}

TEST_F(Positioning, LapsAreCountedUntilTheFinish) {
    PositioningSystem::LapsCount = 2;
    DriveTo(car, 0.0f, 399.0f);
    EXPECT_TRUE(laps.empty());
    DriveTo(car, 400.0f, 401.0f);
    EXPECT_EQ(laps, std::vector<int>{1});
    EXPECT_EQ(pc->CurrentLap(), 2);
    DriveTo(car, 402.0f, 801.0f);
    EXPECT_EQ(laps, (std::vector<int>{1, 2}));
    EXPECT_TRUE(pc->IsFinished());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(pc->CurrentLap(), 2);
    DriveTo(car, 802.0f, 1250.0f);  // the point keeps moving, nothing more is raised
    EXPECT_EQ(laps.size(), 2u);
    EXPECT_EQ(finished, 1);
    EXPECT_GT(pc->ProgressDistance(), 1200.0f);
}

TEST_F(Positioning, OneLapRaceFinishesAtTheFirstCrossing) {
    PositioningSystem::LapsCount = 1;
    DriveTo(car, 0.0f, 401.0f);
    EXPECT_EQ(laps, std::vector<int>{1});
    EXPECT_TRUE(pc->IsFinished());
}

TEST_F(Positioning, ForceFinishNotifiesOnceAndRemoteCarsOnlyGetMarked) {
    pc->ForceFinish();
    pc->ForceFinish();
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(pc->IsFinished());

    WorldLoading::IsMultiplayer = true;
    GameObject* go = GameObject::Create("Remote");
    go->AddComponent<CarController>();
    auto* remote = go->AddComponent<PositioningCar>();
    remote->IsRemote = true;
    int notes = 0;
    remote->OnForceFinishRaceAction.Add([&] { ++notes; });
    remote->OnFinishRaceAction.Add([&] { ++notes; });
    remote->ForceFinish();
    EXPECT_TRUE(remote->IsFinished());
    EXPECT_EQ(notes, 0);
}

TEST_F(Positioning, ARemoteCarPastTheLastLineCountsItsFinalLapOnce) {
    // A copy of another player's car is finished by its owner's finish event, not here: until
    // then its progress stays past the line and the final lap must not be counted again at
    // every step (its lap count and best lap went wrong).
    WorldLoading::IsMultiplayer = true;
    pc->IsRemote = true;
    PositioningSystem::LapsCount = 2;
    DriveTo(car, 0.0f, 820.0f);
    for (int step = 0; step < 50; ++step) pc->UpdateProgress(OnRoute(820.0f), 0.0f);
    EXPECT_EQ(laps, (std::vector<int>{1, 2}));
    EXPECT_FALSE(pc->IsFinished());
    EXPECT_EQ(finished, 0);
    pc->ForceFinish();  // the finish event
    EXPECT_TRUE(pc->IsFinished());
    EXPECT_EQ(finished, 0);
}

}  // namespace
