#pragma once
// Test tools of the room service: a racer-server process on 127.0.0.1, a pump that drives
// clients until a condition holds, a raw peer that sends whatever bytes a test wants, and a
// UDP proxy that delays, jitters, loses and duplicates datagrams.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/Protocol.h"
#include "engine/net/RoomClient.h"

struct _ENetHost;
struct _ENetPeer;

namespace nettest {

/// Seconds on a steady clock, for deadlines and measured times.
double Seconds();

/// A port of 127.0.0.1 free at this moment for SOCK_STREAM or SOCK_DGRAM (0 when none was had).
uint16_t FreeLoopbackPort(int socketType);

/// Starts the program args[0] with args; its standard output goes to stdoutFd (/dev/null when
/// -1), its error output to the file stderrPath (truncated; inherited when empty). Returns
/// the process id, or -1.
int Spawn(const std::vector<std::string>& args, int stdoutFd = -1, const std::string& stderrPath = {});

/// racer-server started on a free port of 127.0.0.1; stopped (SIGTERM, then waited for) when
/// the object goes. Its stderr goes to a file the test can read.
class ServerProcess {
public:
    ~ServerProcess();
    bool Start(const std::vector<std::string>& extraArgs = {});
    void Stop();
    uint16_t Port() const { return m_Port; }
    int Pid() const { return m_Pid; }
    /// Resident memory of the server process (KiB), or -1.
    long ResidentKiB() const;
    /// Everything the server wrote to stderr so far (its log).
    std::string Log() const;

private:
    int m_Pid = -1;
    uint16_t m_Port = 0;
    std::string m_LogPath;
};

/// Runs racer-server with exactly `args` until it ends (killed after `seconds`); its exit code
/// (-1 when it had to be killed) and what it wrote to stderr.
int RunServer(const std::vector<std::string>& args, double seconds, std::string& stderrText);

std::vector<net::RegionInfo> Region(uint16_t port, const std::string& token = "local");

/// Runs Service() on every client (1 ms apart) until `done` holds or `seconds` pass.
bool PumpUntil(const std::vector<net::RoomClient*>& clients, const std::function<bool()>& done, double seconds = 10.0);
void PumpFor(const std::vector<net::RoomClient*>& clients, double seconds);
/// Connects every client to the region and waits until all are in the lobby.
bool ConnectToLobby(const std::vector<net::RoomClient*>& clients, const std::vector<net::RegionInfo>& regions,
                    double seconds = 10.0);

/// A peer that speaks the protocol by hand, for tests of a hostile client.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();
    /// Connects from `source` (a local address such as 127.0.0.7; empty: any).
    bool Connect(uint16_t port, double seconds = 5.0, const std::string& source = "");
    bool SendBytes(const std::string& bytes, uint8_t channel = net::kReliableChannel);
    bool Send(const net::Message& m, uint8_t channel = net::kReliableChannel);
    /// A batch of one state on the state channel.
    bool SendState(int viewId, int32_t serverTime, const net::ValueArray& items);
    void Pump();
    /// Sends what is queued without reading anything (no acknowledgements go back).
    void Flush();
    /// Pumps until a response to `op` arrives; returns its return code (or INT16_MIN).
    int WaitResponse(net::OpCode op, double seconds = 5.0);
    std::vector<net::Message> received;
    bool disconnected = false;
    uint32_t disconnectData = 0;

private:
    _ENetHost* m_Host = nullptr;
    _ENetPeer* m_Peer = nullptr;
};

/// A hand-driven server for tests of a hostile or broken server: it accepts connections on
/// 127.0.0.1, answers pings (so a client's region measurement completes) and, when
/// `answerHello` is set, hellos; everything else the test sends itself.
class RawServer {
public:
    RawServer();
    ~RawServer();
    bool Start();
    uint16_t Port() const { return m_Port; }
    /// Handles what arrived: records operations, answers pings and (if asked) hellos.
    void Pump();
    bool Send(const net::Message& m, uint8_t channel = net::kReliableChannel);
    /// Operations received so far with this code.
    int Count(net::OpCode op) const;
    bool answerHello = true;
    std::vector<net::Message> received;
    bool connected = false;

private:
    _ENetHost* m_Host = nullptr;
    _ENetPeer* m_Peer = nullptr;
    uint16_t m_Port = 0;
};

/// Services the client and the raw server together until `done` holds or `seconds` pass.
bool PumpBoth(net::RoomClient& client, RawServer& server, const std::function<bool()>& done, double seconds = 5.0);

/// UDP proxy on 127.0.0.1 between clients and a server: each datagram is dropped with
/// probability `loss`, sent twice with probability `duplicate`, and delivered after
/// `delayMs` plus a uniform jitter in [0, jitterMs). Runs on a thread of its own.
class LinkSimulator {
public:
    struct Settings {
        double delayMs = 0.0;
        double jitterMs = 0.0;
        double loss = 0.0;
        double duplicate = 0.0;
        uint32_t seed = 1;
    };
    ~LinkSimulator() { Stop(); }
    bool Start(uint16_t serverPort, const Settings& settings);
    void Stop();
    uint16_t Port() const { return m_Port; }
    /// Changes the loss while running (1.0 cuts the link).
    void SetLoss(double loss) { m_Loss = loss; }
    uint64_t Forwarded() const { return m_Forwarded; }
    uint64_t Dropped() const { return m_Dropped; }

private:
    void Run();
    Settings m_Settings;
    int m_Socket = -1;
    uint16_t m_Port = 0;
    uint16_t m_ServerPort = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<double> m_Loss{0.0};
    std::atomic<uint64_t> m_Forwarded{0}, m_Dropped{0};
};

}  // namespace nettest
