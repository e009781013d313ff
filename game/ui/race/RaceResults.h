#pragma once
// What the end-of-race screens show and what they book into the player profile, computed apart
// from the screens so that a headless race books exactly what a windowed one does.
//
// Booking happens once per race: BookRaceResults / BookDriftResults remember the race
// controller they booked for and return the same sheet (booking nothing) when asked again for
// that race. A new race scene has a new controller, so a restart books again.
//
// Rounding: R(x) is the nearest integer with exact halves to the even one (rewards, career
// time); the score format "########0" rounds halves away from zero. All reward arithmetic is
// in single-precision floats, so 1000 x 3 / 4 = 750 gives 7.5 hundreds and an 800 reward.
#include <string>
#include <vector>

#include "engine/math/Color.h"

class BaseRaceEntity;
class RaceEntity;
class DriftRaceEntity;
class CarStatistic;
namespace GameBalance { class TrackPreset; }

namespace RaceResults {

/// Nearest integer, exact halves to the even integer.
int RoundHalfEven(float value);
/// "########0": nearest whole number, halves away from zero, at least one digit.
std::string ScoreText(float score);
/// English ordinal suffix of `num` ("st", "nd", "rd", "th"), judged on its decimal text.
std::string GetOrdinalSuffix(int num);
/// Money for place `p` (0-based) of `n`: 100 x R(R(first x (n - p) / n) x 0.01).
int RaceReward(float moneyForFirstPlace, int n, int p);
/// Place money plus score money (R(score x perPoint)), to the nearest hundred.
int DriftReward(float moneyForFirstPlace, int n, int p, float totalScore, float moneyPerPoint);

/// One comparison of this race's time with a stored record (0 = none):
/// "<record>\n<sign><|value - record|>", "+" only when a record exists and was not beaten.
struct RecordComparison {
    std::string Text;
    bool NewRecord = false;  ///< the value replaces the record (shown in the better colour)
};
/// `value` <= 0 (no time taken) never replaces a record.
RecordComparison CompareTime(float record, float value);

}  // namespace RaceResults

/// One row of a results table.
struct ResultRow {
    std::string Name;
    int Position = 0;       ///< 1-based
    std::string Time;       ///< race: the winner's time, then "+gap"; drift: the score
    bool IsPlayer = false;
    float Value = 0.0f;     ///< race: total time (s); drift: total score
};

/// The race-regime end screen's content.
struct RaceResultsSheet {
    bool Filled = false;  ///< false when the race had no launch parameters (nothing booked)
    std::vector<ResultRow> Rows;  ///< by total race time, fastest first
    int PlayerIndex = -1;
    int Reward = 0;
    bool TrackCompleted = false;
    std::string RaceTimeText, BestLapText;          ///< this race
    RaceResults::RecordComparison RaceTimeRecord, BestLapRecord;  ///< against the records before this race
    std::string MoneyCaptionText;                   ///< "+$<reward>"
    float RaceTime = 0.0f, BestLap = 0.0f;          ///< this race, s
    float RecordRaceTimeBefore = 0.0f, RecordLapBefore = 0.0f;  ///< 0 = none
    int CareerTimeAdded = 0;                        ///< s
    int DistanceAdded = 0;                          ///< m
};

/// The drift-regime end screen's content.
struct DriftResultsSheet {
    std::vector<ResultRow> Rows;  ///< names "<place>: <name>", scores R(total)
    int PlayerIndex = -1;
    int Reward = 0;
    bool TrackCompleted = false;
    std::string MoneyCaptionText;
    std::string EndTotalScoreText, PrevTotalScoreText;
    std::string EndBestScoreText, PrevBestScoreText;
    bool BestScoreRecord = false;
    std::string EndTotalTimeText, PrevRaceTimeText;
    std::string TotalDistanceText, PrevTotalDistanceText;
};

/// Books a race-regime race whose cars have all finished: money for the place, the track's
/// race-time and best-lap records, completion for a win, career time and distance.
/// `laps` and `circuitLength` (m) give the distance driven; `track` null books nothing.
RaceResultsSheet BookRaceResults(const RaceEntity& entity, const GameBalance::TrackPreset* track, int laps,
                                 float circuitLength, bool hasLaunchParameters);

/// Books a drift race: money for the place and the score (none without launch parameters),
/// completion for a clear win, career score, best drift with its car, time and distance.
DriftResultsSheet BookDriftResults(const DriftRaceEntity& entity, const GameBalance::TrackPreset* track, int laps,
                                   float circuitLength, bool hasLaunchParameters, const std::string& carName);

/// The current race (controller) has been booked by one of the above.
bool ResultsBookedThisRace();
/// Forgets which race was booked (tests that book the same controller twice on purpose).
void ForgetBookedRace();
