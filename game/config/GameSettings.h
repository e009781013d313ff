#pragma once
// Scenes, regimes, the track list in menu order and the names of computer drivers.
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "game/config/DataAsset.h"

namespace GameBalance {

class RegimeSettings;
class DriftRegimeSettings;
class TrackPreset;

class GameSettings : public DataAsset {
public:
    using DataAsset::DataAsset;

    const std::string& MainMenuSceneName() const { return m_MainMenuSceneName; }
    ::GameBalance::RegimeSettings* DefaultRegimeSettings() const { return m_DefaultRegimeSettings.Get(); }
    ::GameBalance::RegimeSettings* RaceRegimeSettings() const { return m_RaceRegimeSettings.Get(); }
    /// The drift constants of scoring, the drift panel and the drift results always come from here.
    ::GameBalance::DriftRegimeSettings* DriftRegimeSettings() const { return m_DriftRegimeSettings.Get(); }
    /// The stored track list after dropping empty and destroyed entries (order kept).
    std::vector<Ref<TrackPreset>>& Tracks();
    /// Appends (duplicates allowed) and purges.
    void AddAvailableTrack(TrackPreset* track);
    const std::vector<std::string>& BotNames() const { return m_BotNames; }

    // Authored (written by the content loader and by tests).
    std::string m_MainMenuSceneName = "MainMenuScene";
    Ref<::GameBalance::RegimeSettings> m_DefaultRegimeSettings;
    Ref<::GameBalance::RegimeSettings> m_RaceRegimeSettings;
    Ref<::GameBalance::DriftRegimeSettings> m_DriftRegimeSettings;
    std::vector<Ref<TrackPreset>> m_Tracks;
    std::vector<std::string> m_BotNames = {"Mason(b)",   "Emma(b)",    "Sofia(b)", "William(b)",
                                           "Natalie(b)", "Michael(b)", "Emily(b)", "Jacob(b)"};
};

}  // namespace GameBalance
