// Runs the real racer program headless and checks how it starts and stops.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace fs = std::filesystem;

namespace {

ProgramRun Racer(const std::vector<std::string>& args) { return RunProgram(RACER_EXE, args, true); }

// Gives each test a directory of its own. The process id and the test name are both in the path,
// so tests running at the same time, even in separate processes, do not share a preferences store.
class RacerRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("racer-app-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that died before TearDown may have left this very path
        // behind. Its old store would change what the program does.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(RacerRun, HeadlessRunEndsCleanly) {
    const ProgramRun run = Racer({"--headless", "--seconds", "1", "--data-dir", (dir / "data").string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(dir / "data" / "prefs.db")) << "the preferences store lives in --data-dir";
    EXPECT_NE(run.out.find("frame-rate target 60"), std::string::npos) << run.out;

    // Zero seconds is enough here, since only the frame-rate line from the log is checked:
    // --mobile must turn the target of 60 into 30.
    const ProgramRun phone = Racer({"--headless", "--mobile", "--seconds", "0", "--data-dir", (dir / "data").string()});
    EXPECT_EQ(phone.status, 0) << phone.out;
    EXPECT_NE(phone.out.find("frame-rate target 30"), std::string::npos) << phone.out;
}

TEST_F(RacerRun, BrokenContentStopsTheStartNamingFileAndField) {
    const fs::path mod = dir / "mod";
    fs::create_directories(mod / "cars");
    std::ofstream(mod / "cars" / "Broken.json")
        << R"({"caption": "Broken", "colours": [{"color": [1, 7, 0], "smoothness": 0.5}], "car": {}})";
    const ProgramRun run = Racer({"--headless", "--seconds", "1", "--data-dir", (dir / "data").string(), "--content",
                           mod.string()});
    EXPECT_NE(run.status, 0);
    // The message must give the full path and then the field, with list entries counted from 0:
    // the only colour in the file is colours[0]. The reason that follows is left open.
    EXPECT_NE(run.out.find((mod / "cars" / "Broken.json").string() + ": colours[0].color: "), std::string::npos)
        << run.out;
}

TEST_F(RacerRun, TheSameSeedGivesTheSameLog) {
    std::vector<std::string> logs;
    for (int i = 0; i < 2; ++i) {
        fs::remove_all(dir / "data");  // both runs start from the same empty store
        const ProgramRun run = Racer({"--headless", "--seconds", "2", "--seed", "1234", "--data-dir", (dir / "data").string()});
        // Stops at a failed run, because two runs failing in the same way would have equal logs
        // and pass the comparison.
        ASSERT_EQ(run.status, 0) << run.out;
        logs.push_back(run.out);
    }
    // The whole output is compared, so a clock time or process id anywhere in the log would break
    // this test.
    EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace

namespace {

TEST_F(RacerRun, ARebindingFromTheCommandLineIsInForceInTheNextRun) {
    const std::string data = (dir / "data").string();
    const ProgramRun set = Racer({"--data-dir", data, "--bind", "Camera=keys=V;buttons=X", "--list", "bindings"});
    ASSERT_EQ(set.status, 0) << set.out;
    // No --bind this time, so the V can only have come from the store the first run wrote.
    const ProgramRun next = Racer({"--data-dir", data, "--list", "bindings"});
    EXPECT_NE(next.out.find("Camera\tkeys=V;buttons=X"), std::string::npos) << next.out;

    struct Bad {
        const char* bind;
        const char* says;
    } bad[] = {{"Cmera=keys=V;buttons=", "unknown action 'Cmera'"}, {"Camera=keys=Vee;buttons=", "unknown key"}};
    // One entry misspells the action and the other names a key that does not exist. Both must exit
    // with 2 and say which part was wrong.
    for (const Bad& b : bad) {
        const ProgramRun run = Racer({"--data-dir", data, "--bind", b.bind, "--list", "bindings"});
        EXPECT_EQ(run.status, 2) << b.bind;
        EXPECT_NE(run.out.find(b.says), std::string::npos) << run.out;
    }
    EXPECT_NE(Racer({"--data-dir", data, "--list", "bindings"}).out.find("Camera\tkeys=V;buttons=X"),
              std::string::npos)
        << "a refused binding leaves the stored one alone";
}

}  // namespace

namespace {

// Returns the digits after the key, or "" when the key is absent. For "Random seed 77\n" the
// digits start at 12 and end is 14, giving "77". If the output ends in digits, end is npos and the
// huge count makes substr take the rest.
std::string SeedOf(const std::string& out) {
    const std::string key = "Random seed ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "";
    const size_t end = out.find_first_not_of("0123456789", at + key.size());
    return out.substr(at + key.size(), end - at - key.size());
}

// Every windowed launch used seed 1, so every player got the same grid and the same first
// nickname; a window now seeds from the clock unless --seed is given.
TEST_F(RacerRun, WindowedRunsSeedFromTheClockUnlessASeedIsGiven) {
    // The launched program inherits both variables. The last argument decides about an existing
    // value: the video driver is overwritten with 1, a runtime directory already set is kept with
    // 0.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    const std::string data = (dir / "data").string();
    const ProgramRun first = Racer({"--seconds", "0", "--data-dir", data});
    // Only the first launch may skip the test; once a window has opened here, later failures
    // count.
    if (first.status != 0) GTEST_SKIP() << "no offscreen window here: " << first.out;
    const ProgramRun second = Racer({"--seconds", "0", "--data-dir", data});
    // Guards the comparison below, where a missing first seed would also differ from the second
    // and pass.
    ASSERT_FALSE(SeedOf(first.out).empty()) << first.out;
    EXPECT_NE(SeedOf(first.out), SeedOf(second.out));
    EXPECT_EQ(SeedOf(Racer({"--seconds", "0", "--seed", "77", "--data-dir", data}).out), "77");
    // A headless run keeps the fixed seed 1, so it stays repeatable without --seed.
    EXPECT_EQ(SeedOf(Racer({"--headless", "--seconds", "0", "--data-dir", data}).out), "1");
}

}  // namespace

namespace {

TEST_F(RacerRun, ABindingThatCannotBeSavedSaysSoAndExitsNonZero) {
    const std::string data = (dir / "data").string();
    // Stores V first, so there is an earlier binding that the failed save must leave intact.
    ASSERT_EQ(Racer({"--data-dir", data, "--bind", "Camera=keys=V;buttons=X", "--list", "bindings"}).status, 0);
    // No file may grow, as on a full disk; the limit passes on to the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // An ignored signal stays ignored in a launched program. Its write past the limit then fails
    // with an error it can report, where SIGXFSZ would otherwise kill it.
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t was = limit.rlim_cur;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    limit.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &limit);
    const ProgramRun full = Racer({"--data-dir", data, "--bind", "Camera=keys=B;buttons=X", "--list", "bindings"});
    // The limit holds for this process too, so it is lifted before any check might write to a
    // file.
    limit.rlim_cur = was;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
    // Exit code 1, not the 2 of a refused binding: the text was valid and only saving it failed.
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_NE(full.out.find("the new binding was not saved"), std::string::npos) << full.out;
    EXPECT_NE(full.out.find("your saved settings are in force"), std::string::npos) << full.out;
    EXPECT_NE(Racer({"--data-dir", data, "--list", "bindings"}).out.find("Camera\tkeys=V;buttons=X"), std::string::npos)
        << "the store is as it was";
}

}  // namespace

TEST_F(RacerRun, AUiScriptAloneGetsPastTheStartScreen) {
    // No key or touch is pressed in a scripted run: the start screen must take a click by path.
    const fs::path script = dir / "start.txt";
    // Each click waits until its target is open, since the screens do not appear at once. No
    // --seconds is passed; the script's quit ends the run and supplies the exit code.
    std::ofstream(script) << "wait-open StartScreen/Start 20\nclick StartScreen/Start\nwait-open MainMenu 20\n"
                             "expect-open MainMenu/Buttons/Play\nquit 0\n";
    const ProgramRun run = Racer({"--headless", "--data-dir", (dir / "data").string(), "--ui-script", script.string()});
    EXPECT_EQ(run.status, 0) << run.out;
}

// Three outcomes with separate exit codes: 0 from the script's own quit, 2 for a script with an
// unknown command, 3 for a step that fails while running.
TEST_F(RacerRun, UiScriptRunsHeadlessAndFailsWithTheLineAndReason) {
    const fs::path ok = dir / "ok.txt", bad = dir / "bad.txt", failing = dir / "failing.txt";
    // A path that matches nothing counts as closed, so this expectation holds on any screen.
    std::ofstream(ok) << "# a script that only waits\nwait 0.2\nexpect-closed Nowhere/Nothing\nquit 0\n";
    std::ofstream(bad) << "wait 0.2\nfly away\n";
    // The path never opens, so the wait must give up after its 0.5 seconds and the quit 0 below it
    // must not be reached.
    std::ofstream(failing) << "wait-open Nowhere/Nothing 0.5\nquit 0\n";
    const std::string data = (dir / "data").string();

    const ProgramRun run = Racer({"--headless", "--data-dir", data, "--ui-script", ok.string()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("ui-script: " + ok.string() + ": quit"), std::string::npos) << run.out;

    const ProgramRun broken = Racer({"--headless", "--data-dir", data, "--ui-script", bad.string()});
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.out.find(bad.string() + ":2: unknown command \"fly\""), std::string::npos) << broken.out;

    const ProgramRun failed = Racer({"--headless", "--data-dir", data, "--ui-script", failing.string()});
    EXPECT_EQ(failed.status, 3) << failed.out;
    EXPECT_NE(failed.out.find(failing.string() + ":1: timed out after 0.5 s waiting for \"Nowhere/Nothing\" to open"),
              std::string::npos)
        << failed.out;
}
