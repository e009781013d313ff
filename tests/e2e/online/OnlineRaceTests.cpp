// Online races between real processes on 127.0.0.1: one racer-server and headless games
// (racer --online) that find each other through the room list and matchmaking, race one lap
// of a short test track with the computer driving, and go back to their room.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/engine/net/support/NetTestSupport.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace nettest;

namespace {

/// One racer process; killed and waited for when the object goes.
class Game {
public:
    Game(const fs::path& dir, const std::string& name, std::vector<std::string> args) : m_Log(dir / (name + ".log")) {
        args.insert(args.begin(), RACER_EXE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_Pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Game() {
        if (m_Pid > 0 && m_Status == kRunning) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    /// Exit status, or -1 when it was killed after `seconds` (or died of a signal).
    int Wait(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (m_Status == kRunning) {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                kill(m_Pid, SIGKILL);
                waitpid(m_Pid, nullptr, 0);
                m_Status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_Status;
    }
    std::string Log() const {
        std::ifstream in(m_Log);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Says(const std::string& text) const { return Log().find(text) != std::string::npos; }
    /// Waits until the log holds `text`.
    bool WaitFor(const std::string& text, double seconds) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Says(text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    /// The lines after "Standings:" that are rows (place TAB name ...).
    std::vector<std::string> Standings() const {
        std::vector<std::string> rows;
        std::stringstream ss(Log());
        std::string line;
        bool in = false;
        while (std::getline(ss, line)) {
            if (line == "Standings:") {
                in = true;
                rows.clear();
            } else if (in && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
                       line.find('\t') != std::string::npos) {
                rows.push_back(line);
            } else {
                in = false;
            }
        }
        return rows;
    }

private:
    static constexpr int kRunning = -2;
    fs::path m_Log;
    pid_t m_Pid = -1;
    int m_Status = kRunning;
};

struct Dir {
    fs::path path;
    explicit Dir(const std::string& name) {
        path = fs::temp_directory_path() / ("racer-online-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() {
        if (!::testing::Test::HasFailure() && !std::getenv("RACER_KEEP_TEST_FILES")) fs::remove_all(path);
    }
};

/// Options every game of these tests shares: the test track, one lap, the computer at the
/// wheel, a short finish countdown.
std::vector<std::string> Common(const Dir& dir, const std::string& nick, uint16_t port) {
    return {"--headless", "--content", ONLINE_CONTENT_DIR, "--data-dir", (dir.path / nick).string(),
            "--region", "local", "--region-server", "local=127.0.0.1:" + std::to_string(port),
            "--nick", nick, "--online-track", "TestSprint", "--laps", "1", "--autopilot",
            "--finish-seconds", "4", "--net-trace", (dir.path / (nick + ".trace")).string()};
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Names(const std::vector<std::string>& rows) {
    std::string out;
    for (auto& r : rows) out += r + "\n";
    return out;
}

// ---- position error of the copies, from the traces -------------------------------------

struct Sample {
    double t;
    int id;
    bool own;
    double x, y, z, speed;
};

std::vector<Sample> ReadTrace(const fs::path& file) {
    std::vector<Sample> out;
    std::ifstream in(file);
    std::string kind;
    Sample s{};
    while (in >> s.t >> s.id >> kind >> s.x >> s.y >> s.z >> s.speed) {
        s.own = kind == "own";
        out.push_back(s);
    }
    return out;
}

struct ErrorFigures {
    size_t samples = 0;
    double mean = 0, p95 = 0, max = 0;
};

/// For every copy sample at race speed (owner faster than 15 m/s), the distance to where the
/// owner's own trace had the car at that service time (interpolated).
ErrorFigures CopyError(const std::vector<std::vector<Sample>>& traces) {
    std::map<int, std::vector<Sample>> owner;
    for (auto& t : traces)
        for (auto& s : t)
            if (s.own) owner[s.id].push_back(s);
    std::vector<double> errors;
    for (auto& t : traces)
        for (auto& s : t) {
            if (s.own) continue;
            auto it = owner.find(s.id);
            if (it == owner.end()) continue;
            const auto& o = it->second;
            auto hi = std::lower_bound(o.begin(), o.end(), s.t, [](const Sample& a, double v) { return a.t < v; });
            if (hi == o.begin() || hi == o.end()) continue;
            auto lo = hi - 1;
            if (hi->t - lo->t > 0.3 || lo->speed < 15.0) continue;  // a gap in the owner's trace, or slow
            const double f = (s.t - lo->t) / (hi->t - lo->t);
            const double x = lo->x + (hi->x - lo->x) * f, y = lo->y + (hi->y - lo->y) * f, z = lo->z + (hi->z - lo->z) * f;
            errors.push_back(std::sqrt((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) + (z - s.z) * (z - s.z)));
        }
    ErrorFigures f;
    f.samples = errors.size();
    if (errors.empty()) return f;
    std::sort(errors.begin(), errors.end());
    for (double e : errors) f.mean += e;
    f.mean /= static_cast<double>(errors.size());
    f.p95 = errors[errors.size() * 95 / 100];
    f.max = errors.back();
    return f;
}

/// Creator, list joiner, and a third player whose random join finds no random room (so it
/// makes one), leaves it and joins from the list: all three in one room, three ready, the
/// master starts; every game races one lap and comes back to the room.
/// `ais`: the computer drivers the master asks for; they take the grid places the three leave.
void RaceOfThree(uint16_t port, const Dir& dir, ErrorFigures* error, const std::vector<std::string>& extra = {}, int ais = 1) {
    Game alice(dir.path, "Alice", With(With(Common(dir, "Alice", port), extra),
                                       {"--online", "create", "--car", "Coupe", "--ai", std::to_string(ais), "--start-players", "3"}));
    ASSERT_TRUE(alice.WaitFor("In room", 30)) << alice.Log();
    Game bob(dir.path, "Bob", With(With(Common(dir, "Bob", port), extra), {"--online", "list", "--car", "Hatch"}));
    Game carol(dir.path, "Carol",
               With(With(Common(dir, "Carol", port), extra), {"--online", "random,leave,list", "--car", "Rally"}));

    EXPECT_EQ(alice.Wait(150), 0) << alice.Log();
    EXPECT_EQ(bob.Wait(30), 0) << bob.Log();
    EXPECT_EQ(carol.Wait(30), 0) << carol.Log();

    EXPECT_TRUE(bob.Says("Joining Alice's room from the list")) << bob.Log();
    EXPECT_TRUE(carol.Says("No match found")) << carol.Log();  // the random join found no random room ...
    EXPECT_TRUE(carol.Says("Room is created")) << carol.Log();  // ... and made one
    EXPECT_TRUE(carol.Says("Joining Alice's room from the list")) << carol.Log();
    EXPECT_TRUE(alice.Says("Everyone is ready: the race starts")) << alice.Log();
    for (Game* g : {&alice, &bob, &carol}) {
        EXPECT_TRUE(g->Says("Race on TestSprint (1 laps)")) << g->Log();
        EXPECT_TRUE(g->Says("Finish countdown: 4")) << g->Log();  // the countdown runs everywhere
        EXPECT_TRUE(g->Says("Back in room")) << g->Log();
        EXPECT_TRUE(g->Says("is open again")) << g->Log();  // the master opened it again
    }
    for (Game* g : {&alice, &bob, &carol}) EXPECT_FALSE(g->Says("No grid point")) << g->Log();
    const int grid = 8;  // the test track's
    const size_t cars = 3 + static_cast<size_t>(std::min(ais, grid - 3));
    if (ais > grid - 3)
        EXPECT_TRUE(alice.Says(std::to_string(grid - 3) + " computer driver(s) of the track's " + std::to_string(ais))) << alice.Log();
    const auto standings = alice.Standings();
    ASSERT_EQ(standings.size(), cars) << alice.Log();  // three players and the master's computer cars
    EXPECT_EQ(Names(bob.Standings()), Names(standings));
    EXPECT_EQ(Names(carol.Standings()), Names(standings));
    for (const char* nick : {"Alice", "Bob", "Carol"})
        EXPECT_NE(Names(standings).find(std::string("\t") + nick + "\t"), std::string::npos) << Names(standings);
    if (error)
        *error = CopyError({ReadTrace(dir.path / "Alice.trace"), ReadTrace(dir.path / "Bob.trace"),
                            ReadTrace(dir.path / "Carol.trace")});
}

}  // namespace

TEST(OnlineRace, ThreeGamesFindOneRoomRaceAndAllPrintTheSameStandings) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Dir dir("three");
    ErrorFigures error;
    // More computer drivers asked for than the grid has places left: the grid fills up.
    RaceOfThree(server.Port(), dir, &error, {}, 7);
    EXPECT_GT(error.samples, 100u);
    EXPECT_LT(error.p95, 1.0) << "mean " << error.mean << " max " << error.max;
}

TEST(OnlineRace, ThroughABadLinkTheStandingsAgreeAndCopiesStayClose) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--idle-timeout-ms", "30000"}));
    LinkSimulator link;
    LinkSimulator::Settings s;
    s.delayMs = 150;
    s.loss = 0.10;
    s.seed = 11;
    ASSERT_TRUE(link.Start(server.Port(), s));
    Dir dir("badlink");
    ErrorFigures error;
    RaceOfThree(link.Port(), dir, &error, {"--net-timeout-ms", "20000"});
    // Where a copy of another player's car is shown, against where that player's own game had
    // it at the same service time, at race speed: 95 % of samples within 1.5 m.
    std::printf("copy position error over %zu samples at 150 ms, 10 %% loss: mean %.2f m, 95 %% %.2f m, max %.2f m\n",
                error.samples, error.mean, error.p95, error.max);
    EXPECT_GT(error.samples, 100u);
    EXPECT_LT(error.p95, 1.5) << "mean " << error.mean << " max " << error.max;
    EXPECT_GT(link.Dropped(), 0u);
}

TEST(OnlineRace, ADroppedPlayerComesBackIntoItsCarAndOneLostForGoodReturnsToTheMenu) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--idle-timeout-ms", "1500"}));
    LinkSimulator toAlice, toBob, toCarol;
    ASSERT_TRUE(toAlice.Start(server.Port(), {}));
    ASSERT_TRUE(toBob.Start(server.Port(), {}));
    ASSERT_TRUE(toCarol.Start(server.Port(), {}));
    Dir dir("drop");
    const std::vector<std::string> net = {"--net-timeout-ms", "1500", "--kept-seconds", "8"};
    Game alice(dir.path, "Alice", With(With(Common(dir, "Alice", toAlice.Port()), net),
                                       {"--online", "create", "--car", "Coupe", "--start-players", "3"}));
    ASSERT_TRUE(alice.WaitFor("In room", 30)) << alice.Log();
    Game bob(dir.path, "Bob", With(With(Common(dir, "Bob", toBob.Port()), net), {"--online", "list", "--car", "Hatch"}));
    Game carol(dir.path, "Carol", With(With(Common(dir, "Carol", toCarol.Port()), net), {"--online", "list", "--car", "Rally"}));
    ASSERT_TRUE(bob.WaitFor("Race started", 60)) << bob.Log();
    ASSERT_TRUE(carol.WaitFor("Race started", 10)) << carol.Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    toBob.SetLoss(1.0);  // Bob's link goes for a few seconds,
    toCarol.SetLoss(1.0);  // Carol's for good
    ASSERT_TRUE(bob.WaitFor("Connection lost", 10)) << bob.Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    toBob.SetLoss(0.0);
    EXPECT_TRUE(bob.WaitFor("Back in the race", 15)) << bob.Log();

    EXPECT_EQ(carol.Wait(40), 3) << carol.Log();
    EXPECT_TRUE(carol.Says("Message box: Client timeout [Close]")) << carol.Log();
    EXPECT_TRUE(carol.Says("Back in the main menu after a lost connection")) << carol.Log();

    EXPECT_EQ(alice.Wait(90), 0) << alice.Log();
    EXPECT_EQ(bob.Wait(30), 0) << bob.Log();
    const auto standings = alice.Standings();
    ASSERT_EQ(standings.size(), 3u) << alice.Log();
    EXPECT_EQ(Names(bob.Standings()), Names(standings));
    // Bob finished in his own car; Carol's car left the race with her and is classified last.
    EXPECT_NE(Names(standings).find("\tBob\tUrban Hatch\t"), std::string::npos) << Names(standings);
    EXPECT_EQ(standings.back(), "3\tCarol\t-\tleft") << Names(standings);
}

TEST(OnlineRace, TheLobbyScreenDrivenByAUiScriptHostsARace) {
    // Alice plays through the lobby window (racer --lobby) under an automation script; Bob is a
    // headless online player who joins her room from the list.
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Dir dir("uiscript");
    const fs::path script = dir.path / "alice.txt";
    std::ofstream(script) << "wait-text \"In the lobby\" 20\n"
                             "click Lobby/RoomList/Create\n"
                             "wait-open Lobby/Room/Ready 10\n"
                             "set Lobby/Room/TrackChoice \"Test Sprint\"\n"
                             "wait-text \"Test Sprint: Race\" 10\n"
                             "set Lobby/Room/Car \"Gravel AWD\"\n"
                             "wait-open \"Lobby/Room/Players/Content/Player 2\" 30\n"
                             "click Lobby/Room/Ready\n"
                             "wait-closed Lobby 30\n"
                             "wait-open Lobby/Room/Ready 120\n"
                             "wait 1\n"
                             "print Lobby/Room/Track\n"
                             "quit\n";
    auto alice = Common(dir, "Alice", server.Port());
    alice.erase(alice.end() - 2, alice.end());  // no trace
    Game a(dir.path, "Alice", With(alice, {"--lobby", "--ui-script", script.string()}));
    ASSERT_TRUE(a.WaitFor("Room is created", 30)) << a.Log();
    Game b(dir.path, "Bob", With(Common(dir, "Bob", server.Port()), {"--online", "list", "--car", "Hatch"}));
    EXPECT_EQ(a.Wait(150), 0) << a.Log();
    EXPECT_EQ(b.Wait(30), 0) << b.Log();
    EXPECT_TRUE(b.Says("Joining Alice's room from the list")) << b.Log();
    const auto standings = b.Standings();
    ASSERT_EQ(standings.size(), 2u) << b.Log();
    EXPECT_NE(Names(standings).find("\tAlice\tGravel AWD\t"), std::string::npos) << Names(standings);
    EXPECT_TRUE(a.Says("ui-script: Lobby/Room/Track = \"Test Sprint: Race\"")) << a.Log();  // back in the room
}
