#pragma once
// The region server: one process (or one thread of a game, see ServerThread) serves one region.
// It keeps the lobby and the rooms, and decides who speaks: the sender of every message is the
// connection it came on, the owner of a view is whoever created it, the master client is the
// active player with the lowest actor number. Every peer is bounded in message size, waiting
// data and rate; a peer that breaks the protocol is disconnected with a reason and nothing it
// sent after that reaches anybody. docs/protocol.md describes the protocol and the rules.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/net/Protocol.h"

struct _ENetHost;
struct _ENetPeer;

namespace server {

struct ServerConfig {
    std::string region = "local";       // region token this server answers for
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;                  // 0: any free port (read it back with Port())
    size_t maxPeers = 4000;             // ENet peer slots (ENet allows at most 4095)
    size_t maxUsers = 3000;             // connected users; the next one is refused with MaxCcu
    size_t peersPerAddress = 64;        // connections from one IP address (ENet duplicatePeers)
    size_t maxPacketBytes = 16 * 1024;  // ENet drops larger packets outright
    size_t maxWaitingBytes = 128 * 1024;  // ENet reassembly buffer per peer
    double messagesPerSecond = 400.0;   // sustained rate per peer, and the burst below
    double messageBurst = 800.0;
    double bytesPerSecond = 96.0 * 1024.0;
    double byteBurst = 192.0 * 1024.0;
    size_t maxOutgoingReliableBytes = 512 * 1024;  // unacknowledged data towards one peer
    int idleTimeoutMs = 10000;          // no message for this long: disconnected (ServerTimeout)
    int maxRooms = 2000;
    int maxPlayersPerRoom = 16;
    int maxPlayerTtlMs = 5 * 60 * 1000;
    int maxViewsPerActor = 32;
    int roomListIntervalMs = 500;       // room list changes go to the lobby at most this often
    uint32_t seed = 0;                  // random matchmaking; 0 draws a seed at start
    std::string appVersion;             // when set, clients with another version are refused
};

struct ServerStats {
    uint64_t received = 0;        // messages decoded
    uint64_t decodeFailures = 0;  // messages dropped because they failed to decode
    uint64_t refusals = 0;        // operations refused (permission, state, parameters)
    uint64_t protocolDisconnects = 0;
    uint64_t relayedStates = 0;   // state items relayed (counted once per receiver)
    size_t connected = 0;
    size_t rooms = 0;
};

class RoomServer {
public:
    explicit RoomServer(ServerConfig config);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    /// Binds the socket; false (logged) when the address cannot be used.
    bool Start();
    uint16_t Port() const { return m_Port; }
    /// One pass: waits at most `timeoutMs` for traffic, handles everything queued, runs the
    /// timers (room list, kept places, idle peers) and flushes.
    void Service(int timeoutMs);
    /// Disconnects every peer (ServerShutdown) and closes the socket.
    void Stop();
    const ServerStats& Stats() const { return m_Stats; }
    /// Milliseconds since Start: the service time every client synchronises to.
    int32_t ServerTimeMs() const;

private:
    struct Client;
    struct Actor;
    struct View;
    struct Room;
    struct ListedRoom;

    void OnConnect(_ENetPeer* peer);
    void OnDisconnect(_ENetPeer* peer);
    void OnReceive(_ENetPeer* peer, uint8_t channel, const uint8_t* data, size_t size);
    void Dispatch(Client& c, const net::Message& m, uint8_t channel);
    bool Refuse(Client& c, net::OpCode op, int16_t code, const std::string& reason, bool respond = true);
    void Drop(Client& c, net::DisconnectReason reason, const std::string& why);
    void Respond(Client& c, net::OpCode op, int16_t code, const std::string& message, net::Params params = {});
    void Send(Client& c, const net::Message& m, uint8_t channel = net::kReliableChannel);
    void SendToRoom(Room& room, const net::Message& m, int exceptActor, uint8_t channel = net::kReliableChannel);
    std::string Describe(const Client& c) const;

    // Lobby and rooms (Rooms.cpp).
    void OpHello(Client& c, const net::Message& m);
    void OpJoinLobby(Client& c);
    void OpLeaveLobby(Client& c);
    void OpCreateRoom(Client& c, const net::Message& m);
    void OpJoinRoom(Client& c, const net::Message& m);
    void OpJoinRandomRoom(Client& c, const net::Message& m);
    void OpLeaveRoom(Client& c, const net::Message& m);
    void OpSetProperties(Client& c, const net::Message& m);
    void OpRaiseEvent(Client& c, const net::Message& m);
    void OpRpc(Client& c, const net::Message& m);
    void OpInstantiate(Client& c, const net::Message& m);
    void OpDestroy(Client& c, const net::Message& m);
    void OpSendState(Client& c, const net::Message& m);
    void OpKick(Client& c, const net::Message& m);
    void EnterRoom(Client& c, Room& room, Actor& actor, net::OpCode op, bool rejoined);
    void LeaveRoom(Client& c, bool keepPlace);
    void RemoveActor(Room& room, int actorNumber);
    void UpdateMaster(Room& room);
    void RemoveRoomIfDone(const std::string& name);
    Room* CurrentRoom(Client& c);
    net::Value ListEntry(const Room& room) const;
    std::vector<net::Message> Pages(const net::ValueArray& entries) const;
    void BroadcastRoomList(bool force);
    void RunTimers();

    ServerConfig m_Config;
    _ENetHost* m_Host = nullptr;
    uint16_t m_Port = 0;
    double m_StartSeconds = 0.0;
    double m_LastTimers = 0.0;
    double m_LastRoomList = 0.0;
    bool m_RoomListDirty = false;
    uint32_t m_NextClientId = 1;
    std::map<uint32_t, std::unique_ptr<Client>> m_Clients;  // by connection id: a fixed order
    std::map<std::string, std::unique_ptr<Room>> m_Rooms;   // by name
    std::map<std::string, net::Value> m_Listed;             // room list as the lobby last saw it
    std::mt19937 m_Random;
    std::mt19937_64 m_TokenRandom;
    ServerStats m_Stats;
};

}  // namespace server
