#pragma once
// A region server running on a thread of its own: the embedded server of a game that finds no
// server at its local region, and the server of in-process tests and benchmarks. The server
// code is the same as racer-server's; only the loop runs here.
#include <atomic>
#include <memory>
#include <thread>

#include "server/RoomServer.h"

namespace server {

class ServerThread {
public:
    ServerThread() = default;
    ~ServerThread() { Stop(); }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    /// Binds on the calling thread (false when the port is taken), then serves on the thread.
    bool Start(const ServerConfig& config);
    /// Disconnects every client and joins the thread. Safe to call twice.
    void Stop();
    bool Running() const { return m_Thread.joinable(); }
    uint16_t Port() const { return m_Port; }
    /// Counters of the server; read after Stop, or as a rough snapshot while running.
    ServerStats Stats() const;
    /// CPU time the server thread has used so far (seconds); for the benchmark.
    double CpuSeconds() const;
    /// Passes of the loop so far (safe to read while running).
    uint64_t Passes() const { return m_Passes.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<RoomServer> m_Server;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<uint64_t> m_Passes{0};
    uint16_t m_Port = 0;
};

}  // namespace server
