// racer-server --region TOKEN --port PORT [--bind ADDR] [--max-users N] [--max-peers N]
//              [--peers-per-address N] [--max-rooms N] [--app-version V] [--idle-timeout-ms MS]
//              [--hello-timeout-ms MS] [--state-hold-ms MS] [--pass-interval-ms MS] [--seed N]
//              [--directory redis://HOST:PORT [--public-address HOST:PORT] [--directory-ttl-ms MS]
//               [--directory-password-file FILE]]
// One process serves a region alone; with --directory several processes share the region
// through Redis (docs/region.md). With --port 0 the system picks a free port; the ready line on
// stdout names it. Stops on SIGINT or SIGTERM, disconnecting every client.
// Exit codes: 0 stopped, 1 cannot listen, 2 bad command line, 3 the directory cannot be reached.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/net/RoomTypes.h"
#include "server/Directory.h"
#include "server/RoomServer.h"

namespace {
// A handler may portably write little more than a volatile sig_atomic_t, so it only sets this
// flag. The loop in main sees it once the current Service call returns, and the shutdown then runs
// as ordinary code.
volatile std::sig_atomic_t g_Stop = 0;
void OnSignal(int) { g_Stop = 1; }

// Returns the exit code for a bad command line, so main can write `return Usage()` at each check.
int Usage() {
    std::fprintf(stderr,
                 "usage: racer-server --region TOKEN --port PORT [--bind ADDR] [--max-users N] [--max-peers N]\n"
                 "                    [--peers-per-address N] [--max-rooms N] [--app-version V] [--idle-timeout-ms MS]\n"
                 "                    [--hello-timeout-ms MS] [--state-hold-ms MS] [--pass-interval-ms MS] [--seed N]\n"
                 "                    [--directory redis://HOST:PORT [--public-address HOST:PORT] [--directory-ttl-ms MS]\n"
                 "                     [--directory-password-file FILE]]\n"
                 "The Redis password, when Redis wants one: RACER_REDIS_PASSWORD or --directory-password-file.\n");
    return 2;
}

constexpr int kDirectoryUnreachable = 3;

// Accepts decimal text only when strtol consumed all of it and the value lies in min..max: "70x"
// stops at the x and is refused. `out` is written on success alone.
bool ParseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    server::ServerConfig config;
    bool havePort = false, haveRegion = false;
    std::string directoryUrl, publicAddress, passwordFile;
    long directoryTtlMs = 5000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Every option takes a value, so a name in last place is an error, whichever it is. The
        // value is consumed by the ++i below and the loop's own ++i moves to the next name.
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        long n = 0;
        if (arg == "--region") {
            config.region = value;
            // An empty region counts as not given, so the check after the loop refuses it.
            haveRegion = !config.region.empty();
        } else if (arg == "--port") {
            if (!ParseNumber(value, 0, 65535, n)) return Usage();  // 0: any free port
            // The range check makes this cast lossless: 65535 is the largest uint16_t.
            config.port = static_cast<uint16_t>(n);
            havePort = true;
        } else if (arg == "--bind") {
            config.bindAddress = value;
        } else if (arg == "--max-users") {
            if (!ParseNumber(value, 1, 4000, n)) return Usage();
            config.maxUsers = static_cast<size_t>(n);
        } else if (arg == "--max-peers") {
            if (!ParseNumber(value, 2, 4095, n)) return Usage();
            config.maxPeers = static_cast<size_t>(n);
        } else if (arg == "--max-rooms") {
            if (!ParseNumber(value, 1, 100000, n)) return Usage();
            config.maxRooms = static_cast<int>(n);
        } else if (arg == "--peers-per-address") {
            if (!ParseNumber(value, 1, 4095, n)) return Usage();
            config.peersPerAddress = static_cast<size_t>(n);
        } else if (arg == "--idle-timeout-ms") {
            if (!ParseNumber(value, 500, 600000, n)) return Usage();
            config.idleTimeoutMs = static_cast<int>(n);
        } else if (arg == "--hello-timeout-ms") {
            if (!ParseNumber(value, 100, 600000, n)) return Usage();
            config.helloTimeoutMs = static_cast<int>(n);
        } else if (arg == "--state-hold-ms") {
            if (!ParseNumber(value, 0, 50, n)) return Usage();
            config.stateHoldMs = static_cast<int>(n);
        } else if (arg == "--pass-interval-ms") {
            if (!ParseNumber(value, 0, 20, n)) return Usage();
            config.passIntervalMs = static_cast<double>(n);
        } else if (arg == "--seed") {
            if (!ParseNumber(value, 1, 2147483647, n)) return Usage();
            config.seed = static_cast<uint32_t>(n);
        } else if (arg == "--directory") {
            directoryUrl = value;
        } else if (arg == "--public-address") {
            publicAddress = value;
        } else if (arg == "--directory-ttl-ms") {
            // The range is checked even when no --directory is given; the value is used only with
            // one.
            if (!ParseNumber(value, 300, 600000, n)) return Usage();
            directoryTtlMs = n;
        } else if (arg == "--directory-password-file") {
            passwordFile = value;
        } else if (arg == "--app-version") {
            config.appVersion = value;
        } else {
            return Usage();
        }
    }
    // Port and region must both be named. The flag is needed for the port because 0 is a valid
    // choice and cannot mean "missing".
    if (!havePort || !haveRegion) return Usage();
    server::RedisSettings redis;
    // The directory options are examined before the server is created, so a mistake in them exits
    // with 2 without having bound a port. Without --directory the public address and the password
    // file are ignored.
    if (!directoryUrl.empty()) {
        std::string error;
        if (!server::ParseDirectoryUrl(directoryUrl, redis, error)) {
            std::fprintf(stderr, "racer-server: --directory: %s\n", error.c_str());
            return 2;
        }
        std::string host;
        uint16_t port = 0;
        // This tests the form only: the parsed host and port are dropped, and the text as typed
        // becomes redis.address further down.
        if (!publicAddress.empty() && !net::ParseServerAddress(publicAddress, host, port)) {
            std::fprintf(stderr, "racer-server: --public-address must look like HOST:PORT\n");
            return 2;
        }
        // A bind to every address names no single host that others could connect to, so there is
        // nothing to derive the published address from. A specific bind address can stand in for
        // it.
        if (publicAddress.empty() && (config.bindAddress == "0.0.0.0" || config.bindAddress.empty())) {
            std::fprintf(stderr, "racer-server: --public-address is needed when binding to every address\n");
            return 2;
        }
        // The file takes precedence over the environment variable. Only its first line is used,
        // without the newline; a file with no content at all fails in getline and ends the start,
        // just like one that cannot be opened.
        if (!passwordFile.empty()) {
            std::ifstream in(passwordFile);
            if (!in || !std::getline(in, redis.password)) {
                std::fprintf(stderr, "racer-server: cannot read the password file %s\n", passwordFile.c_str());
                return 2;
            }
        } else if (const char* pw = std::getenv("RACER_REDIS_PASSWORD")) {
            redis.password = pw;
        }
        redis.region = config.region;
        redis.ttlMs = static_cast<int>(directoryTtlMs);
    }
    // Installed before the server starts, so a signal during start-up is remembered: the loop then
    // makes no pass and the normal shutdown follows. With the default action the process would end
    // at once and disconnect nobody.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    server::RoomServer roomServer(config);
    if (!roomServer.Start()) return 1;
    if (!directoryUrl.empty()) {
        redis.address = !publicAddress.empty() ? publicAddress
                                               : config.bindAddress + ":" + std::to_string(roomServer.Port());
        auto directory = std::make_unique<server::RedisDirectory>(redis);
        std::string error;
        // The directory is started before the server receives it, so a failure can still end the
        // program with its own exit code. The server is already listening by then and has to be
        // stopped first.
        if (!directory->Start(error)) {
            std::fprintf(stderr, "racer-server: cannot reach the directory at redis://%s:%u: %s\n", redis.host.c_str(),
                         static_cast<unsigned>(redis.port), error.c_str());
            roomServer.Stop();
            return kDirectoryUnreachable;
        }
        // Ownership passes to the server here; `directory` is empty afterwards.
        roomServer.UseDirectory(std::move(directory));
    }
    // Tests wait for this line before they connect.
    std::printf("racer-server ready region=%s port=%u\n", config.region.c_str(), roomServer.Port());
    // Stdout is fully buffered when it goes to a pipe or file. Without the flush the ready line
    // would sit in the buffer and a program waiting for it would hang.
    std::fflush(stdout);
    while (!g_Stop) roomServer.Service(5);
    // The totals are logged before Stop, so anything the final disconnects add to the counters is
    // not in the line.
    const server::ServerStats& stats = roomServer.Stats();
    Log::Info("Server: stopped; {0} messages, {1} failed to decode, {2} refused, {3} peers cut off, {4} sends failed, "
              "{5} states skipped, {6} unfinished handshakes freed",
              static_cast<int64_t>(stats.received), static_cast<int64_t>(stats.decodeFailures),
              static_cast<int64_t>(stats.refusals), static_cast<int64_t>(stats.protocolDisconnects),
              static_cast<int64_t>(stats.failedSends), static_cast<int64_t>(stats.skippedStates),
              static_cast<int64_t>(stats.resetHandshakes));
    roomServer.Stop();
    return 0;
}
