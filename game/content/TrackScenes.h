#pragma once
// Registers the scene builders of every track preset and of the regime scenes.
//
// A track scene (named by the preset's SceneName) holds, under named roots (the colliders come in
// chunks of about 400 m, children of the named objects):
//   "Track"            TrackInfo (layout and sampled centre line) with children
//     "Road"             static MeshColliders of the road and its kerbs, road layer
//     "BrakingGround"    static MeshCollider, a layer of LayerSettings.BrakingGroundMask
//     "Barriers"         static MeshCollider, barrier layer; tag "ResetDriftCollision" on drift tracks
//     "StartLine"        at distance 0, facing along the route
//     "ResetCarTrigger"  trigger volume below the world, tag "ResetCarTrigger"
//     "SpeedZones"       LimitSpeedTriggerZone volumes (in groups) and AdjustSpeedTrigger switches
//   "Waypoints"        progress and computer-driver WaypointCircuit
//   "VisualWaypoints"  display WaypointCircuit
//   "Grid"             "CarPosition 0".."CarPosition N-1"
//   "PositioningSystem", then "GameController" (created last)
// A regime scene holds a "RegimeScene" root; the camera rig, effects and HUD add theirs through
// AddRegimeSceneDresser.
#include <functional>
#include <string>
#include <vector>

#include "engine/math/Vector.h"

class Scene;
class GameObject;
struct TrackLayout;
struct TrackGeometry;
namespace GameBalance {
class TrackPreset;
class RegimeSettings;
}

/// Returns false with "file: field: reason" when a track's data is broken.
bool RegisterTrackScenes(std::string& error);

/// The outline of a track without loading its scene, for the track menu: the waypoint positions
/// of its display circuit (the first repeated last) and its lap length in metres, which is the
/// progress circuit's Length. False (and nothing filled) when the layout is broken.
bool GetTrackOutline(const GameBalance::TrackPreset& preset, std::vector<Vector3>& points, float& lapLength);

/// Called at the end of every track scene build with the "Track" root (scenery, road looks).
using TrackSceneDresser =
    std::function<void(GameObject& trackRoot, const TrackLayout&, const TrackGeometry&, const GameBalance::TrackPreset&)>;
void AddTrackSceneDresser(TrackSceneDresser dresser);
/// Called at the end of every regime scene build with the "RegimeScene" root.
using RegimeSceneDresser = std::function<void(GameObject& regimeRoot, const GameBalance::RegimeSettings&)>;
void AddRegimeSceneDresser(RegimeSceneDresser dresser);
