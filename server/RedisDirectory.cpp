// The region's directory in Redis. One thread per process talks to Redis, with short socket
// time-outs; the service loop only exchanges data with it under a mutex, so a slow, lost or
// restarted Redis never holds up a room. Everything read from Redis was written by other
// processes and is checked as outside input before anything uses it.
#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "engine/core/Log.h"
#include "engine/net/Protocol.h"
#include "engine/net/RoomTypes.h"
#include "server/Directory.h"

namespace server {

using namespace net;

namespace {

// Writer and reader share this bound: EncodeDirectoryRooms stops after this many rooms, and the
// same number is part of the decoding limits. Lowering it in one process makes that process refuse
// longer lists still written by others.
constexpr size_t kMaxPublishedRooms = 4096;
constexpr size_t kMaxProcesses = 256;
constexpr size_t kMaxIdBytes = 64;
constexpr int kMaxPlayersListed = 1000;
// A rooms value is a list of small tables; the room's lobby properties are client values that
// already passed the client bounds.
constexpr DecodeLimits kDirectoryLimits{4 * 1024 * 1024, 256, 1024, kMaxPublishedRooms, 256, 6};
// Bounds connecting and, separately, waiting on the socket afterwards. It holds up the directory's
// thread, not the service loop, except in Start, which connects on its caller's thread.
constexpr int kIoTimeoutMs = 1000;

// Monotonic time, so a changed system clock cannot stall or hurry the intervals measured with it.
// The values mean nothing outside this process and are never written to Redis.
double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Splits the time because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000 us.
timeval Millis(int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// Deletes a key only while it still names this process (a name reserved again elsewhere after
// it expired stays with its new holder).
const char* kReleaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) end return 0";
// Refreshes a name this process holds; takes it again when Redis lost it (a restart), and
// leaves it when another process holds it now.
const char* kRefreshScript =
    "local v = redis.call('get', KEYS[1]) "
    "if v == false or v == ARGV[1] then redis.call('set', KEYS[1], ARGV[1], 'px', ARGV[2]) return 1 end return 0";

// Draws 64 random bits and writes them as 16 hex digits, lowest four bits first, so 0x1f would
// give "f1" followed by fourteen zeros. A restarted process therefore gets a new id, and its old
// entries look like those of a stranger until they expire.
std::string NewProcessId() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
    static const char* hex = "0123456789abcdef";
    std::string id;
    uint64_t v = gen();
    for (int i = 0; i < 16; ++i) id.push_back(hex[(v >> (i * 4)) & 15]);
    return id;
}

// Owns one hiredis reply and frees it on destruction. The elements of an array reply belong to
// that reply, so pointers to them are valid only while this object lives.
struct ReplyPtr {
    redisReply* r = nullptr;
    ReplyPtr() = default;
    explicit ReplyPtr(void* p) : r(static_cast<redisReply*>(p)) {}
    ReplyPtr(ReplyPtr&& o) noexcept : r(o.r) { o.r = nullptr; }
    // Swapping hands the old reply to the moved-from object, whose destructor frees it.
    ReplyPtr& operator=(ReplyPtr&& o) noexcept {
        std::swap(r, o.r);
        return *this;
    }
    ~ReplyPtr() {
        if (r) freeReplyObject(r);
    }
    redisReply* operator->() const { return r; }
    explicit operator bool() const { return r != nullptr; }
};

// GET answers with a string reply and a successful SET with a status reply; both carry str and
// len. Null is accepted and gives false, as does the nil reply for a missing key.
bool IsString(const redisReply* r) { return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS); }

}  // namespace

// Keys -----------------------------------------------------------------------------------------

std::string RedisDirectory::ProcessesKey(const std::string& region) { return "racer:" + region + ":procs"; }
std::string RedisDirectory::ProcessKey(const std::string& region, const std::string& id) {
    return "racer:" + region + ":proc:" + id;
}
std::string RedisDirectory::RoomsKey(const std::string& region, const std::string& id) {
    return "racer:" + region + ":rooms:" + id;
}
// The room name comes last, so colons in it need no escaping: room "a:b" in region "eu" gives
// "racer:eu:name:a:b".
std::string RedisDirectory::NameKey(const std::string& region, const std::string& room) {
    return "racer:" + region + ":name:" + room;
}

bool ParseDirectoryUrl(const std::string& url, RedisSettings& out, std::string& error) {
    const std::string scheme = "redis://";
    if (url.rfind(scheme, 0) != 0) {
        error = "the directory address must look like redis://HOST:PORT";
        return false;
    }
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // Checked before the host is parsed, so that a password gets its own explanation. The message
    // does not repeat the address, which would copy the password into the output.
    if (rest.find('@') != std::string::npos) {
        error = "a password does not belong in the directory address (it shows in the process list); "
                "set RACER_REDIS_PASSWORD or --directory-password-file instead";
        return false;
    }
    std::string host;
    uint16_t port = 6379;
    if (rest.find(':') == std::string::npos) rest += ":6379";
    if (!ParseServerAddress(rest, host, port)) {
        error = "the directory address must look like redis://HOST:PORT (port 1..65535)";
        return false;
    }
    out.host = host;
    out.port = port;
    return true;
}

// Values -----------------------------------------------------------------------------------------

std::string EncodeDirectoryRooms(const std::vector<DirectoryRoom>& rooms) {
    ValueArray list;
    for (auto& r : rooms) {
        // Rooms past the bound are dropped silently here; Publish logs the warning.
        if (list.size() >= kMaxPublishedRooms) break;
        Table t;
        t.Set("n", r.name);
        t.Set("v", r.visible);
        t.Set("o", r.open);
        t.Set("p", static_cast<int32_t>(r.players));
        t.Set("a", static_cast<int32_t>(r.active));
        t.Set("m", static_cast<int32_t>(r.maxPlayers));
        t.Set("l", r.lobbyProperties);
        list.push_back(Value(std::move(t)));
    }
    std::string out;
    // A list that cannot be encoded within the limits gives an empty string, never a partial
    // value.
    if (!EncodeValue(Value(std::move(list)), out, kDirectoryLimits)) out.clear();
    return out;
}

// Checks the rooms in order and stops at the first bad field, so one bad room refuses the list. On
// false, `out` may still hold the rooms before it; Read clears them for that reason.
bool DecodeDirectoryRooms(const std::string& bytes, std::vector<DirectoryRoom>& out) {
    out.clear();
    Value v;
    auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (DecodeValue(span, v, kDirectoryLimits) != DecodeError::None || !v.AsArray()) return false;
    // Accepts an integer from 0 to kMaxPlayersListed and leaves `n` unchanged otherwise. A missing
    // key arrives as null and is refused too.
    auto count = [](const Value* e, int& n) {
        if (!e || !e->Is(ValueType::Int) || e->AsInt() < 0 || e->AsInt() > kMaxPlayersListed) return false;
        n = e->AsInt();
        return true;
    };
    for (auto& e : *v.AsArray()) {
        auto* t = e.AsTable();
        if (!t) return false;
        DirectoryRoom r;
        auto* name = t->Find("n");
        auto* visible = t->Find("v");
        auto* open = t->Find("o");
        auto* lobby = t->Find("l");
        if (!name || !name->Is(ValueType::String) || name->AsString().empty() || name->AsString().size() > 64 ||
            !IsCleanText(name->AsString()))
            return false;
        if (!visible || !visible->Is(ValueType::Bool) || !open || !open->Is(ValueType::Bool)) return false;
        // Connected players are part of the places taken, so 3 active of 2 players is refused. No
        // relation between players and maxPlayers is required.
        if (!count(t->Find("p"), r.players) || !count(t->Find("a"), r.active) || !count(t->Find("m"), r.maxPlayers) ||
            r.active > r.players)
            return false;
        // The lobby table is held to the client limit on entries, and its keys to the usual key
        // rules, because another process wrote it.
        if (!lobby || !lobby->AsTable() || lobby->AsTable()->Size() > kClientLimits.maxTableCount) return false;
        for (auto& entry : lobby->AsTable()->Entries())
            if (entry.key.empty() || entry.key.size() > kMaxKeyBytes || !IsCleanText(entry.key)) return false;
        r.name = name->AsString();
        r.visible = visible->AsBool();
        r.open = open->AsBool();
        r.lobbyProperties = *lobby->AsTable();
        out.push_back(std::move(r));
    }
    return true;
}

// Needs exactly two spaces. In "host:7777 12 3" they are at 9 and 12, which gives the address
// "host:7777", load 12 and version 3. A doubled space leaves an empty number or a third space and
// is refused. The outputs are written only when all three parts are good.
bool ParseProcessValue(const std::string& text, std::string& address, int& load, uint64_t& version) {
    if (text.size() > 300) return false;
    auto a = text.find(' ');
    auto b = a == std::string::npos ? a : text.find(' ', a + 1);
    if (b == std::string::npos || text.find(' ', b + 1) != std::string::npos) return false;
    std::string addr = text.substr(0, a), l = text.substr(a + 1, b - a - 1), v = text.substr(b + 1);
    std::string host;
    uint16_t port = 0;
    if (!ParseServerAddress(addr, host, port)) return false;
    auto digits = [](const std::string& s, size_t max) {
        return !s.empty() && s.size() <= max && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The digit limits keep the conversions in range: seven digits fit an int, and nineteen digits
    // fit 64 unsigned bits. They also keep UINT64_MAX, which has twenty digits, from ever being
    // read as a version.
    if (!digits(l, 7) || !digits(v, 19)) return false;
    address = addr;
    load = std::atoi(l.c_str());
    version = std::strtoull(v.c_str(), nullptr, 10);
    return true;
}

// The worker ---------------------------------------------------------------------------------------

struct RedisDirectory::Worker {
    RedisSettings s;
    std::string id = NewProcessId();
    std::thread thread;

    // Shared with the service loop (under `mutex`).
    std::mutex mutex;
    // Notified by Reserve, Locate and the destructor. Publish and Release do not notify; their
    // data is picked up when the timed wait ends.
    std::condition_variable wake;
    bool stop = false;
    std::vector<DirectoryRoom> rooms;
    int load = 0;
    // Counts changes of `rooms`, not of `load`, so a moving client count does not cause the whole
    // room list to be sent again.
    uint64_t localVersion = 0;
    std::vector<std::pair<uint64_t, std::string>> reserve;
    std::vector<std::string> release;
    std::vector<std::pair<uint64_t, Reservation>> results;
    std::vector<std::pair<uint64_t, std::string>> locate, located;
    RegionView view;

    // The thread's own.
    redisContext* ctx = nullptr;
    // Set from the first failed reconnection until the next success, so that an outage is logged
    // once and not at each attempt.
    bool lost = false;
    // UINT64_MAX means nothing is known to be written. It differs from the initial localVersion of
    // 0, so even an empty room list is written on the first pass.
    uint64_t writtenVersion = UINT64_MAX;
    int writtenLoad = -1;
    uint64_t seq = 0;  // bumps with every rooms value written; readers fetch the value when it moves
    // Names reserved in Redis for this process. Publish renews them at each refresh and Run gives
    // them up when it stops, so a name missing here simply expires.
    std::set<std::string> held;
    struct Cached {
        // UINT64_MAX matches no version that ParseProcessValue can return, so such an entry is
        // fetched again at the next read.
        uint64_t seq = UINT64_MAX;
        std::vector<DirectoryRoom> rooms;
    };
    std::map<std::string, Cached> cache;
    std::set<std::string> reportedJunk;  // "id seq" of values already logged as refused
    // The large negative times make the first write, refresh and read due at once, whatever the
    // clock shows.
    double lastBlob = -1e9, lastRefresh = -1e9, lastRead = -1e9, lastGoodRead = 0.0;

    std::string Where() const { return s.host + ":" + std::to_string(s.port); }
    double Ttl() const { return s.ttlMs / 1000.0; }
    // With a time-to-live of 5000 ms this is 0.25 s; with 600 ms it is 0.15 s. Short-lived entries
    // are thus read several times before they can expire.
    double ReadInterval() const { return std::min(0.25, Ttl() / 4.0); }
    // A third of the time-to-live, about 1.67 s for 5000 ms, so a refresh that comes one interval
    // late still arrives before the entries expire.
    double RefreshInterval() const { return Ttl() / 3.0; }

    // Leaves a context that has answered a PING, or a null `ctx` and a reason in `error`. Start
    // calls it before the thread exists; afterwards the thread alone does.
    bool Connect(std::string& error) {
        ctx = redisConnectWithTimeout(s.host.c_str(), s.port, Millis(kIoTimeoutMs));
        // hiredis returns null only when it cannot allocate; other failures come back as a context
        // with err set, which still has to be freed.
        if (!ctx || ctx->err) {
            error = ctx ? ctx->errstr : "out of memory";
            if (ctx) redisFree(ctx);
            ctx = nullptr;
            return false;
        }
        // The time-out given at connection covers connecting only; this one covers the later reads
        // and writes.
        redisSetTimeout(ctx, Millis(kIoTimeoutMs));
        if (!s.password.empty()) {
            // Sent with explicit lengths, so spaces or percent signs in the password reach Redis
            // unchanged.
            const char* argv[] = {"AUTH", s.password.c_str()};
            size_t len[] = {4, s.password.size()};
            ReplyPtr r(redisCommandArgv(ctx, 2, argv, len));
            if (!r || r->type == REDIS_REPLY_ERROR) {
                // errstr lives inside the context, so the text is copied before Drop frees it.
                error = r ? "Redis refused the password" : ctx->errstr;
                Drop();
                return false;
            }
        }
        // Without a password configured this is the first command, so a Redis that demands one
        // shows it here as an error reply.
        ReplyPtr r(redisCommand(ctx, "PING"));
        if (!r || r->type == REDIS_REPLY_ERROR) {
            error = r ? std::string(r->str, r->len) : ctx->errstr;
            Drop();
            return false;
        }
        return true;
    }

    void Drop() {
        if (ctx) redisFree(ctx);
        ctx = nullptr;
    }

    // Pipelined commands: Append all, then Take the replies in order. A reply of nullptr means
    // the link failed (ctx->err set).
    void Append(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        std::vector<size_t> len;
        for (auto& a : args) {
            argv.push_back(a.data());
            len.push_back(a.size());
        }
        // hiredis copies the formatted command into its output buffer, so the pointers into `args`
        // need to live only for this call. Nothing is sent until a reply is asked for.
        redisAppendCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), len.data());
    }
    // Sends what is still buffered, then waits for the next reply. One Take is due for each
    // Append; a skipped one would hand its reply to the following command.
    ReplyPtr Take() {
        void* reply = nullptr;
        if (redisGetReply(ctx, &reply) != REDIS_OK) return ReplyPtr();
        return ReplyPtr(reply);
    }
    // Valid only when no earlier reply is outstanding, since Take returns the oldest one.
    ReplyPtr Command(const std::vector<std::string>& args) {
        Append(args);
        return Take();
    }

    std::string Px() const { return std::to_string(s.ttlMs); }

    // NX lets Redis decide between processes that ask at the same moment: one gets OK, the others
    // nil. Answers are added in the order asked, so after a failure their number tells Run which
    // questions remain open.
    bool DoReservations(const std::vector<std::pair<uint64_t, std::string>>& asked,
                        std::vector<std::pair<uint64_t, Reservation>>& answers) {
        for (auto& [ticket, name] : asked) Append({"SET", NameKey(s.region, name), id, "NX", "PX", Px()});
        for (auto& [ticket, name] : asked) {
            ReplyPtr r = Take();
            if (!r) return false;
            bool ok = IsString(r.r) && std::string(r->str, r->len) == "OK";
            if (ok) held.insert(name);
            answers.emplace_back(ticket, ok ? Reservation::Reserved : Reservation::Taken);
        }
        return true;
    }

    // Takes two round trips: the name key gives the holder's id, and that process's entry gives
    // its address. As with reservations, `answers` follows the order of `asked` and is a prefix of
    // it on failure.
    bool DoLocates(const std::vector<std::pair<uint64_t, std::string>>& asked,
                   std::vector<std::pair<uint64_t, std::string>>& answers) {
        for (auto& [ticket, name] : asked) Append({"GET", NameKey(s.region, name)});
        std::vector<std::string> holders;
        for (size_t i = 0; i < asked.size(); ++i) {
            ReplyPtr r = Take();
            if (!r) return false;
            std::string holder = IsString(r.r) ? std::string(r->str, r->len) : "";
            // A name held by this process counts as held by nobody else. An unusable id is cleared
            // too, before it could become part of a key.
            if (holder == id || holder.size() > kMaxIdBytes || !IsCleanText(holder)) holder.clear();
            holders.push_back(holder);
        }
        // Empty holders send no request, so the loop below must skip their Take as well. With
        // holders "x", "", "y" there are two replies for three answers.
        for (auto& h : holders)
            if (!h.empty()) Append({"GET", ProcessKey(s.region, h)});
        for (size_t i = 0; i < asked.size(); ++i) {
            std::string address;
            if (!holders[i].empty()) {
                ReplyPtr r = Take();
                if (!r) return false;
                int load = 0;
                uint64_t version = 0;
                // An entry with this process's own address was left by an earlier process here;
                // sending a client there would lead it back to this one.
                if (!IsString(r.r) || !ParseProcessValue(std::string(r->str, r->len), address, load, version) ||
                    address == s.address)
                    address.clear();
            }
            answers.emplace_back(asked[i].first, address);
        }
        return true;
    }

    bool DoReleases(const std::vector<std::string>& names) {
        for (auto& name : names) {
            // Forgotten before Publish runs in the same pass; otherwise the refresh script could
            // take the name again right after its deletion.
            held.erase(name);
            Append({"EVAL", kReleaseScript, "1", NameKey(s.region, name), id});
        }
        for (size_t i = 0; i < names.size(); ++i)
            if (!Take()) return false;
        return true;
    }

    // Writes the room list when it changed, renews expiries when a refresh is due, or writes only
    // a new load. All commands go out in one pipeline, and `n` counts the replies to collect. When
    // nothing is due it returns true without touching the link.
    bool Publish(double now, const std::vector<DirectoryRoom>& mine, int myLoad, uint64_t version) {
        // At most ten lists a second. A change that comes too early is not lost: the versions
        // still differ, so a later pass writes the newest list.
        bool blob = version != writtenVersion && now - lastBlob >= 0.1;
        bool refresh = now - lastRefresh >= RefreshInterval();
        // Paced by the last read, which follows in the same pass, so changes of load go out no
        // more often than the region is read.
        bool loadOnly = !blob && !refresh && myLoad != writtenLoad && now - lastRead >= ReadInterval();
        if (!blob && !refresh && !loadOnly) return true;
        int n = 0;
        if (blob) {
            if (mine.size() > kMaxPublishedRooms && writtenVersion == UINT64_MAX)
                Log::Warning("Directory: {0} rooms here; only the first {1} are listed region-wide",
                             static_cast<int64_t>(mine.size()), static_cast<int64_t>(kMaxPublishedRooms));
            // The list is sent before the process value that carries its new number. A reader that
            // sees number 8 therefore finds list 8 or a newer one, not list 7.
            ++seq;
            Append({"SET", RoomsKey(s.region, id), EncodeDirectoryRooms(mine), "PX", Px()});
            ++n;
            lastBlob = now;
        } else if (refresh) {
            Append({"PEXPIRE", RoomsKey(s.region, id), Px()});
            ++n;
        }
        Append({"SET", ProcessKey(s.region, id), s.address + " " + std::to_string(myLoad) + " " + std::to_string(seq),
                "PX", Px()});
        ++n;
        if (refresh) {
            // Repeated at each refresh because readers remove an id whose entry expired, and a
            // restarted Redis may have lost the set.
            Append({"SADD", ProcessesKey(s.region), id});
            ++n;
            for (auto& name : held) {
                Append({"EVAL", kRefreshScript, "1", NameKey(s.region, name), id, Px()});
                ++n;
            }
        }
        bool roomsMissing = false;
        for (int i = 0; i < n; ++i) {
            ReplyPtr r = Take();
            if (!r) return false;
            // PEXPIRE answers 0 when the rooms value is gone (Redis restarted without us noticing).
            if (i == 0 && !blob && refresh && r->type == REDIS_REPLY_INTEGER && r->integer == 0) roomsMissing = true;
        }
        // Recorded only after every reply has arrived, so a broken link leaves the list marked as
        // unwritten.
        if (blob) writtenVersion = version;
        // Makes a coming pass send the full list again, since there was no value whose expiry
        // could be extended.
        if (roomsMissing) writtenVersion = UINT64_MAX;
        writtenLoad = myLoad;
        if (refresh) lastRefresh = now;
        return true;
    }

    // Works in pipelined steps: the set of ids, each process's entry, then only the room lists
    // whose number moved. The result is offered as one complete view; a link failure midway
    // returns false and leaves the old view in place.
    bool Read(double now) {
        lastRead = now;
        ReplyPtr members = Command({"SMEMBERS", ProcessesKey(s.region)});
        if (!members) return false;
        std::vector<std::string> ids;
        if (members->type == REDIS_REPLY_ARRAY)
            for (size_t i = 0; i < members->elements && ids.size() < kMaxProcesses; ++i) {
                redisReply* e = members->element[i];
                if (!IsString(e)) continue;
                std::string other(e->str, e->len);
                if (other == id || other.empty() || other.size() > kMaxIdBytes || !IsCleanText(other)) continue;
                ids.push_back(std::move(other));
            }
        for (auto& other : ids) Append({"GET", ProcessKey(s.region, other)});
        struct Entry {
            std::string id, address;
            int load = 0;
            uint64_t seq = 0;
        };
        std::vector<Entry> alive;
        std::vector<std::string> gone;
        for (auto& other : ids) {
            ReplyPtr r = Take();
            if (!r) return false;
            if (r->type == REDIS_REPLY_NIL) {
                gone.push_back(other);
                continue;
            }
            Entry e;
            e.id = other;
            if (!IsString(r.r) || !ParseProcessValue(std::string(r->str, r->len), e.address, e.load, e.seq)) {
                // The entry is read again at each interval, so it is remembered in order to log it
                // once.
                if (reportedJunk.insert(other + " proc").second)
                    Log::Warning("Directory: ignoring a malformed entry of process \"{0}\"", CleanText(other));
                continue;
            }
            alive.push_back(std::move(e));
        }
        // A process whose entry expired has stopped: it leaves the set too.
        for (auto& g : gone) Append({"SREM", ProcessesKey(s.region), g});
        for (size_t i = 0; i < gone.size(); ++i)
            if (!Take()) return false;
        // These pointers stay valid because `alive` is not changed after this point.
        std::vector<Entry*> fetch;
        for (auto& e : alive) {
            auto it = cache.find(e.id);
            // If the cached number and the entry's number are both 7, the list has not moved and
            // is not transferred again.
            if (it == cache.end() || it->second.seq != e.seq) fetch.push_back(&e);
        }
        for (auto* e : fetch) Append({"GET", RoomsKey(s.region, e->id)});
        for (auto* e : fetch) {
            ReplyPtr r = Take();
            if (!r) return false;
            Cached c;
            // Kept for a malformed list as well, which then counts as empty and is not fetched
            // again until its writer moves the number.
            c.seq = e->seq;
            if (r->type == REDIS_REPLY_STRING) {
                if (!DecodeDirectoryRooms(std::string(r->str, r->len), c.rooms)) {
                    c.rooms.clear();
                    if (reportedJunk.insert(e->id + " " + std::to_string(e->seq)).second)
                        Log::Warning("Directory: ignoring the malformed room list of process \"{0}\"", CleanText(e->id));
                }
            } else {
                c.seq = UINT64_MAX;  // not there yet: fetched again next time
            }
            cache[e->id] = std::move(c);
        }
        RegionView next;
        for (auto& e : alive) {
            DirectoryProcess p;
            p.id = e.id;
            p.address = e.address;
            p.load = e.load;
            if (e.address == s.address) continue;  // a stale entry of a process that was here before
            p.rooms = cache[e.id].rooms;
            next.processes.push_back(std::move(p));
        }
        for (auto it = cache.begin(); it != cache.end();) {
            // Drops the lists of processes that are gone, so the cache does not grow as processes
            // restart under new ids.
            bool keep = std::any_of(alive.begin(), alive.end(), [&](const Entry& e) { return e.id == it->first; });
            it = keep ? std::next(it) : cache.erase(it);
        }
        lastGoodRead = now;
        Offer(std::move(next));
        return true;
    }

    // Takes the mutex itself, so it must not be called with it held. Processes are compared
    // position by position; the same ones in another order count as a change, which costs the
    // service loop one extra copy.
    void Offer(RegionView next) {
        std::lock_guard<std::mutex> lock(mutex);
        bool same = next.processes.size() == view.processes.size();
        for (size_t i = 0; same && i < next.processes.size(); ++i) {
            auto& a = next.processes[i];
            auto& b = view.processes[i];
            same = a.id == b.id && a.address == b.address && a.load == b.load && a.rooms == b.rooms;
        }
        if (same) return;
        next.version = view.version + 1;
        view = std::move(next);
    }

    // Each pass takes the queued requests under the mutex, talks to Redis without it, and takes it
    // again to deliver the answers. Network waits therefore never block the service loop's calls.
    void Run() {
        double backoff = 0.1, nextAttempt = 0.0;
        while (true) {
            std::vector<std::pair<uint64_t, std::string>> asked, lookups;
            std::vector<std::string> released;
            std::vector<DirectoryRoom> mine;
            int myLoad = 0;
            uint64_t version = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop) break;
                // Swapping empties the queues and takes over their requests; from here on this
                // pass must answer them or put them back.
                asked.swap(reserve);
                lookups.swap(locate);
                released.swap(release);
                // Copied, not moved, because RedisDirectory::Publish compares the next list with
                // this one.
                mine = rooms;
                myLoad = load;
                version = localVersion;
            }
            double now = Seconds();
            if (!ctx) {
                std::string error;
                // Attempts are spaced 0.1, 0.2, 0.4, 0.8 and 1.6 s apart, then 2 s. Between them,
                // questions are still taken and answered without an attempt.
                bool connected = now >= nextAttempt && Connect(error);
                if (!connected) {
                    if (now >= nextAttempt) {
                        if (!lost)
                            Log::Warning("Directory: lost Redis at {0} ({1}); the rooms here keep playing, retrying", Where(),
                                         error);
                        lost = true;
                        nextAttempt = now + backoff;
                        backoff = std::min(backoff * 2.0, 2.0);
                    }
                    // Nobody to ask: this process decides alone; names it released expire by themselves.
                    std::vector<std::pair<uint64_t, Reservation>> answers;
                    for (auto& [ticket, name] : asked) answers.emplace_back(ticket, Reservation::Unavailable);
                    for (auto& name : released) held.erase(name);
                    std::unique_lock<std::mutex> lock(mutex);
                    results.insert(results.end(), answers.begin(), answers.end());
                    for (auto& [ticket, name] : lookups) located.emplace_back(ticket, std::string());
                    // The other processes' rooms are unknown now: they go once their time is up.
                    if (now - lastGoodRead > Ttl() && !view.processes.empty()) {
                        // Raising the version makes Latest hand out the now empty view; without it
                        // the service loop would keep showing the old rooms.
                        view.processes.clear();
                        ++view.version;
                        cache.clear();
                    }
                    // Skips the wait when questions arrived while the mutex was free, as their
                    // notification has already passed. The 100 ms limit is shorter than the longer
                    // retry delays, so new questions do not wait for the next attempt.
                    if (!stop && reserve.empty() && locate.empty()) wake.wait_for(lock, std::chrono::milliseconds(100));
                    continue;
                }
                if (lost) Log::Info("Directory: Redis at {0} is back; publishing this server's rooms again", Where());
                lost = false;
                backoff = 0.1;
                writtenVersion = UINT64_MAX;  // everything is written again: Redis may have lost it all
                writtenLoad = -1;
                lastRefresh = lastBlob = -1e9;
            }
            std::vector<std::pair<uint64_t, Reservation>> answers;
            std::vector<std::pair<uint64_t, std::string>> found;
            // The first failure ends the chain, because later steps would use a dead link.
            // Releases come before Publish so that it does not renew names just given up.
            bool ok = DoReservations(asked, answers) && DoLocates(lookups, found) && DoReleases(released) &&
                      Publish(now, mine, myLoad, version) && (now - lastRead < ReadInterval() || Read(now));
            if (!ok) {
                // Questions not answered yet are asked again after the reconnection.
                std::lock_guard<std::mutex> lock(mutex);
                // The answers are a prefix of the questions: with three asked and one answered,
                // the second and third are queued again.
                for (size_t i = answers.size(); i < asked.size(); ++i) reserve.push_back(asked[i]);
                for (size_t i = found.size(); i < lookups.size(); ++i) locate.push_back(lookups[i]);
                results.insert(results.end(), answers.begin(), answers.end());
                located.insert(located.end(), found.begin(), found.end());
                // Freeing the context also discards unsent commands and unread replies, so the
                // next connection starts with both in step.
                Drop();
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex);
            results.insert(results.end(), answers.begin(), answers.end());
            located.insert(located.end(), found.begin(), found.end());
            // Checked after the answers are stored and under the same lock as the wait, so a stop
            // requested during the Redis calls is not slept through.
            if (stop) break;
            // The 50 ms limit also sets how soon changed rooms, loads and due refreshes are
            // noticed, since none of them wakes the thread.
            if (reserve.empty() && release.empty() && locate.empty()) wake.wait_for(lock, std::chrono::milliseconds(50));
        }
        // A stopping process leaves the directory at once instead of after its time-to-live.
        if (ctx) {
            // The script deletes a name only while it still carries this id, so a name that has
            // passed to another process stays.
            for (auto& name : held) Append({"EVAL", kReleaseScript, "1", NameKey(s.region, name), id});
            Append({"DEL", ProcessKey(s.region, id), RoomsKey(s.region, id)});
            Append({"SREM", ProcessesKey(s.region), id});
            // One reply per held name plus those of DEL and SREM. Taking them also sends the
            // commands; dropping the link straight after Append would leave them unsent.
            for (size_t i = 0; i < held.size() + 2; ++i)
                if (!Take()) break;
            Drop();
        }
    }
};

// Only stores the settings. Until Start succeeds there is no thread, so requests merely queue up.
RedisDirectory::RedisDirectory(RedisSettings settings) : m_Worker(std::make_unique<Worker>()) {
    m_Worker->s = std::move(settings);
}

// The flag is set under the mutex so that the thread cannot miss it between its check and its
// wait. Joining comes before Drop because the thread uses `ctx` until it ends, and it may take as
// long as a socket time-out.
RedisDirectory::~RedisDirectory() {
    {
        std::lock_guard<std::mutex> lock(m_Worker->mutex);
        m_Worker->stop = true;
    }
    m_Worker->wake.notify_all();
    if (m_Worker->thread.joinable()) m_Worker->thread.join();
    m_Worker->Drop();
}

// The context opened here is handed to the thread, which saves it a first connection. It must
// succeed at most once per object: assigning over a running std::thread ends the program.
bool RedisDirectory::Start(std::string& error) {
    if (!m_Worker->Connect(error)) return false;
    Log::Info("Directory: region \"{0}\" shared through Redis at {1} as {2} (entries live {3} ms)", m_Worker->s.region,
              m_Worker->Where(), m_Worker->s.address, m_Worker->s.ttlMs);
    // The raw pointer stays valid because the destructor joins the thread before the Worker is
    // freed.
    m_Worker->thread = std::thread([w = m_Worker.get()] { w->Run(); });
    return true;
}

void RedisDirectory::Publish(std::vector<DirectoryRoom> rooms, int load) {
    std::lock_guard<std::mutex> lock(m_Worker->mutex);
    // An unchanged list leaves localVersion alone, so publishing often costs a comparison here and
    // no traffic.
    if (!(rooms == m_Worker->rooms)) {
        m_Worker->rooms = std::move(rooms);
        ++m_Worker->localVersion;
    }
    m_Worker->load = load;
}

bool RedisDirectory::Latest(uint64_t version, RegionView& out) {
    std::lock_guard<std::mutex> lock(m_Worker->mutex);
    // Tests for a different version, not a greater one. A caller starting with 0 gets nothing
    // until the first change, as the initial view is empty and has version 0.
    if (m_Worker->view.version == version) return false;
    out = m_Worker->view;
    return true;
}

void RedisDirectory::Reserve(uint64_t ticket, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(m_Worker->mutex);
        m_Worker->reserve.emplace_back(ticket, name);
    }
    // Notified after the mutex is free, so the woken thread does not have to wait for it at once.
    m_Worker->wake.notify_all();
}

void RedisDirectory::Release(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_Worker->mutex);
    // Does not wake the thread: nobody waits for an answer, and the next pass picks the name up.
    m_Worker->release.push_back(name);
}

void RedisDirectory::Locate(uint64_t ticket, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(m_Worker->mutex);
        m_Worker->locate.emplace_back(ticket, name);
    }
    m_Worker->wake.notify_all();
}

std::vector<std::pair<uint64_t, std::string>> RedisDirectory::TakeLocated() {
    std::vector<std::pair<uint64_t, std::string>> out;
    std::lock_guard<std::mutex> lock(m_Worker->mutex);
    // Swapping with an empty list hands each answer out once and keeps the time under the mutex
    // short.
    out.swap(m_Worker->located);
    return out;
}

std::vector<std::pair<uint64_t, Reservation>> RedisDirectory::TakeResults() {
    std::vector<std::pair<uint64_t, Reservation>> out;
    std::lock_guard<std::mutex> lock(m_Worker->mutex);
    // As with TakeLocated, an empty result means no answer yet; the ticket tells the caller which
    // question an answer belongs to.
    out.swap(m_Worker->results);
    return out;
}

}  // namespace server
