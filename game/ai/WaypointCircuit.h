#pragma once
// The route of a track as an ordered list of waypoint objects, sampled by distance.
//
// Distances run along the polyline from waypoint 0 to the last waypoint. `Length` is that
// open polyline's length: the closing leg from the last waypoint back to waypoint 0 is not
// part of it, and a distance just past `Length` jumps back to waypoint 0. Track builders
// therefore repeat the start point as the last waypoint, so the closing leg has no length
// and `Length` equals the lap length.
//
// Sampling (GetRoutePosition) wraps the distance into [0, Length), finds the first waypoint at
// or beyond it, and interpolates the segment ending there: Catmull-Rom through the four
// surrounding points when smoothing is on, straight otherwise. Cost: one binary search over
// the waypoint count and one spline evaluation. Main thread only (the scratch fields below
// belong to the last sample).
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/math/Vector.h"

class WaypointCircuit : public Component {
public:
    /// A point on the route: world position and unit direction of travel.
    struct RoutePoint {
        Vector3 position;
        Vector3 direction;
    };

    /// The authored waypoints in driving order; only their world positions are used.
    struct WaypointList {
        WaypointCircuit* circuit = nullptr;
        std::vector<Ref<GameObject>> items;
    };

    WaypointCircuit() { m_WaypointList.circuit = this; }

    /// Builds the cache when there are at least two waypoints. Also called directly by the
    /// track menu on circuits it shows, to read `Length` there.
    void Awake() override;

    std::vector<Ref<GameObject>>& Waypoints() { return m_WaypointList.items; }
    const std::vector<Ref<GameObject>>& Waypoints() const { return m_WaypointList.items; }
    GameObject* GetLastPoint() const;

    /// Route length in metres (waypoint 0 to the last waypoint).
    float Length() const { return m_Length; }

    Vector3 GetRoutePosition(float dist);
    /// Position at `dist` and the direction of the chord over the next 0.1 m of route.
    RoutePoint GetRoutePoint(float dist);
    static Vector3 CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float i);
    void CachePositionsAndDistances();

    bool SmoothRoute() const { return m_SmoothRoute; }
    void SetSmoothRoute(bool smooth) { m_SmoothRoute = smooth; }
    bool ShowGizmo() const { return m_ShowGizmo; }

    int NumPoints = 0;
    std::vector<Vector3> Points;
    /// Distances[i]: length of the polyline from waypoint 0 to waypoint i (metres).
    std::vector<float> Distances;
    float EditorVisualisationSubsteps = 100.0f;

    // Scratch state of the last GetRoutePosition call.
    int P0n = 0, P1n = 0, p2n = 0, p3n = 0;
    float I = 0.0f;
    Vector3 P0, P1, P2, P3;

private:
    WaypointList m_WaypointList;
    bool m_ShowGizmo = true;
    bool m_SmoothRoute = true;
    float m_Length = 0.0f;
};
