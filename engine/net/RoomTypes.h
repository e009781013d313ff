#pragma once
// What the room service client tells the game about regions, rooms, players and networked
// objects. Plain records; the client owns the live copies and hands out const references
// that stay valid until the next Service() call.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/Value.h"

namespace net {

/// One entry of the region table (content/settings/MultiplayerSettings.json).
struct RegionInfo {
    std::string Token;    // region code, stored in the player profile
    std::string Caption;  // shown in the region list
    std::string Host;     // IP address or host name of the region server
    uint16_t Port = 0;
    bool Local = false;   // a region on this machine: the game may start the server itself
};

/// Why the connection ended, as the client reports it. DisconnectCauseName gives the text the
/// game shows for causes it has no message of its own for.
enum class DisconnectCause {
    None,
    ExceptionOnConnect,       // no server answered
    ServerTimeout,            // the server stopped hearing from this client
    ClientTimeout,            // this client stopped hearing from the server
    DisconnectByServerLogic,  // the server ended it (shutdown, removed by the master client)
    DisconnectByClientLogic,  // the game asked for it
    MaxCcuReached,            // the server's limit of connected users
    ProtocolViolation,        // the server judged this client's messages broken or too many
    InvalidVersion,           // the server runs another application version
};
const char* DisconnectCauseName(DisconnectCause cause);

enum class ClientState {
    Disconnected,
    Connecting,         // measuring regions or waiting for the connection
    Authenticating,     // connected, hello sent
    ConnectedToMaster,  // ready for operations, in no lobby and no room
    JoiningLobby,
    InLobby,
    Joining,            // create, join or random join sent
    InRoom,
    Leaving,
    Disconnecting,
};
const char* ClientStateName(ClientState state);

struct RoomInfo {
    std::string Name;
    bool IsOpen = false;
    int PlayerCount = 0;
    int MaxPlayers = 0;
    Table CustomProperties;  // the properties the room lists in the lobby
    bool RemovedFromList = false;
};

struct RoomOptions {
    bool IsVisible = true;
    bool IsOpen = true;
    int MaxPlayers = 0;  // 0: the server's limit
    Table CustomRoomProperties;
    std::vector<std::string> CustomRoomPropertiesForLobby;
    int PlayerTtlMs = 0;  // how long a leaving player's place is kept; 0 keeps none
};

struct NetPlayer {
    int ActorNumber = 0;
    std::string NickName;
    Table CustomProperties;
    bool IsLocal = false;
    bool IsInactive = false;  // left with the place kept
    bool IsMasterClient = false;
};

struct NetRoom {
    std::string Name;
    bool IsOpen = true;
    bool IsVisible = true;
    int MaxPlayers = 0;
    int PlayerTtlMs = 0;
    Table CustomProperties;
    std::vector<std::string> LobbyProperties;
    int MasterClientId = 0;
    std::map<int, NetPlayer> Players;  // by actor number, inactive players included
    int PlayerCount() const { return static_cast<int>(Players.size()); }
    const NetPlayer* GetPlayer(int actor) const {
        auto it = Players.find(actor);
        return it == Players.end() ? nullptr : &it->second;
    }
};

/// A networked object: created on every client of the room, owned by one.
struct NetView {
    int ViewId = 0;
    int OwnerActor = 0;
    std::string TemplateName;
    ::Vector3 Position;
    ::Quaternion Rotation;
    int Group = 0;
    ValueArray InstantiationData;
    bool IsMine = false;
};

/// Who sent a remote call or state, and the service time (seconds) at which it was sent.
struct MessageInfo {
    int SenderActor = 0;
    double SentServerTime = 0.0;
    int ViewId = 0;
};

struct EventData {
    int Code = 0;
    Value Content;
    int Sender = 0;  // actor number, set by the server
};

/// The state stream of one view for one send or receive: items written by the owner in
/// order, read back by the others in the same order.
class StateStream {
public:
    explicit StateStream(bool writing) : m_Writing(writing) {}
    StateStream(ValueArray items) : m_Writing(false), m_Items(std::move(items)) {}
    bool IsWriting() const { return m_Writing; }
    bool IsReading() const { return !m_Writing; }
    void SendNext(Value v) {
        if (m_Writing) m_Items.push_back(std::move(v));
    }
    /// The next item, or a null value past the end.
    Value ReceiveNext() { return m_Read < m_Items.size() ? m_Items[m_Read++] : Value(); }
    size_t Count() const { return m_Items.size(); }
    const ValueArray& Items() const { return m_Items; }

private:
    bool m_Writing;
    ValueArray m_Items;
    size_t m_Read = 0;
};

}  // namespace net

namespace net {

/// "HOST:PORT" as a server of the region names another one: a host of letters, digits, '.',
/// '-' and '_' (a name or an IPv4 address), at most 253 bytes, and a decimal port 1..65535.
/// Anything else is refused: the text comes from a server, which may lie.
bool ParseServerAddress(std::string_view text, std::string& host, uint16_t& port);

}  // namespace net
