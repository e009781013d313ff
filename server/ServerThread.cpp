#include "server/ServerThread.h"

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
    m_Thread = std::thread([this] {
        while (!m_Stop.load(std::memory_order_relaxed)) m_Server->Service(2);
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

ServerStats ServerThread::Stats() const { return m_Server ? m_Server->Stats() : ServerStats{}; }

}  // namespace server
