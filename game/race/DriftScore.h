#pragma once
// The drift scoring state machine of one car, apart from the car and the race so that it can
// be driven with plain numbers. CarStatisticsDriftRegime feeds it once per physics step.
//
// Inputs of a step: the drift angle a = |VelocityAngle| (degrees), the side of the slide
// (VelocityAngle < 0: -1, velocity left of the nose; else 1), the speed v in km/h and the metres
// covered in the step, plus whether points may be earned at all (the car is going the right way
// at its furthest progress so far).
//
// Not in a drift: a > MinAngle and v > MinSpeed (strictly) for longer than WaitDriftTime starts
// one. In a drift: MinAngle <= a <= MaxAngle and v >= MinSpeed earns
//   points = (a / MaxAngle) * metres * ScorePerMeter,  CurrentScore += points * CurrentMultiplier
// and every MinScoreForIncMultiplier points (without multiplier) raise the multiplier by one, up
// to MaxMultiplier; changing side loses the progress toward the next step. Out of the window
// for longer than WaitEndDriftTime banks the drift into TotalScore.
#include "engine/core/Action.h"

struct DriftConstants {
    float WaitDriftTime = 1.0f;     ///< s
    float WaitEndDriftTime = 1.0f;  ///< s
    float MinAngle = 10.0f;         ///< degrees
    float MaxAngle = 90.0f;         ///< degrees
    float MinSpeed = 20.0f;         ///< km/h
    float ScorePerMeter = 100.0f;   ///< points per metre
    int MaxMultiplier = 5;
    float MinScoreForIncMultiplier = 2000.0f;
};

struct DriftScore {
    float TotalScore = 0.0f;
    float BestScore = 0.0f;
    float CurrentScore = 0.0f;
    int CurrentMultiplier = 1;
    bool InDrift = false;
    float DriftTimeProcent = 0.0f;  ///< 0..1 gauge of the start wait, 1 in a drift, falling at the end
    int DriftDirection = 0;         ///< 1 or -1 while drifting
    float CurrentMultiplierScore = 0.0f;
    float Timer = 0.0f;             ///< s of start or end wait
    /// Raised whenever TotalScore changes.
    Action<> TotalScoreChanged;

    /// One physics step of `dt` seconds.
    void Step(const DriftConstants& k, bool needCalculate, float velocityAngle, float speedKmh, float metres,
              float dt);
    /// Banks the drift in progress (end of a drift, the car's own finish).
    void Bank();
    /// Drops the drift in progress without banking it (reset, ResetDriftCollision).
    void Cancel();
    /// Stores a total from elsewhere (the network); raises TotalScoreChanged when it differs.
    void UpdateScore(float total);
};
