// bench_online [--out FILE]: one racer-server on 127.0.0.1 and eight headless games in one room
// race a lap of the test track with the computer driving (each game sees seven remote cars);
// then one offline race of the same eight cars in one game. Every game reports its CPU per
// frame and its bytes on the wire from the start to the end of the race; the table compares
// an online client (one car of its own, seven copies) with the offline game (eight cars of its
// own), measured side by side in one run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs every program as a child process whose output goes to its own log file, and learns
// everything from those logs by searching their text: the server's port, the moment the room
// exists and each game's race figures. The steps depend on each other. The port must be known
// before a game's command line can be built, the first game creates the room before the other
// seven start, and the online processes are waited for before the offline race begins. The
// averages and the report come last, and are reached only when every game exited with 0 and gave
// figures.
extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Proc {
    pid_t pid = -1;
    fs::path log;
};

// The arguments are taken by value because posix_spawn wants mutable char pointers: argv points
// into these strings, which live until the call returns. args[0] must be a path to the executable,
// since posix_spawn does not search PATH.
Proc Spawn(std::vector<std::string> args, const fs::path& log) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child in the order they are added. Standard output is opened on the
    // log first and standard error is then duplicated from it; the other way round, errors would
    // go to the parent's standard output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Proc p;
    p.log = log;
    if (posix_spawn(&p.pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

std::string Read(const fs::path& f) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Polls every 50 ms without blocking, so that the deadline can be checked between polls. Returns
// the exit code, or -1 when the process was ended by a signal or ran out of time and was killed
// here.
int Wait(Proc& p, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (waitpid(p.pid, &st, WNOHANG) == p.pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(p.pid, SIGKILL);
    // A killed child still has to be collected, or it would stay behind as a zombie.
    waitpid(p.pid, nullptr, 0);
    return -1;
}

// Without a matching line, ok stays false. An offline game fills only frames and cpuMs, so its
// byte rates and remote count stay 0.
struct Figures {
    bool ok = false;
    int frames = 0;
    double cpuMs = 0, in = 0, out = 0;
    int remote = 0;
};

Figures Parse(const std::string& log) {
    Figures f;
    std::smatch m;
    static const std::regex online(R"(Race figures: (\d+) frames, CPU ([0-9.]+) ms per frame, ([0-9.]+) bytes/s in, ([0-9.]+) bytes/s out, (\d+) remote cars)");
    static const std::regex offline(R"(Race figures: (\d+) frames, CPU ([0-9.]+) ms per frame)");
    // The longer pattern has to be tried first: the offline one matches the beginning of an online
    // line too, and would drop its byte rates. For example, "Race figures: 3600 frames, CPU 1.5 ms
    // per frame, 9000 bytes/s in, 1200 bytes/s out, 7 remote cars" becomes {true, 3600, 1.5, 9000,
    // 1200, 7}.
    if (std::regex_search(log, m, online)) {
        f = {true, std::stoi(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stoi(m[5])};
    } else if (std::regex_search(log, m, offline)) {
        f.ok = true;
        f.frames = std::stoi(m[1]);
        f.cpuMs = std::stod(m[2]);
    }
    return f;
}

int FreePort() {
    // The server picks one itself with --port 0 and says which on its first line.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    // Stopping one short of the end keeps argv[i + 1] a real argument, so a trailing --out without
    // a file is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    // The process id in the name keeps the logs of simultaneous runs apart.
    const fs::path dir = fs::temp_directory_path() / ("bench-online-" + std::to_string(getpid()));
    fs::create_directories(dir);

    // The server, on a port it chooses; its first line names it.
    Proc server = Spawn({RACER_SERVER_EXE, "--region", "local", "--port", std::to_string(FreePort()), "--bind", "127.0.0.1"},
                        dir / "server.log");
    int port = 0;
    // Up to 200 tries 25 ms apart, about 5 seconds; port 0 means that no port has been read yet.
    for (int i = 0; i < 200 && port == 0; ++i) {
        std::smatch m;
        const std::string s = Read(dir / "server.log");
        static const std::regex ready(R"(port=(\d+))");
        if (std::regex_search(s, m, ready)) port = std::stoi(m[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (port == 0) {
        std::fprintf(stderr, "bench_online: the server did not start\n%s", Read(dir / "server.log").c_str());
        return 1;
    }
    const std::vector<std::string> cars = {"Coupe", "Hatch", "Rally", "Muscle"};
    // Builds the arguments shared by the online games. Each gets its own data directory, and the
    // four cars repeat: i = 5 gives directory p5, nick P6 and car 5 % 4 = 1, Hatch.
    auto common = [&](int i) {
        return std::vector<std::string>{RACER_EXE, "--headless", "--content", ONLINE_CONTENT_DIR,
                                        "--data-dir", (dir / ("p" + std::to_string(i))).string(), "--region", "local",
                                        "--region-server", "local=127.0.0.1:" + std::to_string(port), "--nick",
                                        "P" + std::to_string(i + 1), "--online-track", "TestSprint", "--laps", "1",
                                        "--autopilot", "--finish-seconds", "3", "--car", cars[static_cast<size_t>(i) % cars.size()],
                                        "--ai", "0", "--log-level", "info"};
    };
    std::vector<Proc> games;
    {
        auto a = common(0);
        a.insert(a.end(), {"--online", "create", "--start-players", "8", "--room-size", "8"});
        games.push_back(Spawn(a, dir / "p1.log"));
    }
    // Gives the first game up to about 10 seconds to report its room before the others are
    // started.
    for (int i = 0; i < 200 && Read(dir / "p1.log").find("In room") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 1; i < 8; ++i) {
        auto a = common(i);
        a.insert(a.end(), {"--online", "list"});
        games.push_back(Spawn(a, dir / ("p" + std::to_string(i + 1) + ".log")));
    }
    std::vector<Figures> online;
    bool failed = false;
    // The 240 seconds count from each game's turn, not from its start. A game that ended earlier
    // keeps its exit status until it is collected here.
    for (auto& g : games) {
        const int status = Wait(g, 240);
        Figures f = Parse(Read(g.log));
        if (status != 0 || !f.ok) {
            std::fprintf(stderr, "bench_online: a game failed (status %d)\n%s\n", status, Read(g.log).c_str());
            failed = true;
        }
        online.push_back(f);
    }
    // The server gets 10 seconds to stop by itself before Wait kills it, so it takes no processor
    // time from the offline race.
    kill(server.pid, SIGTERM);
    Wait(server, 10);

    // Seven computer cars plus the player's own make the eight cars of the comparison.
    Proc offline = Spawn({RACER_EXE, "--headless", "--content", ONLINE_CONTENT_DIR, "--data-dir", (dir / "offline").string(),
                          "--race", "TestSprint", "--ai", "7", "--laps", "1", "--autopilot", "--exit-after-race",
                          "--real-time"},
                         dir / "offline.log");
    const int offStatus = Wait(offline, 240);
    const Figures off = Parse(Read(offline.log));
    if (offStatus != 0 || !off.ok || failed) {
        std::fprintf(stderr, "bench_online: the offline race failed\n%s\n", Read(offline.log).c_str());
        return 1;
    }

    // Sums first, then means per client: eight clients with 7 remote cars each give 56 / 8 = 7.
    // The bytes sent are called outB because out holds the report's path.
    double cpu = 0, in = 0, outB = 0;
    int remote = 0;
    for (auto& f : online) {
        cpu += f.cpuMs;
        in += f.in;
        outB += f.out;
        remote += f.remote;
    }
    const double n = static_cast<double>(online.size());
    cpu /= n;
    in /= n;
    outB /= n;
    const double remotePerClient = remote / n;
    char buf[4096];
    // With 2.0 ms online and 4.0 ms offline, the ratio is 0.50 and the online share of a frame is
    // 2.0 / 16.667, or 12.0 %. A zero divisor prints 0 instead of dividing.
    std::snprintf(buf, sizeof buf,
                  "# Online race benchmark\n\n"
                  "`bench_online`: one racer-server on 127.0.0.1 and eight headless games in one room race one lap of the "
                  "test track (tests/e2e/online/content) with the computer driving, 20 states per second per car; then "
                  "one offline game races the same eight cars. CPU is each game process's own time per frame from the "
                  "start to the end of the race (every game is paced to real time at 60 frames a second). Bytes are on the wire "
                  "(ENet payload plus 28 bytes of IP and UDP header per datagram). Re-run with "
                  "`build/<dir>/bench/online/bench_online --out bench/results/online.md`.\n\n"
                  "| | online client (1 own car, %.0f remote) | offline game (8 own cars) | ratio |\n"
                  "|---|---|---|---|\n"
                  "| CPU per frame (ms) | %.3f | %.3f | %.2f |\n"
                  "| share of a 16.7 ms frame | %.1f %% | %.1f %% | |\n"
                  "| bytes/s received | %.0f | | |\n"
                  "| bytes/s received per remote car | %.0f | | |\n"
                  "| bytes/s sent (own car, pings, properties) | %.0f | | |\n\n"
                  "Each client's figures (CPU ms per frame, bytes/s in, bytes/s out, remote cars):\n\n",
                  remotePerClient, cpu, off.cpuMs, off.cpuMs > 0 ? cpu / off.cpuMs : 0.0, cpu / 16.667 * 100.0,
                  off.cpuMs / 16.667 * 100.0, in, remotePerClient > 0 ? in / remotePerClient : 0.0, outB);
    // Copied out now because the loop below reuses buf for each client's line.
    std::string report = buf;
    for (size_t i = 0; i < online.size(); ++i) {
        std::snprintf(buf, sizeof buf, "- P%zu: %.3f, %.0f, %.0f, %d\n", i + 1, online[i].cpuMs, online[i].in, online[i].out,
                      online[i].remote);
        report += buf;
    }
    std::fputs(report.c_str(), stdout);
    if (!out.empty()) std::ofstream(out) << report;
    // Only a successful run gets here, so the logs of a failed one stay on disk.
    fs::remove_all(dir);
    return 0;
}
