/*
 * Turns a track's layout into a small line for the track selection. BuildDisplayCircuit makes a
 * circuit from the layout's points, BuildTrackOutline samples it by distance and fits the samples,
 * and OutlineLine drops z for flat drawing. The circuit must be built before it is sampled,
 * because its length decides the number of points.
 */
#include "game/ui/menus/TrackOutline.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "game/ai/WaypointCircuit.h"
#include "game/config/TrackPreset.h"
#include "game/content/TrackScenes.h"

namespace {

struct Placement {
    const char* name;
    Vector3 position;
    float scale;
};

// Tracks placed by hand in the track window; "Spark" really sits at y = 2.0.
const Placement kPlacements[] = {
    {"Veltra", {0.35f, 0.25f, 0.0f}, 0.0045f},
    {"Test Track", {0.25f, 0.2f, 0.0f}, 0.0065f},
    {"Spark", {0.25f, 2.0f, 0.0f}, 0.0035f},
    {"Corvale", {0.3f, 0.25f, 0.0f}, 0.004f},
};

}  // namespace

TrackOutlineData BuildTrackOutline(WaypointCircuit& circuit, const std::string& trackName, float pathStep,
                                   float maxRadius) {
    TrackOutlineData out;
    const float length = circuit.Length();
    // Written as negated comparisons so that NaN is rejected too.
    if (!(length > 0.0f) || !(pathStep > 0.0f)) return out;
    // A length of 105 with a step of 10 gives 10 samples, at 0 to 90.
    const int count = static_cast<int>(length / pathStep);
    std::vector<Vector3> stored;
    for (int i = 0; i < count && static_cast<float>(i) * pathStep < length; ++i) {
        const Vector3 p = circuit.GetRoutePoint(static_cast<float>(i) * pathStep).position;
        stored.push_back({p.x, p.z, p.y});
    }
    float e = 0.0f;
    for (const Vector3& p : stored) e = std::max({e, std::fabs(p.x), std::fabs(p.y)});
    out.Scale = e > 0.0f ? maxRadius / e : 0.0f;
    for (const Placement& pl : kPlacements)
        if (trackName == pl.name) {
            out.ParentPosition = pl.position;
            out.Scale = pl.scale;
        }
    if (stored.empty()) return out;
    Vector3 m = stored.front();
    // Only x and y take a minimum; z holds the height, which is scaled later but not shifted.
    for (const Vector3& p : stored) m = {std::min(m.x, p.x), std::min(m.y, p.y), 0.0f};
    m.z = 0.0f;
    for (const Vector3& p : stored) out.Points.push_back((p - m) * out.Scale);
    return out;
}

WaypointCircuit* BuildDisplayCircuit(const GameBalance::TrackPreset& track, GameObject& holder) {
    std::vector<Vector3> points;
    float lapLength = 0.0f;
    if (!GetTrackOutline(track, points, lapLength)) return nullptr;
    const std::vector<Transform*> old = holder.GetTransform().Children();
    for (Transform* child : old) Destroy(child->GetGameObject());
    WaypointCircuit* circuit = holder.GetComponent<WaypointCircuit>();
    if (!circuit) circuit = holder.AddComponent<WaypointCircuit>();
    // The old entries belong to the children destroyed above, so the list is refilled from the new
    // ones alone.
    circuit->Waypoints().clear();
    for (size_t i = 0; i < points.size(); ++i) {
        GameObject* wp = GameObject::Create("Waypoint " + std::to_string(i), &holder.GetTransform());
        wp->GetTransform().SetPosition(points[i]);
        circuit->Waypoints().emplace_back(wp);
    }
    circuit->Awake();  // the creation step: the template is not in this scene
    return circuit;
}

std::vector<Vector2> OutlineLine(const TrackOutlineData& outline) {
    std::vector<Vector2> line;
    for (const Vector3& p : outline.Points) line.push_back({p.x, p.y});
    return line;
}
