#pragma once
// The data a track scene was built from, on its "Track" root, for anything that dresses or
// inspects the track (scenery, minimap, tests).
#include "engine/core/Component.h"
#include "game/content/TrackLayout.h"

class TrackInfo : public Component {
public:
    TrackLayout Layout;
    TrackGeometry Geometry;
    int RoadLayer = 8;
    int BrakingGroundLayer = 9;
    int BarrierLayer = 10;
    /// The speed zones in the scene: the layout's own, or derived from the layout when it
    /// authors none (ZonesDerived).
    std::vector<SpeedLimitZoneData> Zones;
    bool ZonesDerived = false;
};
