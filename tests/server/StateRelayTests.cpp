// The state stream through the server, on fake connections with a hand-turned clock: what one
// receiver gets in a hold goes out as one batch, in the order it came; a batch never outgrows
// a datagram; and a player who changes rooms gets nothing of the room it left.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "server/RoomServer.h"

using namespace net;

namespace {

struct Sent {
    uint32_t client;
    uint8_t channel;
    std::string bytes;
};

class Relay {
public:
    explicit Relay(server::ServerConfig config = {}) : m_Server(config) {
        server::FakeNetwork net;
        net.send = [this](uint32_t id, uint8_t channel, const std::string& bytes) {
            sent.push_back({id, channel, bytes});
            return true;
        };
        net.disconnect = [this](uint32_t id, uint32_t) { dropped.push_back(id); };
        net.queued = [](uint32_t) { return size_t{0}; };
        m_Server.UseFakeNetwork(net, [this] { return m_Now; });
    }
    /// A connection that said hello and is in `room` (created by the first), with one view.
    uint32_t Player(const std::string& room) {
        uint32_t id = m_Server.FakeConnect("127.0.0.1");
        Op(id, MakeOperation(OpCode::Hello, {{Param::AppVersion, "1.0"}, {Param::NickName, "p"}}));
        Op(id, MakeOperation(OpCode::CreateRoom, {{Param::RoomName, room}}));
        if (Answer(id, OpCode::CreateRoom) != ReturnCode::Ok) Op(id, MakeOperation(OpCode::JoinRoom, {{Param::RoomName, room}}));
        actor[id] = ActorOf(id);
        Op(id, MakeOperation(OpCode::Instantiate, {{Param::ViewId, actor[id] * kViewsPerActor + 1}, {Param::TemplateName, "Car"},
                                                   {Param::Position, ::Vector3{}}, {Param::Rotation, ::Quaternion::Identity()}}));
        return id;
    }
    void Op(uint32_t id, const Message& m) {
        std::string bytes;
        ASSERT_TRUE(EncodeMessage(m, bytes, kClientLimits));
        m_Server.FakeReceive(id, kReliableChannel, Span(bytes));
    }
    /// A batch from `id` with one state per (view, value) pair.
    void States(uint32_t id, const std::vector<std::pair<int, int>>& states, int32_t time) {
        StateBatchWriter batch;
        for (auto& [view, value] : states) {
            std::string items;
            ASSERT_TRUE(EncodeStateItems(ValueArray{value, Value(Bytes(45, 0x11))}, items));
            ASSERT_TRUE(batch.Add(view, time, Span(items)));
        }
        m_Server.FakeReceive(id, kStateChannel, Span(batch.Bytes()));
    }
    void Advance(double seconds) {
        m_Now += seconds;
        m_Server.Tick();
    }
    /// The states `id` was sent on the state channel: one inner list per batch, (view, value).
    std::vector<std::vector<std::pair<int, int>>> BatchesTo(uint32_t id) const {
        std::vector<std::vector<std::pair<int, int>>> out;
        for (auto& s : sent) {
            if (s.client != id || s.channel != kStateChannel) continue;
            std::vector<StateEntry> entries;
            EXPECT_EQ(DecodeStateBatch(Span(s.bytes), entries, kServerLimits), DecodeError::None);
            out.emplace_back();
            for (auto& e : entries) {
                ValueArray items;
                EXPECT_EQ(DecodeStateItems(e.items, items, kServerLimits), DecodeError::None);
                out.back().emplace_back(e.viewId, items.empty() ? -1 : items[0].AsInt());
            }
        }
        return out;
    }
    size_t BytesOfLargestBatchTo(uint32_t id) const {
        size_t n = 0;
        for (auto& s : sent)
            if (s.client == id && s.channel == kStateChannel) n = std::max(n, s.bytes.size());
        return n;
    }
    server::RoomServer& Server() { return m_Server; }
    std::vector<Sent> sent;
    std::vector<uint32_t> dropped;
    std::map<uint32_t, int> actor;

private:
    static std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
    int16_t Answer(uint32_t id, OpCode op) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            Message m;
            if (it->client != id || it->channel != kReliableChannel ||
                DecodeMessage(Span(it->bytes), m, kServerLimits) != DecodeError::None)
                continue;
            if (m.kind == MessageKind::Response && m.code == static_cast<uint8_t>(op)) return m.returnCode;
        }
        return INT16_MIN;
    }
    int ActorOf(uint32_t id) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            Message m;
            if (it->client == id && it->channel == kReliableChannel &&
                DecodeMessage(Span(it->bytes), m, kServerLimits) == DecodeError::None && m.kind == MessageKind::Response &&
                m.returnCode == ReturnCode::Ok && m.Find(Param::ActorNumber))
                return m.Get(Param::ActorNumber).AsInt();
        }
        return 0;
    }
    double m_Now = 1000.0;
    server::RoomServer m_Server;
};

}  // namespace

TEST(StateRelay, WhatOneReceiverGetsInAHoldGoesOutAsOneBatchInOrder) {
    LogCapture quiet;
    Relay r;  // the default hold
    uint32_t a = r.Player("room"), b = r.Player("room"), c = r.Player("room");
    const int vb = r.actor[b] * kViewsPerActor + 1, vc = r.actor[c] * kViewsPerActor + 1;
    r.Advance(0.0);
    r.States(b, {{vb, 1}}, 0);
    r.States(c, {{vc, 2}}, 0);
    r.States(b, {{vb, 3}}, 0);  // a newer state of the same view, after the other's
    r.Advance(0.001);
    EXPECT_TRUE(r.BatchesTo(a).empty());  // still held
    r.Advance(0.01);
    auto toA = r.BatchesTo(a);
    ASSERT_EQ(toA.size(), 1u);
    EXPECT_EQ(toA[0], (std::vector<std::pair<int, int>>{{vb, 1}, {vc, 2}, {vb, 3}}));
    // Nobody gets its own states; each of the others gets the rest.
    EXPECT_EQ(r.BatchesTo(b), (std::vector<std::vector<std::pair<int, int>>>{{{vc, 2}}}));
    EXPECT_EQ(r.BatchesTo(c), (std::vector<std::vector<std::pair<int, int>>>{{{vb, 1}, {vb, 3}}}));
    EXPECT_EQ(r.Server().CheckInvariants(), "");
}

TEST(StateRelay, ABatchIsCutToFitADatagramAndStatesOfAnotherViewAreRefused) {
    LogCapture quiet;
    server::ServerConfig config;
    config.stateHoldMs = 20;
    Relay r(config);
    uint32_t a = r.Player("room"), b = r.Player("room");
    const int va = r.actor[a] * kViewsPerActor + 1, vb = r.actor[b] * kViewsPerActor + 1;
    for (int i = 0; i < 60; ++i) r.States(b, {{vb, i}}, 0);
    r.States(b, {{va, 999}, {vb, 60}}, 0);  // a state for a view it does not own, with a good one
    r.Advance(0.05);
    auto toA = r.BatchesTo(a);
    ASSERT_GT(toA.size(), 1u);
    EXPECT_LE(r.BytesOfLargestBatchTo(a), config.stateBatchBytes);
    std::vector<int> values;
    for (auto& batch : toA)
        for (auto& [view, value] : batch) {
            EXPECT_EQ(view, vb);
            values.push_back(value);
        }
    ASSERT_EQ(values.size(), 61u);  // all of b's, in order; the forged one reached nobody
    for (int i = 0; i <= 60; ++i) EXPECT_EQ(values[i], i);
    EXPECT_TRUE(r.dropped.empty());  // a refused state is no protocol violation
}

TEST(StateRelay, APlayerWhoChangesRoomsGetsNothingOfTheRoomItLeft) {
    LogCapture quiet;
    Relay r;
    uint32_t a = r.Player("one"), b = r.Player("one");
    uint32_t c = r.Player("two");
    const int vb = r.actor[b] * kViewsPerActor + 1;
    r.States(b, {{vb, 7}}, 0);  // held for a
    // a leaves before the hold ends and joins room two, where actor numbers start again.
    r.Op(a, MakeOperation(OpCode::LeaveRoom));
    r.Op(a, MakeOperation(OpCode::JoinRoom, {{Param::RoomName, "two"}}));
    r.Advance(0.05);
    EXPECT_TRUE(r.BatchesTo(a).empty());
    EXPECT_TRUE(r.BatchesTo(c).empty());
    EXPECT_EQ(r.Server().CheckInvariants(), "");
}

TEST(StateRelay, StatesFollowWhoIsInTheRoomAsPlayersLeaveKeepTheirPlaceAndJoin) {
    LogCapture quiet;
    Relay r;
    uint32_t a = r.Player("one");
    // The room keeps a player's place for a minute.
    r.Op(a, MakeOperation(OpCode::LeaveRoom));
    r.Op(a, MakeOperation(OpCode::CreateRoom, {{Param::RoomName, "kept"}, {Param::PlayerTtl, 60000}}));
    r.actor[a] = 1;
    r.Op(a, MakeOperation(OpCode::Instantiate, {{Param::ViewId, kViewsPerActor + 1}, {Param::TemplateName, "Car"},
                                               {Param::Position, ::Vector3{}}, {Param::Rotation, ::Quaternion::Identity()}}));
    uint32_t b = r.Player("kept"), c = r.Player("kept");
    const int va = kViewsPerActor + 1;
    auto got = [&](uint32_t id) { return r.BatchesTo(id).size(); };

    r.States(a, {{va, 1}}, 0);
    r.Advance(0.05);
    EXPECT_EQ(got(b), 1u);
    EXPECT_EQ(got(c), 1u);

    // b drops and keeps its place: it is no receiver while away.
    r.Server().FakeDisconnect(b);
    r.States(a, {{va, 2}}, 0);
    r.Advance(0.05);
    EXPECT_EQ(got(b), 1u);
    EXPECT_EQ(got(c), 2u);
    EXPECT_EQ(r.Server().CheckInvariants(), "");

    // Somebody new joins: the next state reaches it as well.
    uint32_t d = r.Player("kept");
    r.States(a, {{va, 3}}, 0);
    r.Advance(0.05);
    EXPECT_EQ(got(c), 3u);
    EXPECT_EQ(got(d), 1u);
    EXPECT_EQ(r.Server().CheckInvariants(), "");
}
