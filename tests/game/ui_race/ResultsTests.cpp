// What the end-of-race screens book: rewards, records, completion and career totals, once.
#include <cmath>
#include <map>
#include <memory>

#include "engine/core/Format.h"
#include "engine/core/PlayerPrefs.h"
#include "game/config/OtherExtentions.h"
#include "game/profile/PlayerProfile.h"
#include "game/ui/race/RaceResults.h"
#include "tests/game/race/RaceFixture.h"

namespace {

// Pins the money formulas with literal amounts, so a change to the rounding rule or to how places
// are counted shows up as a wrong hundred.
TEST(RaceResultsFormats, RewardsRoundToTheEvenHundred) {
    struct Case {
        float first;
        // Place p counts from 0. A place of -1 or a field of 0 cars pays nothing, and n = 0 must
        // not end in a division.
        int n, p, expected;
    };
    // The reward is first * (n - p) / n, rounded to hundreds with a half going to the even one:
    // place 1 of 4 gives 750, 7.5 hundreds, so 800, while place 3 gives 250, 2.5 hundreds, so 200.
    // For 2500 and the last of 8 it is 312.5, so 300.
    for (Case c : {Case{1000, 4, 0, 1000}, Case{1000, 4, 1, 800}, Case{1000, 4, 2, 500}, Case{1000, 4, 3, 200},
                   Case{1000, 1, 0, 1000}, Case{2500, 8, 7, 300}, Case{1000, 4, -1, 0}, Case{1000, 0, 0, 0}})
        EXPECT_EQ(RaceResults::RaceReward(c.first, c.n, c.p), c.expected) << c.n << " cars, place " << c.p;
    // place money 1000 * 3/4 = 750, score money 1250 * 0.004 = 5: 755 -> 800
    EXPECT_EQ(RaceResults::DriftReward(1000, 4, 1, 1250, 0.004f), 800);
    // 500 + R(12.5) = 500 + 12 -> 5.12 hundreds -> 500
    EXPECT_EQ(RaceResults::DriftReward(1000, 2, 1, 3125, 0.004f), 500);
}

// The suffix depends on the last two digits, not just the last: 21 takes "st", but 11 and 111 take
// "th".
TEST(RaceResultsFormats, OrdinalsAndScores) {
    for (auto [n, s] : std::vector<std::pair<int, const char*>>{
             {1, "st"}, {2, "nd"}, {3, "rd"}, {4, "th"}, {11, "th"}, {12, "th"}, {13, "th"}, {21, "st"},
             {22, "nd"}, {23, "rd"}, {111, "th"}, {0, "th"}})
        EXPECT_EQ(RaceResults::GetOrdinalSuffix(n), s) << n;
    // Score text rounds a half away from zero on both sides, 12.5 to 13 and -12.5 to -13.
    // RoundHalfEven turns the same 12.5 into 12, so the two roundings can't be exchanged.
    EXPECT_EQ(RaceResults::ScoreText(12.5f), "13");
    EXPECT_EQ(RaceResults::ScoreText(0.0f), "0");
    EXPECT_EQ(RaceResults::ScoreText(-12.5f), "-13");
    EXPECT_EQ(RaceResults::RoundHalfEven(12.5f), 12);
    EXPECT_EQ(RaceResults::RoundHalfEven(13.5f), 14);
}

// The text holds the old record on its first line and the signed gap on its second, as minutes,
// seconds and hundredths: 65.5 s against 60 s leaves 5.5 s, "+00:05:50".
TEST(RaceResultsFormats, TimeAgainstTheRecord) {
    struct Case {
        // A record of 0 stands for no record yet. The fractions used here are exact in binary, so
        // float error can't shift the hundredths.
        float record, value;
        const char* text;
        bool newRecord;
    };
    for (Case c : {Case{0, 65.5f, "00:00:00\n-01:05:50", true},   // first race on the track
                   Case{60, 65.5f, "01:00:00\n+00:05:50", false},  // slower
                   Case{60, 60, "01:00:00\n-00:00:00", false},     // equal: minus, zero gap, worse
                   Case{60, 55.25f, "01:00:00\n-00:04:75", true},  // faster
                   Case{60, 0, "01:00:00\n-01:00:00", false}})     // no time taken: the record stays
    {
        RaceResults::RecordComparison r = RaceResults::CompareTime(c.record, c.value);
        EXPECT_EQ(r.Text, c.text) << c.record << " vs " << c.value;
        EXPECT_EQ(r.NewRecord, c.newRecord) << c.record << " vs " << c.value;
    }
}

// Fixture for booking a finished race into an emptied profile. The tests compare exact totals, so
// anything left by an earlier test would break them.
class BookingTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        PlayerPrefs::DeleteAll();
        // Booking remembers which race it has already booked. Without this reset that memory would
        // carry over from one test to the next.
        ForgetBookedRace();
        // A round first prize keeps the expected rewards easy to derive: with three cars the
        // winner gets 1000 and the last 1000 / 3, rounded to 300.
        track->m_MoneyForFirstPlace = 1000.0f;
    }
    void TearDown() override {
        // The hook is static and outlives the test, and its map is keyed by this scene's cars, so
        // it is dropped before the base fixture tears down.
        GameController::CarNetworkId = nullptr;
        PlayerPrefs::DeleteAll();
        RaceFixture::TearDown();
    }
    /// Network numbers as an online race hands them out: here the reverse of the given order.
    static void NumberCarsInReverse(const std::vector<CarStatistic*>& order) {
        // The map is shared and captured by value, so it lives as long as the hook and copies of
        // the hook read the same numbers.
        auto numbers = std::make_shared<std::map<const CarController*, int>>();
        // With three cars the indexes 0, 1, 2 get the numbers 3, 2, 1, so sorting by number turns
        // the given order round.
        for (size_t i = 0; i < order.size(); ++i) (*numbers)[order[i]->Car()] = static_cast<int>(order.size() - i);
        // at() throws for a car that isn't in the map, so the order passed in must hold every car
        // whose number is asked for.
        GameController::CarNetworkId = [numbers](const CarController& car) { return numbers->at(&car); };
    }
    static std::vector<std::string> Names(const std::vector<CarStatistic*>& order) {
        std::vector<std::string> names;
        for (const CarStatistic* s : order) names.push_back(s->PlayerName());
        return names;
    }

    /// A one-lap race of the player and two computer cars; the player needs `seconds` and
    /// finishes `ahead` of how many of them (the rest have driven further when it ends).
    RaceEntity* RunRace(float seconds, int beaten) {
        Launch(2);
        track->m_LapsCount = 1;
        BuildScene(4);
        world.Frame(1.0f / 60.0f);
        StartRace();
        CarController* player = GameController::PlayerCar();
        std::vector<CarController*> bots;
        for (CarController* c : GameController::AllCars())
            if (c != player) bots.push_back(c);
        // This wait comes before any car is driven to the line, so it is the lower bound of the
        // player's race time.
        world.Simulate(seconds);
        // A bot that is not beaten finishes just before the player does.
        for (size_t i = 0; i < bots.size(); ++i) DriveTo(bots[i], 0.0f, static_cast<int>(i) < beaten ? 200.0f : 401.0f);
        // Two seconds pass between the bots' finish and the player's, which makes their times
        // clearly smaller instead of tied.
        if (beaten < static_cast<int>(bots.size())) world.Simulate(2.0f);
        // The player goes last because the race is expected to be over once this car has crossed
        // the line.
        DriveTo(player, 0.0f, 401.0f);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // function has to return a pointer.
        EXPECT_TRUE(GameController::RaceIsEnded());
        // The cast gives null when the running race is of another kind.
        return dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    }
};

TEST_F(BookingTest, AWinBooksMoneyRecordsCompletionAndTotalsOnce) {
    RaceEntity* entity = RunRace(40.0f, 2);
    ASSERT_NE(entity, nullptr);
    // The times come out of the simulation, so the profile is compared with what the entity
    // measured and not with literals.
    const float t = entity->PlayerStatistics()->TotalRaceTime();
    const float lap = entity->PlayerStatistics()->BestLapTime();
    RaceResultsSheet sheet = BookRaceResults(*entity, track, 1, 400.0f, true);
    ASSERT_TRUE(sheet.Filled);
    EXPECT_EQ(sheet.PlayerIndex, 0);
    EXPECT_EQ(sheet.Reward, 1000);
    EXPECT_EQ(sheet.MoneyCaptionText, "+$1000");
    EXPECT_EQ(PlayerProfile::Money(), 1000);
    EXPECT_TRUE(PlayerProfile::TrackIsComplited(track));
    EXPECT_FLOAT_EQ(PlayerProfile::GetRaceTimeForTrack(track), t);
    EXPECT_FLOAT_EQ(PlayerProfile::GetBestLapForTrack(track), lap);
    EXPECT_TRUE(sheet.RaceTimeRecord.NewRecord);
    // Career race time grows by whole seconds, while the track record above keeps the unrounded
    // time.
    EXPECT_FLOAT_EQ(PlayerProfile::RaceTime(), std::nearbyint(t));
    EXPECT_FLOAT_EQ(PlayerProfile::TotalDistance(), 400.0f);
    ASSERT_EQ(sheet.Rows.size(), 3u);
    // The winner's row shows the full time; the rows below it show a gap.
    EXPECT_EQ(sheet.Rows[0].Time, OtherExtentions::ToStringTime(t));
    EXPECT_EQ(sheet.Rows[1].Time.front(), '+') << "the others show their gap to the winner";

    // The screen asking again for the same race books nothing more.
    RaceResultsSheet again = BookRaceResults(*entity, track, 1, 400.0f, true);
    // The second sheet is still filled for display with the same reward. Only the balance and the
    // totals must stay as they were.
    EXPECT_EQ(again.Reward, 1000);
    EXPECT_EQ(PlayerProfile::Money(), 1000);
    EXPECT_FLOAT_EQ(PlayerProfile::TotalDistance(), 400.0f);
}

TEST_F(BookingTest, ALosingSlowerRaceKeepsTheRecord) {
    // Both records are 30 s and the run lasts at least 40 s, so neither the race time nor the lap
    // can beat them.
    PlayerProfile::SetRaceTimeForTrack(track, 30.0f);
    PlayerProfile::SetBestLapForTrack(track, 30.0f);
    // A balance that isn't zero shows that the reward is added and doesn't replace it: 50 + 300 =
    // 350.
    PlayerProfile::SetMoney(50);
    RaceEntity* entity = RunRace(40.0f, 0);  // both bots finish 2 s earlier: third of three
    RaceResultsSheet sheet = BookRaceResults(*entity, track, 1, 400.5f, true);
    EXPECT_EQ(sheet.PlayerIndex, 2);
    EXPECT_EQ(sheet.Reward, 300);  // 1000 / 3 = 333.3 -> 3.33 hundreds -> 300
    EXPECT_EQ(PlayerProfile::Money(), 350);
    EXPECT_FALSE(PlayerProfile::TrackIsComplited(track));
    EXPECT_FLOAT_EQ(PlayerProfile::GetRaceTimeForTrack(track), 30.0f);
    EXPECT_FLOAT_EQ(PlayerProfile::GetBestLapForTrack(track), 30.0f);
    EXPECT_FALSE(sheet.RaceTimeRecord.NewRecord);
    // Ten characters cover the eight of the old record, the line break and the sign. The digits of
    // the gap depend on the simulation and are left out.
    EXPECT_EQ(sheet.RaceTimeRecord.Text.substr(0, 10), "00:30:00\n+");
    EXPECT_FLOAT_EQ(PlayerProfile::TotalDistance(), 400.0f) << "the circuit length is truncated";
}

// The last argument says whether the race had launch parameters. Without them even a win leaves
// the sheet unfilled and the profile untouched.
TEST_F(BookingTest, NoLaunchParametersBooksNothing) {
    RaceEntity* entity = RunRace(20.0f, 2);
    RaceResultsSheet sheet = BookRaceResults(*entity, track, 1, 400.0f, false);
    EXPECT_FALSE(sheet.Filled);
    EXPECT_EQ(PlayerProfile::Money(), 0);
    EXPECT_FLOAT_EQ(PlayerProfile::GetRaceTimeForTrack(track), 0.0f);
    EXPECT_FLOAT_EQ(PlayerProfile::RaceTime(), 0.0f);
}

// The standings and the results sheet must break a tie the same way, so both are checked against
// one expected order.
TEST_F(BookingTest, TiedTimesOrderByNetworkNumberLikeTheStandings) {
    RaceEntity* entity = RunRace(20.0f, 2);
    // This copy keeps the order of arrival, which is needed again at the end after the standings
    // have been sorted differently.
    std::vector<CarStatistic*> arrival = entity->CarsStatistics();
    ASSERT_EQ(arrival.size(), 3u);
    // Three cars over the line in one physics step; the leader's time is what they share.
    for (CarStatistic* s : arrival) s->SetRaceTime(50.0f);
    // arrival[2] now has number 1 and arrival[0] number 3, so an ascending order by number is the
    // exact reverse of arrival and can't pass by accident.
    NumberCarsInReverse(arrival);
    std::vector<CarStatistic*> standings = entity->Standings();
    // The flag chooses the key: false orders by race time, true by drift score. The vector is
    // sorted in place.
    OrderFinalStandings(standings, false);
    const std::vector<std::string> expected{arrival[2]->PlayerName(), arrival[1]->PlayerName(), arrival[0]->PlayerName()};
    EXPECT_EQ(Names(standings), expected);
    RaceResultsSheet sheet = BookRaceResults(*entity, track, 1, 400.0f, true);
    ASSERT_EQ(sheet.Rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.Rows[i].Name, expected[i]) << i;
        EXPECT_EQ(sheet.Rows[i].IsPlayer, arrival[2 - i] == entity->PlayerStatistics()) << i;
    }
    // A zero gap in the rows is written with a plus, whereas CompareTime writes an equal time with
    // a minus.
    EXPECT_EQ(sheet.Rows[1].Time, "+00:00:00");
    // Offline (no numbers) a tie keeps the order the cars crossed the line in.
    GameController::CarNetworkId = nullptr;
    // The standings are fetched afresh because the previous vector was reordered by network
    // number.
    standings = entity->Standings();
    OrderFinalStandings(standings, false);
    EXPECT_EQ(Names(standings), Names(arrival));
}

// These races are booked as they stand after some simulated seconds, without RunRace and without
// driving a car over the line.
class DriftBookingTest : public BookingTest {};

TEST_F(DriftBookingTest, CareerTotalsBestDriftAndClearWin) {
    // Seeded career values make it visible which totals a scoreless race adds to and which it
    // leaves alone.
    PlayerProfile::SetTotalScore(100);
    PlayerProfile::SetBestScore(5000);
    PlayerProfile::SetBestScoreCar("Old");
    Launch(1, driftRegime);
    track->m_LapsCount = 1;
    BuildScene(4);
    world.Frame(1.0f / 60.0f);
    StartRace();
    world.Simulate(10.0f);
    auto* entity = dynamic_cast<DriftRaceEntity*>(GameController::RaceEntity());
    ASSERT_NE(entity, nullptr);
    // Nobody scored: a tie at 0 does not complete the track.
    DriftResultsSheet sheet = BookDriftResults(*entity, track, 1, 400.9f, true, "Coupe");
    EXPECT_FALSE(sheet.TrackCompleted);
    // The second line is the race's score minus the old best, 0 - 5000. As that is no new best,
    // the car name "Old" isn't replaced by "Coupe".
    EXPECT_EQ(sheet.PrevBestScoreText, "5000\n-5000");
    EXPECT_FALSE(sheet.BestScoreRecord);
    EXPECT_EQ(PlayerProfile::BestScoreCar(), "Old");
    // The spaces around this plus belong to the expected text; the distance line below has none.
    EXPECT_EQ(sheet.PrevTotalScoreText, "100\n + 0");
    // The circuit length 400.9 is truncated to 400, not rounded to 401.
    EXPECT_EQ(sheet.PrevTotalDistanceText, "0\n+400");
    // Drift rows carry the place, counted from 1, inside the name.
    EXPECT_EQ(sheet.Rows[0].Name.substr(0, 3), "1: ");
    EXPECT_EQ(PlayerProfile::TotalScore(), 100);
    EXPECT_FLOAT_EQ(PlayerProfile::TotalDistance(), 400.0f);
    EXPECT_FLOAT_EQ(PlayerProfile::RaceTime(), std::nearbyint(entity->PlayerDriftStatistics()->TotalRaceTime()));
    // place money 1000 or 500 with no score: the sheet's reward is what the balance got
    EXPECT_EQ(PlayerProfile::Money(), sheet.Reward);
    EXPECT_EQ(sheet.MoneyCaptionText, "+$" + std::to_string(sheet.Reward));
}

TEST_F(DriftBookingTest, TiedScoresOrderByNetworkNumberLikeTheStandings) {
    Launch(2, driftRegime);
    track->m_LapsCount = 1;
    BuildScene(4);
    world.Frame(1.0f / 60.0f);
    StartRace();
    world.Simulate(2.0f);
    auto* entity = dynamic_cast<DriftRaceEntity*>(GameController::RaceEntity());
    ASSERT_NE(entity, nullptr);
    std::vector<CarStatistic*> given = entity->Standings();  // all on 0 points
    ASSERT_EQ(given.size(), 3u);
    NumberCarsInReverse(given);
    std::vector<CarStatistic*> standings = given;
    // With true the scores are compared first. They are all 0 here, so the network numbers alone
    // decide the order.
    OrderFinalStandings(standings, true);
    DriftResultsSheet sheet = BookDriftResults(*entity, track, 1, 400.0f, true, "Coupe");
    ASSERT_EQ(sheet.Rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(standings[i], given[2 - i]) << i;
        EXPECT_EQ(sheet.Rows[i].Name, Format("{0}: {1}", i + 1, given[2 - i]->PlayerName())) << i;
    }
}

}  // namespace
