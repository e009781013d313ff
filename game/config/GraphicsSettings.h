#pragma once
// Frame-rate targets and the height of skid trails.
#include "game/config/DataAsset.h"

namespace GameBalance {

class GraphicsSettings : public DataAsset {
public:
    using DataAsset::DataAsset;

    int TargetFPSStandalone() const { return m_TargetFPSStandalone; }
    int TargetFPSMobile() const { return m_TargetFPSMobile; }
    /// The mobile target when the engine reports a mobile platform, else the desktop one.
    int TargetFPS() const;
    float TrailOffsetY() const { return m_TrailOffsetY; }

    // Authored (written by the content loader and by tests).
    int m_TargetFPSStandalone = 60;  ///< frames per second on desktop builds
    int m_TargetFPSMobile = 30;      ///< frames per second on phones and tablets
    float m_TrailOffsetY = 0.05f;    ///< m above the wheel's ground contact point
};

}  // namespace GameBalance
