#include <gtest/gtest.h>

#include "game/race/DriftScore.h"

namespace {

constexpr float kDt = 0.02f;

// A car sliding at `angle` degrees (signed: + velocity right of the nose) at `kmh`.
struct Slide {
    DriftConstants k;
    DriftScore s;
    int changed = 0;
    Slide() { s.TotalScoreChanged.Add([this] { ++changed; }); }
    void Steps(int n, float angle, float kmh, bool needCalculate = true) {
        for (int i = 0; i < n; ++i) s.Step(k, needCalculate, angle, kmh, kmh / 3.6f * kDt, kDt);
    }
    // Slides until the drift has started (just over WaitDriftTime of sliding).
    void Start(float angle = 45.0f, float kmh = 72.0f) {
        for (int i = 0; i < 100 && !s.InDrift; ++i) Steps(1, angle, kmh);
        ASSERT_TRUE(s.InDrift);
    }
};

TEST(DriftScore, StartsAfterTheWaitAndOnlyAboveTheThresholds) {
    Slide d;
    d.Steps(50, 45.0f, 72.0f);
    EXPECT_FALSE(d.s.InDrift);
    EXPECT_NEAR(d.s.DriftTimeProcent, 1.0f, 1e-3f);
    d.Steps(2, 45.0f, 72.0f);
    EXPECT_TRUE(d.s.InDrift);
    EXPECT_EQ(d.s.DriftDirection, 1);

    struct Case {
        float angle, kmh;
    } noStart[] = {{10.0f, 72.0f}, {9.0f, 72.0f}, {45.0f, 20.0f}, {-10.0f, 100.0f}};
    for (const Case& c : noStart) {
        Slide e;
        e.Steps(100, c.angle, c.kmh);
        EXPECT_FALSE(e.s.InDrift) << c.angle << " deg at " << c.kmh;
        EXPECT_EQ(e.s.Timer, 0.0f);
    }
    Slide wrongWay;
    wrongWay.Steps(100, 45.0f, 72.0f, false);
    EXPECT_FALSE(wrongWay.s.InDrift);
}

TEST(DriftScore, PointsAndMultiplier) {
    Slide d;
    d.Start();
    // 45 deg at 20 m/s: 0.5 * 0.4 m * 100 = 20 points a step; the multiplier steps after 101 steps.
    d.Steps(1, 45.0f, 72.0f);
    EXPECT_NEAR(d.s.CurrentScore, 20.0f, 1e-3f);
    d.Steps(98, 45.0f, 72.0f);
    EXPECT_EQ(d.s.CurrentMultiplier, 1);
    d.Steps(2, 45.0f, 72.0f);  // 2000 points (within rounding) and then more than 2000
    EXPECT_EQ(d.s.CurrentMultiplier, 2);
    EXPECT_EQ(d.s.CurrentMultiplierScore, 0.0f);
    const float before = d.s.CurrentScore;
    d.Steps(1, 45.0f, 72.0f);
    EXPECT_NEAR(d.s.CurrentScore - before, 40.0f, 1e-3f);
    // The multiplier stops at MaxMultiplier.
    d.Steps(2000, 45.0f, 72.0f);
    EXPECT_EQ(d.s.CurrentMultiplier, 5);
}

TEST(DriftScore, ExactlyMinAngleKeepsADriftAboveMaxAngleScoresNothing) {
    Slide d;
    d.Start();
    const float score = d.s.CurrentScore;
    d.Steps(10, 10.0f, 72.0f);
    EXPECT_TRUE(d.s.InDrift);
    EXPECT_GT(d.s.CurrentScore, score);

    Slide back;  // sliding backwards: starts a drift but earns nothing and runs out
    back.Steps(52, 120.0f, 72.0f);
    EXPECT_TRUE(back.s.InDrift);
    back.Steps(60, 120.0f, 72.0f);
    EXPECT_FALSE(back.s.InDrift);
    EXPECT_EQ(back.s.TotalScore, 0.0f);
}

TEST(DriftScore, SideChangeAndShortInterruptionKeepTheMultiplierButNotItsProgress) {
    Slide d;
    d.Start();
    d.Steps(101, 45.0f, 72.0f);  // multiplier 2
    d.Steps(20, 45.0f, 72.0f);
    EXPECT_GT(d.s.CurrentMultiplierScore, 0.0f);
    d.Steps(1, -45.0f, 72.0f);  // flick to the other side
    EXPECT_EQ(d.s.DriftDirection, -1);
    EXPECT_EQ(d.s.CurrentMultiplierScore, 0.0f);
    EXPECT_EQ(d.s.CurrentMultiplier, 2);

    const float score = d.s.CurrentScore;
    d.Steps(25, 0.0f, 72.0f);  // half a second straight
    EXPECT_TRUE(d.s.InDrift);
    EXPECT_EQ(d.s.CurrentScore, score);
    EXPECT_EQ(d.s.CurrentMultiplier, 2);
    EXPECT_NEAR(d.s.DriftTimeProcent, 0.5f, 0.03f);
    d.Steps(1, -45.0f, 72.0f);
    EXPECT_GT(d.s.CurrentScore, score);
}

TEST(DriftScore, BankingAndCancelling) {
    Slide d;
    d.Start();
    d.Steps(50, 45.0f, 72.0f);
    const float drift = d.s.CurrentScore;
    d.Steps(52, 0.0f, 72.0f);  // longer than WaitEndDriftTime straight: banked
    EXPECT_FALSE(d.s.InDrift);
    EXPECT_FLOAT_EQ(d.s.TotalScore, drift);
    EXPECT_FLOAT_EQ(d.s.BestScore, drift);
    EXPECT_EQ(d.changed, 1);
    EXPECT_EQ(d.s.CurrentMultiplier, 1);

    d.Start();
    d.Steps(10, 45.0f, 72.0f);
    d.s.Cancel();  // a reset or a ResetDriftCollision contact
    EXPECT_FALSE(d.s.InDrift);
    EXPECT_EQ(d.s.CurrentScore, 0.0f);
    EXPECT_FLOAT_EQ(d.s.TotalScore, drift);
    EXPECT_EQ(d.changed, 1);

    d.s.UpdateScore(drift);  // same total: no notification
    EXPECT_EQ(d.changed, 1);
    d.s.UpdateScore(drift + 5.0f);
    EXPECT_EQ(d.changed, 2);
}

}  // namespace
