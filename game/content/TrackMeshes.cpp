#include "game/content/TrackMeshes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kKerbLift = 0.05f;
constexpr float kGroundDrop = 0.02f;

// A strip across each sample from lateral a to lateral b (m from the centre, + right) at heights
// ha and hb above the road plane; `active(i)` tells which sample pairs get a quad.
size_t End(const TrackGeometry& g, SampleRange r) { return std::min(r.End, g.Samples.size()); }

template <class Active>
void AddStrip(TrackMesh& m, const TrackGeometry& g, SampleRange range, float a, float b, float ha, float hb,
              bool relativeToEdge, int sideSign, Active active) {
    const size_t n = g.Samples.size();
    auto edge = [&](const TrackSample& s, float lateral, float h) {
        float off = relativeToEdge ? sideSign * (0.5f * s.Width + lateral) : lateral;
        return s.Centre + s.Right * off + s.Up * h;
    };
    for (size_t i = range.Begin; i < End(g, range); ++i) {
        if (!active(i)) continue;
        const TrackSample& s0 = g.Samples[i];
        const TrackSample& s1 = g.Samples[(i + 1) % n];
        Vector3 p0a = edge(s0, a, ha), p0b = edge(s0, b, hb), p1a = edge(s1, a, ha), p1b = edge(s1, b, hb);
        // Order the corners left-to-right so the faces point up.
        Vector3 l0 = p0a, r0 = p0b, l1 = p1a, r1 = p1b;
        if (Vector3::Dot(r0 - l0, s0.Right) < 0.0f) {
            std::swap(l0, r0);
            std::swap(l1, r1);
        }
        const uint32_t base = static_cast<uint32_t>(m.Vertices.size());
        m.Vertices.insert(m.Vertices.end(), {l0, l1, r0, r1});
        m.Indices.insert(m.Indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
    }
}

void AddQuad(TrackMesh& m, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
             const Vector3& facing) {
    // a-b-c-d around the rim; two triangles wound so their normal points along `facing`.
    const uint32_t base = static_cast<uint32_t>(m.Vertices.size());
    m.Vertices.insert(m.Vertices.end(), {a, b, c, d});
    if (Vector3::Dot(Vector3::Cross(b - a, c - a), facing) >= 0.0f)
        m.Indices.insert(m.Indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    else
        m.Indices.insert(m.Indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
}

}  // namespace

TrackMesh BuildRoadMesh(const TrackGeometry& g, SampleRange range) {
    TrackMesh m;
    const size_t n = g.Samples.size();
    for (size_t i = range.Begin; i < End(g, range); ++i) {
        const TrackSample& s0 = g.Samples[i];
        const TrackSample& s1 = g.Samples[(i + 1) % n];
        const uint32_t base = static_cast<uint32_t>(m.Vertices.size());
        if (i == range.Begin) {
            m.Vertices.push_back(s0.Centre - s0.Right * (0.5f * s0.Width));
            m.Vertices.push_back(s0.Centre + s0.Right * (0.5f * s0.Width));
        }
        m.Vertices.push_back(s1.Centre - s1.Right * (0.5f * s1.Width));
        m.Vertices.push_back(s1.Centre + s1.Right * (0.5f * s1.Width));
        const uint32_t l0 = i == range.Begin ? base : base - 2, r0 = l0 + 1;
        const uint32_t l1 = static_cast<uint32_t>(m.Vertices.size()) - 2, r1 = l1 + 1;
        m.Indices.insert(m.Indices.end(), {l0, l1, r0, r0, l1, r1});
    }
    return m;
}

TrackMesh BuildKerbMesh(const TrackLayout& layout, const TrackGeometry& g, SampleRange range) {
    TrackMesh m;
    if (layout.KerbWidth <= 0.0f) return m;
    const size_t n = g.Samples.size();
    auto inBend = [&](size_t i) {
        return std::fabs(g.Samples[i].Curvature) >= layout.KerbMinCurvature ||
               std::fabs(g.Samples[(i + 1) % n].Curvature) >= layout.KerbMinCurvature;
    };
    for (int side : {-1, 1}) AddStrip(m, g, range, 0.0f, layout.KerbWidth, 0.0f, kKerbLift, true, side, inBend);
    return m;
}

TrackMesh BuildBrakingGroundMesh(const TrackLayout& layout, const TrackGeometry& g, SampleRange range) {
    TrackMesh m;
    if (layout.ShoulderWidth <= 0.0f) return m;
    for (int side : {-1, 1})
        AddStrip(m, g, range, 0.0f, layout.ShoulderWidth, -kGroundDrop, -kGroundDrop, true, side, [](size_t) { return true; });
    return m;
}

float BarrierOffset(const TrackLayout& layout, const TrackSample& s) { return 0.5f * s.Width + layout.ShoulderWidth; }

TrackMesh BuildBarrierMesh(const TrackLayout& layout, const TrackGeometry& g, SampleRange range) {
    TrackMesh m;
    if (layout.BarrierHeight <= 0.0f) return m;
    const size_t n = g.Samples.size();
    // The collider stands taller than the visible wall: a car body reaches about 1.2 m, so on a
    // kerb or rolled in a bend its upper edge rose over the top edge of a low barrier, and the
    // solver pushed it up that edge and over (cars thrown 5 m up from 1.2-1.5 m barriers).
    const float h = std::max(layout.BarrierHeight, kBarrierColliderHeight), t = layout.BarrierThickness;
    for (size_t i = range.Begin; i < End(g, range); ++i) {
        const TrackSample& s0 = g.Samples[i];
        const TrackSample& s1 = g.Samples[(i + 1) % n];
        for (int side : {-1, 1}) {
            auto at = [&](const TrackSample& s, float extra, float up) {
                return s.Centre + s.Right * (side * (BarrierOffset(layout, s) + extra)) + Vector3::Up() * up;
            };
            const Vector3 inward = s0.Right * static_cast<float>(-side);
            // Inner face (toward the road), top, outer face.
            AddQuad(m, at(s0, 0, -1.0f), at(s1, 0, -1.0f), at(s1, 0, h), at(s0, 0, h), inward);
            AddQuad(m, at(s0, 0, h), at(s1, 0, h), at(s1, t, h), at(s0, t, h), Vector3::Up());
            AddQuad(m, at(s0, t, h), at(s1, t, h), at(s1, t, -1.0f), at(s0, t, -1.0f), -inward);
        }
    }
    return m;
}
