#pragma once
// The root settings record: links the six topical records. Reached through B::Settings().
#include "engine/core/Object.h"
#include "game/config/DataAsset.h"

namespace GameBalance {

class GameSettings;
class GraphicsSettings;
class LayerSettings;
class SoundSettings;
class ResourcesSettings;
class MultiplayerSettings;

class Settings : public DataAsset {
public:
    using DataAsset::DataAsset;

    // Each returns nullptr when the link is empty or its record destroyed.
    ::GameBalance::GameSettings* GameSettings() const { return m_GameSettings.Get(); }
    ::GameBalance::GraphicsSettings* GraphicsSettings() const { return m_GraphicsSettings.Get(); }
    ::GameBalance::LayerSettings* LayerSettings() const { return m_LayerSettings.Get(); }
    ::GameBalance::SoundSettings* SoundSettings() const { return m_SoundSettings.Get(); }
    ::GameBalance::ResourcesSettings* ResourcesSettings() const { return m_ResourcesSettings.Get(); }
    ::GameBalance::MultiplayerSettings* MultiplayerSettings() const { return m_MultiplayerSettings.Get(); }

    // Authored (written by the content loader and by tests).
    Ref<::GameBalance::GameSettings> m_GameSettings;
    Ref<::GameBalance::GraphicsSettings> m_GraphicsSettings;
    Ref<::GameBalance::LayerSettings> m_LayerSettings;
    Ref<::GameBalance::SoundSettings> m_SoundSettings;
    Ref<::GameBalance::ResourcesSettings> m_ResourcesSettings;
    Ref<::GameBalance::MultiplayerSettings> m_MultiplayerSettings;
};

}  // namespace GameBalance
