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

}  // namespace net
