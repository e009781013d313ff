/*
 * Gives the network tests real servers, hand-driven peers and a bad link, all on the loopback
 * address. ServerProcess and RunServer start the server binary as a child, the first to talk to it
 * through the port it prints, the second to collect its exit code and error text. RawPeer and
 * RawServer speak the protocol directly over ENet, in the place of a client and of a server, and
 * keep what they decode in `received`. They and the RoomClients progress when a pump or wait
 * function services them, so a test sends, then pumps until a condition holds. LinkSimulator alone
 * has its own thread, which relays datagrams with loss, delay and duplicates.
 */
#include "tests/engine/net/support/NetTestSupport.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <queue>
#include <random>
#include <sstream>

extern char** environ;

namespace nettest {

// The steady clock does not jump when the system time is set, so deadlines hold. Its origin is
// arbitrary: only differences between two results mean something.
double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// type matters because TCP and UDP ports are separate. Nothing reserves the port after the return,
// and 0 means failure.
uint16_t FreeLoopbackPort(int socketType) {
    int s = socket(AF_INET, socketType, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

// The child is stopped first, so nothing is writing to the log when it is deleted.
ServerProcess::~ServerProcess() {
    Stop();
    if (!m_LogPath.empty()) unlink(m_LogPath.c_str());
}

// Starts args[0], which must be a path since PATH is not searched, and returns its pid or -1. A
// negative stdoutFd discards the output, and an empty stderrPath leaves the child on the test's
// own stderr.
int Spawn(const std::vector<std::string>& args, int stdoutFd, const std::string& stderrPath) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which outlives the call. The list must end in a null
    // pointer.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made as descriptor 1 does not inherit close-on-exec, so it survives into the
    // child while the original pipe ends are closed there.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Returns true only after the server has printed its ready line, so a test can connect at once.
// The server is given port 0 and picks its own, which keeps tests that run side by side from
// colliding.
bool ServerProcess::Start(const std::vector<std::string>& extraArgs) {
    static int counter = 0;
    // The pid separates test processes and the counter separates servers within one process.
    m_LogPath = "/tmp/racer-server-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";
    // Close-on-exec: the child keeps only the end it gets as its stdout.
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {RACER_SERVER_PATH, "--region", "local", "--port", "0", "--bind", "127.0.0.1"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int pid = Spawn(args, outPipe[1], m_LogPath);
    // The parent has to drop its copy of the write end. Otherwise a child that dies early would
    // never cause an end of file, and the loop below would wait out its full ten seconds.
    close(outPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        return false;
    }
    m_Pid = pid;
    // Wait for "racer-server ready region=... port=N".
    std::string line;
    char ch;
    pollfd pfd{outPipe[0], POLLIN, 0};
    double deadline = Seconds() + 10.0;
    while (Seconds() < deadline) {
        // Waiting in steps of 100 ms lets the deadline be checked even when the server prints
        // nothing.
        if (poll(&pfd, 1, 100) <= 0) continue;
        // One byte at a time, so that reading stops right at the newline.
        if (read(outPipe[0], &ch, 1) != 1) break;
        if (ch == '\n') break;
        line.push_back(ch);
    }
    close(outPipe[0]);
    auto at = line.find("port=");
    // Reached on a timeout, an early exit or a different first line; the child may still be
    // running, so it is stopped here.
    if (at == std::string::npos) {
        Stop();
        return false;
    }
    // For "port=40001" the offset 5 skips "port=", and the conversion stops at the first character
    // that is not a digit.
    m_Port = static_cast<uint16_t>(std::stoi(line.substr(at + 5)));
    return true;
}

// Asks politely first, then polls 200 times at 10 ms, about two seconds, before it kills. A
// successful waitpid also reaps the child. Resetting m_Pid makes a second call, such as the
// destructor's, do nothing; the old number might by then belong to another process.
void ServerProcess::Stop() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            return;
        }
        usleep(10000);
    }
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
}

// Reads the resident memory from the VmRSS line of /proc, which Linux gives in kB. The offset 6 is
// the length of "VmRSS:", and atol skips the padding after it. Returns -1 with no process or no
// such line.
long ServerProcess::ResidentKiB() const {
    if (m_Pid <= 0) return -1;
    std::ifstream f("/proc/" + std::to_string(m_Pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Works while the server runs and also after Stop, since the file is deleted only by the
// destructor.
std::string ServerProcess::Log() const {
    std::ifstream in(m_LogPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the server to its end. Returns its exit status, -1 if a signal or the time limit ended it,
// or -2 if it could not be started; in that last case stderrText is left as it was.
int RunServer(const std::vector<std::string>& extraArgs, double seconds, std::string& stderrText) {
    static int counter = 0;
    std::string logPath = "/tmp/racer-server-run-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";
    std::vector<std::string> args = {RACER_SERVER_PATH};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int pid = Spawn(args, -1, logPath);
    if (pid < 0) return -2;
    int status = 0, code = -1;
    double deadline = Seconds() + seconds;
    while (true) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Seconds() > deadline) {
            kill(pid, SIGKILL);
            // The killed child still has to be waited for, or it would remain as a zombie. The
            // code stays -1.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(5000);
    }
    // Read only after the process has ended, so the text is complete.
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    stderrText = text.str();
    unlink(logPath.c_str());
    return code;
}

std::vector<net::RegionInfo> Region(uint16_t port, const std::string& token) {
    net::RegionInfo r;
    r.Token = token;
    r.Caption = "Test " + token;
    r.Host = "127.0.0.1";
    r.Port = port;
    return {r};
}

// The condition is checked after servicing and before the deadline, so even a limit of zero gives
// each client one turn.
bool PumpUntil(const std::vector<net::RoomClient*>& clients, const std::function<bool()>& done, double seconds) {
    double deadline = Seconds() + seconds;
    while (true) {
        for (auto* c : clients) c->Service();
        if (done()) return true;
        if (Seconds() > deadline) return false;
        usleep(1000);
    }
}

void PumpFor(const std::vector<net::RoomClient*>& clients, double seconds) {
    PumpUntil(clients, [] { return false; }, seconds);
}

// The list of regions must not be empty, as its first entry names the one to use.
bool ConnectToLobby(const std::vector<net::RoomClient*>& clients, const std::vector<net::RegionInfo>& regions,
                    double seconds) {
    for (auto* c : clients) {
        if (!c->ConnectToRegion(regions, regions.front().Token)) return false;
    }
    return PumpUntil(
        clients,
        [&] {
            bool all = true;
            for (auto* c : clients) {
                // Each client asks for the lobby as soon as its own hello is answered, without
                // waiting for slower ones.
                if (c->State() == net::ClientState::ConnectedToMaster) c->JoinLobby();
                all = all && c->InLobby();
            }
            return all;
        },
        seconds);
}

// RawPeer ------------------------------------------------------------------------------------

RawPeer::RawPeer() { enet_initialize(); }

// The immediate disconnect is used because nobody will service the host afterwards to finish an
// orderly one. The host has to go before ENet is shut down.
RawPeer::~RawPeer() {
    if (m_Peer) enet_peer_disconnect_now(m_Peer, 0);
    if (m_Host) enet_host_destroy(m_Host);
    enet_deinitialize();
}

bool RawPeer::Connect(uint16_t port, double seconds, const std::string& source) {
    ENetAddress local{};
    if (!source.empty()) enet_address_set_host_ip(&local, source.c_str());
    m_Host = enet_host_create(source.empty() ? nullptr : &local, 1, net::kChannelCount, 0, 0);
    if (!m_Host) return false;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    m_Peer = enet_host_connect(m_Host, &a, net::kChannelCount, 0);
    double deadline = Seconds() + seconds;
    ENetEvent e;
    while (Seconds() < deadline) {
        if (enet_host_service(m_Host, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) return true;
    }
    return false;
}

// State goes unreliably, as on the real channel, and the other channels are reliable. ENet owns
// the packet only once the send has succeeded, so a failed send must destroy it here. The flush
// puts it on the wire without waiting for the next Pump.
bool RawPeer::SendBytes(const std::string& bytes, uint8_t channel) {
    if (!m_Peer || disconnected) return false;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == net::kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(m_Peer, channel, p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    enet_host_flush(m_Host);
    return true;
}

// Encodes under kServerLimits although the peer stands for a client, so a test is not held to
// kClientLimits in what it sends.
bool RawPeer::Send(const net::Message& m, uint8_t channel) {
    std::string bytes;
    if (!net::EncodeMessage(m, bytes, net::kServerLimits)) return false;
    return SendBytes(bytes, channel);
}

// Wraps the items as a batch of a single entry, the form that the state channel carries.
bool RawPeer::SendState(int viewId, int32_t serverTime, const net::ValueArray& items) {
    std::string encoded;
    if (!net::EncodeStateItems(items, encoded, net::kClientLimits)) return false;
    net::StateBatchWriter batch;
    if (!batch.Add(viewId, serverTime, {reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()})) return false;
    return SendBytes(batch.Bytes(), net::kStateChannel);
}

void RawPeer::Pump() {
    if (!m_Host) return;
    ENetEvent e;
    while (enet_host_service(m_Host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            net::Message m;
            // A message that does not decode is dropped without a trace in `received`; its packet
            // is freed either way.
            if (net::DecodeMessage({e.packet->data, e.packet->dataLength}, m, net::kServerLimits) == net::DecodeError::None)
                received.push_back(std::move(m));
            enet_packet_destroy(e.packet);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            disconnected = true;
            disconnectData = e.data;
            // ENet may reuse the peer after this event, so the pointer is given up and neither the
            // destructor nor a send touches it.
            m_Peer = nullptr;
        }
    }
}

RawServer::RawServer() { enet_initialize(); }

RawServer::~RawServer() {
    if (m_Peer) enet_peer_disconnect_now(m_Peer, 0);
    if (m_Host) enet_host_destroy(m_Host);
    enet_deinitialize();
}

bool RawServer::Start() {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    m_Host = enet_host_create(&a, 4, net::kChannelCount, 0, 0);
    if (!m_Host) return false;
    // Bounds what ENet accepts by the protocol's own limit, before any peer can connect.
    m_Host->maximumPacketSize = net::kServerLimits.maxMessageBytes;
    ENetAddress bound{};
    // The host was created on port 0, so the real port has to be asked from the socket.
    enet_socket_get_address(m_Host->socket, &bound);
    m_Port = bound.port;
    return true;
}

void RawServer::Pump() {
    if (!m_Host) return;
    ENetEvent e;
    while (enet_host_service(m_Host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
            // The newest connection becomes the one that Send answers to.
            m_Peer = e.peer;
            connected = true;
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            // After a reconnect, the old link's end can arrive later than the new link's start.
            // The comparison keeps that late event from clearing the new peer.
            if (e.peer == m_Peer) m_Peer = nullptr;
            connected = m_Peer != nullptr;
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            net::Message m;
            bool ok = net::DecodeMessage({e.packet->data, e.packet->dataLength}, m, net::kClientLimits) == net::DecodeError::None;
            enet_packet_destroy(e.packet);
            if (!ok) continue;
            m_Peer = e.peer;
            auto op = static_cast<net::OpCode>(m.code);
            // Pings and hellos are answered here so that tests need not do it, yet they are still
            // recorded below, which lets a test count hellos. The ping answer echoes the client's
            // time.
            if (op == net::OpCode::Ping) {
                Send(net::MakeResponse(op, net::ReturnCode::Ok, "",
                                       {{net::Param::ClientTime, m.Get(net::Param::ClientTime)}, {net::Param::ServerTime, 0}}));
            } else if (op == net::OpCode::Hello && answerHello) {
                Send(net::MakeResponse(op, net::ReturnCode::Ok, "", {{net::Param::Region, "raw"}}));
            }
            // Moved only at the end, as the ping answer above still reads from the message.
            received.push_back(std::move(m));
        }
    }
    enet_host_flush(m_Host);
}

bool RawServer::Send(const net::Message& m, uint8_t channel) {
    if (!m_Peer) return false;
    std::string bytes;
    if (!net::EncodeMessage(m, bytes, net::kServerLimits)) return false;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == net::kStateChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(m_Peer, channel, p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    enet_host_flush(m_Host);
    return true;
}

// Counts over the server's whole life and never goes down, so tests compare with an earlier count.
int RawServer::Count(net::OpCode op) const {
    int n = 0;
    for (auto& m : received) n += m.code == static_cast<uint8_t>(op);
    return n;
}

// The server is pumped again after the client, so a request the client sends in this round may
// already be counted when the condition is checked.
bool PumpBoth(net::RoomClient& client, RawServer& server, const std::function<bool()>& done, double seconds) {
    double deadline = Seconds() + seconds;
    while (Seconds() < deadline) {
        server.Pump();
        client.Service();
        server.Pump();
        if (done()) return true;
        usleep(1000);
    }
    return false;
}

void RawPeer::Flush() {
    if (m_Host) enet_host_flush(m_Host);
}

// Looks only at messages that arrive from now on: a response that an earlier Pump stored is not
// found. Returns INT16_MIN on timeout, and leaves what it reads in `received`.
int RawPeer::WaitResponse(net::OpCode op, double seconds) {
    double deadline = Seconds() + seconds;
    size_t seen = received.size();
    while (Seconds() < deadline) {
        Pump();
        for (; seen < received.size(); ++seen)
            if (received[seen].kind == net::MessageKind::Response && received[seen].code == static_cast<uint8_t>(op))
                return received[seen].returnCode;
        usleep(1000);
    }
    return INT16_MIN;
}

// LinkSimulator ---------------------------------------------------------------------------------

bool LinkSimulator::Start(uint16_t serverPort, const Settings& settings) {
    // The settings and the port have to be in place before the thread starts, as Run reads them
    // without a lock. The loss is held apart as an atomic, so it can be read while another thread
    // changes it.
    m_Settings = settings;
    m_Loss = settings.loss;
    m_ServerPort = serverPort;
    m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_Socket < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_Socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t len = sizeof a;
    getsockname(m_Socket, reinterpret_cast<sockaddr*>(&a), &len);
    m_Port = ntohs(a.sin_port);
    m_Stop = false;
    m_Thread = std::thread([this] { Run(); });
    return true;
}

// The thread is joined before the socket is closed, because Run polls that socket. It notices the
// flag within about 5 ms, and a second call finds nothing to do.
void LinkSimulator::Stop() {
    if (m_Thread.joinable()) {
        m_Stop = true;
        m_Thread.join();
    }
    if (m_Socket >= 0) close(m_Socket);
    m_Socket = -1;
}

// Relays in both directions from one loop: receive what is ready, decide its fate in `schedule`,
// then send whatever has come due.
void LinkSimulator::Run() {
    struct Pending {
        double due;
        uint64_t order;
        int socket;
        sockaddr_in to;
        std::string data;
        // Datagrams due at the same moment leave in the order they came. With std::greater the
        // queue keeps the earliest on top.
        bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue;
    // A fixed seed repeats the same series of random numbers, though which datagram meets which
    // number still depends on arrival.
    std::mt19937 rng(m_Settings.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    uint64_t order = 0;
    // One upstream socket per client address, so that the server sees each client apart.
    std::map<uint64_t, int> upstream;         // client key -> socket towards the server
    std::map<int, sockaddr_in> clientOf;      // upstream socket -> client address
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(m_ServerPort);
    // Loss is decided once per datagram, before duplication. Each copy draws its own delay, so
    // copies and neighbours can overtake each other: with a delay of 50 and a jitter of 20, a copy
    // leaves 50 to 70 ms later.
    auto schedule = [&](int sock, const sockaddr_in& to, std::string data) {
        if (unit(rng) < m_Loss.load()) {
            ++m_Dropped;
            return;
        }
        int copies = unit(rng) < m_Settings.duplicate ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            double due = Seconds() + (m_Settings.delayMs + unit(rng) * m_Settings.jitterMs) / 1000.0;
            queue.push(Pending{due, order++, sock, to, data});
        }
    };
    // Larger than any UDP payload, so no datagram is cut short.
    char buf[65536];
    while (!m_Stop) {
        // Rebuilt on each pass, since a new client adds a socket.
        std::vector<pollfd> fds{{m_Socket, POLLIN, 0}};
        for (auto& [sock, addr] : clientOf) fds.push_back({sock, POLLIN, 0});
        int wait = 5;
        // Sleeps until the next datagram is due, but at most 5 ms so that m_Stop is seen. With 2.7
        // ms left it waits 2, and an overdue one gives 0.
        if (!queue.empty()) wait = std::max(0, std::min(5, static_cast<int>((queue.top().due - Seconds()) * 1000.0)));
        poll(fds.data(), fds.size(), wait);
        for (auto& f : fds) {
            if (!(f.revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(f.fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            if (f.fd == m_Socket) {
                // The address sits above the 16 bits of the port, so two clients on one address
                // still get different keys. Network byte order is fine, as keys are only compared.
                uint64_t key = (static_cast<uint64_t>(from.sin_addr.s_addr) << 16) | from.sin_port;
                auto it = upstream.find(key);
                if (it == upstream.end()) {
                    int s = socket(AF_INET, SOCK_DGRAM, 0);
                    sockaddr_in local{};
                    local.sin_family = AF_INET;
                    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
                    it = upstream.emplace(key, s).first;
                    clientOf[s] = from;
                }
                schedule(it->second, server, std::string(buf, static_cast<size_t>(n)));
            } else {
                // Answers leave through the socket the client sent to, so they come from the
                // address it expects.
                schedule(m_Socket, clientOf[f.fd], std::string(buf, static_cast<size_t>(n)));
            }
        }
        double now = Seconds();
        while (!queue.empty() && queue.top().due <= now) {
            auto& p = queue.top();
            sendto(p.socket, p.data.data(), p.data.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
            ++m_Forwarded;
            // Last, because `p` refers to the element that this removes.
            queue.pop();
        }
    }
    // Closes the sockets made by this thread; Stop closes m_Socket. Datagrams not yet due are
    // discarded with the queue.
    for (auto& [key, s] : upstream) close(s);
}

}  // namespace nettest
