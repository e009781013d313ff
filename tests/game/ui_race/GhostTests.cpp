// The best-lap ghost: its file refuses anything it cannot trust, a race records and replaces it
// only with a faster lap, and a bad file never blocks a race.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "game/ui/race/BestLapGhost.h"
#include "game/ui/race/GhostLap.h"
#include "tests/game/race/RaceFixture.h"

namespace {

// Time, position, speed and distance grow evenly with the index, so a value between two samples
// can be worked out by hand: at time t, x and distance are 10t and speed is 10 + 10t. The default
// 20 samples last 1.9 s.
GhostLap SampleLap(int samples = 20) {
    GhostLap lap;
    lap.Track = "Square";
    lap.Car = "Test";
    lap.LayoutHash = 42;
    // One less than the number of samples, as that is the number of 0.1 s gaps; the last sample's
    // time then equals the lap time.
    lap.LapTime = 0.1f * static_cast<float>(samples - 1);
    for (int i = 0; i < samples; ++i) {
        GhostSample s;
        s.Time = 0.1f * static_cast<float>(i);
        s.Position = {static_cast<float>(i), 0.5f, 2.0f};
        s.Rotation = Quaternion::Euler(0, 10.0f * static_cast<float>(i), 0);
        s.Speed = 10.0f + static_cast<float>(i);
        s.Distance = static_cast<float>(i);
        lap.Samples.push_back(s);
    }
    return lap;
}

TEST(GhostFile, RoundTripAndLookups) {
    const GhostLap lap = SampleLap();
    GhostLap back;
    std::string reason;
    ASSERT_TRUE(ParseGhost(SerializeGhost(lap), "Square", "Test", 42, back, reason)) << reason;
    ASSERT_EQ(back.Samples.size(), lap.Samples.size());
    EXPECT_FLOAT_EQ(back.LapTime, lap.LapTime);
    // 0.55 s lies half way between samples 5 and 6, so x is 5.5.
    EXPECT_NEAR(back.At(0.55f).Position.x, 5.5f, 1e-4f);
    // 7.25 m lies a quarter of the way from sample 7 to sample 8: 0.7 + 0.25 * 0.1 = 0.725 s.
    EXPECT_NEAR(back.TimeAtDistance(7.25f), 0.725f, 1e-4f);
    // The lap ends at 19 m; a distance beyond that has no time, and -1 says so.
    EXPECT_FLOAT_EQ(back.TimeAtDistance(100.0f), -1.0f);
    EXPECT_NEAR(back.SpeedAtDistance(3.0f), 13.0f, 1e-4f);
}

TEST(GhostFile, UntrustworthyFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> good = SerializeGhost(SampleLap());
    GhostLap out;
    std::string reason;
    // Cut short anywhere: refused, never read past the end.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(ParseGhost(cut, "Square", "Test", 42, out, reason)) << n;
        EXPECT_FALSE(reason.empty()) << n;
    }
    std::vector<uint8_t> flipped = good;
    // One flipped bit keeps the length intact, so the checksum has to find it.
    flipped[flipped.size() / 2] ^= 0x10;
    EXPECT_FALSE(ParseGhost(flipped, "Square", "Test", 42, out, reason));
    EXPECT_EQ(reason, "checksum mismatch");

    std::vector<uint8_t> newer = good;
    // This edit breaks the checksum too, yet the version is the reported reason, so it has to be
    // looked at first. A file from a newer format is then not mistaken for a damaged one.
    newer[4] = 2;  // version field
    EXPECT_FALSE(ParseGhost(newer, "Square", "Test", 42, out, reason));
    EXPECT_EQ(reason, "newer version 2");

    EXPECT_FALSE(ParseGhost(good, "Square", "Test", 43, out, reason));
    EXPECT_EQ(reason, "another track layout");
    EXPECT_FALSE(ParseGhost(good, "Square", "Coupe", 42, out, reason));
    // The reason names what the file holds, not what was asked for.
    EXPECT_EQ(reason, "recorded for Square with Test");
}

TEST(GhostFile, NamesCannotLeaveTheFolder) {
    // Dots and both kinds of slash become underscores: "../../etc" turns into six underscores and
    // "etc", "a/b\c" turns into "a_b_c", and one more underscore joins the two.
    const std::filesystem::path p = GhostFilePath("/data", "../../etc", "a/b\\c");
    EXPECT_EQ(p.parent_path(), std::filesystem::path("/data/ghosts"));
    EXPECT_EQ(p.filename().string().find('/'), std::string::npos);
    EXPECT_EQ(p.filename(), "______etc_a_b_c.ghost");
}

class GhostRaceTest : public RaceFixture {
protected:
    std::filesystem::path folder;
    void SetUp() override {
        RaceFixture::SetUp();
        // The process id keeps test runs at the same time apart, and the folder is emptied first
        // in case an earlier process with that id left files.
        folder = std::filesystem::temp_directory_path() / ("racer-ghost-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        RaceFixture::TearDown();
        std::filesystem::remove_all(folder);
    }

    /// A race of two laps alone, the laps taking the given seconds; returns the ghost recorder.
    BestLapGhost* Race(float lap1, float lap2) {
        // Ends the world of the previous race, so a recorder returned by an earlier call must not
        // be used after this one. The folder stays, which is how a ghost passes from one race to
        // the next.
        world.DestroyAll();
        Launch(0);
        track->m_LapsCount = 2;
        BuildScene(2);
        auto* ghost = GameObject::Create("Ghost")->AddComponent<BestLapGhost>();
        // Set before the first frame, so the recorder has the test folder by the time frames run.
        ghost->DataFolder = folder.string();
        world.Frame(1.0f / 60.0f);
        StartRace();
        CarController* car = GameController::PlayerCar();
        // Each leg is slightly longer than 400 m, so the car passes the line near the end of the
        // leg and the lap time comes out close to the given seconds.
        Drive(car, 0.0f, 400.5f, lap1);
        Drive(car, 400.5f, 801.0f, lap2);
        EXPECT_TRUE(GameController::RaceIsEnded());
        return ghost;
    }
    /// Moves the car along the route from `from` to `to` m over `seconds` of frames.
    void Drive(CarController* car, float from, float to, float seconds) {
        const int frames = static_cast<int>(seconds * 60.0f);
        // Counting from 1 puts the last step exactly on `to`, where the next leg begins. The car
        // is placed before the frame runs, so that frame already sees the new position.
        for (int i = 1; i <= frames; ++i) {
            car->GetTransform().SetPosition(OnRoute(from + (to - from) * static_cast<float>(i) / frames));
            world.Frame(1.0f / 60.0f);
            // Read once per leg, so after a race `gapOk` and `midLapGap` hold the reading of the
            // second lap.
            if (i == frames / 2) gapOk = BestLapGhost::Current()->GhostGap(midLapGap);
        }
    }
    std::string Path() const { return GhostFilePath(folder.string(), "Square", "Test"); }
    float midLapGap = 0.0f;
    bool gapOk = false;
};

TEST_F(GhostRaceTest, TheFastestLapIsKeptAndOnlyAFasterOneReplacesIt) {
    BestLapGhost* first = Race(20.0f, 15.0f);
    ASSERT_EQ(first->LapTimes().size(), 2u);
    EXPECT_NEAR(first->LapTimes()[0], 20.0f, 0.1f);
    EXPECT_NEAR(first->LapTimes()[1], 15.0f, 0.1f);
    EXPECT_NEAR(first->BestOfRace().LapTime, 15.0f, 0.1f);
    EXPECT_TRUE(first->SavedNewBest());
    GhostLap stored;
    std::string reason;
    // The layout hash comes from the live track; with any other hash the file would be refused.
    ASSERT_TRUE(LoadGhostFile(Path(), "Square", "Test", TrackLayoutHash(*track), stored, reason)) << reason;
    EXPECT_NEAR(stored.LapTime, 15.0f, 0.1f);
    // 15 s at ten samples a second makes 150 gaps and so 151 samples.
    EXPECT_NEAR(static_cast<float>(stored.Samples.size()), 151.0f, 2.0f) << "ten samples a second";

    // Slower laps: the ghost is shown and stays; the gap half way is about the time lost.
    BestLapGhost* second = Race(25.0f, 18.0f);
    EXPECT_NEAR(second->RecordBefore().LapTime, 15.0f, 0.1f);
    EXPECT_FALSE(second->SavedNewBest());
    EXPECT_TRUE(gapOk);
    // The kept reading is from the 18 s lap: 9 - 7.5 = 1.5 s behind. The 25 s lap before it would
    // have given 12.5 - 7.5 = 5 s.
    EXPECT_NEAR(midLapGap, 1.5f, 0.2f) << "9 s in, where the ghost was after 7.5 s";
    ASSERT_TRUE(LoadGhostFile(Path(), "Square", "Test", TrackLayoutHash(*track), stored, reason));
    EXPECT_NEAR(stored.LapTime, 15.0f, 0.1f);

    BestLapGhost* third = Race(20.0f, 12.0f);
    EXPECT_TRUE(third->SavedNewBest());
    ASSERT_TRUE(LoadGhostFile(Path(), "Square", "Test", TrackLayoutHash(*track), stored, reason));
    EXPECT_NEAR(stored.LapTime, 12.0f, 0.1f);
}

TEST_F(GhostRaceTest, ABadFileIsIgnoredWithAWarningAndReplaced) {
    GhostLap lap = SampleLap();
    // Track, car and layout all match, so the missing half is what gets the file refused.
    lap.LayoutHash = TrackLayoutHash(*track);
    std::vector<uint8_t> bytes = SerializeGhost(lap);
    bytes.resize(bytes.size() / 2);
    // SetUp makes the data folder alone; the ghosts folder inside it has to exist before a file
    // can be written there.
    std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the race looks for them.
    std::ofstream(Path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    // Starts before the race, as the warning is logged while the race runs.
    LogCapture log;
    BestLapGhost* ghost = Race(20.0f, 30.0f);
    EXPECT_EQ(log.CountContaining(LogLevel::Warning, "ignored (truncated); the next good lap replaces it"), 1);
    EXPECT_TRUE(ghost->RecordBefore().Empty());
    EXPECT_TRUE(GameController::RaceIsEnded()) << "the race ran to its end";
    GhostLap stored;
    std::string reason;
    ASSERT_TRUE(LoadGhostFile(Path(), "Square", "Test", TrackLayoutHash(*track), stored, reason)) << reason;
    // The lap in the bad file was 1.9 s. That 20 s was still saved shows that a refused file does
    // not count as the time to beat.
    EXPECT_NEAR(stored.LapTime, 20.0f, 0.1f);
}

}  // namespace
