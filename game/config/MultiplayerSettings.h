#pragma once
// Settings of online play: server regions, ping grades, what is offered in rooms, how remote
// cars are blended onto their received pose, and the nickname labels.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Color.h"
#include "game/config/DataAsset.h"

namespace GameBalance {

class TrackPreset;
class CarPreset;

/// One selectable server region. Our room service is addressed by host and port; the token is
/// what the profile stores and what names the region to the client.
struct ServerName {
    std::string m_ServerCaption;  ///< shown in the region list
    std::string m_ServerToken;    ///< region code; empty lets the client pick the best region
    std::string m_Host;           ///< server address (numeric or name)
    int m_Port = 27015;           ///< UDP port of the region's server

    const std::string& ServerCaption() const { return m_ServerCaption; }
    const std::string& ServerToken() const { return m_ServerToken; }
    const std::string& Host() const { return m_Host; }
    int Port() const { return m_Port; }
    bool operator==(const ServerName&) const = default;
};

class MultiplayerSettings : public DataAsset {
public:
    MultiplayerSettings();
    explicit MultiplayerSettings(std::string name);

    const std::vector<ServerName>& Servers() const { return m_Servers; }
    float PingUpdateSettings() const { return m_PingUpdateSettings; }
    const std::string& BadPingSprite() const { return m_BadPingSprite; }
    const std::string& MediumPingSprite() const { return m_MediumPingSprite; }
    const std::string& GoodPingSprite() const { return m_GoodPingSprite; }
    const std::string& VeryGoodPingSprite() const { return m_VeryGoodPingSprite; }
    int MediumPing() const { return m_MediumPing; }
    int GoodPing() const { return m_GoodPing; }
    int VeryGoodPing() const { return m_VeryGoodPing; }
    /// Live entries only (empty or destroyed presets are purged from the stored list).
    std::vector<Ref<TrackPreset>>& AvailableTracksForMultiplayer();
    std::vector<Ref<CarPreset>>& AvailableCarsForMultiplayer();
    uint8_t MaxPlayersInRoom() const { return m_MaxPlayersInRoom; }
    float WaitOtherPlayersTime() const { return m_WaitOtherPlayersTime; }
    int SecondsToEndGame() const { return m_SecondsToEndGame; }
    float SlowPosSyncLerp() const { return m_SlowPosSyncLerp; }
    float SlowRotSyncLerp() const { return m_SlowRotSyncLerp; }
    float FastPosSyncLerp() const { return m_FastPosSyncLerp; }
    float FastRotSyncLerp() const { return m_FastRotSyncLerp; }
    float DistanceFastSync() const { return m_DistanceFastSync; }
    float DistanceTeleport() const { return m_DistanceTeleport; }
    const std::string& ShowNickNameCode() const { return m_ShowNickNameCode; }
    const std::string& NickNameInWorld() const { return m_NickNameInWorld; }
    float NickNameY() const { return m_NickNameY; }
    const std::vector<Color>& NickNameColors() const { return m_NickNameColors; }
    bool EnableAiForDebug() const { return m_EnableAiForDebug; }

    // Authored (written by the content loader and by tests).
    std::vector<ServerName> m_Servers;
    float m_PingUpdateSettings = 1.0f;  ///< seconds between two refreshes of a shown ping
    std::string m_BadPingSprite;        ///< image names
    std::string m_MediumPingSprite;
    std::string m_GoodPingSprite;
    std::string m_VeryGoodPingSprite;
    int m_MediumPing = 150;   ///< ms, inclusive upper bound of grade medium
    int m_GoodPing = 100;     ///< ms, inclusive upper bound of grade good
    int m_VeryGoodPing = 50;  ///< ms, inclusive upper bound of grade very good
    std::vector<Ref<TrackPreset>> m_AvailableTracksForMultiplayer;
    std::vector<Ref<CarPreset>> m_AvailableCarsForMultiplayer;
    uint8_t m_MaxPlayersInRoom = 4;
    float m_WaitOtherPlayersTime = 3.0f;  ///< s
    int m_SecondsToEndGame = 20;          ///< s
    float m_SlowPosSyncLerp = 0.1f;
    float m_SlowRotSyncLerp = 0.1f;
    float m_FastPosSyncLerp = 0.3f;
    float m_FastRotSyncLerp = 0.3f;
    float m_DistanceFastSync = 2.0f;  ///< m
    float m_DistanceTeleport = 5.0f;  ///< m
    std::string m_ShowNickNameCode = "Tab";  ///< key name as the input module spells it
    std::string m_NickNameInWorld;           ///< template name of the world-space label
    float m_NickNameY = 2.3f;                ///< m above the car's origin
    std::vector<Color> m_NickNameColors;
    bool m_EnableAiForDebug = false;

    /// Message per disconnect cause, keyed by the cause's name as the room client reports it
    /// ("ServerTimeout", "MaxCcuReached", "ClientTimeout"). Built here, not authored.
    std::map<std::string, std::string> DisconnectCauseStrings;
};

}  // namespace GameBalance
