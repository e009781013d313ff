/*
 * Turns the input bytes into steps against a RoomServer whose network and clock are replaced by
 * callbacks, and returns a failure text with counters. A pass of the loop draws an action and a
 * peer, then usually calls the server; what the server sends comes back through the send callback,
 * which checks it and records room, actor number and rejoin token in the Peer. Later steps build
 * their view ids and tokens from that record. A failure from a callback or from the checks after a
 * step ends the run.
 */
#include "fuzz/ServerScript.h"

#include <array>
#include <map>
#include <vector>

#include "engine/net/Protocol.h"
#include "server/RoomServer.h"

using namespace net;

namespace fuzzing {

namespace {

// Reads past the end yield 0 instead of failing, so a step cut short by the end of the input still
// completes with zero arguments.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool More() const { return m_At < m_Size; }
    uint8_t U8() { return m_At < m_Size ? m_Data[m_At++] : 0; }
    // Uses one byte, so n must be from 1 to 256 for every result to be reachable. A byte of 200
    // with n = 22 gives 2.
    int Pick(int n) { return U8() % n; }
    bool Bit() { return U8() & 1; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};

// The script's own view of one client. Assigning Peer{} marks the slot as free and drops
// everything remembered about the old connection.
struct Peer {
    uint32_t id = 0;  // 0: not connected
    bool reading = true;
    // Bytes sent to this peer while it is not reading; the server gets this number through the
    // queued callback.
    size_t queued = 0;
    int actor = 0;
    std::string room;
    // Rejoin tokens by room name. They outlast leaving the room, so a later join can present one,
    // but not a disconnect.
    std::map<std::string, Bytes> tokens;
    int nextView = 1;
};

// One more than maxUsers in FuzzConfig, so a script can try to connect beyond the user limit.
constexpr int kPeers = 8;
const char* const kHosts[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
const char* const kRooms[] = {"a", "b", "c", "d", "e"};
// Includes an empty name, one with a line break and one that is not valid UTF-8, to exercise the
// server's handling of nicknames.
const char* const kNames[] = {"Ann", "", "Bob\n", "\xff\xfe", "Carla"};

// The limits are small so that a short script can reach them. For example, maxPlayersPerRoom is 4
// while eight peers share five room names.
server::ServerConfig FuzzConfig() {
    server::ServerConfig c;
    c.maxUsers = 7;
    c.maxRooms = 6;
    c.roomsPerConnection = 2;
    c.roomsPerAddress = 3;
    c.keptPlacesPerConnection = 2;
    c.keptPlacesPerAddress = 3;
    c.maxPlayersPerRoom = 4;
    c.maxPlayerTtlMs = 3000;
    c.maxViewsPerActor = 3;
    c.maxRoomPropertyBytes = 300;
    c.maxActorBytes = 400;
    c.maxQueuedBytes = 4096;
    c.messagesPerSecond = 200;
    c.messageBurst = 60;
    c.fanoutPerConnection = 40;
    c.fanoutBurstPerConnection = 30;
    c.fanoutPerRoom = 60;
    c.fanoutBurstPerRoom = 40;
    c.roomListPageBytes = 120;
    c.roomListIntervalMs = 100;
    c.idleTimeoutMs = 4000;
    c.helloTimeoutMs = 2000;
    c.seed = 7;
    return c;
}

// Draws up to maxKeys entries from 26 * 4 = 104 possible keys, so a key can come up twice. Strings
// are 0, 20, 40 or 60 characters long; five of the longest hold 300 characters, as many as
// maxRoomPropertyBytes.
Table SomeTable(Reader& r, int maxKeys) {
    Table t;
    int n = r.Pick(maxKeys + 1);
    for (int i = 0; i < n; ++i) {
        std::string key = std::string(1, static_cast<char>('a' + r.Pick(26))) + std::to_string(r.Pick(4));
        switch (r.Pick(4)) {
            case 0: t.Set(key, static_cast<int32_t>(r.U8())); break;
            case 1: t.Set(key, std::string(r.Pick(4) * 20, 'x')); break;
            case 2: t.Set(key, r.Bit()); break;
            default: t.Set(key, Value()); break;
        }
    }
    return t;
}

}  // namespace

ScriptResult RunServerScript(const uint8_t* data, size_t size) {
    ScriptResult result;
    Reader r(data, size);
    // Simulated time, advanced only by the time step below, so timeouts depend on the script and
    // not on how fast the run is.
    double now = 1000.0;
    std::array<Peer, kPeers> peers;
    server::ServerConfig config = FuzzConfig();
    server::RoomServer srv(config);
    // Free slots have id 0, so a lookup makes sense for nonzero ids only.
    auto byId = [&](uint32_t id) -> Peer* {
        for (auto& p : peers)
            if (p.id == id) return &p;
        return nullptr;
    };
    server::FakeNetwork net;
    // Stands in for the network and checks the server's output at the same time. A failure is
    // stored in result and not thrown, so control returns through the server before the loop
    // stops.
    net.send = [&](uint32_t id, uint8_t channel, const std::string& bytes) {
        ++result.messages;
        Peer* p = byId(id);
        if (!p) {
            result.failure = "message to a connection that is gone";
            return false;
        }
        std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (channel == kStateChannel) {
            // Only state batches, each of whose states decodes.
            std::vector<StateEntry> states;
            ValueArray items;
            if (DecodeStateBatch(span, states, kServerLimits) != DecodeError::None) {
                result.failure = "the server sent a state batch that does not decode";
                return false;
            }
            for (auto& e : states)
                if (DecodeStateItems(e.items, items, kServerLimits) != DecodeError::None) {
                    result.failure = "a state in a batch does not decode";
                    return false;
                }
            // A batch with a single state is exempt from this bound; it applies from two states
            // up.
            if (states.size() > 1 && bytes.size() > config.stateBatchBytes) {
                result.failure = "a state batch over its byte bound";
                return false;
            }
            // A reading peer is treated as taking the bytes at once, so its queue does not grow.
            if (!p->reading) p->queued += bytes.size();
            return true;
        }
        Message m;
        if (bytes.size() > config.maxSendBytes || DecodeMessage(span, m, kServerLimits) != DecodeError::None) {
            result.failure = "the server sent a message that does not decode";
            return false;
        }
        if (!p->reading) p->queued += bytes.size();
        // Membership follows the server's answers, not the requests, so a refused join leaves the
        // peer's room and actor number as they were.
        if (m.kind == MessageKind::Response && m.returnCode == ReturnCode::Ok) {
            auto op = static_cast<OpCode>(m.code);
            if (op == OpCode::CreateRoom || op == OpCode::JoinRoom || op == OpCode::JoinRandomRoom) {
                ++result.joins;
                p->actor = m.Get(Param::ActorNumber).AsInt();
                p->room = m.Get(Param::RoomName).AsString();
                if (auto* t = m.Get(Param::RejoinToken).AsBytes()) p->tokens[p->room] = *t;
                // View numbering restarts with the join: for actor 2 the first id is 2 *
                // kViewsPerActor + 1.
                p->nextView = 1;
            } else if (op == OpCode::LeaveRoom) {
                p->actor = 0;
                p->room.clear();
            }
        }
        return true;
    };
    // Resetting the slot clears its id, so a later send to that connection is reported as a
    // failure.
    net.disconnect = [&](uint32_t id, uint32_t) {
        if (Peer* p = byId(id)) *p = Peer{};
    };
    net.queued = [&](uint32_t id) -> size_t {
        Peer* p = byId(id);
        return p ? p->queued : 0;
    };
    // The callbacks are moved into the server here, so all three must be set before this line.
    // They hold references to the locals above.
    srv.UseFakeNetwork(std::move(net), [&] { return now; });

    // Encodes with the server's limits, not the client's, so the server's own checks also meet
    // messages that a client's limits would refuse.
    auto send = [&](Peer& p, const Message& m, uint8_t channel = kReliableChannel) {
        std::string bytes;
        if (!EncodeMessage(m, bytes, kServerLimits)) return;  // over even the server's bounds: nothing to send
        srv.FakeReceive(p.id, channel, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    };

    // A step takes one byte for the action and one for the peer, then its arguments. Bytes 44 and
    // 3 give action 0 on peer 3: connect it if it is free.
    while (r.More() && result.failure.empty()) {
        ++result.steps;
        int what = r.Pick(22);
        Peer& p = peers[r.Pick(kPeers)];
        if (what == 0) {
            if (!p.id) {
                p = Peer{};
                p.id = srv.FakeConnect(kHosts[r.Pick(3)]);
            }
        } else if (what == 1) {
            if (p.id) {
                srv.FakeDisconnect(p.id);
                p = Peer{};
            }
        } else if (what == 2) {
            // One step moves the clock by at most 255 * 0.02 = 5.1.
            now += r.U8() * 0.02;
            srv.Tick();
        } else if (what == 3) {
            p.reading = !p.reading;
            if (p.reading) p.queued = 0;  // it caught up
            // The tick lets the server act on the changed queue without any time passing.
            srv.Tick();
        } else if (!p.id) {
            // Nothing reached the server, so the checks at the end of the loop are skipped; the
            // step is still counted.
            continue;
        } else {
            auto room = [&] { return std::string(kRooms[r.Pick(5)]); };
            // Gives one of the first four ids of the peer's actor, one more than maxViewsPerActor
            // allows, so ids of views that do not exist come up too. Outside a room the actor is 0
            // and the ids are 1 to 4.
            auto view = [&] { return p.actor * kViewsPerActor + 1 + r.Pick(4); };
            switch (what) {
                case 4:
                    send(p, MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, kNames[r.Pick(5)]}}));
                    break;
                case 5: send(p, MakeOperation(OpCode::JoinLobby)); break;
                case 6: send(p, MakeOperation(OpCode::LeaveLobby)); break;
                case 7: {
                    // Braced lists are evaluated left to right, so the order of the entries
                    // decides which input byte feeds which field. MaxPlayers runs from 0 to 5, on
                    // both sides of the configured 4.
                    Params o{{Param::RoomName, room()}, {Param::MaxPlayers, r.Pick(6)}, {Param::PlayerTtl, r.Bit() ? 2000 : 0},
                             {Param::Properties, SomeTable(r, 6)}, {Param::LobbyProperties, Value(ValueArray{"a0", "b1"})}};
                    // Sometimes sends an integer where the other messages send a boolean, to test
                    // the server with a wrong type.
                    if (r.Bit()) o[Param::IsVisible] = r.Bit() ? Value(false) : Value(1);
                    send(p, MakeOperation(OpCode::CreateRoom, std::move(o)));
                    break;
                }
                case 8: send(p, MakeOperation(OpCode::JoinRoom, {{Param::RoomName, room()}})); break;
                case 9: {
                    std::string name = room();
                    auto it = p.tokens.find(name);
                    // Either the token remembered for this room or 16 copies of one byte. Without
                    // a remembered token the coin-flip byte is not read.
                    Bytes token = it != p.tokens.end() && r.Bit() ? it->second : Bytes(16, r.U8());
                    send(p, MakeOperation(OpCode::JoinRoom, {{Param::RoomName, name}, {Param::RejoinToken, token}}));
                    break;
                }
                case 10: send(p, MakeOperation(OpCode::JoinRandomRoom, {{Param::ExpectedMaxPlayers, r.Pick(5)}})); break;
                case 11: send(p, MakeOperation(OpCode::LeaveRoom, {{Param::KeepPlace, r.Bit()}})); break;
                case 12: {
                    // The target is 0, the peer's own actor number or the next one, so changes to
                    // another player are attempted as well.
                    Params o{{Param::Target, r.Bit() ? 0 : p.actor + r.Pick(2)}, {Param::Properties, SomeTable(r, 40)}};
                    if (r.Bit()) o[Param::IsOpen] = r.Bit();
                    if (r.Bit()) o[Param::IsVisible] = r.Bit();
                    send(p, MakeOperation(OpCode::SetProperties, std::move(o)));
                    break;
                }
                case 13:
                    send(p, MakeOperation(OpCode::RaiseEvent, {{Param::Code, r.Pick(210)}, {Param::Receivers, r.Pick(3)},
                                                              {Param::Content, static_cast<int32_t>(r.U8())}}));
                    break;
                case 14: send(p, MakeOperation(OpCode::Rpc, {{Param::ViewId, view()}, {Param::MethodName, "Go"}})); break;
                case 15: {
                    // Half of the draws take the next unused number; the others may repeat an id
                    // or fall in the next actor's range.
                    int id = r.Bit() ? p.actor * kViewsPerActor + p.nextView++ : view() + kViewsPerActor * r.Pick(2);
                    ::Vector3 pos{r.Bit() ? 3e38f : 1.0f, 0, 0};
                    ::Quaternion rot = r.Pick(4) == 0 ? ::Quaternion(0, 0, 0, 0) : ::Quaternion::Identity();
                    // The position may hold 3e38, finite but near the float maximum of about
                    // 3.4e38, and the rotation may be all zeros, which is no valid rotation.
                    send(p, MakeOperation(OpCode::Instantiate, {{Param::ViewId, id}, {Param::TemplateName, "Car"},
                                                                {Param::Position, pos}, {Param::Rotation, rot},
                                                                {Param::Data, Value(ValueArray(r.Pick(4), Value(std::string(40, 'd'))))}}));
                    break;
                }
                case 16: send(p, MakeOperation(OpCode::Destroy, {{Param::ViewId, view()}})); break;
                case 17:
                    if (r.Bit()) {
                        // A batch of one to three states (its views drawn like any other id).
                        StateBatchWriter batch;
                        std::string items;
                        EncodeStateItems(ValueArray{1, 2}, items, kClientLimits);
                        int n = 1 + r.Pick(3);
                        for (int i = 0; i < n; ++i)
                            batch.Add(view(), static_cast<int32_t>(r.U8()) * 10,
                                      {reinterpret_cast<const uint8_t*>(items.data()), items.size()});
                        // The batch is already in wire form, so it bypasses the send helper, which
                        // encodes a Message.
                        srv.FakeReceive(p.id, kStateChannel, {reinterpret_cast<const uint8_t*>(batch.Bytes().data()), batch.Size()});
                    } else {
                        send(p, MakeOperation(OpCode::SendState, {{Param::ViewId, view()}, {Param::State, Value(ValueArray{1, 2})}}),
                             r.Bit() ? kStateChannel : kReliableChannel);
                    }
                    break;
                case 18: send(p, MakeOperation(OpCode::KickPlayer, {{Param::ActorNumber, r.Pick(5)}})); break;
                case 19: send(p, MakeOperation(OpCode::Ping, {{Param::ClientTime, static_cast<int32_t>(r.U8())}})); break;
                case 20: send(p, MakeOperation(OpCode::SetNickName, {{Param::NickName, kNames[r.Pick(5)]}})); break;
                default: {
                    // Up to 47 raw bytes go straight to the server, reaching its decoder with
                    // input the encoder would not produce.
                    std::string bytes;
                    int n = r.Pick(48);
                    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(r.U8()));
                    srv.FakeReceive(p.id, r.Pick(2), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
                    break;
                }
            }
        }
        // Must come before the next line, which assigns result.failure and would erase a failure
        // set by a callback.
        if (!result.failure.empty()) break;
        result.failure = srv.CheckInvariants();
        // A peer that still has its id was not reported through the disconnect callback, so the
        // server must still know it.
        for (auto& q : peers)
            if (q.id && !srv.HasClient(q.id) && result.failure.empty()) result.failure = "a connection vanished unannounced";
        // The extra maxSendBytes leaves room for one more message accepted while the queue was
        // still just within its limit.
        for (auto& q : peers)
            if (q.id && q.queued > config.maxQueuedBytes + config.maxSendBytes && result.failure.empty())
                result.failure = "a slow reader's queue grew past the bound";
    }
    return result;
}

}  // namespace fuzzing
