/*
 * Runs a RoomServer's loop on its own thread. Start binds before the thread exists, so its return
 * value can report a failed bind; Stop sets a flag the loop tests between passes, then waits in
 * join while the thread itself stops the server.
 */
#include "server/ServerThread.h"

#include <pthread.h>
#include <time.h>

namespace server {

bool ServerThread::Start(const ServerConfig& config) {
    Stop();
    m_Server = std::make_unique<RoomServer>(config);
    if (!m_Server->Start()) {
        m_Server.reset();
        return false;
    }
    m_Port = m_Server->Port();
    m_Stop = false;
    m_Passes = 0;
    m_Thread = std::thread([this] {
        while (!m_Stop.load(std::memory_order_relaxed)) {
            m_Server->Service(2);
            m_Passes.fetch_add(1, std::memory_order_relaxed);
        }
        m_Server->Stop();
    });
    return true;
}

void ServerThread::Stop() {
    if (m_Thread.joinable()) {
        m_Stop = true;
        m_Thread.join();
    }
}

// The server object outlives its thread, so the last counters stay readable after Stop.
ServerStats ServerThread::Stats() const { return m_Server ? m_Server->Stats() : ServerStats{}; }

}  // namespace server

namespace server {

double ServerThread::CpuSeconds() const {
    if (!m_Thread.joinable()) return 0.0;
    clockid_t id;
    if (pthread_getcpuclockid(const_cast<std::thread&>(m_Thread).native_handle(), &id) != 0) return 0.0;
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

}  // namespace server
