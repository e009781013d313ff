/*
 * Owns the game's single room client, the NetworkObjects bound to it and an optional server run
 * inside the game. Client creates the first two together on first use, and the world system added
 * by Attach pumps the client each frame, which is when its callbacks are delivered. Connect turns
 * the configured servers into regions, and the client can call StartEmbeddedServer for a local
 * one. After Shutdown the next Client call builds a new client, on which OnlineRace::Install has
 * to run again.
 */
#include "game/online/OnlineService.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "game/online/NetworkObjects.h"
#include "server/ServerThread.h"

namespace {
// Members are destroyed in reverse order, so objects goes before the client it refers to.
struct State {
    std::unique_ptr<net::RoomClient> client;
    std::unique_ptr<NetworkObjects> objects;
    std::unique_ptr<server::ServerThread> embedded;
};
State& S() {
    static State s;
    return s;
}

/// Pumps the game's client at the start of every frame; outlives nothing (it asks for the
/// client each frame, so a dropped client is simply not pumped).
class OnlineSystem : public WorldSystem {
public:
    void BeginFrame() override {
        if (S().client) S().client->Service();
    }
};
}  // namespace

net::ClientSettings& OnlineService::Settings() {
    static net::ClientSettings settings = [] {
        net::ClientSettings c;
        // Twenty states a second, one every 50 ms.
        c.SendRate = 20;
        return c;
    }();
    return settings;
}

net::RoomClient& OnlineService::Client() {
    auto& s = S();
    if (!s.client) {
        s.client = std::make_unique<net::RoomClient>(Settings());
        s.client->SetLocalServerStarter(&OnlineService::StartEmbeddedServer);
        // Made together with the client, so that it is subscribed before any view can be reported.
        s.objects = std::make_unique<NetworkObjects>(*s.client);
    }
    return *s.client;
}

NetworkObjects& OnlineService::Objects() {
    // Called for its effect: it makes sure that objects exists.
    Client();
    return *S().objects;
}

void OnlineService::Attach(World& world) {
    Client();
    // A second system in the same world would pump the client twice a frame.
    if (world.GetSystem<OnlineSystem>()) return;
    world.AddSystem(std::make_unique<OnlineSystem>(), -100);  // early in BeginFrame: callbacks first
}

std::vector<net::RegionInfo> OnlineService::Regions(const GameBalance::MultiplayerSettings& settings) {
    std::vector<net::RegionInfo> out;
    for (auto& s : settings.Servers()) {
        net::RegionInfo r;
        r.Token = s.ServerToken();
        r.Caption = s.ServerCaption();
        r.Host = s.Host();
        r.Port = static_cast<uint16_t>(s.Port());
        // Matched by exact text: another name or address of this machine does not count as local.
        r.Local = r.Host == "127.0.0.1" || r.Host == "localhost" || r.Host == "::1";
        out.push_back(r);
    }
    return out;
}

bool OnlineService::Connect(const GameBalance::MultiplayerSettings& settings, const std::string& token) {
    return Client().ConnectToRegion(Regions(settings), token);
}

bool OnlineService::StartEmbeddedServer(const net::RegionInfo& region) {
    auto& s = S();
    if (s.embedded && s.embedded->Running()) return true;
    server::ServerConfig config;
    config.region = region.Token;
    // The server is given a numeric address to bind to instead of the host name.
    config.bindAddress = region.Host == "localhost" ? "127.0.0.1" : region.Host;
    config.port = region.Port;
    s.embedded = std::make_unique<server::ServerThread>();
    if (!s.embedded->Start(config)) {
        Log::Warning("Could not start a server for region \"{0}\" on {1}:{2}", region.Token, region.Host, region.Port);
        // Dropped at once, so that the running check and the port do not report a server that
        // failed to start.
        s.embedded.reset();
        return false;
    }
    return true;
}

bool OnlineService::EmbeddedServerRunning() { return S().embedded && S().embedded->Running(); }

uint16_t OnlineService::EmbeddedServerPort() { return S().embedded ? S().embedded->Port() : 0; }

void OnlineService::Shutdown() {
    auto& s = S();
    // The objects go first, while the client is still there to remove their callbacks from; the
    // server stops last, after its client is gone.
    s.objects.reset();
    s.client.reset();
    if (s.embedded) s.embedded->Stop();
    s.embedded.reset();
}
