/*
 * Tests the preferences store against real files, both from this process and through a small probe
 * program that runs as a second process. The probe shows what has reached the disk and how several
 * writers share one store. PlayerPrefs is process-wide, so the fixture gives each test its own
 * folder and closes the store before deleting it. Checks that need another user or a file size
 * limit run in a forked child, which reports the number of the failed check as its exit status.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Scene.h"

// POSIX leaves this declaration to the program; it hands our environment on to the spawned probe.
extern char** environ;

namespace fs = std::filesystem;

namespace {

/// Runs the probe; returns its exit status and fills `out` with what it printed.
int RunProbe(const std::vector<std::string>& args, std::string* out = nullptr) {
    // The quotes keep an argument with spaces in one piece through the shell, so arguments must
    // not contain a single quote themselves.
    std::string command = std::string("'") + PREFS_PROBE + "'";
    for (const auto& a : args) command += " '" + a + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    // Output is read to its end before pclose, so the probe is not cut off while printing. Lines
    // longer than the buffer arrive in pieces and join up again in text.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    const int status = pclose(pipe);
    if (out) *out = text;
    // A probe ended by a signal has no exit status; -1 cannot be mistaken for one, as those run
    // from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the probe and returns at once, so that two can run side by side. The caller must pass the
// id to Wait; -1 means it did not start.
pid_t SpawnProbe(const std::vector<std::string>& args) {
    std::vector<std::string> all{PREFS_PROBE};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, so that vector must be complete before they
    // are taken and must outlive the spawn call. The list ends with a null, as argv requires.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, PREFS_PROBE, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Prefs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test runs at the same time apart. The folder is
        // cleared as well, because an earlier process may have had the same id.
        dir = fs::temp_directory_path() /
              ("racer-prefs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override {
        // Closing can still write pending changes, so it has to come before the folder is removed.
        PlayerPrefs::Close();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(Prefs, ValuesKeepTheirTypesAcrossAReopen) {
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    EXPECT_EQ(PlayerPrefs::Folder(), dir.string());
    PlayerPrefs::SetInt("Money", 1500);
    // 0.1 has no exact binary form, so the exact comparison after the reopen would catch a float
    // stored with too few digits.
    PlayerPrefs::SetFloat("TimeInRace", 0.1f);
    PlayerPrefs::SetString("nn", "Player 42");
    PlayerPrefs::SetString("gone", "x");
    // This save puts "gone" on disk, so the delete that follows has a stored key to remove and not
    // just one in memory.
    PlayerPrefs::Save();
    PlayerPrefs::DeleteKey("gone");
    PlayerPrefs::Close();  // saves the delete
    EXPECT_FALSE(PlayerPrefs::HasKey("Money")) << "closing forgets the values in memory";

    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    EXPECT_EQ(PlayerPrefs::GetInt("Money"), 1500);
    EXPECT_EQ(PlayerPrefs::GetFloat("TimeInRace"), 0.1f) << "floats come back bit for bit";
    EXPECT_EQ(PlayerPrefs::GetString("nn"), "Player 42");
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
    EXPECT_EQ(PlayerPrefs::GetInt("nn", 7), 7) << "a value of another type reads as the default";
    EXPECT_EQ(PlayerPrefs::GetString("Money", "none"), "none");
}

TEST_F(Prefs, SurvivesARestartOfTheProcess) {
    // "st" is set after the save, so it reaches the disk only through the close at exit. Status 0
    // also says that the probe logged no warning, since it would exit with 4 otherwise.
    ASSERT_EQ(RunProbe({dir.string(), "set-int", "Money", "250", "save", "set-string", "st", "local"}), 0);
    std::string out;
    ASSERT_EQ(RunProbe({dir.string(), "get", "Money", "get", "st", "get", "none"}, &out), 0);
    EXPECT_EQ(out, "Money=int:250\nst=string:local\nnone=none\n") << "the unsaved key went out on close";
}

TEST_F(Prefs, ASceneChangeSaves) {
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    PlayerPrefs::SetInt("CameraIndex", 2);
    // Raising the event is enough; no scene is loaded. The store stays open here, so the probe
    // finds the value only if the event made it save.
    SceneManager::BeforeSceneChange.Invoke();
    std::string out;
    ASSERT_EQ(RunProbe({dir.string(), "get", "CameraIndex"}, &out), 0);
    EXPECT_EQ(out, "CameraIndex=int:2\n");
}

TEST_F(Prefs, WritersMergeKeyByKey) {
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    PlayerPrefs::SetInt("Mine", 1);
    PlayerPrefs::SetInt("Both", 1);
    PlayerPrefs::Save();
    // Another process writes while this one has the store open.
    ASSERT_EQ(RunProbe({dir.string(), "set-int", "Theirs", "2", "set-int", "Both", "2", "save"}), 0);
    // Since our save only "Mine" has changed here, so the close writes that key alone. Writing
    // back each key we had set would return "Both" from the probe's 2 to our 1.
    PlayerPrefs::SetInt("Mine", 3);  // our later write of our own key
    PlayerPrefs::Close();

    std::string out;
    ASSERT_EQ(RunProbe({dir.string(), "get", "Mine", "get", "Theirs", "get", "Both"}, &out), 0);
    EXPECT_EQ(out, "Mine=int:3\nTheirs=int:2\nBoth=int:2\n") << "only changed keys are written";
}

TEST_F(Prefs, TwoProcessesWritingAtOnceLoseNothing) {
    // With the folder in place, neither probe has to create it while the other is starting.
    fs::create_directories(dir);
    const int kCount = 150;
    // Each probe saves after every number, which gives 150 rounds of saves per process. Both are
    // started before either is waited for, so their writes can overlap.
    pid_t a = SpawnProbe({dir.string(), "burst", "a", std::to_string(kCount)});
    pid_t b = SpawnProbe({dir.string(), "burst", "b", std::to_string(kCount)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Status 0 is stricter than "did not crash": a save that logged a warning, even one that
    // worked on a retry, makes the probe exit with 4.
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);

    LogCapture log;
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    EXPECT_EQ(log.CountContaining(LogLevel::Warning, "damaged"), 0);
    for (int n = 0; n < kCount; ++n) {
        // The default of -1 equals no n, so a lost key is noticed even at n = 0.
        EXPECT_EQ(PlayerPrefs::GetInt("a" + std::to_string(n), -1), n);
        EXPECT_EQ(PlayerPrefs::GetInt("b" + std::to_string(n), -1), n);
    }
    // Both probes write this key, so either may be last, but the value must be one of the two
    // whole strings.
    const std::string shared = PlayerPrefs::GetString("shared");
    EXPECT_TRUE(shared == "a" || shared == "b") << shared;
}

TEST_F(Prefs, ADamagedStoreIsSetAsideAndTheGameStartsWithDefaults) {
    fs::create_directories(dir);
    const std::string garbage = "this is not a database, just some bytes that got here\n";
    // The second round damages the store again while the first set-aside file still exists; the
    // new one must get suffix 2 and leave the earlier one alone.
    for (int round = 1; round <= 2; ++round) {
        { std::ofstream(dir / "prefs.db", std::ios::binary) << garbage << std::string(4096, 'x'); }
        LogCapture log;
        ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
        const std::string aside = (dir / ("prefs.db.damaged-" + std::to_string(round))).string();
        EXPECT_EQ(log.CountContaining(LogLevel::Warning, "is damaged"), 1);
        EXPECT_EQ(log.CountContaining(LogLevel::Warning, aside), 1) << "the message says where the file went";
        ASSERT_TRUE(fs::exists(aside));
        // Only the readable start is compared; the 4096 filler bytes after it are not.
        std::ifstream kept(aside, std::ios::binary);
        std::string head(garbage.size(), '\0');
        kept.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, garbage) << "the damaged file is kept as it was";
        EXPECT_FALSE(PlayerPrefs::HasKey("Money"));
        PlayerPrefs::SetInt("Money", round);
        PlayerPrefs::Close();
    }
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    EXPECT_EQ(PlayerPrefs::GetInt("Money"), 2) << "the fresh store works";
}

/// Runs `body` in a child process and returns what it returned (0 = every check held), or -1
/// when the child died. `asNobody` drops root there, so file permissions apply as to a player.
template <class Body>
int InChild(Body body, bool asNobody = false) {
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        // Status 99 is kept for a failed drop, so a body must not return it.
        if (asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        // _exit skips destructors and exit handlers, so the child does not run the test program's
        // own shutdown. Only the low eight bits of the result reach the parent.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Prefs, AStoreThatCannotBeWrittenKeepsItsSettingsInForce) {
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    PlayerPrefs::SetInt("Money", 10);
    PlayerPrefs::SetString("nn", "Player 42");
    // Closed before the fork, so the child opens the store itself and meets the permissions set
    // below.
    PlayerPrefs::Close();
    // A folder without write permission (for a player; root is made a player in the child).
    fs::permissions(dir / "prefs.db", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Execute permission stays on the folder; without it the child could not even reach the file
    // to read it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const int result = InChild(
        [&] {
            LogCapture log;
            if (!PlayerPrefs::Open(dir.string())) return 1;
            if (!PlayerPrefs::IsReadOnly()) return 2;
            if (PlayerPrefs::GetInt("Money") != 10 || PlayerPrefs::GetString("nn") != "Player 42") return 3;
            PlayerPrefs::SetInt("Money", 20);
            // A false result makes || go on to the second call, so two saves have failed by the
            // time the warnings are counted as one.
            if (PlayerPrefs::Save() || PlayerPrefs::Save()) return 4;  // asked to save: says it could not
            if (PlayerPrefs::GetInt("Money") != 20) return 5;          // the change holds for this run
            if (log.CountContaining(LogLevel::Warning, "changes made now will not be kept") != 1) return 6;
            if (log.CountContaining(LogLevel::Warning, "no permission to write") != 1) return 7;
            if (log.CountLevel(LogLevel::Warning) != 1) return 8;  // told once
            // The change to 20 is still unwritten, so Close has to report failure too.
            if (PlayerPrefs::Close()) return 9;
            return 0;
        },
        true);
    // Permissions come back before the skip or any check can leave the test, as TearDown must be
    // able to delete the folder.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(dir / "prefs.db", fs::perms::owner_write, fs::perm_options::add);
    if (result == 99) GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(result, 0) << "the check that failed in the child";

    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    EXPECT_FALSE(PlayerPrefs::IsReadOnly());
    EXPECT_EQ(PlayerPrefs::GetInt("Money"), 10) << "the store is as it was";
    EXPECT_EQ(PlayerPrefs::GetString("nn"), "Player 42");
}

TEST_F(Prefs, AFullDiskLosesNothingAndIsToldOnce) {
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    PlayerPrefs::SetInt("Money", 10);
    PlayerPrefs::Close();
    const int result = InChild([&] {
        // No file may grow: every write of the store fails, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        LogCapture log;
        if (!PlayerPrefs::Open(dir.string())) return 1;
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t was = limit.rlim_cur;
        // Only the soft limit is lowered, so the child may raise it again later. With SIGXFSZ
        // ignored, a write past the limit fails with an error instead of ending the process.
        limit.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &limit);
        PlayerPrefs::SetString("Garage", std::string(20000, 'g'));
        if (PlayerPrefs::Save() || PlayerPrefs::Save()) return 2;
        if (log.CountContaining(LogLevel::Warning, "could not be saved (the file size limit is reached)") != 1) return 3;
        if (PlayerPrefs::SaveProblem().empty()) return 4;
        limit.rlim_cur = was;
        setrlimit(RLIMIT_FSIZE, &limit);
        if (!PlayerPrefs::Save()) return 5;  // room again: the pending change goes out
        if (!PlayerPrefs::SaveProblem().empty()) return 6;
        if (!PlayerPrefs::Close()) return 7;
        return 0;
    });
    EXPECT_EQ(result, 0) << "the check that failed in the child";
    // The child's memory is gone, so what is read here came from disk: the old value outlived the
    // failed saves, and the large one arrived whole.
    ASSERT_TRUE(PlayerPrefs::Open(dir.string()));
    EXPECT_EQ(PlayerPrefs::GetInt("Money"), 10);
    EXPECT_EQ(PlayerPrefs::GetString("Garage").size(), 20000u);
}

TEST_F(Prefs, WithoutAStoreValuesStayInMemory) {
    PlayerPrefs::Close();
    EXPECT_FALSE(PlayerPrefs::IsOpen());
    PlayerPrefs::SetInt("x", 5);
    EXPECT_FALSE(PlayerPrefs::Save()) << "nothing to write to: not kept";
    EXPECT_EQ(PlayerPrefs::GetInt("x"), 5);
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("x"));
}

TEST_F(Prefs, DefaultFolderFollowsXdg) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied, because setenv may invalidate the text that getenv pointed to.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(PlayerPrefs::DefaultFolder(), "/tmp/xdg-test/racer");
    // A relative path does not count, so the folder falls back to the one under HOME, which must
    // be set for this check.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(PlayerPrefs::DefaultFolder(), std::string(std::getenv("HOME")) + "/.local/share/racer");
    // A variable that was unset is removed again rather than left empty, so later tests see the
    // environment as it was.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
