#pragma once
// The game's one room service client, and the region server the game runs itself when the
// player picks the region on this machine and no server answers there (two games on one
// machine then play with no set-up). Everything runs on the main thread except that server,
// which serves on a thread of its own with the same code as racer-server.
#include <memory>
#include <string>
#include <vector>

#include "engine/net/RoomClient.h"
#include "game/config/MultiplayerSettings.h"

class World;
class NetworkObjects;

class OnlineService {
public:
    /// The client (created on first use with Settings(): 20 states per second).
    static net::RoomClient& Client();
    /// Settings the client is created with; change them before the first Client().
    static net::ClientSettings& Settings();
    /// Networked objects of the game's client (created with it).
    static NetworkObjects& Objects();
    /// Makes `world` call the client's Service() at the start of every frame.
    static void Attach(World& world);
    /// The region table of the settings record; regions on 127.0.0.1 or localhost are Local.
    static std::vector<net::RegionInfo> Regions(const GameBalance::MultiplayerSettings& settings);
    /// Connects the client to the region `token` (empty: the one with the best round trip).
    /// False when no region of the settings has that token.
    static bool Connect(const GameBalance::MultiplayerSettings& settings, const std::string& token);
    /// True while the embedded server runs; its port.
    static bool EmbeddedServerRunning();
    static uint16_t EmbeddedServerPort();
    /// Stops the embedded server and drops the client (end of the game, tests).
    static void Shutdown();
    /// Starts the embedded server for `region` (the client's hook for a silent Local region).
    static bool StartEmbeddedServer(const net::RegionInfo& region);
};
