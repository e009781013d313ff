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
};
