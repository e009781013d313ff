#pragma once
// The server's own records of connections, players, rooms and views (private to server/).
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "server/RoomServer.h"

namespace server {

inline double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

/// A client's text as it goes into the log: control characters and quotes replaced, so that a
/// nickname cannot forge log lines.
inline std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f || ch == '"') ch = '?';
    return out;
}

/// Token bucket: `rate` per second sustained, up to `burst` at once.
struct RateBucket {
    double level = 0.0, rate = 0.0, burst = 0.0, last = 0.0;
    void Init(double r, double b, double now) { rate = r; burst = b; level = b; last = now; }
    bool Take(double amount, double now) {
        level = std::min(burst, level + std::max(0.0, now - last) * rate);
        last = now;
        if (level < amount) return false;
        level -= amount;
        return true;
    }
};

struct RoomServer::Client {
    uint32_t id = 0;
    _ENetPeer* peer = nullptr;  // nullptr for a connection of the fake network
    bool fake = false;
    std::string address;  // host:port, for the log
    std::string host;     // host only: what the per-address limits count
    bool hello = false;
    bool inLobby = false;
    bool closing = false;  // marked for disconnect: nothing more it sent is handled
    uint32_t dropReason = 0;  // for a cut at the end of the pass (RoomServer::FinishDrops)
    std::string nickName;
    std::string room;      // name of the room it is in, empty when none
    Room* roomRecord = nullptr;  // that room (rooms outlive their players), for the state path
    int actor = 0;
    double connectedAt = 0.0;
    double lastHeard = 0.0;
    RateBucket messages, bytes;
    RateBucket fanout;      // deliveries its room traffic causes (messages times receivers)
    RateBucket lobbyJoins;  // each lobby join costs the whole room list
    RateBucket logLines;    // refusals of this peer that are written to the log
    uint64_t unlogged = 0;  // refusals not written since the last line
    int wrongTokens = 0;    // rejoin attempts with a token that matched nothing
    // Bytes handed to the transport since queuedMeasured was taken; their sum bounds what
    // waits for this peer without walking ENet's queues on every send.
    size_t queuedMeasured = 0, queuedSince = 0;
    double backedUpSince = 0.0;  // when its queue last went over half the bound; 0 while below
    // States waiting to go out to it in one packet, since this time.
    net::StateBatchWriter states;
    double statesSince = 0.0;
    // The room list of a lobby join goes out in pages as the peer drains: rooms after this name.
    bool listing = false;
    std::string listAfter;
    bool listSentAny = false;
};

struct RoomServer::Actor {
    int number = 0;
    std::string nickName;
    net::Table properties;
    uint32_t client = 0;  // connection id; 0 while the place is kept for a player who left
    Client* connection = nullptr;  // that connection while it is here, for the state path
    bool inactive = false;
    double inactiveSince = 0.0;
    net::Bytes rejoinToken;  // 16 bytes from the system's random source, known only to that player
    // Whose kept place this is, for the limits per connection and per address.
    uint32_t keptFor = 0;
    std::string keptForHost;
    size_t bytes = 0;  // encoded properties plus the encoded records of its views
};

struct RoomServer::View {
    int id = 0;
    int owner = 0;
    std::string templateName;
    ::Vector3 position;
    ::Quaternion rotation;
    int group = 0;
    net::ValueArray data;
    int32_t serverTime = 0;
    size_t bytes = 0;  // its record in a join answer, encoded
};

struct RoomServer::Room {
    std::string name;
    bool visible = true;
    bool open = true;
    int maxPlayers = 0;  // 0: the server's limit
    int playerTtlMs = 0;
    net::Table properties;
    size_t propertyBytes = 0;  // `properties` encoded
    std::vector<std::string> lobbyKeys;
    std::map<int, Actor> actors;  // by actor number
    std::map<int, View> views;    // by view id
    int nextActor = 1;
    int master = 0;
    uint32_t creator = 0;  // connection that made it, and its host: the per-connection and per-address room limits
    std::string creatorHost;
    RateBucket fanout;        // deliveries of its players' traffic per second, all senders together
    uint64_t unlogged = 0;    // refusals for the room's rate not written to the log
    double lastLogged = -1e9;
    // The active players with their connections, in actor order, for the state path (which
    // would otherwise walk `actors` for every batch). Rebuilt after a player enters or leaves.
    std::vector<std::pair<int, Client*>> present;
    bool presentStale = true;
    const std::vector<std::pair<int, Client*>>& Present() {
        if (presentStale) {
            present.clear();
            for (auto& [number, actor] : actors)
                if (!actor.inactive && actor.connection) present.emplace_back(number, actor.connection);
            presentStale = false;
        }
        return present;
    }
    int ActiveCount() const {
        int n = 0;
        for (auto& [k, a] : actors) n += a.inactive ? 0 : 1;
        return n;
    }
};

}  // namespace server
