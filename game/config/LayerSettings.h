#pragma once
// Physics layer masks (bit n set = layer n is in the mask).
#include "game/config/DataAsset.h"

namespace GameBalance {

class LayerSettings : public DataAsset {
public:
    using DataAsset::DataAsset;

    int RoadMask() const { return m_RoadMask; }
    /// Ground that slows a car down and selects the ground skid sound.
    int BrakingGroundMask() const { return m_BrakingGroundMask; }

    // Authored (written by the content loader and by tests).
    int m_RoadMask = 0;
    int m_BrakingGroundMask = 0;
};

}  // namespace GameBalance
