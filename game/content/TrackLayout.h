#pragma once
// The "layout" object of a track file (docs/tracks.md) and the geometry made from it.
//
// A layout is a closed centre line through control points (x, y, z in metres; y is elevation)
// with a road width and a banking angle at each point. The centre line is a closed Catmull-Rom
// spline through the points, resampled every `SampleSpacing` metres of arc length. Distance 0
// is control point 0, which is also the start line; the route runs in the order of the points.
//
// Cross-section at a sample: `Forward` is the unit tangent (with the slope), `Right` the
// horizontal right-hand side turned about `Forward` by the bank angle, `Up` = Forward × Right.
// A positive bank lowers the right edge (a bend to the right banked toward its inside).
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/math/Vector.h"

struct TrackControlPoint {
    Vector3 Position;     ///< centre of the road (m)
    float Width = 12.0f;  ///< road width, edge to edge (m)
    float Bank = 0.0f;    ///< degrees; positive lowers the right edge
};

/// A stretch of the route [From, To) in metres of centre-line distance.
struct TrackSpan {
    float From = 0.0f;
    float To = 0.0f;
};

struct SpeedLimitZoneData {
    TrackSpan Span;
    float LimitSpeed = 50.0f;  ///< km/h
    bool NeedBrake = false;
    std::string Group;         ///< zone group name; "" = always active
};

struct ZoneGroupData {
    std::string Name;
    bool Active = true;  ///< active when the race starts
};

/// A trigger across the road at distance At: the first car through it activates `Enable` and
/// deactivates `Disable` (one way).
struct SpeedSwitchData {
    float At = 0.0f;
    std::string Enable;
    std::string Disable;
};

struct TrackLayout {
    std::vector<TrackControlPoint> Points;
    float SampleSpacing = 3.0f;           ///< metres between road cross-sections
    float KerbWidth = 1.2f;               ///< m, laid on the outside of bends
    float KerbMinCurvature = 1.0f / 90.0f;///< 1/m: kerbs where the radius is below 90 m
    float ShoulderWidth = 6.0f;           ///< braking ground beyond each road edge (m)
    float BarrierHeight = 1.2f;           ///< m
    float BarrierThickness = 0.6f;        ///< m
    float WaypointSpacing = 8.0f;         ///< progress and computer-driver circuit (m)
    float VisualWaypointSpacing = 25.0f;  ///< display circuit (m)
    int GridSlots = 8;
    float GridFirstRow = 8.0f;            ///< distance of the pole slot behind the line (m)
    float GridRowSpacing = 8.0f;          ///< m between rows; the second column is staggered by half
    float GridLateral = 3.0f;             ///< m from the centre line to each column
    float GridHeight = 0.6f;              ///< spawn height above the road (m)
    float ResetDepth = 12.0f;             ///< reset volume this far below the lowest road point (m)
    bool DriftBarriers = false;           ///< barriers carry the "ResetDriftCollision" tag
    std::vector<SpeedLimitZoneData> SpeedLimits;
    std::vector<ZoneGroupData> ZoneGroups;
    std::vector<SpeedSwitchData> Switches;
};

/// One cross-section of the road.
struct TrackSample {
    float Distance = 0.0f;  ///< along the centre line from the start line (m)
    Vector3 Centre;
    Vector3 Forward;
    Vector3 Right;
    Vector3 Up;
    float Width = 12.0f;
    float Curvature = 0.0f;  ///< signed 1/m in the ground plane; positive bends to the right
};

struct TrackGeometry {
    std::vector<TrackSample> Samples;  ///< closed: the last sample precedes the first
    float Length = 0.0f;               ///< lap length along the centre line (m)
    float MinHeight = 0.0f;
    Vector3 BoundsMin, BoundsMax;

    /// Cross-section at any distance (wrapped into the lap), interpolated between samples.
    TrackSample At(float distance) const;
    /// Point at `lateral` metres right of the centre (negative: left) and `height` above the road.
    Vector3 PointAt(float distance, float lateral, float height = 0.0f) const;
};

/// Reads a "layout" object. On a broken value returns false with "<file>: layout.<field>: <reason>".
bool ParseTrackLayout(const nlohmann::json& layout, const std::string& file, TrackLayout& out, std::string& error);

/// Builds the sampled centre line. Needs at least three control points (checked by the parser).
TrackGeometry BuildTrackGeometry(const TrackLayout& layout);

/// Grid slot `index` (0 = pole): position on the road and the rotation's forward direction.
void GridSlot(const TrackLayout& layout, const TrackGeometry& geometry, int index, Vector3& position,
              Vector3& forward);

/// Centre-line distances of the waypoints of a circuit with the given spacing: 0, s, 2s, ... and
/// the lap length last, so the last waypoint repeats the first and the circuit's length is the lap.
std::vector<float> WaypointDistances(float length, float spacing);
