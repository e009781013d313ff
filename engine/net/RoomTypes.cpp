/*
 * Turns the client's enums into fixed texts and splits a server address into host and port. The
 * functions share no state and can be called in any order. The names are string literals, so
 * callers may keep the pointers and must not free them.
 */
#include "engine/net/RoomTypes.h"

namespace net {

const char* DisconnectCauseName(DisconnectCause cause) {
    switch (cause) {
        case DisconnectCause::None: return "None";
        case DisconnectCause::ExceptionOnConnect: return "ExceptionOnConnect";
        case DisconnectCause::ServerTimeout: return "ServerTimeout";
        case DisconnectCause::ClientTimeout: return "ClientTimeout";
        case DisconnectCause::DisconnectByServerLogic: return "DisconnectByServerLogic";
        case DisconnectCause::DisconnectByClientLogic: return "DisconnectByClientLogic";
        case DisconnectCause::MaxCcuReached: return "MaxCcuReached";
        case DisconnectCause::ProtocolViolation: return "ProtocolViolation";
        case DisconnectCause::InvalidVersion: return "InvalidVersion";
    }
    // Reached by a value outside the enumerators. Without a default case, a compiler can warn when
    // a new cause has no text.
    return "Unknown";
}

const char* ClientStateName(ClientState state) {
    switch (state) {
        case ClientState::Disconnected: return "Disconnected";
        case ClientState::Connecting: return "Connecting";
        case ClientState::Authenticating: return "Authenticating";
        case ClientState::ConnectedToMaster: return "ConnectedToMaster";
        case ClientState::JoiningLobby: return "JoiningLobby";
        case ClientState::InLobby: return "InLobby";
        case ClientState::Joining: return "Joining";
        case ClientState::InRoom: return "InRoom";
        case ClientState::Leaving: return "Leaving";
        case ClientState::Disconnecting: return "Disconnecting";
    }
    return "Unknown";
}

// Both outputs are written after the last check, so a refused text leaves them untouched.
bool ParseServerAddress(std::string_view text, std::string& host, uint16_t& port) {
    constexpr size_t kMaxHost = 253;
    auto colon = text.rfind(':');
    // The colon's index is also the host's length. In "a:b:80" the last colon splits, and the
    // character check then refuses the one left in the host.
    if (colon == std::string_view::npos || colon == 0 || colon > kMaxHost) return false;
    std::string_view h = text.substr(0, colon), p = text.substr(colon + 1);
    for (char ch : h) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                  ch == '-' || ch == '_';
        if (!ok) return false;
    }
    // Five digits reach at most 99999, so n cannot overflow before the range check.
    if (p.empty() || p.size() > 5) return false;
    uint32_t n = 0;
    for (char ch : p) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<uint32_t>(ch - '0');
    }
    if (n < 1 || n > 65535) return false;
    host.assign(h);
    port = static_cast<uint16_t>(n);
    return true;
}

}  // namespace net
