#pragma once
// The room service protocol, shared by RoomClient and the region server. A message is an
// operation (client to server), a response (server to client, with a return code and a
// message) or an event (server to client), each with a numeric code and a table of
// parameters keyed by one byte. docs/protocol.md is the written protocol.
//
// One encode/decode path: EncodeMessage and DecodeMessage. Decoding checks every length,
// count, nesting depth and float (no NaN or infinity travels), rejects duplicate keys and
// trailing bytes and parameters out of ascending key order (each message has one form),
// and never reads past the buffer; a message that fails is dropped by the
// caller, counted and logged.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "engine/net/Value.h"

namespace net {

constexpr uint8_t kProtocolVersion = 1;

/// ENet channels: 0 reliable and ordered (operations, responses, events, remote calls),
/// 1 unreliable and sequenced (the state stream).
constexpr uint8_t kReliableChannel = 0;
constexpr uint8_t kStateChannel = 1;
constexpr size_t kChannelCount = 2;

enum class MessageKind : uint8_t { Operation = 1, Response = 2, Event = 3 };

enum class OpCode : uint8_t {
    Hello = 1,           // AppVersion, NickName
    JoinLobby = 2,
    LeaveLobby = 3,
    CreateRoom = 4,      // RoomName, IsVisible, IsOpen, MaxPlayers, Properties, LobbyProperties, PlayerTtl
    JoinRoom = 5,        // RoomName [, RejoinToken]
    JoinRandomRoom = 6,  // ExpectedProperties, ExpectedMaxPlayers
    LeaveRoom = 7,       // KeepPlace
    SetProperties = 8,   // Target (0: the room, else an actor), Properties, [IsOpen, IsVisible]
    RaiseEvent = 9,      // Code, Content, Receivers
    Rpc = 10,            // ViewId, MethodName, Arguments
    Instantiate = 11,    // TemplateName, Position, Rotation, Group, Data
    Destroy = 12,        // ViewId
    SendState = 13,      // ViewId, State, ServerTime (sent on the state channel)
    Ping = 14,           // ClientTime
    KickPlayer = 15,     // ActorNumber (master client only)
    SetNickName = 16,    // NickName
};

enum class EventCode : uint8_t {
    RoomList = 1,          // Rooms
    PlayerJoined = 2,      // ActorNumber, NickName, Properties, Inactive
    PlayerLeft = 3,        // ActorNumber, Inactive (true: the place is kept)
    MasterSwitched = 4,    // MasterClient
    RoomProperties = 5,    // Properties, IsOpen, IsVisible, ActorNumber (the setter)
    PlayerProperties = 6,  // Target, Properties, ActorNumber (the setter)
    Custom = 7,            // Code, Content, ActorNumber (the sender)
    Rpc = 8,               // ViewId, MethodName, Arguments, ActorNumber, ServerTime
    Instantiate = 9,       // ViewId, ActorNumber (owner), TemplateName, Position, Rotation, Group, Data, ServerTime
    Destroy = 10,          // ViewId
    State = 11,            // ViewId, ActorNumber, ServerTime, State
};

namespace Param {
constexpr uint8_t AppVersion = 1, NickName = 2, RoomName = 3, IsVisible = 4, IsOpen = 5, MaxPlayers = 6,
                  Properties = 7, LobbyProperties = 8, PlayerTtl = 9, ExpectedProperties = 10,
                  ActorNumber = 11, Actors = 12, MasterClient = 13, RejoinToken = 14, Code = 15,
                  Content = 16, Receivers = 17, ViewId = 18, MethodName = 19, Arguments = 20,
                  TemplateName = 21, Position = 22, Rotation = 23, Group = 24, Data = 25,
                  ServerTime = 26, ClientTime = 27, Rooms = 28, Views = 29, State = 30, Inactive = 31,
                  Target = 32, PlayerCount = 33, KeepPlace = 34, Region = 35, ExpectedMaxPlayers = 36,
                  ServerAddress = 37;
}

/// Return codes of responses. The positive codes are the ones the game tests by number.
namespace ReturnCode {
constexpr int16_t Ok = 0;
constexpr int16_t InternalError = -1;
constexpr int16_t InvalidOperation = -2;
constexpr int16_t OperationNotAllowed = -3;  // not in the state for it, or not permitted for the sender
constexpr int16_t InvalidParameters = -6;
constexpr int16_t GameIdAlreadyExists = 32766;
constexpr int16_t GameFull = 32765;
constexpr int16_t GameClosed = 32764;
constexpr int16_t ServerFull = 32762;
constexpr int16_t NoMatchFound = 32760;
constexpr int16_t GameDoesNotExist = 32758;
constexpr int16_t VersionMismatch = 32756;
/// A region on several processes: the room to create or join is served by another process,
/// named "HOST:PORT" in ServerAddress (RoomName names the room there). docs/protocol.md has
/// the hop rule.
constexpr int16_t RoomElsewhere = 32748;
/// Never sent by the server: the client's own code when the server did not answer an
/// operation within ClientSettings::OperationTimeoutMs.
constexpr int16_t OperationTimedOut = -10;
}  // namespace ReturnCode

/// View ids of actor n are n*1000+1 .. n*1000+999, so the largest actor number whose ids fit
/// a 32-bit signed integer is this one. The server hands out no larger number and the client
/// refuses a join answer with a number outside 1..kMaxActorNumber.
constexpr int kViewsPerActor = 1000;
constexpr int kMaxActorNumber = 2147483647 / kViewsPerActor - 1;

/// Who receives an event raised by a client.
enum class Receivers : uint8_t { Others = 0, All = 1 };

/// Reason carried in ENet's disconnect data when the server ends a connection.
enum class DisconnectReason : uint32_t {
    None = 0,
    ServerShutdown = 1,
    MaxCcu = 2,             // the server's limit of connected users is reached
    ProtocolViolation = 3,  // a message that failed to decode or broke the rules
    Flooding = 4,           // over the message or byte rate
    Kicked = 5,             // removed by the master client
    ServerTimeout = 6,      // the server stopped hearing from the client
    VersionMismatch = 7,
};

using Params = std::map<uint8_t, Value>;

struct Message {
    MessageKind kind = MessageKind::Operation;
    uint8_t code = 0;
    int16_t returnCode = ReturnCode::Ok;  // responses only
    std::string debugMessage;             // responses only
    Params params;

    const Value* Find(uint8_t key) const {
        auto it = params.find(key);
        return it == params.end() ? nullptr : &it->second;
    }
    const Value& Get(uint8_t key) const;  // a null value when absent
};

/// Bounds applied while decoding. Client messages get the tight set; server messages, which
/// carry room lists and whole rooms, the wider one.
struct DecodeLimits {
    size_t maxMessageBytes;
    size_t maxStringBytes;
    size_t maxBytesLength;
    size_t maxArrayCount;
    size_t maxTableCount;
    int maxDepth;  // nesting of arrays and tables; a plain value is depth 0
};
constexpr DecodeLimits kClientLimits{4096, 256, 1024, 64, 32, 4};
constexpr DecodeLimits kServerLimits{256 * 1024, 256, 1024, 1024, 256, 6};
constexpr size_t kMaxKeyBytes = 32;

/// Why a decode failed (for the log line and the counters).
enum class DecodeError {
    None, TooLarge, Truncated, BadKind, BadType, BadBool, BadFloat, TooLong, TooMany, TooDeep,
    DuplicateKey, UnorderedKey, TrailingBytes, BadNumber, EmptyBatch
};
const char* DecodeErrorName(DecodeError e);

/// Encodes a message; false (and nothing usable in `out`) when a string, array or table
/// is over the bounds of `limits` or the result is larger than maxMessageBytes.
bool EncodeMessage(const Message& m, std::string& out, const DecodeLimits& limits = kServerLimits);
DecodeError DecodeMessage(std::span<const uint8_t> bytes, Message& out, const DecodeLimits& limits);

/// A bare value on its own (used by the fuzz target and the codec tests).
bool EncodeValue(const Value& v, std::string& out, const DecodeLimits& limits = kServerLimits);
DecodeError DecodeValue(std::span<const uint8_t> bytes, Value& out, const DecodeLimits& limits);

/// Text that is valid UTF-8 (shortest forms, no surrogates) without control characters
/// (U+0000-U+001F, U+007F-U+009F): what room names and nicknames must be.
bool IsCleanText(std::string_view text);
/// The same text with every invalid byte and control character replaced by '?'.
std::string CleanText(std::string_view text);

/// Positions and rotations the service accepts: every component within +-1e6, and a
/// rotation whose length is within 0.5 .. 2 (a zero quaternion is no rotation at all).
bool IsSanePosition(const ::Vector3& v);
bool IsSaneRotation(const ::Quaternion& q);

// The state stream ---------------------------------------------------------------------------
// States travel on the state channel, and only there, as batches: one ENet packet holds the
// states of one send of a client (one per view it owns) or what the server has for one
// receiver in one pass. A state names its view only: the view's owner is the actor (view id /
// kViewsPerActor). Its values are checked when the batch is decoded but built only when asked
// for, so that the server forwards them as they came.

constexpr uint8_t kStateBatchKind = 4;  // the message kind of a batch (after the version byte)
constexpr size_t kMaxBatchStates = 255;
constexpr size_t kMaxStateItems = 255;

/// One state of a batch, as decoded: `items` are the checked encoded values (a count byte,
/// then the values), pointing into the decoded bytes.
struct StateEntry {
    int32_t viewId = 0;
    int32_t serverTime = 0;
    std::span<const uint8_t> items;
};

/// The encoded values of one state: a count byte, then the values. False when the state is
/// over the bounds of `limits` (or has more than kMaxStateItems values).
bool EncodeStateItems(const ValueArray& items, std::string& out, const DecodeLimits& limits = kClientLimits);
/// The values of a decoded state.
DecodeError DecodeStateItems(std::span<const uint8_t> items, ValueArray& out, const DecodeLimits& limits);

/// Builds one batch: states are appended with their encoded values (from EncodeStateItems or a
/// decoded StateEntry).
class StateBatchWriter {
public:
    static constexpr size_t kHeaderBytes = 7;  // version, kind, count, base time
    StateBatchWriter() { Clear(); }
    void Clear();
    /// False (nothing added) when the batch is full or the time is too far from the first state's.
    bool Add(int32_t viewId, int32_t serverTime, std::span<const uint8_t> items);
    size_t Count() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    size_t Size() const { return m_Bytes.size(); }
    /// Bytes an Add of a state with `itemBytes` of values would add at most.
    static size_t MaxEntryBytes(size_t itemBytes) { return itemBytes + 10; }
    const std::string& Bytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
    size_t m_Count = 0;
    int32_t m_BaseTime = 0;
};

/// Decodes a batch: every state's view id (1 .. 2^31-1), time and values checked against
/// `limits`; nothing may follow the last state. `out` holds spans into `bytes`.
DecodeError DecodeStateBatch(std::span<const uint8_t> bytes, std::vector<StateEntry>& out, const DecodeLimits& limits);

Message MakeOperation(OpCode code, Params params = {});
Message MakeEvent(EventCode code, Params params = {});
Message MakeResponse(OpCode code, int16_t returnCode, std::string debugMessage, Params params = {});

}  // namespace net
