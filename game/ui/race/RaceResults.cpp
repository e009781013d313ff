/*
 * Turns a finished race into a results sheet and writes its rewards, records and career totals to
 * the player profile. Both booking functions first look for a sheet already stored under the
 * current controller's id, then rank the cars, find the player's row, work out the money and
 * update the profile. Old profile values are read before they are overwritten, because the sheet
 * shows them beside the new ones. The finished sheet goes into a single shared slot, so only the
 * latest booking is remembered. The reward and comparison helpers touch no profile state and can
 * be used alone.
 */
#include "game/ui/race/RaceResults.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "game/config/B.h"
#include "game/config/OtherExtentions.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/GameController.h"
#include "game/race/RaceEntity.h"

using OtherExtentions::ToStringTime;

namespace RaceResults {

int RoundHalfEven(float value) { return static_cast<int>(std::nearbyint(value)); }

// lround takes 2.5 to 3, so this text can differ by one from RoundHalfEven on an exact half.
std::string ScoreText(float score) { return std::to_string(std::lround(score)); }

std::string GetOrdinalSuffix(int num) {
    const std::string text = std::to_string(num);
    auto endsWith = [&](const char* s) {
        const std::string e(s);
        return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
    };
    // Tested before the single digits, otherwise 11 would become "11st". Matching the ending also
    // covers 112, while 21 falls through to "st".
    if (endsWith("11") || endsWith("12") || endsWith("13")) return "th";
    if (endsWith("1")) return "st";
    if (endsWith("2")) return "nd";
    if (endsWith("3")) return "rd";
    return "th";
}

// Each place loses an equal share of the first prize, and last place still earns 1/n of it. With
// 1000 for first and four cars, last place has 250, which is 2.5 hundreds and rounds to the even
// 2, so it pays 200.
int RaceReward(float moneyForFirstPlace, int n, int p) {
    if (n <= 0 || p < 0) return 0;
    const float share = moneyForFirstPlace * static_cast<float>(n - p) / static_cast<float>(n);
    const float hundreds = static_cast<float>(RoundHalfEven(share)) * 0.01f;
    return 100 * RoundHalfEven(hundreds);
}

// Place and score money are each rounded to whole units, and only their sum goes to hundreds.
// Second of four with a first prize of 1000 has 750; 2345.4 points at 0.1 add 235; 985 then pays
// 1000.
int DriftReward(float moneyForFirstPlace, int n, int p, float totalScore, float moneyPerPoint) {
    if (n <= 0 || p < 0) return 0;
    const int place = RoundHalfEven(moneyForFirstPlace * static_cast<float>(n - p) / static_cast<float>(n));
    const int score = RoundHalfEven(totalScore * moneyPerPoint);
    const float hundreds = static_cast<float>(place + score) * 0.01f;
    return 100 * RoundHalfEven(hundreds);
}

RecordComparison CompareTime(float record, float value) {
    const bool hasRecord = record > 0.0f;
    RecordComparison c;
    c.Text = Format("{0}\n{1}{2}", ToStringTime(record), hasRecord && value > record ? "+" : "-",
                    ToStringTime(value - record));
    // Without the test for a positive value, a missing time of 0 would beat every record. An equal
    // time leaves the old record in place.
    c.NewRecord = value > 0.0f && (!hasRecord || value < record);
    return c;
}

}  // namespace RaceResults

namespace {

using RaceResults::RoundHalfEven;

// The last booking, keyed by controller id, with 0 meaning none. A booking fills one of the two
// sheets and leaves the other empty.
struct Booked {
    uint64_t controller = 0;
    std::optional<RaceResultsSheet> race;
    std::optional<DriftResultsSheet> drift;
};
Booked& LastBooked() {
    static Booked b;
    return b;
}

uint64_t CurrentRaceId() {
    GameController* gc = GameController::Instance();
    return gc ? gc->InstanceId() : 0;
}

int DistanceOfRace(int laps, float circuitLength) {
    // The length is cut to whole metres before multiplying, so 3 laps of 1234.9 m count as 3702 m.
    // A negative length counts as 0.
    return laps * static_cast<int>(std::trunc(std::max(0.0f, circuitLength)));
}

}  // namespace

void ForgetBookedRace() { LastBooked() = Booked{}; }

bool ResultsBookedThisRace() {
    const Booked& b = LastBooked();
    // An id of 0 on both sides must not count as a match, hence the first test.
    return b.controller != 0 && b.controller == CurrentRaceId() && (b.race || b.drift);
}

RaceResultsSheet BookRaceResults(const RaceEntity& entity, const GameBalance::TrackPreset* track, int laps,
                                 float circuitLength, bool hasLaunchParameters) {
    const uint64_t race = CurrentRaceId();
    Booked& booked = LastBooked();
    // Returns before any profile write, so asking again for the same race pays no second reward.
    if (race != 0 && booked.controller == race && booked.race) return *booked.race;

    RaceResultsSheet sheet;
    // This empty sheet is not stored, so the race still counts as not booked.
    if (!hasLaunchParameters) return sheet;
    sheet.Filled = true;

    // The same order as the online standings, so every client shows the same sheet.
    std::vector<CarStatistic*> ordered = entity.CarsStatistics();
    // Sorts a copy of the list, leaving the entity's own order alone.
    OrderFinalStandings(ordered, false);
    const float winner = ordered.empty() ? 0.0f : ordered.front()->TotalRaceTime();
    CarStatistic* player = entity.PlayerStatistics();
    for (size_t i = 0; i < ordered.size(); ++i) {
        ResultRow row;
        row.Name = ordered[i]->PlayerName();
        row.Position = static_cast<int>(i) + 1;
        row.Value = ordered[i]->TotalRaceTime();
        // Later rows show the distance to the winner: 62.5 s behind a winning 61.2 s gives a gap
        // of 1.3 s.
        row.Time = i == 0 ? ToStringTime(winner) : Format("+{0}", ToStringTime(row.Value - winner));
        row.IsPlayer = ordered[i] == player;
        if (row.IsPlayer) sheet.PlayerIndex = static_cast<int>(i);
        sheet.Rows.push_back(std::move(row));
    }

    const int n = static_cast<int>(ordered.size());
    const int p = sheet.PlayerIndex;
    // An index of 0 or more also means that the player pointer matched a listed car, so it can be
    // followed below.
    if (p >= 0 && track) {
        sheet.Reward = RaceResults::RaceReward(track->MoneyForFirstPlace(), n, p);
        if (p == 0) {
            sheet.TrackCompleted = true;
            PlayerProfile::SetTrackAsComplited(track);
        }
        PlayerProfile::SetMoney(PlayerProfile::Money() + sheet.Reward);

        sheet.RaceTime = player->TotalRaceTime();
        sheet.BestLap = player->BestLapTime();
        // Both records are read before either is replaced, so the sheet compares against the times
        // that stood before this race.
        sheet.RecordRaceTimeBefore = PlayerProfile::GetRaceTimeForTrack(track);
        sheet.RecordLapBefore = PlayerProfile::GetBestLapForTrack(track);
        sheet.RaceTimeRecord = RaceResults::CompareTime(sheet.RecordRaceTimeBefore, sheet.RaceTime);
        if (sheet.RaceTimeRecord.NewRecord) PlayerProfile::SetRaceTimeForTrack(track, sheet.RaceTime);
        sheet.BestLapRecord = RaceResults::CompareTime(sheet.RecordLapBefore, sheet.BestLap);
        if (sheet.BestLapRecord.NewRecord) PlayerProfile::SetBestLapForTrack(track, sheet.BestLap);

        // Career time grows in whole seconds, and the sheet keeps the same rounded amount that is
        // added to the profile.
        sheet.CareerTimeAdded = RoundHalfEven(sheet.RaceTime);
        sheet.DistanceAdded = DistanceOfRace(laps, circuitLength);
        PlayerProfile::SetRaceTime(PlayerProfile::RaceTime() + static_cast<float>(sheet.CareerTimeAdded));
        PlayerProfile::SetTotalDistance(PlayerProfile::TotalDistance() + static_cast<float>(sheet.DistanceAdded));

        sheet.RaceTimeText = ToStringTime(sheet.RaceTime);
        sheet.BestLapText = ToStringTime(sheet.BestLap);
    }
    sheet.MoneyCaptionText = Format("+${0}", sheet.Reward);
    Log::Info("Race booked: place {0} of {1}, +${2}, race time {3}{4}, best lap {5}{6}", p + 1, n, sheet.Reward,
              ToStringTime(sheet.RaceTime), sheet.RaceTimeRecord.NewRecord ? " (record)" : "",
              ToStringTime(sheet.BestLap), sheet.BestLapRecord.NewRecord ? " (record)" : "");
    // Stored after all profile writes, including when there was no track or player to book for, so
    // a repeated call gets this same sheet.
    booked = Booked{race, sheet, std::nullopt};
    return sheet;
}

DriftResultsSheet BookDriftResults(const DriftRaceEntity& entity, const GameBalance::TrackPreset* track, int laps,
                                   float circuitLength, bool hasLaunchParameters, const std::string& carName) {
    const uint64_t race = CurrentRaceId();
    Booked& booked = LastBooked();
    if (race != 0 && booked.controller == race && booked.drift) return *booked.drift;

    DriftResultsSheet sheet;
    std::vector<CarStatistic*> ordered = entity.Standings();
    OrderFinalStandings(ordered, true);
    std::vector<CarStatisticsDriftRegime*> list;
    // The unchecked cast requires every car in a drift race's standings to carry drift statistics.
    for (CarStatistic* s : ordered) list.push_back(static_cast<CarStatisticsDriftRegime*>(s));
    CarStatisticsDriftRegime* player = entity.PlayerDriftStatistics();
    for (size_t i = 0; i < list.size(); ++i) {
        ResultRow row;
        row.Position = static_cast<int>(i) + 1;
        row.Name = Format("{0}: {1}", row.Position, list[i]->PlayerName());
        row.Value = list[i]->TotalScore();
        row.Time = std::to_string(RoundHalfEven(row.Value));
        row.IsPlayer = list[i] == player;
        if (row.IsPlayer) sheet.PlayerIndex = static_cast<int>(i);
        sheet.Rows.push_back(std::move(row));
    }
    const int n = static_cast<int>(list.size());
    const int p = sheet.PlayerIndex;
    const float total = player ? player->TotalScore() : 0.0f;
    const float best = player ? player->BestScore() : 0.0f;
    const float time = player ? player->TotalRaceTime() : 0.0f;

    // Only the reward and the completion depend on these conditions; the career totals further
    // down are updated either way.
    if (hasLaunchParameters && track && player) {
        const GameBalance::GameSettings* gs = B::GameSettings();
        const GameBalance::DriftRegimeSettings* drift = gs ? gs->DriftRegimeSettings() : nullptr;
        sheet.Reward = RaceResults::DriftReward(track->MoneyForFirstPlace(), n, p, total,
                                                drift ? drift->MoneyForDriftMultiplier() : 0.0f);
        // A rival with an equal total is enough to deny completion, so two cars at 5000 points
        // leave the track uncompleted even for the one listed first. A player alone on the track
        // wins clearly.
        bool clearWin = true;
        for (CarStatisticsDriftRegime* s : list)
            if (s != player && !(s->TotalScore() < total)) clearWin = false;
        if (clearWin) {
            sheet.TrackCompleted = true;
            PlayerProfile::SetTrackAsComplited(track);
        }
    }
    PlayerProfile::SetMoney(PlayerProfile::Money() + sheet.Reward);

    // Taken before the setters below, since the sheet shows each old value with this race's
    // contribution under it.
    const int s0 = PlayerProfile::TotalScore();
    const int b0 = PlayerProfile::BestScore();
    const float t0 = PlayerProfile::RaceTime();
    const float d0 = PlayerProfile::TotalDistance();

    sheet.PrevTotalScoreText = Format("{0}\n + {1}", s0, RaceResults::ScoreText(total));
    // The profile holds whole points. A total of 2344.5 adds 2344 here, while the text above shows
    // 2345 because ScoreText rounds halves upward.
    PlayerProfile::SetTotalScore(s0 + RoundHalfEven(total));

    // A negative difference brings its own minus sign, so only a plus is added: a best of 1800
    // against 2000 shows "-200", and 2345.4 shows "+345".
    const int d = RoundHalfEven(best - static_cast<float>(b0));
    sheet.PrevBestScoreText = Format("{0}\n{1}{2}", b0, d > 0 ? "+" : "", d);
    // Compared as stored (whole points): a drift of 2345.4 does not beat its own stored 2345
    // again, which would show a difference of 0 as a new record and take the record's car.
    if (RoundHalfEven(best) > b0) {
        sheet.BestScoreRecord = true;
        PlayerProfile::SetBestScore(RoundHalfEven(best));
        PlayerProfile::SetBestScoreCar(carName);
    }

    sheet.PrevRaceTimeText = Format("{0}\n+{1}", ToStringTime(t0), ToStringTime(time));
    // The sheet shows the race time as measured, but the career total takes it rounded to whole
    // seconds.
    PlayerProfile::SetRaceTime(t0 + static_cast<float>(RoundHalfEven(time)));

    const int distance = DistanceOfRace(laps, circuitLength);
    sheet.PrevTotalDistanceText = Format("{0}\n+{1}", d0, distance);
    PlayerProfile::SetTotalDistance(d0 + static_cast<float>(distance));

    sheet.MoneyCaptionText = Format("+${0}", sheet.Reward);
    sheet.EndTotalScoreText = RaceResults::ScoreText(total);
    sheet.EndBestScoreText = RaceResults::ScoreText(best);
    sheet.EndTotalTimeText = ToStringTime(time);
    sheet.TotalDistanceText = std::to_string(distance);
    Log::Info("Drift race booked: place {0} of {1}, +${2}, score {3}{4}", p + 1, n, sheet.Reward,
              sheet.EndTotalScoreText, sheet.BestScoreRecord ? " (best drift)" : "");
    // Replaces whatever booking was held before, so the slot describes this race alone.
    booked = Booked{race, std::nullopt, sheet};
    return sheet;
}
