#pragma once
// The circuit outline of the track selection, sampled from a track's display circuit.
//
// Points: every PathStep metres along the circuit (count = Length / PathStep, whole part;
// i x PathStep stays below Length), each route position p stored as (p.x, p.z, p.y) so the
// circuit's ground plane becomes the screen plane. Extent e = the largest |x| or |y|.
// Placement by the track's name: four names have fixed parent positions and scales (the table
// in TrackOutline.cpp); any other name sits at the origin, scaled by MaxRadius / e. Finally the
// points are moved so their smallest x and y are 0 and multiplied by the scale.
// A circuit with no length gives no points and scale 0.
#include <string>
#include <vector>

#include "engine/math/Vector.h"

class GameObject;
class WaypointCircuit;
namespace GameBalance { class TrackPreset; }

struct TrackOutlineData {
    std::vector<Vector3> Points;  ///< the line's points after placement
    Vector3 ParentPosition;       ///< where the line's parent object goes (world)
    float Scale = 0.0f;
};

/// Samples a circuit whose creation step (Awake) has run.
TrackOutlineData BuildTrackOutline(WaypointCircuit& circuit, const std::string& trackName, float pathStep,
                                   float maxRadius);

/// The display circuit of a track without loading its scene: its waypoints become children of
/// `holder` (a new inactive object the caller keeps) and the circuit component on it is built. nullptr when the track's layout is broken.
WaypointCircuit* BuildDisplayCircuit(const GameBalance::TrackPreset& track, GameObject& holder);

/// The outline's points as a flat 2D line (x right, y up) for drawing.
std::vector<Vector2> OutlineLine(const TrackOutlineData& outline);
