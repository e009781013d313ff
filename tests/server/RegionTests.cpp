// A region served by several racer-server processes sharing one directory in Redis: a real
// redis-server and real server processes on 127.0.0.1, headless clients, and the directory's
// own values read back from Redis to see which process holds which room.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "server/Directory.h"
#include "tests/engine/net/support/NetTestSupport.h"


using namespace net;
using namespace nettest;

namespace {

std::string RedisServerPath() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/usr/sbin:/usr/local/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/redis-server").c_str(), X_OK) == 0) return dir + "/redis-server";
    return "";
}

/// redis-server on 127.0.0.1 with nothing kept on disk, in a directory of its own; stopped
/// (and its directory removed) when the object goes, whatever the test did.
class RedisProcess {
public:
    ~RedisProcess() {
        Stop();
        if (!m_Dir.empty()) {
            unlink((m_Dir + "/redis.log").c_str());
            rmdir(m_Dir.c_str());
        }
    }
    bool Start(uint16_t port = 0) {
        std::string exe = RedisServerPath();
        if (exe.empty()) return false;
        if (m_Dir.empty()) {
            char tmpl[] = "/tmp/racer-redis-XXXXXX";
            if (!mkdtemp(tmpl)) return false;
            m_Dir = tmpl;
        }
        m_Port = port ? port : FreeLoopbackPort(SOCK_STREAM);
        std::vector<std::string> args = {exe, "--port", std::to_string(m_Port), "--bind", "127.0.0.1", "--save", "",
                                         "--appendonly", "no", "--dir", m_Dir, "--logfile", m_Dir + "/redis.log"};
        m_Pid = Spawn(args);
        if (m_Pid < 0) return false;
        for (double deadline = Seconds() + 5.0; Seconds() < deadline; usleep(10000))
            if (Ping()) return true;
        Stop();
        return false;
    }
    /// SIGKILL: Redis gone without a word, as when its machine fails.
    void Kill() {
        if (m_Pid <= 0) return;
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }
    void Stop() {
        if (m_Pid <= 0) return;
        kill(m_Pid, SIGTERM);
        for (int i = 0; i < 300; ++i, usleep(10000))
            if (waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return;
            }
        Kill();
    }
    uint16_t Port() const { return m_Port; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(m_Port); }
    bool Ping() const {
        redisContext* c = redisConnectWithTimeout("127.0.0.1", m_Port, timeval{0, 200000});
        bool ok = false;
        if (c && !c->err) {
            auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
            ok = r && r->type == REDIS_REPLY_STATUS;
            if (r) freeReplyObject(r);
        }
        if (c) redisFree(c);
        return ok;
    }
    /// Runs one command (arguments as given, binary-safe); false when Redis did not answer.
    bool Run(const std::vector<std::string>& args) const {
        redisContext* c = redisConnectWithTimeout("127.0.0.1", m_Port, timeval{0, 500000});
        bool ok = false;
        if (c && !c->err) {
            std::vector<const char*> argv;
            std::vector<size_t> len;
            for (auto& a : args) {
                argv.push_back(a.data());
                len.push_back(a.size());
            }
            auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), len.data()));
            ok = r && r->type != REDIS_REPLY_ERROR;
            if (r) freeReplyObject(r);
        }
        if (c) redisFree(c);
        return ok;
    }
    /// The address ("HOST:PORT") of the process whose published rooms hold `room`, or "".
    std::string HolderOf(const std::string& room, const std::string& region = "local") const {
        redisContext* c = redisConnectWithTimeout("127.0.0.1", m_Port, timeval{0, 500000});
        std::string holder;
        if (!c || c->err) {
            if (c) redisFree(c);
            return holder;
        }
        auto* members = static_cast<redisReply*>(redisCommand(c, "SMEMBERS %s", server::RedisDirectory::ProcessesKey(region).c_str()));
        for (size_t i = 0; members && members->type == REDIS_REPLY_ARRAY && i < members->elements && holder.empty(); ++i) {
            std::string id(members->element[i]->str, members->element[i]->len);
            auto* proc = static_cast<redisReply*>(redisCommand(c, "GET %s", server::RedisDirectory::ProcessKey(region, id).c_str()));
            auto* rooms = static_cast<redisReply*>(redisCommand(c, "GET %s", server::RedisDirectory::RoomsKey(region, id).c_str()));
            std::string address;
            int load = 0;
            uint64_t version = 0;
            std::vector<server::DirectoryRoom> list;
            if (proc && proc->type == REDIS_REPLY_STRING && rooms && rooms->type == REDIS_REPLY_STRING &&
                server::ParseProcessValue(std::string(proc->str, proc->len), address, load, version) &&
                server::DecodeDirectoryRooms(std::string(rooms->str, rooms->len), list))
                for (auto& r : list)
                    if (r.name == room) holder = address;
            if (proc) freeReplyObject(proc);
            if (rooms) freeReplyObject(rooms);
        }
        if (members) freeReplyObject(members);
        redisFree(c);
        return holder;
    }

private:
    int m_Pid = -1;
    uint16_t m_Port = 0;
    std::string m_Dir;
};

std::string Address(const ServerProcess& s) { return "127.0.0.1:" + std::to_string(s.Port()); }

/// A headless player with a record of the callbacks the game would see.
struct Player {
    explicit Player(const std::string& nick, int timeoutMs = 10000, int connectTimeoutMs = 4000) {
        ClientSettings settings;
        settings.TimeoutMs = timeoutMs;
        settings.ConnectTimeoutMs = connectTimeoutMs;
        client = std::make_unique<RoomClient>(settings);
        client->SetNickName(nick);
        client->OnConnectedToMaster += [this] { ++connectedToMaster; };
        client->OnJoinedRoom += [this] { ++joined; };
        client->OnCreatedRoom += [this] { ++created; };
        client->OnCreateRoomFailed += [this](int16_t code, const std::string&) { failures.push_back(code); };
        client->OnJoinRoomFailed += [this](int16_t code, const std::string&) { failures.push_back(code); };
        client->OnJoinRandomFailed += [this](int16_t code, const std::string&) { failures.push_back(code); };
        client->OnDisconnected += [this](DisconnectCause cause) { disconnects.push_back(cause); };
        client->OnEvent += [this](const EventData& e) { events.push_back(e.Content.AsString()); };
    }
    RoomClient* operator->() const { return client.get(); }
    bool Listed(const std::string& room) const { return client->RoomList().count(room) != 0; }
    std::unique_ptr<RoomClient> client;
    int connectedToMaster = 0, joined = 0, created = 0;
    std::vector<int16_t> failures;
    std::vector<DisconnectCause> disconnects;
    std::vector<std::string> events;
};

RoomOptions Listed(const std::string& host, int maxPlayers = 4) {
    RoomOptions o;
    o.MaxPlayers = maxPlayers;
    o.CustomRoomProperties.Set("rc", host);
    o.CustomRoomProperties.Set("tn", "Speedway");
    o.CustomRoomPropertiesForLobby = {"rc", "tn"};
    return o;
}

class Region : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RedisServerPath().empty())
            << "redis-server is not installed: the region tests need it (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(redis.Start()) << "redis-server did not start on 127.0.0.1";
    }
    std::vector<std::string> DirectoryArgs() const { return {"--directory", redis.Url(), "--directory-ttl-ms", "1000"}; }
    void Connect(const std::vector<Player*>& players, const ServerProcess& server) {
        std::vector<RoomClient*> clients;
        for (auto* p : players) clients.push_back(p->client.get());
        ASSERT_TRUE(ConnectToLobby(clients, nettest::Region(server.Port())));
    }
    bool Pump(const std::function<bool()>& done, double seconds = 5.0) {
        std::vector<RoomClient*> clients;
        for (auto* p : everyone) clients.push_back(p->client.get());
        return PumpUntil(clients, done, seconds);
    }
    Player& Add(const std::string& nick, int timeoutMs = 10000, int connectTimeoutMs = 4000) {
        owned.push_back(std::make_unique<Player>(nick, timeoutMs, connectTimeoutMs));
        everyone.push_back(owned.back().get());
        return *owned.back();
    }

    LogCapture quiet;
    RedisProcess redis;
    std::vector<std::unique_ptr<Player>> owned;
    std::vector<Player*> everyone;
};

}  // namespace

TEST_F(Region, ThreeProcessesServeOneLobbyAndSendPlayersToTheirRooms) {
    ServerProcess s1, s2, s3;
    ASSERT_TRUE(s1.Start(DirectoryArgs()));
    usleep(300000);  // s2's service clock runs 0.3 s behind s1's: a hop must take the room's clock
    ASSERT_TRUE(s2.Start(DirectoryArgs()));
    ASSERT_TRUE(s3.Start(DirectoryArgs()));

    // One host on each process, each with its own room; the third room is made by random
    // matchmaking. The hosts of s2 notice a dead server quickly (the lost-connection path).
    Player& a = Add("Ann");
    Player& b = Add("Ben", 1500);
    Player& c = Add("Cat");
    Connect({&a}, s1);
    Connect({&b}, s2);
    Connect({&c}, s3);
    ASSERT_TRUE(a->CreateRoom("room-1", Listed("Ann")));
    ASSERT_TRUE(b->CreateRoom("room-2", Listed("Ben")));
    RoomOptions random;
    random.MaxPlayers = 4;
    random.CustomRoomProperties.Set("rr", true);
    random.CustomRoomPropertiesForLobby = {"rr"};
    ASSERT_TRUE(c->CreateRoom("room-3", random));
    ASSERT_TRUE(Pump([&] { return a->InRoom() && b->InRoom() && c->InRoom(); }));
    EXPECT_TRUE(Pump([&] { return redis.HolderOf("room-1") == Address(s1); }));

    // A lobby on every process lists every room of the region.
    Player& w1 = Add("Wes", 1500);
    Player& w2 = Add("Wil");
    Player& w3 = Add("Wyn");
    Connect({&w1}, s1);
    Connect({&w2}, s2);
    Connect({&w3}, s3);
    ASSERT_TRUE(Pump([&] {
        for (Player* w : {&w1, &w2, &w3})
            if (!w->Listed("room-1") || !w->Listed("room-2") || !w->Listed("room-3")) return false;
        return true;
    })) << "a lobby did not list the whole region";
    const RoomInfo& listed = w1->RoomList().at("room-2");
    EXPECT_EQ(listed.PlayerCount, 1);
    EXPECT_EQ(listed.MaxPlayers, 4);
    EXPECT_EQ(listed.CustomProperties.Find("rc")->AsString(), "Ben");

    // A join from s1 of the room on s2: the player lands beside Ben without a second
    // connection, disconnection or failure showing, on the room's clock.
    int masterCallbacks = w1.connectedToMaster;
    ASSERT_TRUE(w1->JoinRoom("room-2"));
    ASSERT_TRUE(Pump([&] { return w1->InRoom() && b->CurrentRoom()->PlayerCount() == 2; }));
    EXPECT_EQ(w1->CurrentRoom()->Name, "room-2");
    EXPECT_EQ(w1.joined, 1);
    EXPECT_TRUE(w1.failures.empty());
    EXPECT_TRUE(w1.disconnects.empty());
    EXPECT_EQ(w1.connectedToMaster, masterCallbacks);
    EXPECT_NEAR(w1->ServiceTime(), b->ServiceTime(), 0.05);
    ASSERT_TRUE(w1->RaiseEvent(5, Value("from Wes"), Receivers::Others));
    ASSERT_TRUE(b->RaiseEvent(5, Value("from Ben"), Receivers::Others));
    ASSERT_TRUE(Pump([&] { return b.events.size() == 1 && w1.events.size() == 1; }));
    EXPECT_EQ(b.events[0], "from Wes");
    EXPECT_EQ(w1.events[0], "from Ben");

    // A random join from s2 searches the region and finds the random room on s3.
    ASSERT_TRUE(w2->JoinRandomRoom([] {
        Table t;
        t.Set("rr", true);
        return t;
    }()));
    ASSERT_TRUE(Pump([&] { return w2->InRoom() && c->CurrentRoom()->PlayerCount() == 2; }));
    EXPECT_EQ(w2->CurrentRoom()->Name, "room-3");
    EXPECT_TRUE(w2.failures.empty() && w2.disconnects.empty());
    ASSERT_TRUE(c->RaiseEvent(5, Value("from Cat"), Receivers::Others));
    ASSERT_TRUE(Pump([&] { return w2.events.size() == 1; }));
    EXPECT_EQ(w2.events[0], "from Cat");

    // Loads now: s1 has Ann, s2 Ben and Wes, s3 Cat, Wil and Wyn. A creation asked of s3
    // (with its asker, four clients) lands on s1, the least loaded.
    Player& n = Add("Nia");
    Connect({&n}, s3);
    PumpFor({n.client.get()}, 0.6);  // every process's load is in the directory by now
    RoomOptions kept = Listed("Nia");
    kept.PlayerTtlMs = 30000;
    ASSERT_TRUE(n->CreateRoom("room-4", kept));
    ASSERT_TRUE(Pump([&] { return n->InRoom(); }));
    EXPECT_EQ(n.created, 1);
    EXPECT_TRUE(n.failures.empty() && n.disconnects.empty());
    ASSERT_TRUE(Pump([&] { return !redis.HolderOf("room-4").empty(); }));
    EXPECT_EQ(redis.HolderOf("room-4"), Address(s1));

    // Nia's link drops; back through s3, her rejoin follows the room to s1 with her token and
    // she takes her kept place again. (s3 knows of the room once it has read the directory.)
    ASSERT_TRUE(Pump([&] { return w3.Listed("room-4"); }));
    int actor = n->LocalActor();
    n->Disconnect();
    ASSERT_TRUE(Pump([&] { return n.disconnects.size() == 1; }));
    Connect({&n}, s3);
    ASSERT_TRUE(n->RejoinRoom("room-4"));
    ASSERT_TRUE(Pump([&] { return n->InRoom(); }));
    EXPECT_EQ(n->LocalActor(), actor);
    EXPECT_TRUE(n.failures.empty());

    // Names are the region's: a name held on another process is refused, and of two
    // processes asked for one new name at once exactly one gets it.
    ASSERT_TRUE(w3->CreateRoom("room-2", Listed("Wyn")));
    ASSERT_TRUE(Pump([&] { return w3.failures.size() == 1; }));
    EXPECT_EQ(w3.failures[0], ReturnCode::GameIdAlreadyExists);
    Player& x = Add("Xia");
    Player& y = Add("Yan");
    Connect({&x}, s1);
    Connect({&y}, s2);
    PumpFor({x.client.get(), y.client.get()}, 0.6);
    // The moment one of them has it, a player on s3 joins it by name: s3 has not read the
    // directory since (it reads every 250 ms, the room is written within 100 ms), so it asks
    // the directory who holds the name.
    Player& z = Add("Zoe");
    Connect({&z}, s3);
    bool zAsked = false;
    for (Player* p : {&x, &y})
        p->client->OnCreatedRoom += [&] { zAsked = z->JoinRoom("contested"); };
    ASSERT_TRUE(x->CreateRoom("contested", Listed("Xia")));
    ASSERT_TRUE(y->CreateRoom("contested", Listed("Yan")));
    ASSERT_TRUE(Pump([&] { return x.created + x.failures.size() + y.created + y.failures.size() == 2; }));
    EXPECT_EQ(x.created + y.created, 1);
    std::vector<int16_t> refused = x.failures.empty() ? y.failures : x.failures;
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], ReturnCode::GameIdAlreadyExists);
    ASSERT_TRUE(zAsked);
    ASSERT_TRUE(Pump([&] { return z->InRoom() || !z.failures.empty(); }));
    EXPECT_TRUE(z.failures.empty()) << "the join of a room made a moment ago elsewhere failed with " << z.failures[0];
    EXPECT_EQ(z->CurrentRoom() ? z->CurrentRoom()->PlayerCount() : 0, 2);

    // Another "process" writes junk into the directory: every server ignores it (logged) and
    // goes on listing the region. A room that names a well-formed address is listed; one
    // whose value is broken is not, nor is a process value of the wrong form.
    using server::RedisDirectory;
    std::vector<server::DirectoryRoom> forged(1);
    forged[0].name = "forged";
    forged[0].players = forged[0].active = 1;
    forged[0].maxPlayers = 4;
    ASSERT_TRUE(redis.Run({"SADD", RedisDirectory::ProcessesKey("local"), "junk1", "junk2", "junk3", std::string(100, 'z')}));
    ASSERT_TRUE(redis.Run({"SET", RedisDirectory::ProcessKey("local", "junk1"), "127.0.0.1:9 0 1"}));
    ASSERT_TRUE(redis.Run({"SET", RedisDirectory::RoomsKey("local", "junk1"), std::string("\x08\xff\xff\xff\x7f", 5)}));
    ASSERT_TRUE(redis.Run({"SET", RedisDirectory::ProcessKey("local", "junk2"), "127.0.0.1:9; rm -rf / 0 1"}));
    ASSERT_TRUE(redis.Run({"SET", RedisDirectory::ProcessKey("local", "junk3"), "127.0.0.1:9 0 1"}));
    ASSERT_TRUE(redis.Run({"SET", RedisDirectory::RoomsKey("local", "junk3"), server::EncodeDirectoryRooms(forged)}));
    ASSERT_TRUE(Pump([&] { return w3.Listed("forged"); }));
    PumpFor({w3.client.get()}, 0.3);
    EXPECT_TRUE(w3.Listed("room-1") && w3.Listed("room-2") && w3.Listed("room-4"));
    EXPECT_NE(s3.Log().find("ignoring the malformed room list of process \"junk1\""), std::string::npos);
    EXPECT_NE(s3.Log().find("ignoring a malformed entry of process \"junk2\""), std::string::npos);
    ASSERT_TRUE(redis.Run({"DEL", RedisDirectory::ProcessKey("local", "junk3")}));

    // A create sent on by one process is made where it lands, whatever that process makes of
    // the loads. Here an entry claims no load at s1 under another spelling of its address
    // (127.1, read without a name lookup: a bare machine may have no hosts file), so without
    // that rule s1 would send the create round to itself until the hops ran out.
    // (junk1 claims no load at an address nobody answers: it goes first.)
    // A process listed but not answering (junk1, as one that died a moment ago would be until
    // its entry's time-to-live passes) is where a create goes first: the player waits out the
    // connection timeout, and the room is made on the process the player is on.
    Player& q = Add("Qiu", 10000, 1000);
    Connect({&q}, s3);
    PumpFor({q.client.get()}, 0.3);
    ASSERT_TRUE(q->CreateRoom("room-6", Listed("Qiu")));
    ASSERT_TRUE(Pump([&] { return q->InRoom() || !q.failures.empty(); }, 10.0));
    EXPECT_TRUE(q.failures.empty()) << "the create sent to a silent process failed with " << q.failures[0];
    EXPECT_EQ(q.created, 1);
    ASSERT_TRUE(Pump([&] { return !redis.HolderOf("room-6").empty(); }));
    EXPECT_EQ(redis.HolderOf("room-6"), Address(s3));
    ASSERT_TRUE(redis.Run({"DEL", RedisDirectory::ProcessKey("local", "junk1")}));
    ASSERT_TRUE(redis.Run({"SADD", RedisDirectory::ProcessesKey("local"), "idle"}));
    ASSERT_TRUE(redis.Run({"SET", RedisDirectory::ProcessKey("local", "idle"), "127.1:" + std::to_string(s1.Port()) + " 0 1"}));
    ASSERT_TRUE(redis.Run({"SET", RedisDirectory::RoomsKey("local", "idle"), server::EncodeDirectoryRooms({})}));
    Player& o = Add("Ola");
    Connect({&o}, s3);
    PumpFor({o.client.get()}, 0.6);
    ASSERT_TRUE(o->CreateRoom("room-5", Listed("Ola")));
    ASSERT_TRUE(Pump([&] { return o->InRoom() || !o.failures.empty(); }, 10.0));
    EXPECT_TRUE(o.failures.empty()) << "the create was sent round and failed with " << o.failures[0];
    ASSERT_TRUE(Pump([&] { return !redis.HolderOf("room-5").empty(); }));
    EXPECT_EQ(redis.HolderOf("room-5"), Address(s1));
    ASSERT_TRUE(redis.Run({"DEL", RedisDirectory::ProcessKey("local", "idle")}));

    // s2 dies without a word: its room leaves every list within the directory's 1 s
    // time-to-live (plus one read and one list interval), and its players are told they
    // lost the connection.
    double killed = Seconds();
    kill(s2.Pid(), SIGKILL);
    ASSERT_TRUE(Pump([&] { return !w3.Listed("room-2"); }, 5.0));
    double gone = Seconds() - killed;
    EXPECT_LT(gone, 1.0 + 0.25 + 0.5 + 0.5) << "the dead process's room stayed listed " << gone << " s";
    EXPECT_TRUE(w3.Listed("room-1") && w3.Listed("room-3") && w3.Listed("room-4"));
    EXPECT_FALSE(w3.Listed("forged"));  // its process entry went: so did its room
    ASSERT_TRUE(Pump([&] { return !b.disconnects.empty() && !w1.disconnects.empty(); }, 5.0));
    EXPECT_EQ(b.disconnects[0], DisconnectCause::ClientTimeout);
}

TEST_F(Region, ALostRedisLeavesTheRoomsPlayingAndTheServerPublishesAgainWhenItIsBack) {
    ServerProcess s1, s2;
    ASSERT_TRUE(s1.Start(DirectoryArgs()));
    ASSERT_TRUE(s2.Start(DirectoryArgs()));
    Player& a = Add("Ann");
    Player& b = Add("Ben");
    Player& o = Add("Oli");
    Player& w = Add("Wes");
    Connect({&a, &b, &w}, s1);
    Connect({&o}, s2);
    ASSERT_TRUE(o->CreateRoom("other", Listed("Oli")));
    ASSERT_TRUE(a->CreateRoom("steady", Listed("Ann")));
    ASSERT_TRUE(Pump([&] { return a->InRoom(); }));
    ASSERT_TRUE(b->JoinRoom("steady"));
    ASSERT_TRUE(Pump([&] { return b->InRoom(); }));
    // Ann streams her car's state at 20 Hz; Ben counts what arrives.
    int received = 0;
    b->OnInstantiate += [&](const NetView& v) {
        if (!v.IsMine)
            b->SetObserver(v.ViewId, [&](StateStream& s, const MessageInfo&) { received += s.IsReading() ? 1 : 0; });
    };
    int view = a->Instantiate("Car", {}, ::Quaternion::Identity());
    a->SetObserver(view, [](StateStream& s, const MessageInfo&) {
        if (s.IsWriting()) s.SendNext(int32_t{1});
    });
    ASSERT_TRUE(Pump([&] { return received > 0 && w.Listed("other") && w.Listed("steady"); }));
    ASSERT_TRUE(Pump([&] { return redis.HolderOf("steady") == Address(s1); }));

    redis.Kill();
    ASSERT_TRUE(Pump([&] { return s1.Log().find("Directory: lost Redis") != std::string::npos; }));
    int before = received;
    double lost = Seconds();
    PumpFor({a.client.get(), b.client.get(), w.client.get()}, 1.5);
    EXPECT_GE(received - before, 24) << "the room stalled while Redis was away";  // 30 sent
    // What another process held is not known any more once its time-to-live has passed.
    ASSERT_TRUE(Pump([&] { return !w.Listed("other"); }));
    EXPECT_LT(Seconds() - lost, 1.0 + 0.1 + 0.5 + 0.5);
    EXPECT_TRUE(w.Listed("steady"));
    // The process decides alone meanwhile: a new room is still made.
    Player& c = Add("Cat");
    Connect({&c}, s1);
    ASSERT_TRUE(c->CreateRoom("while-away", Listed("Cat")));
    ASSERT_TRUE(Pump([&] { return c->InRoom(); }));

    ASSERT_TRUE(redis.Start(redis.Port()));
    ASSERT_TRUE(Pump([&] { return s1.Log().find("is back; publishing") != std::string::npos; }, 5.0));
    ASSERT_TRUE(Pump([&] { return redis.HolderOf("steady") == Address(s1) && redis.HolderOf("while-away") == Address(s1); }));
    ASSERT_TRUE(Pump([&] { return w.Listed("other"); }));
    EXPECT_TRUE(a->InRoom() && b->InRoom());
    EXPECT_NE(s2.Log().find("is back; publishing"), std::string::npos);
}

// Bad directory settings and an absent Redis end the server at once with a plain line on
// stderr and an exit code of their own; a password never shows.
TEST(RegionStart, ADirectoryThatCannotBeUsedEndsTheServerWithItsOwnCodeAndMessage) {
    std::string nobody = "redis://127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_STREAM));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"--directory", nobody}, 3, "cannot reach the directory at " + nobody},
        {{"--directory", "redis://:hunter2@127.0.0.1:6379"}, 2, "a password does not belong in the directory address"},
        {{"--directory", "http://127.0.0.1:6379"}, 2, "must look like redis://HOST:PORT"},
        {{"--directory", "redis://127.0.0.1:70000"}, 2, "must look like redis://HOST:PORT"},
        {{"--directory", nobody, "--bind", "0.0.0.0"}, 2, "--public-address is needed"},
        {{"--directory", nobody, "--public-address", "example.org"}, 2, "--public-address must look like HOST:PORT"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--region", "local", "--port", "0", "--bind", "127.0.0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(RunServer(args, 10.0, err), c.code) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
    }
}

// A Redis that wants a password: the server takes it from a file or the environment, and a
// wrong one is a start-up error like an absent Redis. The password shows nowhere.
TEST_F(Region, APasswordComesFromAFileOrTheEnvironmentAndIsNeverShown) {
    RedisProcess locked;
    ASSERT_TRUE(locked.Start());
    ASSERT_TRUE(locked.Run({"CONFIG", "SET", "requirepass", "s3cret-pw"}));
    char path[] = "/tmp/racer-redis-pw-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "wrong-pw\n", 9), 9);
    close(fd);
    std::string err;
    EXPECT_EQ(RunServer({"--region", "local", "--port", "0", "--directory", locked.Url(), "--directory-password-file", path},
                        10.0, err),
              3);
    unlink(path);
    EXPECT_NE(err.find("Redis refused the password"), std::string::npos) << err;
    EXPECT_EQ(err.find("wrong-pw"), std::string::npos) << err;
    setenv("RACER_REDIS_PASSWORD", "s3cret-pw", 1);
    ServerProcess server;
    bool started = server.Start({"--directory", locked.Url()});
    unsetenv("RACER_REDIS_PASSWORD");
    ASSERT_TRUE(started);
    server.Stop();
    EXPECT_EQ(server.Log().find("s3cret-pw"), std::string::npos);
    EXPECT_NE(server.Log().find("shared through Redis"), std::string::npos);
}

// What other processes wrote is outside input: junk is refused whole, never half read.
TEST(RegionValues, MalformedDirectoryValuesAreRefused) {
    std::vector<server::DirectoryRoom> rooms(2);
    rooms[0].name = "one";
    rooms[0].players = 2;
    rooms[0].active = 1;
    rooms[0].maxPlayers = 4;
    rooms[0].lobbyProperties.Set("tn", "Speedway");
    rooms[1].name = "two";
    std::vector<server::DirectoryRoom> back;
    ASSERT_TRUE(server::DecodeDirectoryRooms(server::EncodeDirectoryRooms(rooms), back));
    EXPECT_EQ(back, rooms);

    auto encoded = [](std::function<void(Table&)> change) {
        Table t;
        t.Set("n", "r");
        t.Set("v", true);
        t.Set("o", true);
        t.Set("p", int32_t{1});
        t.Set("a", int32_t{1});
        t.Set("m", int32_t{4});
        t.Set("l", Table{});
        change(t);
        std::string out;
        EncodeValue(Value(ValueArray{Value(t)}), out);
        return out;
    };
    const std::string junk[] = {
        "", "not our codec at all", server::EncodeDirectoryRooms(rooms).substr(0, 10),
        encoded([](Table& t) { t.Set("n", "bad\nname"); }), encoded([](Table& t) { t.Set("n", ""); }),
        encoded([](Table& t) { t.Set("n", std::string(65, 'x')); }), encoded([](Table& t) { t.Set("p", int32_t{-1}); }),
        encoded([](Table& t) { t.Set("m", int32_t{100000}); }), encoded([](Table& t) { t.Set("a", int32_t{2}); }),
        encoded([](Table& t) { t.Set("v", int32_t{1}); }), encoded([](Table& t) { t.Remove("o"); }),
        encoded([](Table& t) { t.Set("l", "not a table"); })};
    for (auto& bytes : junk) EXPECT_FALSE(server::DecodeDirectoryRooms(bytes, back)) << bytes.size() << " bytes";

    std::string address;
    int load = 0;
    uint64_t version = 0;
    EXPECT_TRUE(server::ParseProcessValue("10.0.0.2:7000 12 3", address, load, version));
    EXPECT_EQ(address, "10.0.0.2:7000");
    EXPECT_EQ(load, 12);
    for (const char* bad : {"", "10.0.0.2:7000", "10.0.0.2:7000 12", "10.0.0.2:7000 -1 3", "10.0.0.2 1 3",
                            "10.0.0.2:7000 1 3 4", "a b:1 1 1", "10.0.0.2:7000 99999999 1"})
        EXPECT_FALSE(server::ParseProcessValue(bad, address, load, version)) << bad;
}
