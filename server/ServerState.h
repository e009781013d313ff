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
        level = std::min(burst, level + (now - last) * rate);
        last = now;
        if (level < amount) return false;
        level -= amount;
        return true;
    }
};

struct RoomServer::Client {
    uint32_t id = 0;
    _ENetPeer* peer = nullptr;
    std::string address;
    bool hello = false;
    bool inLobby = false;
    bool closing = false;  // marked for disconnect: nothing more it sent is handled
    std::string nickName;
    std::string room;      // name of the room it is in, empty when none
    int actor = 0;
    double lastHeard = 0.0;
    RateBucket messages, bytes;
};

struct RoomServer::Actor {
    int number = 0;
    std::string nickName;
    net::Table properties;
    uint32_t client = 0;  // connection id; 0 while the place is kept for a player who left
    bool inactive = false;
    double inactiveSince = 0.0;
    net::Bytes rejoinToken;  // 16 random bytes, known only to that player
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
};

struct RoomServer::Room {
    std::string name;
    bool visible = true;
    bool open = true;
    int maxPlayers = 0;  // 0: the server's limit
    int playerTtlMs = 0;
    net::Table properties;
    std::vector<std::string> lobbyKeys;
    std::map<int, Actor> actors;  // by actor number
    std::map<int, View> views;    // by view id
    int nextActor = 1;
    int master = 0;
    int ActiveCount() const {
        int n = 0;
        for (auto& [k, a] : actors) n += a.inactive ? 0 : 1;
        return n;
    }
};

}  // namespace server
