#pragma once
// Where the rooms of a region are known. A region served by one process keeps them in that
// process's own records: InProcessDirectory, the default, shares nothing. A region served by
// several processes shares one directory in Redis (RedisDirectory): every process publishes
// its rooms and its load with a time-to-live, reads the other processes' entries and reserves
// room names region-wide. The service loop never waits for the directory: it hands its rooms
// in and takes the region's view and the answers to reservations out, all without blocking;
// a Redis directory talks to Redis on a thread of its own. docs/protocol.md has the keys.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/Value.h"

namespace server {

/// A room as the region's directory lists it.
struct DirectoryRoom {
    std::string name;
    bool visible = true;
    bool open = true;
    int players = 0;  // places taken, kept ones included (what the room list shows)
    int active = 0;   // players connected now (a random join only picks rooms with one)
    int maxPlayers = 0;
    net::Table lobbyProperties;  // the lobby-listed keys that are set, with their values
    bool operator==(const DirectoryRoom& o) const {
        return name == o.name && visible == o.visible && open == o.open && players == o.players &&
               active == o.active && maxPlayers == o.maxPlayers && lobbyProperties == o.lobbyProperties;
    }
};

/// Another process of the region, as last read.
struct DirectoryProcess {
    std::string id;
    std::string address;  // "HOST:PORT" as clients reach it
    int load = 0;         // its connected clients
    std::vector<DirectoryRoom> rooms;
};

/// The other processes of the region; `version` changes whenever any of it changed.
struct RegionView {
    uint64_t version = 0;
    std::vector<DirectoryProcess> processes;
};

enum class Reservation {
    Reserved,     // the name is this process's until it is released (or the process dies)
    Taken,        // another process holds a room of that name
    Unavailable,  // the directory cannot be reached: the process decides alone
};

class Directory {
public:
    virtual ~Directory() = default;
    /// True when other processes may hold rooms of the region.
    virtual bool Shared() const = 0;
    /// This process's rooms and load as they are now. Cheap; never waits for the directory.
    virtual void Publish(std::vector<DirectoryRoom> rooms, int load) = 0;
    /// The region's view when it is newer than `version` (false: nothing new).
    virtual bool Latest(uint64_t version, RegionView& out) = 0;
    /// Asks to hold `name` region-wide; the answer comes out of TakeResults with `ticket`.
    virtual void Reserve(uint64_t ticket, const std::string& name) = 0;
    /// A name this process held and no longer uses.
    virtual void Release(const std::string& name) = 0;
    virtual std::vector<std::pair<uint64_t, Reservation>> TakeResults() = 0;
    /// Asks which process holds a room the last view did not show (created since it was read);
    /// the answer ("HOST:PORT", or empty for nobody else) comes out of TakeLocated.
    virtual void Locate(uint64_t ticket, const std::string& name) = 0;
    virtual std::vector<std::pair<uint64_t, std::string>> TakeLocated() = 0;
};

/// One process is the whole region: nothing to share, every name is free once the process
/// itself has no room of that name.
class InProcessDirectory final : public Directory {
public:
    bool Shared() const override { return false; }
    void Publish(std::vector<DirectoryRoom>, int) override {}
    bool Latest(uint64_t, RegionView&) override { return false; }
    void Reserve(uint64_t ticket, const std::string&) override { m_Results.emplace_back(ticket, Reservation::Reserved); }
    void Release(const std::string&) override {}
    std::vector<std::pair<uint64_t, Reservation>> TakeResults() override {
        std::vector<std::pair<uint64_t, Reservation>> out;
        out.swap(m_Results);
        return out;
    }
    void Locate(uint64_t ticket, const std::string&) override { m_Located.emplace_back(ticket, std::string()); }
    std::vector<std::pair<uint64_t, std::string>> TakeLocated() override {
        std::vector<std::pair<uint64_t, std::string>> out;
        out.swap(m_Located);
        return out;
    }

private:
    std::vector<std::pair<uint64_t, Reservation>> m_Results;
    std::vector<std::pair<uint64_t, std::string>> m_Located;
};

struct RedisSettings {
    std::string host = "127.0.0.1";
    uint16_t port = 6379;
    std::string password;  // from the environment or a file; never logged
    std::string region;    // keys are per region: several regions may share one Redis
    std::string address;   // this process, "HOST:PORT" as clients reach it
    int ttlMs = 5000;      // entries of a process that stops refreshing them go after this
};

/// Reads "redis://HOST[:PORT]" (port 6379 when absent). A password in the address is refused
/// (it would show in the process list): `error` says where to put it instead.
bool ParseDirectoryUrl(const std::string& url, RedisSettings& out, std::string& error);

class RedisDirectory final : public Directory {
public:
    explicit RedisDirectory(RedisSettings settings);
    ~RedisDirectory() override;
    /// Connects once (short time-out) and starts the directory's thread; false with a reason
    /// when Redis cannot be reached or refuses the password.
    bool Start(std::string& error);

    bool Shared() const override { return true; }
    void Publish(std::vector<DirectoryRoom> rooms, int load) override;
    bool Latest(uint64_t version, RegionView& out) override;
    void Reserve(uint64_t ticket, const std::string& name) override;
    void Release(const std::string& name) override;
    std::vector<std::pair<uint64_t, Reservation>> TakeResults() override;
    void Locate(uint64_t ticket, const std::string& name) override;
    std::vector<std::pair<uint64_t, std::string>> TakeLocated() override;

    /// The key names, for the tests and docs/protocol.md.
    static std::string ProcessKey(const std::string& region, const std::string& id);
    static std::string RoomsKey(const std::string& region, const std::string& id);
    static std::string NameKey(const std::string& region, const std::string& room);
    static std::string ProcessesKey(const std::string& region);

private:
    struct Worker;
    std::unique_ptr<Worker> m_Worker;
};

/// Encodes and decodes the rooms value of a process (the server's own value codec). Decoding
/// treats the value as outside input: anything malformed or out of bounds is refused whole.
std::string EncodeDirectoryRooms(const std::vector<DirectoryRoom>& rooms);
bool DecodeDirectoryRooms(const std::string& bytes, std::vector<DirectoryRoom>& out);
/// The process value: "<address> <load> <version>".
bool ParseProcessValue(const std::string& text, std::string& address, int& load, uint64_t& version);

}  // namespace server
