#include "game/content/TrackCrossings.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Format.h"
#include "engine/math/Mathf.h"
#include "game/content/TrackMeshes.h"

namespace {

constexpr float kHeadroom = 2.5f;     // m above the lower road a car needs
constexpr float kDeck = 1.5f;         // m: the upper road's barrier feet (1 m) and its deck

float Corridor(const TrackLayout& layout, const TrackSample& s) {
    return BarrierOffset(layout, s) + (layout.BarrierHeight > 0.0f ? layout.BarrierThickness : 0.0f);
}

// Arc distance between two samples of the closed centre line.
float Along(const TrackGeometry& g, size_t i, size_t j) {
    const float d = std::fabs(g.Samples[i].Distance - g.Samples[j].Distance);
    return std::min(d, g.Length - d);
}

// Calls meet(i, j, plan, rise) for every pair of samples far apart along the route whose
// corridors overlap in plan (plan: centre distance in plan, rise: height of j above i).
template <class Meet>
void ForEachMeeting(const TrackLayout& layout, const TrackGeometry& g, Meet meet) {
    const size_t n = g.Samples.size();
    float widest = 0.0f;
    for (const TrackSample& s : g.Samples) widest = std::max(widest, Corridor(layout, s));
    // Within one bend the corridor of a sample overlaps its neighbours' by construction; a
    // sample this far along the route can only meet it again by coming back.
    const float near = std::max(30.0f, Mathf::PI * widest);
    for (size_t i = 0; i < n; ++i) {
        const TrackSample& a = g.Samples[i];
        const float ca = Corridor(layout, a);
        for (size_t j = i + 1; j < n; ++j) {
            const TrackSample& b = g.Samples[j];
            const float dx = a.Centre.x - b.Centre.x, dz = a.Centre.z - b.Centre.z;
            const float reach = ca + Corridor(layout, b);
            const float plan2 = dx * dx + dz * dz;
            if (plan2 >= reach * reach || Along(g, i, j) < near) continue;
            if (!meet(i, j, std::sqrt(plan2), b.Centre.y - a.Centre.y)) return;
        }
    }
}

}  // namespace

float CrossingClearance(const TrackLayout& layout) { return kDeck + std::max(kHeadroom, layout.BarrierHeight); }

bool CheckTrackCrossings(const TrackLayout& layout, const TrackGeometry& g, const std::string& file, std::string& error) {
    const float clearance = CrossingClearance(layout);
    // The worst spot is reported: where the two stretches come closest in plan.
    size_t wi = 0, wj = 0;
    float worstPlan = 1e30f, worstRise = 0.0f;
    ForEachMeeting(layout, g, [&](size_t i, size_t j, float plan, float rise) {
        if (std::fabs(rise) < clearance && plan < worstPlan) {
            worstPlan = plan;
            worstRise = rise;
            wi = i;
            wj = j;
        }
        return true;
    });
    if (worstPlan >= 1e29f) return true;
    const TrackSample& a = g.Samples[wi];
    const TrackSample& b = g.Samples[wj];
    // Name the control point nearest the spot on the later stretch.
    size_t nearest = 0;
    float best = 1e30f;
    for (size_t k = 0; k < layout.Points.size(); ++k) {
        const float d = Vector3::Distance(layout.Points[k].Position, b.Centre);
        if (d < best) {
            best = d;
            nearest = k;
        }
    }
    const bool roads = worstPlan < 0.5f * (a.Width + b.Width);
    error = Format("{0}: layout.points[{1}]: the road {2} at {3:0} m and {4:0} m of the lap, near x {5:0} z {6:0}, "
                   "{7:0.0} m apart in height: a crossing needs a bridge at least {8:0.0} m high, or keep the "
                   "stretches {9:0} m apart",
                   file, nearest, roads ? "crosses itself" : "runs into its own barriers", a.Distance, b.Distance,
                   b.Centre.x, b.Centre.z, std::fabs(worstRise), clearance, Corridor(layout, a) + Corridor(layout, b));
    return false;
}

std::vector<bool> BridgeSamples(const TrackLayout& layout, const TrackGeometry& g) {
    std::vector<bool> over(g.Samples.size(), false);
    ForEachMeeting(layout, g, [&](size_t i, size_t j, float, float rise) {
        if (rise > 0.0f) over[j] = true;
        else if (rise < 0.0f) over[i] = true;
        return true;
    });
    return over;
}
