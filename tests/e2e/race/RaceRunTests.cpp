// Runs whole races in the real racer program, headless on the virtual clock, and reads the
// standings it prints with --exit-after-race.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/RunProgram.h"

namespace fs = std::filesystem;

namespace {

struct Standing {
    int place = 0;
    std::string name, car, result;
};

class RaceRun : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / ("racer-race-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    ProgramRun Racer(std::vector<std::string> args, const std::string& data = "data") {
        args.insert(args.begin(), {"--headless", "--data-dir", (dir / data).string()});
        return RunProgram(RACER_EXE, args, false);
    }

    static std::vector<Standing> Standings(const std::string& out) {
        std::vector<Standing> rows;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> cols;
            std::stringstream ls(line);
            std::string col;
            while (std::getline(ls, col, '\t')) cols.push_back(col);
            if (cols.size() < 4) continue;
            Standing s;
            s.place = std::atoi(cols[0].c_str());
            s.name = cols[1];
            s.car = cols[2];
            s.result = cols[3];
            rows.push_back(s);
        }
        return rows;
    }

    static float LongestStall(const std::string& err) {
        std::smatch m;
        if (std::regex_search(err, m, std::regex("Longest stall: ([0-9.]+) s"))) return std::stof(m[1]);
        return 1e9f;
    }

    static std::string Grid(const std::string& err) {
        std::smatch m;
        if (std::regex_search(err, m, std::regex("Grid: ([^\n]*)"))) return m[1];
        return "";
    }
};

struct TrackCase {
    const char* track;
    bool drift;
};

class EveryTrack : public RaceRun, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(EveryTrack, EightCarsFinishWithNoneStuck) {
    const TrackCase c = GetParam();
    const ProgramRun run = Racer({"--race", c.track, "--ai", "7", "--autopilot", "--exit-after-race", "--laps", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = Standings(run.out);
    ASSERT_EQ(rows.size(), 8u) << run.out;
    int scoring = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].place, static_cast<int>(i) + 1);
        EXPECT_FALSE(rows[i].car.empty());
        if (c.drift) {
            const float score = std::stof(rows[i].result);
            if (rows[i].name.find("(b)") != std::string::npos && score > 0.0f) ++scoring;
            if (i > 0) {
                EXPECT_LE(score, std::stof(rows[i - 1].result)) << "ordered by score";
            }
        } else {
            EXPECT_TRUE(std::regex_match(rows[i].result, std::regex("\\d\\d:\\d\\d:\\d\\d"))) << rows[i].result;
            EXPECT_NE(rows[i].result, "00:00:00") << rows[i].name << " has no time";
        }
    }
    if (c.drift) {
        EXPECT_EQ(scoring, 7) << "every computer driver scores drift points\n" << run.out;
    }
    EXPECT_LT(LongestStall(run.err), 8.0f) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Shipped, EveryTrack,
                         ::testing::Values(TrackCase{"Speedway", false}, TrackCase{"Hillside", false},
                                           TrackCase{"DriftPark", true}, TrackCase{"Harbour", true}),
                         [](const auto& info) { return std::string(info.param.track); });

TEST_F(RaceRun, TheSeedShufflesTheGrid) {
    // Fresh preferences for each run: a first run also draws the player's nickname.
    const ProgramRun a = Racer({"--race", "Speedway", "--ai", "7", "--seconds", "1", "--seed", "1"}, "a");
    const ProgramRun b = Racer({"--race", "Speedway", "--ai", "7", "--seconds", "1", "--seed", "2"}, "b");
    const ProgramRun again = Racer({"--race", "Speedway", "--ai", "7", "--seconds", "1", "--seed", "1"}, "again");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_FALSE(Grid(a.err).empty()) << a.err;
    EXPECT_NE(Grid(a.err), Grid(b.err));
    EXPECT_EQ(Grid(a.err), Grid(again.err)) << "the same seed gives the same grid";
}

TEST_F(RaceRun, TheSameSeedRunsTheSameRace) {
    const std::vector<std::string> args = {"--race", "DriftPark", "--ai", "5", "--autopilot", "--exit-after-race",
                                           "--laps", "1", "--seed", "3"};
    const ProgramRun first = Racer(args, "first");
    const ProgramRun second = Racer(args, "second");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Standings(first.out).size(), 6u);
    EXPECT_EQ(first.out, second.out) << "scores and times repeat to the last digit";
}

TEST_F(RaceRun, AModdersTrackBuildsAndRaces) {
    // A small oval from another folder, racing in the shipped race regime.
    nlohmann::json points = nlohmann::json::array();
    for (int i = 0; i < 24; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / 24.0;
        points.push_back({{"x", 120.0 * std::sin(a)}, {"z", 70.0 * std::cos(a)}});
    }
    const nlohmann::json track = {{"trackName", "Mod Oval"},     {"sceneName", "TrackModOval"}, {"laps", 2},
                                  {"ais", 3},                    {"regime", "RaceRegime"},
                                  {"unlock", {{"type", "Unlocked"}}},
                                  {"layout", {{"width", 16}, {"points", points}}}};
    fs::create_directories(dir / "mod" / "tracks");
    std::ofstream(dir / "mod" / "tracks" / "ModOval.json") << track.dump(2);
    const ProgramRun list = Racer({"--content", (dir / "mod").string(), "--list", "tracks"});
    EXPECT_NE(list.out.find("ModOval\tMod Oval\tRace"), std::string::npos) << list.out << list.err;
    const ProgramRun run = Racer({"--content", (dir / "mod").string(), "--race", "ModOval", "--autopilot", "--exit-after-race",
                           "--laps", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Standings(run.out).size(), 4u) << run.out;
}

TEST_F(RaceRun, ALongRaceIsGivenTheTimeItNeeds) {
    // 50 km a lap: even at 250 km/h one lap takes 720 s, three of them more than half an hour.
    nlohmann::json points = nlohmann::json::array();
    for (int i = 0; i < 96; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / 96.0;
        points.push_back({{"x", 8000.0 * std::sin(a)}, {"z", 8000.0 * std::cos(a)}});
    }
    const nlohmann::json track = {{"trackName", "Long"}, {"sceneName", "TrackLong"}, {"laps", 3}, {"ais", 0},
                                  {"regime", "RaceRegime"}, {"layout", {{"width", 16}, {"points", points}}}};
    fs::create_directories(dir / "mod" / "tracks");
    std::ofstream(dir / "mod" / "tracks" / "Long.json") << track.dump();
    const ProgramRun run =
        Racer({"--content", (dir / "mod").string(), "--race", "Long", "--exit-after-race", "--seconds", "1"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.err, m, std::regex("Waiting at most ([0-9]+) s of game time"))) << run.err;
    EXPECT_GT(std::stod(m[1]), 3 * 50000.0 / (250 / 3.6));

    // Race settings without --race are not dropped silently.
    const ProgramRun stray = Racer({"--seconds", "0", "--car", "Muscle", "--laps", "3"});
    EXPECT_NE(stray.err.find("warning: --car --laps ignored"), std::string::npos) << stray.err;
}

TEST_F(RaceRun, ABrokenModTrackNamesFileAndField) {
    fs::create_directories(dir / "mod" / "tracks");
    std::ofstream(dir / "mod" / "tracks" / "Bad.json")
        << R"({"trackName": "Bad", "sceneName": "TrackBad", "regime": "RaceRegime", "layout": {"points": []}})";
    const ProgramRun run = Racer({"--content", (dir / "mod").string(), "--race", "Bad"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Bad.json: layout.points: must be a list of at least three points"), std::string::npos)
        << run.err;
}

TEST_F(RaceRun, AFigureOfEightNeedsItsBridge) {
    // The same figure of eight twice: crossing at grade (refused before anything starts) and
    // with the second pass 9 m up (races, all cars classified).
    auto eight = [](float bridge) {
        nlohmann::json pts = nlohmann::json::array();
        for (int i = 0; i < 24; ++i) {
            const double t = 2.0 * 3.14159265358979 * i / 24.0;
            pts.push_back({{"x", 150.0 * std::sin(t)}, {"z", 90.0 * std::sin(t) * std::cos(t)},
                           {"y", 0.5 * bridge * (1.0 - std::cos(t))}});
        }
        return nlohmann::json{{"trackName", "Eight"}, {"sceneName", "TrackEight"}, {"laps", 1}, {"ais", 3},
                              {"regime", "RaceRegime"}, {"unlock", {{"type", "Unlocked"}}},
                              {"layout", {{"width", 12}, {"points", pts}}}};
    };
    fs::create_directories(dir / "flat" / "tracks");
    fs::create_directories(dir / "bridge" / "tracks");
    std::ofstream(dir / "flat" / "tracks" / "Eight.json") << eight(0.0f).dump(1);
    std::ofstream(dir / "bridge" / "tracks" / "Eight.json") << eight(9.0f).dump(1);
    const ProgramRun flat = Racer({"--content", (dir / "flat").string(), "--race", "Eight"});
    EXPECT_EQ(flat.status, 2);
    EXPECT_TRUE(std::regex_search(flat.err, std::regex("Eight\\.json: layout\\.points\\[\\d+\\]: the road crosses itself")))
        << flat.err;
    const ProgramRun bridge =
        Racer({"--content", (dir / "bridge").string(), "--race", "Eight", "--autopilot", "--exit-after-race"});
    ASSERT_EQ(bridge.status, 0) << bridge.err;
    EXPECT_EQ(Standings(bridge.out).size(), 4u) << bridge.out;
}

TEST_F(RaceRun, TheTrackReportKeepsAuthoredZonesAndGivesEveryCarALimitLap) {
    const ProgramRun hillside = Racer({"--track-report", "Hillside"});
    ASSERT_EQ(hillside.status, 0) << hillside.err;
    EXPECT_NE(hillside.out.find("Speed zones: 8 authored by the track (none derived)"), std::string::npos) << hillside.out;
    EXPECT_TRUE(std::regex_search(hillside.out, std::regex("Coupe \\(Sakura Coupe\\): \\d:\\d\\d\\.\\d\\d \\(\\d:\\d\\d\\.\\d\\d\\); grip")))
        << hillside.out;
    const ProgramRun nowhere = Racer({"--track-report", "Nowhere"});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_NE(nowhere.err.find("--track-report: no track 'Nowhere'"), std::string::npos) << nowhere.err;
}

TEST_F(RaceRun, UnknownTrackOrCarIsRefused) {
    const ProgramRun track = Racer({"--race", "Nowhere"});
    EXPECT_EQ(track.status, 2);
    EXPECT_NE(track.err.find("no track 'Nowhere'"), std::string::npos) << track.err;
    const ProgramRun crowd = Racer({"--race", "Speedway", "--ai", "8"});
    EXPECT_EQ(crowd.status, 2);
    EXPECT_NE(crowd.err.find("has 8 grid slots, room for 7 computer cars"), std::string::npos) << crowd.err;
    const ProgramRun car = Racer({"--race", "Speedway", "--car", "Bicycle"});
    EXPECT_EQ(car.status, 2);
    EXPECT_NE(car.err.find("no car 'Bicycle'"), std::string::npos) << car.err;
}

}  // namespace

namespace {

// Escape used to leave the game; it opens the pause menu now, and again closes it.
TEST_F(RaceRun, EscapePausesTheRaceAndEscapeAgainResumesIt) {
    const fs::path replay = dir / "pause.txt";
    std::ofstream(replay) << "0 key UpArrow down\n4 key Escape tap\n5 key Escape tap\n";
    const ProgramRun run = Racer({"--race", "Speedway", "--input", replay.string(), "--seconds", "7"});
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t paused = run.err.find("Race paused"), resumed = run.err.find("Race resumed");
    ASSERT_NE(paused, std::string::npos) << run.err;
    ASSERT_NE(resumed, std::string::npos) << run.err;
    EXPECT_LT(paused, resumed);
    EXPECT_EQ(run.err.find("Leaving the race"), std::string::npos);
}

}  // namespace

namespace {

// Tracks of the kinds modders write, with no speed zones: the computer drivers race them on the
// zones the builder derives. The same tracks with zones set per bend by the docs' recipe are the
// hand-tuned reference (tests/e2e/race/untuned, written by make_tracks.py there).
struct UntunedCase {
    const char* track;
    bool drift;
    float hitsPerRace;  // barrier hits per race, averaged over the seeds
};

struct Report {
    int hits = -1, over = -1, falls = -1;
};

Report RaceReport(const std::string& err) {
    Report r;
    std::smatch m;
    if (std::regex_search(err, m, std::regex("barrier hits (\\d+) .*cars over a barrier (\\d+).*falls off the track (\\d+)"))) {
        r.hits = std::stoi(m[1]);
        r.over = std::stoi(m[2]);
        r.falls = std::stoi(m[3]);
    }
    return r;
}

// "MM:SS:hh" as the standings print it.
float Seconds(const std::string& t) {
    std::smatch m;
    if (!std::regex_search(t, m, std::regex("(\\d+):(\\d\\d):(\\d\\d)"))) return 1e9f;
    return 60.0f * std::stof(m[1]) + std::stof(m[2]) + 0.01f * std::stof(m[3]);
}

// The best lap of any car in the standings (s).
float BestLap(const std::string& out) {
    static const std::regex best("best (\\d+:\\d\\d:\\d\\d)");
    float lap = 1e9f;
    for (std::sregex_iterator it(out.begin(), out.end(), best), end; it != end; ++it) lap = std::min(lap, Seconds((*it)[1]));
    return lap;
}

// The quickest limit lap the track report gives, held to the computer drivers' top speed (s).
float LimitLap(const std::string& out) {
    static const std::regex held("\\((\\d+):(\\d\\d\\.\\d\\d)\\);");
    float lap = 1e9f;
    for (std::sregex_iterator it(out.begin(), out.end(), held), end; it != end; ++it)
        lap = std::min(lap, 60.0f * std::stof((*it)[1]) + std::stof((*it)[2]));
    return lap;
}

class UntunedTrack : public RaceRun, public ::testing::WithParamInterface<UntunedCase> {
protected:
    static std::string Content(const char* sub) { return std::string(RACER_SOURCE_DIR) + "/tests/e2e/race/untuned/" + sub; }
    ProgramRun Race(const std::string& content, int seed) {
        return Racer({"--content", content, "--race", GetParam().track, "--ai", "7", "--autopilot", "--exit-after-race",
                      "--seed", std::to_string(seed)},
                     "data" + std::to_string(seed));
    }
};

TEST_P(UntunedTrack, ComputerDriversRaceItOnDerivedZones) {
    const UntunedCase c = GetParam();
    constexpr int kSeeds = 5;
    int hits = 0;
    float bestLap = 1e9f;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        const ProgramRun run = Race(Content(""), seed);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = Standings(run.out);
        ASSERT_EQ(rows.size(), 8u) << run.out;
        const Report r = RaceReport(run.err);
        ASSERT_GE(r.hits, 0) << run.err;
        EXPECT_EQ(r.over, 0) << "seed " << seed << ": a car went over a barrier\n" << run.err;
        EXPECT_EQ(r.falls, 0) << "seed " << seed << "\n" << run.err;
        // A car stuck after a contact waits, backs off and waits again before it is reset: up to
        // about ten seconds by the computer driver's own clocks.
        EXPECT_LT(LongestStall(run.err), 12.0f) << "seed " << seed << "\n" << run.err;
        hits += r.hits;
        if (!c.drift) {
            // Every car drove the whole race: the last one's (estimated) time is close to the
            // winner's (a car a lap down would be half as slow again), none was left stuck.
            float slowest = 0.0f;
            for (const Standing& s : rows) slowest = std::max(slowest, Seconds(s.result));
            EXPECT_LE(slowest, 1.25f * Seconds(rows[0].result)) << "seed " << seed << "\n" << run.out;
            // The best lap is measured against the limit lap only where no car touched a barrier:
            // walls are no brakes.
            if (r.hits == 0) bestLap = std::min(bestLap, BestLap(run.out));
        }
    }
    EXPECT_LE(static_cast<float>(hits) / kSeeds, c.hitsPerRace) << hits << " barrier hits in " << kSeeds << " races";
    if (c.drift) return;
    ASSERT_LT(bestLap, 1e8f) << "no race without a barrier hit";

    // Against the hand-tuned zones: no more than 15 % slower.
    const ProgramRun tuned = Race(Content("tuned"), 1);
    ASSERT_EQ(tuned.status, 0) << tuned.err;
    const float tunedBest = BestLap(tuned.out);
    EXPECT_LE(bestLap, 1.15f * tunedBest) << "derived " << bestLap << " s, hand-tuned " << tunedBest << " s";

    // Against the limit lap the track report gives (held to the computer drivers' top speed).
    const ProgramRun report = Racer({"--content", Content(""), "--track-report", c.track});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("derived from the layout"), std::string::npos) << report.out;
    const float limit = LimitLap(report.out);
    ASSERT_LT(limit, 1e8f) << report.out;
    EXPECT_LE(bestLap, 1.15f * limit) << "best lap " << bestLap << " s, limit lap " << limit << " s";
    std::printf("%s: %.1f barrier hits per race, best lap %.2f s, hand-tuned %.2f s, limit lap %.2f s (%.3fx)\n",
                c.track, static_cast<float>(hits) / kSeeds, bestLap, tunedBest, limit, bestLap / limit);
}

// At most one barrier hit a race on the race tracks, the target asked of tracks nobody tuned
// (measured over 40 seeds: 0.3 a race on the narrow street, 0.1 on the hairpins and on the
// straight into the bend; no five seeds in a row above 0.8; these five give 0.2, 0 and 0).
// The drift drivers slide on purpose and tangle now and then in a pack: 0.47 a race over 80
// seeds, 0.2 on these five, but two of sixteen groups of five seeds gave 1.2 and 1.6.
INSTANTIATE_TEST_SUITE_P(Kinds, UntunedTrack,
                         ::testing::Values(UntunedCase{"HairpinClimb", false, 1.0f},
                                           UntunedCase{"StraightIntoBend", false, 1.0f},
                                           UntunedCase{"NarrowStreet", false, 1.0f},
                                           UntunedCase{"Switchbacks", true, 1.2f}),
                         [](const auto& info) { return std::string(info.param.track); });

}  // namespace
