/*
 * Turns angle, speed and distance per step into points by moving between waiting and drifting, two
 * states that share one Timer. Step grows CurrentScore, and Bank adds it to TotalScore. Bank ends
 * in Cancel, so both ways out of a drift leave the same idle state.
 */
#include "game/race/DriftScore.h"

#include <algorithm>
#include <cmath>

void DriftScore::Step(const DriftConstants& k, bool needCalculate, float velocityAngle, float speedKmh, float metres,
                      float dt) {
    const float a = std::fabs(velocityAngle);
    const int side = velocityAngle < 0.0f ? -1 : 1;
    if (!InDrift) {
        if (needCalculate && a > k.MinAngle && speedKmh > k.MinSpeed) {
            // Timer is tested before it grows: with a 1 s wait and steps of 0.25 s, the fifth step
            // reaches 1.25 and the sixth starts the drift, itself earning nothing.
            if (Timer > k.WaitDriftTime) {
                InDrift = true;
                Timer = 0.0f;
                DriftDirection = side;
            } else {
                Timer += dt;
                DriftTimeProcent = Timer / k.WaitDriftTime;
            }
        } else {
            DriftTimeProcent = 0.0f;
            CurrentMultiplierScore = 0.0f;
            Timer = 0.0f;
        }
        return;
    }
    const bool drifting = needCalculate && a >= k.MinAngle && a <= k.MaxAngle && speedKmh >= k.MinSpeed;
    if (drifting) {
        DriftTimeProcent = 1.0f;
        Timer = 0.0f;
        // At 45 of 90 degrees, 0.4 m and 100 per metre give 20 points; a multiplier of 3 adds 60
        // to CurrentScore.
        const float points = (a / k.MaxAngle) * metres * k.ScorePerMeter;
        CurrentMultiplierScore += points;
        CurrentScore += points * static_cast<float>(CurrentMultiplier);
        if (CurrentMultiplierScore > k.MinScoreForIncMultiplier) {
            CurrentMultiplier = std::max(1, std::min(CurrentMultiplier + 1, k.MaxMultiplier));
            CurrentMultiplierScore = 0.0f;
        }
        if (side != DriftDirection) {
            DriftDirection = side;
            CurrentMultiplierScore = 0.0f;
        }
    } else if (Timer > k.WaitEndDriftTime) {
        Bank();
    } else {
        // A short gap keeps the score and multiplier, since drifting again resets Timer.
        Timer += dt;
        DriftTimeProcent = 1.0f - Timer / k.WaitEndDriftTime;
        CurrentMultiplierScore = 0.0f;
    }
}

void DriftScore::Bank() {
    TotalScore += CurrentScore;
    TotalScoreChanged.Invoke();
    if (CurrentScore > BestScore) BestScore = CurrentScore;
    Cancel();
}

void DriftScore::Cancel() {
    InDrift = false;
    CurrentScore = 0.0f;
    CurrentMultiplier = 1;
    CurrentMultiplierScore = 0.0f;
    Timer = 0.0f;
    DriftTimeProcent = 0.0f;
}

void DriftScore::UpdateScore(float total) {
    if (total == TotalScore) return;
    TotalScore = total;
    TotalScoreChanged.Invoke();
}
