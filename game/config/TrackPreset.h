#pragma once
// A track the player can choose. Its "layout" object (the road, scenery, grid and waypoints) is
// kept as raw JSON for the track builder, which reports faults in it as
// "<SourceFile>: layout.<field>: <reason>".
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/GameObject.h"
#include "game/config/LockedContent.h"

namespace GameBalance {

class RegimeSettings;

class TrackPreset : public LockedContent {
public:
    using LockedContent::LockedContent;

    const std::string& TrackName() const { return m_TrackName; }
    const std::string& TrackIcon() const { return m_TrackIcon; }
    const std::string& SceneName() const { return m_SceneName; }
    /// The track's race controller object, set by whoever builds it; may be empty.
    GameObject* GameController() const { return m_GameController.Get(); }
    int LapsCount() const { return m_LapsCount; }
    int AIsCount() const { return m_AIsCount; }
    ::GameBalance::RegimeSettings* RegimeSettings() const { return m_RegimeSettings.Get(); }
    float MoneyForFirstPlace() const { return m_MoneyForFirstPlace; }

    const nlohmann::json& LayoutData() const { return m_LayoutData; }
    /// True for a track from a --content folder (not offered online).
    bool IsExtraContent() const { return m_IsExtraContent; }

    // Authored (written by the content loader and by tests).
    std::string m_TrackName;
    std::string m_TrackIcon;  ///< image name
    std::string m_SceneName;
    Ref<GameObject> m_GameController;
    int m_LapsCount = 1;
    int m_AIsCount = 3;
    Ref<::GameBalance::RegimeSettings> m_RegimeSettings;
    float m_MoneyForFirstPlace = 1000.0f;
    nlohmann::json m_LayoutData = nlohmann::json::object();
    bool m_IsExtraContent = false;
};

}  // namespace GameBalance
