#pragma once
// Triangle meshes of a track, made from its sampled centre line (TrackLayout.h). Positions are
// world space in metres; triangles face up (or toward the road for barriers) with the engine's
// winding (flat normal = Cross(b - a, c - a)). The same data feeds the static mesh colliders and
// the renderer.
#include <cstdint>
#include <vector>

#include "game/content/TrackLayout.h"

inline constexpr float kBarrierColliderHeight = 3.0f;  ///< m above the ground

struct TrackMesh {
    std::vector<Vector3> Vertices;
    std::vector<uint32_t> Indices;
    bool Empty() const { return Indices.empty(); }
};

/// Sample pairs [Begin, End) of the closed centre line that a mesh covers (pair i joins sample
/// i to sample i + 1, wrapping at the end). The builder cuts the track into chunks so that a
/// wheel ray only meets the few chunks under the car.
struct SampleRange {
    size_t Begin = 0;
    size_t End = static_cast<size_t>(-1);  ///< clamped to the sample count
};

/// The road surface, edge to edge.
TrackMesh BuildRoadMesh(const TrackGeometry& g, SampleRange range = {});
/// Kerb strips beside both edges wherever the bend is tighter than the layout's kerb radius;
/// flush with the road at the inside, 5 cm up at the outside.
TrackMesh BuildKerbMesh(const TrackLayout& layout, const TrackGeometry& g, SampleRange range = {});
/// Braking ground from each road edge out to the barriers, 2 cm below the road plane.
TrackMesh BuildBrakingGroundMesh(const TrackLayout& layout, const TrackGeometry& g, SampleRange range = {});
/// Walls along both outer edges of the braking ground (inner face, top, outer face), reaching
/// 1 m below the ground so there is no gap under them. The collider is at least
/// kBarrierColliderHeight high whatever the layout's barrierHeight (which is what is drawn), so a
/// car never rides up over a low barrier's top edge.
TrackMesh BuildBarrierMesh(const TrackLayout& layout, const TrackGeometry& g, SampleRange range = {});
/// Lateral distance of the barriers' inner faces from the centre line at a sample (m).
float BarrierOffset(const TrackLayout& layout, const TrackSample& s);
