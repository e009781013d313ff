/*
 * Turns a list of waypoint objects into cached positions and running distances, then answers where
 * a given distance along the route lies. Awake fills the cache, and sampling reads only that
 * cache, so a waypoint moved afterwards has no effect until the cache is rebuilt. GetRoutePoint
 * builds a direction from two such samples.
 */
#include "game/ai/WaypointCircuit.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/math/Mathf.h"

void WaypointCircuit::Awake() {
    if (m_WaypointList.items.size() > 1) CachePositionsAndDistances();
    NumPoints = static_cast<int>(m_WaypointList.items.size());
}

GameObject* WaypointCircuit::GetLastPoint() const {
    return m_WaypointList.items.empty() ? nullptr : m_WaypointList.items.back().Get();
}

void WaypointCircuit::CachePositionsAndDistances() {
    Points.clear();
    Distances.clear();
    float d = 0.0f;
    const auto& items = m_WaypointList.items;
    const size_t n = items.size();
    for (size_t i = 0; i < n; ++i) {
        GameObject* a = items[i].Get();
        GameObject* b = items[(i + 1) % n].Get();
        if (!a || !b) continue;  // an empty slot skips the entry
        Vector3 pa = a->GetTransform().Position();
        Points.push_back(pa);
        Distances.push_back(d);
        d += Vector3::Distance(pa, b->GetTransform().Position());
    }
    // The length is the last entry, not d, because d also counts the closing leg. Legs of 100 and
    // 150 m and a closing leg of 30 m give Distances 0, 100, 250 and d = 280, but a length of 250.
    if (m_Length == 0.0f && !Distances.empty()) m_Length = Distances.back();
}

Vector3 WaypointCircuit::GetRoutePosition(float dist) {
    if (Distances.empty()) return Vector3::Zero();  // fewer than two waypoints: not a route
    if (m_Length == 0.0f) m_Length = Distances.back();
    const int n = static_cast<int>(Points.size());
    if (m_Length <= 0.0f) return Points[0];

    // Rounding down also wraps negative distances: with length 250, 260 becomes 10 and -10 becomes
    // 240.
    dist = dist - std::floor(dist / m_Length) * m_Length;
    // The first waypoint at or beyond `dist` (Distances rises with the index).
    int j = static_cast<int>(std::lower_bound(Distances.begin(), Distances.end(), dist) - Distances.begin());
    if (j >= n) {
        Log::Error("Route distance {0} lies past the last waypoint", dist);
        j = n - 1;
    }
    p2n = j;
    // Distance 0 gives j = 0, so the segment starts at the last point; the blend below is then 1
    // and yields waypoint 0 exactly.
    P1n = (n + j - 1) % n;
    I = Mathf::InverseLerp(Distances[P1n], Distances[j], dist);
    if (m_SmoothRoute) {
        P0n = (n + j - 2) % n;
        p3n = (j + 1) % n;
        P0 = Points[P0n];
        P1 = Points[P1n];
        P2 = Points[p2n];
        P3 = Points[p3n];
        return CatmullRom(P0, P1, P2, P3, I);
    }
    return Vector3::Lerp(Points[P1n], Points[p2n], I);
}

WaypointCircuit::RoutePoint WaypointCircuit::GetRoutePoint(float dist) {
    Vector3 a = GetRoutePosition(dist);
    // This second call overwrites the scratch fields, which afterwards describe dist + 0.1.
    Vector3 b = GetRoutePosition(dist + 0.1f);
    return RoutePoint{a, (b - a).Normalized()};
}

Vector3 WaypointCircuit::CatmullRom(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                                    float i) {
    const float i2 = i * i, i3 = i2 * i;
    // The curve gives p1 at i = 0 and p2 at i = 1, so neighbouring segments meet at the waypoint.
    return 0.5f * (2.0f * p1 + (p2 - p0) * i + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * i2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * i3);
}
