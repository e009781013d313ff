// Whole races of the racer binary, headless, booking into one data folder: each race books the
// money of its place, the track records and the career totals exactly once, and a faster lap
// replaces the lap record and the ghost while a slower one leaves both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

// Turns minutes, seconds and hundredths into seconds: "01:23:45" gives 60 + 23 + 0.45 = 83.45.
// Text without three numbers gives -1, which no real time equals.
float ParseTime(const std::string& t) {  // "mm:ss:hh"
    int m = 0, s = 0, h = 0;
    if (std::sscanf(t.c_str(), "%d:%d:%d", &m, &s, &h) != 3) return -1.0f;
    return static_cast<float>(m * 60 + s) + static_cast<float>(h) / 100.0f;
}

// What one run printed about itself. Place and cars stay 0 when no result line was recognised.
struct Race {
    int place = 0, cars = 0;
    float time = 0, bestLap = 0;
    bool ghostSaved = false;
};

// The stored totals as a later run lists them. The -1 defaults mark a key that was not printed, so
// a missing line cannot pass for a stored zero.
struct Records {
    int money = -1;
    float careerTime = -1, distance = -1, raceRecord = -1, lapRecord = -1;
};

class ResultsRun : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests in one process
        // share the path, so the folder is emptied before each of them and money and records start
        // from nothing.
        dir = fs::temp_directory_path() / ("racer-results-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Race RunRace(int laps, int seed) {
        return Parse(RunProgram(RACER_EXE, {"--headless", "--race", "Speedway", "--ai", "3", "--laps", std::to_string(laps),
                                            "--autopilot", "--exit-after-race", "--seed", std::to_string(seed),
                                            "--data-dir", dir.string()},
                                false));
    }
    /// A race started from the start screen through the menus by a script (Speedway, the hatch).
    Race RunThroughTheMenus(int seed) {
        // The replay presses Space after the program has started, because the start screen needs a
        // first input before the main menu opens for the script.
        const fs::path script = dir / "menus.txt", wake = dir / "wake.replay";
        std::ofstream(wake) << "1.0 key Space down\n1.2 key Space up\n";
        // Both streams are temporaries that close at the end of their statement, so the files are
        // complete on disk before the program reads them.
        std::ofstream(script) << "wait-open MainMenu 20\nwait 1\nclick MainMenu/Buttons/Play\n"
                                 "wait-open SelectTrack\nwait 1\nexpect-text SelectTrack/TrackName \"Riverside Speedway\"\n"
                                 "click SelectTrack/Select\nwait-open SelectCar\nwait 1\nclick SelectCar/Next\n"
                                 "wait-text \"Urban Hatch\" 5\nclick SelectCar/Select\nwait-open RaceHud/EndScreen 600\n";
        // No track, laps or number of opponents is passed here: the track comes from the clicks in
        // the script and the rest from the game's own settings.
        return Parse(RunProgram(RACER_EXE, {"--headless", "--ui-script", script.string(), "--input", wake.string(),
                                            "--autopilot", "--exit-after-race", "--seed", std::to_string(seed),
                                            "--data-dir", dir.string()},
                                false));
    }
    // Reads the tab-separated result table from standard output and the booking messages from the
    // error stream. The checks are EXPECT because a fatal gtest assertion cannot be used in a
    // function that returns a value.
    Race Parse(const ProgramRun& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        Race r;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> f;
            std::stringstream ss(line);
            std::string part;
            while (std::getline(ss, part, '\t')) f.push_back(part);
            // Other output has fewer fields and is skipped; each line that remains is one car.
            if (f.size() < 5) continue;
            ++r.cars;
            // A prefix test: only the player's line gives place and times. It comes after the
            // count, so the opponents are still counted.
            if (f[1].rfind("Player ", 0) != 0) continue;
            r.place = std::stoi(f[0]);
            r.time = ParseTime(f[3]);
            // Drops the five characters of "best ", so "best 00:58:20" is parsed as 58.2 seconds.
            r.bestLap = ParseTime(f[4].substr(5));  // "best mm:ss:hh"
        }
        EXPECT_EQ(CountOf(run.err, "Race booked:"), 1) << "booked once\n" << run.err;
        r.ghostSaved = CountOf(run.err, "ghost saved") > 0;
        return r;
    }
    // Counts the places where the part occurs. The search moves on by one character, so
    // overlapping matches would count too.
    static int CountOf(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // Asks a new process for the list, so the values come from the data folder and not from the
    // memory of the race that booked them.
    Records ReadRecords() {
        ProgramRun run = RunProgram(RACER_EXE, {"--headless", "--list", "records", "--data-dir", dir.string()}, false);
        EXPECT_EQ(run.status, 0) << run.err;
        Records r;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            // Splits at the first tab only; the value of a track line keeps its own tab between
            // race and lap.
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
            if (key == "money") r.money = std::stoi(value);
            if (key == "career time") r.careerTime = ParseTime(value);
            if (key == "career distance") r.distance = std::stof(value);
            if (key == "Speedway") {
                // Skips "race " and takes the eight characters of the time: "race 01:10:25\tlap
                // 00:55:10" gives 70.25 here and 55.1 for the lap.
                r.raceRecord = ParseTime(value.substr(5, 8));        // "race mm:ss:hh\tlap mm:ss:hh..."
                r.lapRecord = ParseTime(value.substr(value.find("lap ") + 4, 8));
            }
        }
        return r;
    }
    // A file that cannot be opened gives an empty string, so the tests' check for emptiness also
    // checks that the ghost exists.
    std::string GhostBytes(const std::string& car = "Coupe") const {
        std::ifstream f(dir / "ghosts" / ("Speedway_" + car + ".ghost"), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // The share falls evenly with the place and is rounded to a whole number, then to hundreds.
    // Halves go to the even hundred: second of four is 750 and pays 800, last of four is 250 and
    // pays 200. The number of cars must not be zero.
    static int Reward(int place, int cars) {  // Speedway pays 1000 for a win
        const float share = 1000.0f * static_cast<float>(cars - place + 1) / static_cast<float>(cars);
        return 100 * static_cast<int>(std::nearbyint(static_cast<float>(static_cast<int>(std::nearbyint(share))) * 0.01f));
    }
};

TEST_F(ResultsRun, EachRaceBooksOnceAndOnlyAFasterLapReplacesTheRecordAndGhost) {
    // One lap from the grid, then two laps (the second a flying lap, faster), then the first again.
    const Race first = RunRace(1, 3);
    // The three opponents asked for plus the player.
    ASSERT_EQ(first.cars, 4);
    ASSERT_GT(first.place, 0);
    const Records r1 = ReadRecords();
    EXPECT_EQ(r1.money, Reward(first.place, first.cars));
    // Both times were printed in hundredths, so the tolerance allows one hundredth and a little
    // float error.
    EXPECT_NEAR(r1.raceRecord, first.time, 0.011f);
    EXPECT_NEAR(r1.lapRecord, first.bestLap, 0.011f);
    // The career adds whole seconds: a race of 83.45 adds 83.
    EXPECT_NEAR(r1.careerTime, std::nearbyint(first.time), 0.011f);
    // The distance of one lap is the unit for the checks below, so it must not be near zero, where
    // any multiple would match.
    ASSERT_GT(r1.distance, 1000.0f);
    const float lapDistance = r1.distance;
    EXPECT_TRUE(first.ghostSaved);
    const std::string ghost1 = GhostBytes();
    ASSERT_FALSE(ghost1.empty());

    const Race second = RunRace(2, 4);
    const Records r2 = ReadRecords();
    EXPECT_EQ(r2.money, r1.money + Reward(second.place, second.cars));
    // Fatal, because the checks on replacement mean nothing unless the second race really had the
    // faster lap.
    ASSERT_LT(second.bestLap, first.bestLap) << "the flying lap is the faster one";
    EXPECT_NEAR(r2.lapRecord, second.bestLap, 0.011f) << "a faster lap replaces the record";
    EXPECT_TRUE(second.ghostSaved);
    EXPECT_NE(GhostBytes(), ghost1) << "and its ghost";
    EXPECT_NEAR(r2.raceRecord, first.time, 0.011f) << "two laps take longer: the race record stays";
    EXPECT_NEAR(r2.careerTime, r1.careerTime + std::nearbyint(second.time), 0.011f);
    // One lap plus two. The match is almost exact, so the distance goes by laps and not by the
    // line driven.
    EXPECT_FLOAT_EQ(r2.distance, 3 * lapDistance);

    const std::string ghost2 = GhostBytes();
    // Same laps and seed as the first race, to drive its slower lap again against the stored
    // faster one.
    const Race third = RunRace(1, 3);
    const Records r3 = ReadRecords();
    EXPECT_FALSE(third.ghostSaved);
    EXPECT_EQ(GhostBytes(), ghost2) << "a slower lap leaves the ghost";
    EXPECT_NEAR(r3.lapRecord, second.bestLap, 0.011f);
    EXPECT_EQ(r3.money, r2.money + Reward(third.place, third.cars));
    EXPECT_FLOAT_EQ(r3.distance, 4 * lapDistance);
}

// Which of the two seeds is faster is not fixed, so the expectations are worked out from the
// parsed results.
TEST_F(ResultsRun, RacesStartedThroughTheMenusBookOnceAndKeepTheFasterRecord) {
    const Race first = RunThroughTheMenus(1);
    ASSERT_EQ(first.cars, 8);
    const Records r1 = ReadRecords();
    EXPECT_EQ(r1.money, Reward(first.place, first.cars));
    EXPECT_NEAR(r1.raceRecord, first.time, 0.011f);
    EXPECT_NEAR(r1.lapRecord, first.bestLap, 0.011f);
    // The ghost file carries the car's name, and the script steps on to the hatch before it
    // selects.
    const std::string ghost1 = GhostBytes("Hatch");
    ASSERT_FALSE(ghost1.empty());

    const Race second = RunThroughTheMenus(2);
    const Records r2 = ReadRecords();
    EXPECT_EQ(r2.money, r1.money + Reward(second.place, second.cars));
    EXPECT_NEAR(r2.raceRecord, std::min(first.time, second.time), 0.011f);
    EXPECT_NEAR(r2.lapRecord, std::min(first.bestLap, second.bestLap), 0.011f);
    EXPECT_FLOAT_EQ(r2.distance, 2 * r1.distance);
    // Strictly faster: a lap that only ties the record saves no ghost.
    EXPECT_EQ(second.ghostSaved, second.bestLap < first.bestLap);
    EXPECT_EQ(GhostBytes("Hatch") != ghost1, second.bestLap < first.bestLap) << "the ghost goes with the lap record";
}

// Parse does not fit here: it expects "Race booked:" with a capital, while a drift race reports
// "Drift race booked:".
TEST_F(ResultsRun, TheSameBestDriftAgainIsNoNewRecord) {
    auto drift = [&] {
        return RunProgram(RACER_EXE, {"--headless", "--race", "DriftPark", "--ai", "3", "--autopilot", "--exit-after-race",
                                      "--data-dir", dir.string()},
                          false);
    };
    const ProgramRun first = drift();
    ASSERT_EQ(first.status, 0) << first.err;
    // The folder is empty, so the first result is a best drift by default.
    EXPECT_EQ(CountOf(first.err, "(best drift)"), 1) << first.err;
    // The same race again (same seed): the same best drift ties the stored one.
    const ProgramRun second = drift();
    ASSERT_EQ(second.status, 0) << second.err;
    // The second race must still be booked; only the record mark is missing.
    EXPECT_EQ(CountOf(second.err, "Drift race booked:"), 1);
    EXPECT_EQ(CountOf(second.err, "(best drift)"), 0) << second.err;
}

}  // namespace
