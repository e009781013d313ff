#pragma once
// Templates of the global interface pieces, by template name (used with Instantiate).
#include <string>

#include "game/config/DataAsset.h"

namespace GameBalance {

class ResourcesSettings : public DataAsset {
public:
    using DataAsset::DataAsset;

    const std::string& SoundControllerInUI() const { return m_SoundControllerInUI; }
    const std::string& LoadingScreenUI() const { return m_LoadingScreenUI; }
    const std::string& MessageBox() const { return m_MessageBox; }

    // Authored (written by the content loader and by tests).
    std::string m_SoundControllerInUI;
    std::string m_LoadingScreenUI;
    std::string m_MessageBox;
};

}  // namespace GameBalance
