#pragma once
// The room service client. Everything happens inside Service(), which the frame loop calls
// once per frame on the main thread (RoomClientSystem does so from BeginFrame): the network
// is read, the callbacks below run in the order their messages arrived, the state stream of
// owned views is written at SendRate and everything queued is sent. Operations only queue a
// request; their outcome arrives as a callback in a later Service().
//
// The connection's state machine is written in docs/protocol.md.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/World.h"
#include "engine/net/Protocol.h"
#include "engine/net/RoomTypes.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

namespace net {

struct ClientSettings {
    std::string AppVersion = "1.0";
    int SendRate = 20;                 // states per second of each owned view
    int ConnectTimeoutMs = 4000;       // a region that does not answer within this is given up
    int LocalConnectTimeoutMs = 700;   // the same for a region on this machine
    int RegionPingWaitMs = 1500;       // automatic region: how long to wait for round trips
    int TimeoutMs = 10000;             // no sign of the server for this long: ClientTimeout
    int PingIntervalMs = 1000;         // round trip and service time measurement
    int OperationTimeoutMs = 10000;    // hello, lobby, join and leave answers: given up after this
    size_t MaxListedRooms = 10000;     // rooms kept from the server's list; more are ignored
};

class RoomClient {
public:
    using Clock = std::function<double()>;  // seconds, monotonic
    explicit RoomClient(ClientSettings settings = {}, Clock clock = {});
    ~RoomClient();
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    /// Pump of the client: call once per frame on the main thread.
    void Service();

    // Connection -----------------------------------------------------------------------
    /// Connects to the region with `token`, or to the one with the shortest round trip when
    /// `token` is empty. False when the token names no region (nothing changes then).
    bool ConnectToRegion(const std::vector<RegionInfo>& regions, const std::string& token);
    /// Ends the connection; OnDisconnected(DisconnectByClientLogic) follows in Service().
    void Disconnect();
    /// Called when a Local region does not answer: may start a server there and return true,
    /// after which the client tries that region once more.
    void SetLocalServerStarter(std::function<bool(const RegionInfo&)> starter) { m_LocalStarter = std::move(starter); }

    ClientState State() const { return m_State; }
    bool IsConnected() const { return m_State != ClientState::Disconnected; }
    /// Connected, hello answered and no operation of the connection pending.
    bool IsConnectedAndReady() const;
    bool InLobby() const { return m_State == ClientState::InLobby; }
    bool InRoom() const { return m_State == ClientState::InRoom; }
    const std::string& CurrentRegion() const { return m_Region.Token; }
    /// Smoothed round trip to the server (ms); 0 before the first measurement.
    int RoundTripTimeMs() const { return static_cast<int>(m_Rtt + 0.5); }
    /// The service's synchronised time in seconds (the same on every client of a region).
    double ServiceTime() const;
    const std::string& NickName() const { return m_NickName; }
    void SetNickName(const std::string& nick);
    const ClientSettings& Settings() const { return m_Settings; }

    // Lobby and rooms --------------------------------------------------------------------
    bool JoinLobby();
    bool LeaveLobby();
    /// The rooms of the lobby as last reported (removed ones dropped).
    const std::map<std::string, RoomInfo>& RoomList() const { return m_RoomList; }
    bool CreateRoom(const std::string& name, const RoomOptions& options);
    bool JoinRoom(const std::string& name);
    /// Comes back to a room left with the place kept (or lost by a dropped connection).
    bool RejoinRoom(const std::string& name);
    bool JoinRandomRoom(const Table& expectedProperties, int expectedMaxPlayers = 0);
    bool LeaveRoom(bool keepPlace = false);
    /// The room the client is in, or nullptr.
    const NetRoom* CurrentRoom() const { return m_State == ClientState::InRoom ? &m_Room : nullptr; }
    int LocalActor() const { return m_Actor; }
    const NetPlayer* LocalPlayer() const;
    bool IsMasterClient() const { return InRoom() && m_Room.MasterClientId == m_Actor; }

    // Properties, events, remote calls -----------------------------------------------------
    /// Room properties, open flag, visibility: the master client only (the server checks).
    bool SetRoomProperties(const Table& changed);
    bool SetRoomOpen(bool open);
    bool SetRoomVisible(bool visible);
    /// A player's properties; the server accepts them for the local player only. The change
    /// shows in the room only when OnPlayerPropertiesUpdate reports it.
    bool SetPlayerProperties(int actor, const Table& changed);
    /// Event with `code` (0-199) to the room, reliable and ordered with property changes.
    bool RaiseEvent(int code, const Value& content, Receivers receivers);
    /// Remote call by name on a view this client owns, to every other client.
    bool Rpc(int viewId, const std::string& method, const ValueArray& args);
    /// Removes `actor` from the room (master client only).
    bool KickPlayer(int actor);

    // Networked objects ------------------------------------------------------------------------
    /// Creates an object on every client; returns its view id (0 when not in a room).
    /// OnInstantiate runs for it here at once, on the others when the message arrives.
    int Instantiate(const std::string& templateName, const ::Vector3& position, const ::Quaternion& rotation,
                    int group = 0, const ValueArray& data = {});
    bool Destroy(int viewId);
    const NetView* FindView(int viewId) const;
    const std::map<int, NetView>& Views() const { return m_Views; }
    /// The view's state stream: called with a writing stream SendRate times a second on the
    /// owner, with a reading stream on the others for each state that arrives.
    using Observer = std::function<void(StateStream&, const MessageInfo&)>;
    void SetObserver(int viewId, Observer observer);
    using RpcHandler = std::function<void(const ValueArray&, const MessageInfo&)>;
    void SetRpcHandler(int viewId, const std::string& method, RpcHandler handler);

    // Callbacks (main thread, inside Service) ------------------------------------------------------
    Action<> OnConnected;
    Action<> OnConnectedToMaster;
    Action<> OnJoinedLobby;
    Action<> OnLeftLobby;
    Action<const std::vector<RoomInfo>&> OnRoomListUpdate;
    Action<> OnCreatedRoom;
    Action<int16_t, const std::string&> OnCreateRoomFailed;
    Action<> OnJoinedRoom;
    Action<int16_t, const std::string&> OnJoinRoomFailed;
    Action<int16_t, const std::string&> OnJoinRandomFailed;
    Action<> OnLeftRoom;
    Action<DisconnectCause> OnDisconnected;
    Action<const NetPlayer&> OnPlayerEnteredRoom;
    Action<const NetPlayer&> OnPlayerLeftRoom;
    Action<const NetPlayer&> OnMasterClientSwitched;
    Action<const Table&> OnRoomPropertiesUpdate;
    Action<const NetPlayer&, const Table&> OnPlayerPropertiesUpdate;
    Action<const EventData&> OnEvent;
    Action<const NetView&, const std::string&, const ValueArray&, const MessageInfo&> OnRpc;
    Action<const NetView&> OnInstantiate;
    Action<int> OnDestroy;

    /// Expires when the client is destroyed: lets objects that outlive it (components of a
    /// world that ends later) tell that it is gone.
    std::weak_ptr<const void> Liveness() const { return m_Alive; }

    /// Bytes of this connection on the wire so far, both ways (ENet's counts plus 28 bytes of
    /// IP and UDP header per datagram); they start again with each connection.
    void WireBytes(uint64_t& received, uint64_t& sent) const;

    /// Messages from the server that failed to decode (dropped, logged).
    int DecodeFailures() const { return m_DecodeFailures; }

private:
    struct Candidate {
        RegionInfo region;
        _ENetPeer* peer = nullptr;
        bool connected = false;
        double rtt = -1.0;  // ms, -1 until measured
        double offsetMs = 0.0;  // its service time minus our clock
    };
    double Now() const { return m_Clock(); }
    void StartConnect(const std::vector<RegionInfo>& regions);
    void ServiceConnecting(double now);
    void ChooseRegion();
    void FinishDisconnect(DisconnectCause cause);
    void ResetHost();
    bool Send(const Message& m, uint8_t channel = kReliableChannel);
    bool SendOp(OpCode op, Params params = {}) { return Send(MakeOperation(op, std::move(params))); }
    void SendPing(_ENetPeer* peer);
    void SendStates(double now);
    void HandleMessage(_ENetPeer* peer, const Message& m);
    void HandleResponse(const Message& m);
    void HandleEvent(const Message& m);
    /// The states of the batch just decoded into m_Entries.
    void HandleStates();
    void HandleJoined(const Message& m, OpCode op);
    // A room held by another process of the region (RoomClientHop.cpp): the client connects
    // there, says hello and repeats the operation, at most kMaxHops times, while the game
    // goes on seeing the one operation it asked for.
    void FollowElsewhere(const Message& m);
    void ServiceHop(double now);
    void HandleHopResponse(const Message& m, double now);
    void SwapToHop(double now);
    void HopFailed(int16_t code, const std::string& message);
    void CloseHop();
    void FailJoin(int16_t code, const std::string& message);
    void ClearRoom();
    void StartOperationClock();
    void BeginJoin(OpCode op, Params params);
    void CheckOperationTimeout(double now);
    void ApplyPing(const Message& m, double now);
    int32_t LocalMs() const;  // milliseconds since this client was made (the pings' stamps)
    double RoundTripOf(const Message& pingResponse) const;

    ClientSettings m_Settings;
    Clock m_Clock;
    double m_Epoch = 0.0;
    _ENetHost* m_Host = nullptr;
    _ENetPeer* m_Peer = nullptr;
    ClientState m_State = ClientState::Disconnected;
    std::vector<Candidate> m_Candidates;
    double m_ConnectDeadline = 0.0;
    double m_PingDeadline = 0.0;
    bool m_TriedLocalStart = false;
    std::function<bool(const RegionInfo&)> m_LocalStarter;
    RegionInfo m_Region;
    bool m_DisconnectRequested = false;
    bool m_PendingDisconnect = false;  // Disconnect() while connecting: reported by Service()
    std::string m_NickName;

    double m_Rtt = 0.0;                // ms, smoothed
    double m_ServerOffsetMs = 0.0;     // service time = local ms + offset
    bool m_HaveTime = false;
    std::array<double, 8> m_RecentRtt{};  // ms, -1 for none yet
    size_t m_RecentRttNext = 0;
    double m_LastPing = 0.0;
    double m_NextStateSend = 0.0;  // clock time of the next state send

    std::map<std::string, RoomInfo> m_RoomList;
    NetRoom m_Room;
    int m_Actor = 0;
    int m_NextViewSeq = 1;
    std::map<int, NetView> m_Views;
    std::map<int, Observer> m_Observers;
    std::map<std::pair<int, std::string>, RpcHandler> m_RpcHandlers;
    std::map<std::string, Bytes> m_RejoinTokens;  // by room name
    struct Hop {
        _ENetHost* host = nullptr;
        _ENetPeer* peer = nullptr;
        int count = 0;  // hops taken by the current operation
        OpCode op = OpCode::JoinRoom;  // what is repeated there
        Params params;
        bool hello = false;
        double deadline = 0.0;
        double rtt = -1.0, offsetMs = 0.0;
    };
    static constexpr int kMaxHops = 2;
    /// A create sent to a process that never answered (or closed before its hello): asked of
    /// the process the client is on, which then makes it. False when that does not apply.
    bool CreateHereInstead(const std::string& why);
    Hop m_Hop;
    Params m_JoinParams;  // the create or join operation as sent, for a hop
    ClientState m_JoinReturnState = ClientState::ConnectedToMaster;
    OpCode m_JoinOp = OpCode::JoinRoom;
    int m_StaleJoins = 0;              // joins given up on whose answers are still to come
    double m_OperationDeadline = 0.0;  // clock time by which the pending answer must arrive
    bool m_RoomListFullWarned = false;
    int m_DecodeFailures = 0;
    std::vector<StateEntry> m_Entries;  // the state batch being handled
    std::shared_ptr<const void> m_Alive = std::make_shared<int>(0);
};

/// Runs a RoomClient's Service() at the start of every frame of the world it is added to.
class RoomClientSystem : public WorldSystem {
public:
    explicit RoomClientSystem(RoomClient& client) : m_Client(client) {}
    void BeginFrame() override { m_Client.Service(); }

private:
    RoomClient& m_Client;
};

}  // namespace net
