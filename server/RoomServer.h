#pragma once
// The region server: one process (or one thread of a game, see ServerThread) serves one region.
// It keeps the lobby and the rooms, and decides who speaks: the sender of every message is the
// connection it came on, the owner of a view is whoever created it, the master client is the
// active player with the lowest actor number. Every peer is bounded in message size, waiting
// data and rate; a peer that breaks the protocol is disconnected with a reason and nothing it
// sent after that reaches anybody. docs/protocol.md describes the protocol and the rules.
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/net/Protocol.h"
#include "server/Directory.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

namespace server {

struct ServerConfig {
    std::string region = "local";       // region token this server answers for
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;                  // 0: any free port (read it back with Port())
    size_t maxPeers = 4000;             // ENet peer slots (ENet allows at most 4095)
    size_t maxUsers = 3000;             // connected users; the next one is refused with MaxCcu
    size_t peersPerAddress = 64;        // connections from one IP address (ENet duplicatePeers)
    size_t maxPacketBytes = 16 * 1024;  // from a client: ENet drops larger packets outright
    size_t maxSendBytes = net::kServerLimits.maxMessageBytes;  // one message to a client (ENet fragments it)
    size_t maxWaitingBytes = 128 * 1024;  // ENet reassembly buffer per peer
    double messagesPerSecond = 400.0;   // sustained rate per peer, and the burst below
    double messageBurst = 800.0;
    double bytesPerSecond = 96.0 * 1024.0;
    double byteBurst = 192.0 * 1024.0;
    // Data waiting for one peer (queued and unacknowledged): over half, states to it are
    // skipped and room list pages wait; over all of it the peer is cut off as not reading.
    size_t maxQueuedBytes = 256 * 1024;
    int drainTimeoutMs = 5000;          // a queue over half the bound for this long: cut off as not reading
    int idleTimeoutMs = 10000;          // no message for this long: disconnected (ServerTimeout)
    int helloTimeoutMs = 8000;          // connected this long without a hello: disconnected
    int handshakeTimeoutMs = 5000;      // an ENet handshake not completed in this time frees its slot
    size_t pendingPerAddress = 16;      // unfinished handshakes from one address; more are reset
    int maxRooms = 2000;
    int roomsPerConnection = 4;         // rooms alive that one connection created
    int roomsPerAddress = 16;           // ... that the connections of one address created
    int keptPlacesPerConnection = 4;    // kept places of players who left from one connection
    int keptPlacesPerAddress = 32;      // ... from one address
    int maxPlayersPerRoom = 16;
    int maxPlayerTtlMs = 5 * 60 * 1000;
    int maxViewsPerActor = 32;
    // Bytes a room and a player may hold (encoded): room properties; one player's properties
    // plus its objects. 16 players and the room stay well below maxSendBytes, so that a join
    // answer always fits one message.
    size_t maxRoomPropertyBytes = 8 * 1024;
    size_t maxActorBytes = 6 * 1024;
    // Deliveries (messages times receivers) that one connection's room traffic, and one room's
    // traffic all together, may cause per second. Over its own rate a peer is cut off
    // (Flooding); over the room's, the message is refused.
    double fanoutPerConnection = 2000.0, fanoutBurstPerConnection = 4000.0;
    double fanoutPerRoom = 8000.0, fanoutBurstPerRoom = 16000.0;
    double lobbyJoinsPerSecond = 1.0, lobbyJoinBurst = 3.0;
    int wrongTokensAllowed = 3;         // rejoins with a wrong token; the next one disconnects
    int roomListIntervalMs = 500;       // room list changes go to the lobby at most this often
    size_t roomListPageBytes = 8 * 1024;  // a page of the room list, encoded
    // States for one receiver go out together in one packet, at most this long after the first
    // of them arrived (0: at the end of the pass), cut at this many bytes so that a batch fits
    // one datagram. Each datagram costs the kernel more than its bytes: gathering the states of
    // a few milliseconds halves the datagrams of a busy server for that much added latency.
    int stateHoldMs = 5;
    size_t stateBatchBytes = 1200;
    // A pass begins at most this often (0: as soon as anything arrives). ENet walks all its
    // peer slots a few times in every pass, whatever arrived: a busy server that starts a pass
    // for every datagram spends most of its time walking. What arrives in between waits in the
    // socket's buffer; held states wait longer than that anyway.
    double passIntervalMs = 1.0;
    // The socket's kernel buffers: a burst of connections (a few thousand players arriving
    // at once) must not overflow them, or every lost handshake waits for ENet's retry.
    int socketBufferBytes = 4 * 1024 * 1024;
    uint32_t seed = 0;                  // random matchmaking; 0 draws a seed at start
    std::string appVersion;             // when set, clients with another version are refused
};

struct ServerStats {
    uint64_t received = 0;        // messages decoded
    uint64_t decodeFailures = 0;  // messages dropped because they failed to decode
    uint64_t refusals = 0;        // operations refused (permission, state, parameters, rates)
    uint64_t protocolDisconnects = 0;
    uint64_t relayedStates = 0;   // state items relayed (counted once per receiver)
    uint64_t skippedStates = 0;   // states not relayed to a receiver with a full queue, or over a room's rate
    uint64_t failedSends = 0;     // messages the transport refused (logged)
    uint64_t resetHandshakes = 0; // unfinished handshakes whose slots were freed
    size_t connected = 0;
    size_t rooms = 0;
};

/// Connections without a socket, for the server-logic fuzz target: the server hands every
/// message for such a connection to `send` and every disconnection to `disconnect`, and asks
/// `queued` how many bytes still wait for it.
struct FakeNetwork {
    std::function<bool(uint32_t client, uint8_t channel, const std::string& bytes)> send;
    std::function<void(uint32_t client, uint32_t reason)> disconnect;
    std::function<size_t(uint32_t client)> queued;
};

class RoomServer {
public:
    explicit RoomServer(ServerConfig config);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    /// Binds the socket; false (logged) when the address cannot be used.
    bool Start();
    /// Shares the region with other processes through `directory` (by default the region is
    /// this process alone). Call before the first Service.
    void UseDirectory(std::unique_ptr<Directory> directory);
    uint16_t Port() const { return m_Port; }
    /// One pass: waits at most `timeoutMs` for traffic, handles everything queued, runs the
    /// timers (room list, kept places, idle peers, handshakes) and flushes.
    void Service(int timeoutMs);
    /// Disconnects every peer (ServerShutdown) and closes the socket.
    void Stop();
    const ServerStats& Stats() const { return m_Stats; }
    /// Milliseconds since Start: the service time every client synchronises to.
    int32_t ServerTimeMs() const;

    // Without a socket (the server-logic fuzz target) -------------------------------------------
    /// Replaces the clock (seconds) and routes fake connections through `network`. Call before
    /// anything else instead of Start.
    void UseFakeNetwork(FakeNetwork network, std::function<double()> clock);
    /// A new connection from `host`; its id, or 0 when refused (too many users).
    uint32_t FakeConnect(const std::string& host);
    void FakeReceive(uint32_t client, uint8_t channel, std::span<const uint8_t> bytes);
    /// The connection went away (as an ENet disconnect or timeout).
    void FakeDisconnect(uint32_t client);
    /// The timers and the paced work of Service, without the socket.
    void Tick();
    bool HasClient(uint32_t client) const { return m_Clients.count(client) != 0; }
    /// Empty when the server's records are consistent, else what is wrong.
    std::string CheckInvariants() const;

private:
    struct Client;
    struct Actor;
    struct View;
    struct Room;

    double Now() const { return m_Clock ? m_Clock() : DefaultNow(); }
    static double DefaultNow();
    Client& AddClient(_ENetPeer* peer, const std::string& host, const std::string& address);
    void OnConnect(_ENetPeer* peer);
    /// The connection on an ENet peer slot (null when none is there).
    Client* SlotClient(_ENetPeer* peer) const;
    void ForgetPeer(Client& c);
    void OnDisconnect(uint32_t id);
    void OnReceive(Client& c, uint8_t channel, const uint8_t* data, size_t size);
    /// A message or state batch that does not decode: counted, and the peer is cut off.
    void DropUndecodable(Client& c, const char* what, net::DecodeError e, size_t size);
    void Dispatch(Client& c, const net::Message& m, uint8_t channel);
    bool Refuse(Client& c, net::OpCode op, int16_t code, const std::string& reason, bool respond = true);
    /// Disconnects with a reason; `now` drops what still waits for the peer (one that does not
    /// read) instead of letting it drain first.
    void Drop(Client& c, net::DisconnectReason reason, const std::string& why, bool now = false);
    void FinishDrops();
    void Respond(Client& c, net::OpCode op, int16_t code, const std::string& message, net::Params params = {});
    bool Send(Client& c, const net::Message& m, uint8_t channel = net::kReliableChannel);
    /// Hands encoded bytes to one peer (the packet is shared between receivers when given).
    bool Deliver(Client& c, const std::string& bytes, uint8_t channel, _ENetPacket* shared, int code);
    void SendToRoom(Room& room, const net::Message& m, int exceptActor, uint8_t channel = net::kReliableChannel);
    void SendToClients(const std::vector<Client*>& to, const net::Message& m);
    size_t Queued(Client& c);
    std::string Describe(const Client& c) const;
    /// Takes `receivers` deliveries from the sender's and the room's fan-out budgets; false
    /// (the sender refused or cut off) when either is spent.
    bool AdmitFanout(Client& c, Room& room, net::OpCode op, int receivers, bool respond);
    bool AdmitFanoutAt(Client& c, Room& room, net::OpCode op, int receivers, bool respond, double now);
    int CountReceivers(const Room& room, int exceptActor) const;
    void ResetUnfinishedHandshakes();
    /// Sleeps out what is left of the pass interval since the last pass began (at most the
    /// pass's own timeout, which shrinks by as much).
    void PaceThePass(int& timeoutMs);

    // Lobby and rooms (Rooms.cpp).
    void OpHello(Client& c, const net::Message& m);
    void OpJoinLobby(Client& c);
    void OpLeaveLobby(Client& c);
    /// `reserved`: the region's directory has answered for the name (or cannot be reached).
    void OpCreateRoom(Client& c, const net::Message& m, bool reserved = false);
    /// `located`: the directory was asked for a room it had not shown yet, and knows no other holder.
    void OpJoinRoom(Client& c, const net::Message& m, bool located = false);
    void OpJoinRandomRoom(Client& c, const net::Message& m);
    void OpLeaveRoom(Client& c, const net::Message& m);
    void OpSetProperties(Client& c, const net::Message& m);
    void OpRaiseEvent(Client& c, const net::Message& m);
    void OpRpc(Client& c, const net::Message& m);
    void OpInstantiate(Client& c, const net::Message& m);
    void OpDestroy(Client& c, const net::Message& m);
    void OnStates(Client& c, const uint8_t* data, size_t size, double now);
    /// One state of a batch from `c`, for `receivers` players of its room (in m_Receivers).
    void OpState(Client& c, Room& room, const net::StateEntry& state, int32_t serverNow, double now);
    /// Adds a state to what waits for `to` on the state channel.
    void QueueState(Client& to, int32_t viewId, int32_t serverTime, std::span<const uint8_t> items, double now);
    /// Sends the waiting batches (those held long enough, or all).
    void FlushStates(bool all);
    void SendBatch(Client& c);
    void OpKick(Client& c, const net::Message& m);
    void EnterRoom(Client& c, Room& room, Actor& actor, net::OpCode op, bool rejoined);
    void LeaveRoom(Client& c, bool keepPlace);
    void RemoveActor(Room& room, int actorNumber);
    void UpdateMaster(Room& room);
    void RemoveRoomIfDone(const std::string& name);
    Room* CurrentRoom(Client& c);
    net::Value ListEntry(const Room& room) const;
    /// Cuts `entries` into RoomList events of at most roomListPageBytes each.
    std::vector<net::Message> Pages(const net::ValueArray& entries) const;
    void BroadcastRoomList();
    void ContinueListing(Client& c);
    void RunTimers();

    // The region's directory (Region.cpp).
    struct RemoteRoom {
        DirectoryRoom room;
        std::string address;
    };
    struct PendingOp {
        uint32_t client = 0;
        net::Message message;
        std::string name;
    };
    bool Shared() const { return m_Directory->Shared(); }
    /// Removes the operation waiting for `ticket` into `out`; false when none waits.
    static bool TakePending(std::map<uint64_t, PendingOp>& pending, uint64_t ticket, PendingOp& out);
    /// The connection with this id unless it is gone or being cut off.
    Client* OpenClient(uint32_t id);
    void PollDirectory();
    void PublishRooms();
    /// The process to send a new room to: the least loaded other one when it carries at least
    /// two clients fewer than this one (moving one creator there evens the load), else null.
    DirectoryProcess* LeastLoadedElsewhere();
    void RespondElsewhere(Client& c, net::OpCode op, const std::string& room, const std::string& address);
    /// Starts a region-wide reservation of the room name; false when it is taken or a
    /// creation of this connection is already waiting (refused then).
    bool ReserveName(Client& c, const net::Message& m, const std::string& name);
    /// Asks the directory where a room this process has not seen is; false (refused) when a
    /// lookup of this connection is already under way.
    bool LocateRoom(Client& c, const net::Message& m, const std::string& name);
    net::Value RemoteListEntry(const DirectoryRoom& room) const;
    int KeptPlaces(uint32_t client, const std::string& host) const;
    bool DrawToken(net::Bytes& token);

    ServerConfig m_Config;
    std::unique_ptr<Directory> m_Directory;
    RegionView m_Region;                                    // the other processes, as last read
    std::map<std::string, RemoteRoom> m_Remote;             // their rooms by name
    std::map<uint64_t, PendingOp> m_PendingCreates;         // by reservation ticket
    std::map<uint64_t, PendingOp> m_PendingJoins;           // by ticket of a directory lookup
    uint64_t m_NextTicket = 0;
    double m_LastPublish = -1e9;
    double m_LastUnreachableLog = -1e9;
    _ENetHost* m_Host = nullptr;
    std::unique_ptr<FakeNetwork> m_Fake;
    std::function<double()> m_Clock;
    uint16_t m_Port = 0;
    double m_StartSeconds = 0.0;
    double m_LastTimers = 0.0;
    double m_LastPass = -1e9;
    bool m_PassCutShort = false;  // the last pass may have left datagrams in the socket
    double m_LastRoomList = 0.0;
    bool m_RoomListDirty = false;
    uint32_t m_NextClientId = 1;
    std::map<uint32_t, std::unique_ptr<Client>> m_Clients;  // by connection id: a fixed order
    std::map<std::string, std::unique_ptr<Room>> m_Rooms;   // by name
    std::map<std::string, net::Value> m_Listed;             // room list as the lobby last saw it
    std::vector<uint32_t> m_DropNow;                        // cut off at the end of this pass
    std::vector<uint32_t> m_Listing;                        // connections whose room list is still going out
    bool m_HandshakeSeen = false;                           // a handshake began since the last look
    size_t m_PendingHandshakes = 0;                         // unfinished at the last look
    // Connections with a batch of states not sent yet, and when each batch began, oldest first
    // (a connection's entries go when the connection does).
    struct WaitingBatch {
        Client* client;
        uint32_t id;
        double since;
    };
    std::deque<WaitingBatch> m_StatesWaiting;
    void ForgetStates(uint32_t id);
    std::vector<net::StateEntry> m_Entries;                 // the batch being handled (kept for its capacity)
    std::vector<Client*> m_Receivers;                       // ... and who receives it
    bool m_TrimHeap = false;                                // a large queue was freed
    std::vector<double> m_PendingSince;                     // by ENet peer slot: when its handshake began
    std::vector<Client*> m_SlotClients;                     // by ENet peer slot: its connection
    std::mt19937 m_Random;
    ServerStats m_Stats;
};

}  // namespace server
