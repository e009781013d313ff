/*
 * Turns the JSON layout of a track into a TrackLayout, and that layout into an evenly sampled
 * closed centre line with width, banking and curvature. ParseTrackLayout reads the fields through
 * a Reader that gathers faults instead of stopping at the first. BuildTrackGeometry runs a spline
 * through the control points and resamples it by arc length. Grid slots and other positions are
 * then found by distance along the lap through At and PointAt, which wrap around the start line,
 * so negative distances lie behind it.
 */
#include "game/content/TrackLayout.h"

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/math/Mathf.h"

using nlohmann::json;

namespace {

// Typed field access that shares one fault list. A missing key leaves the output untouched and
// counts as success, so defaults must be set before the call; a bad value also leaves it untouched
// but clears ok. Both members are references, so the strings must outlive the reader.
struct Reader {
    const std::string& file;
    std::string& error;
    bool ok = true;

    // Every fault is kept, one line each.
    bool Fail(const std::string& field, const std::string& reason) {
        // The newline goes before each fault but the first, so the text splits into lines with no
        // empty one at the end.
        if (!error.empty()) error += "\n";
        error += file + ": layout." + field + ": " + reason;
        ok = false;
        return false;
    }
    // Reports each key outside the known list, which catches misspelt optional fields that would
    // otherwise silently keep their defaults. The prefix carries its own trailing dot, as in
    // "grid.".
    bool Unknown(const json& obj, const std::string& prefix, std::initializer_list<const char*> known) {
        bool all = true;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            bool found = !it.key().empty() && it.key()[0] == '_';  // a comment
            for (const char* k : known) found = found || it.key() == k;
            if (!found) all = Fail(prefix + it.key(), "unknown field");
        }
        return all;
    }
    bool Number(const json& obj, const char* key, const std::string& field, float& out, float lo, float hi) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_number()) return Fail(field, "must be a number");
        const double v = it->get<double>();
        // Compared as a float, as the game holds it: a limit of 0.1 admits 0.1.
        const float f = std::isfinite(v) && std::fabs(v) <= 3.0e38 ? static_cast<float>(v) : NAN;
        // NaN fails both comparisons, so the negated form also turns away the values that were
        // mapped to NAN above because they do not fit a float.
        if (!(f >= lo && f <= hi)) return Fail(field, "must lie between " + Trim(lo) + " and " + Trim(hi));
        out = f;
        return true;
    }
    bool Int(const json& obj, const char* key, const std::string& field, int& out, int lo, int hi) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        // Judged by how the number is written: 8 passes, 8.0 is a floating-point value and is
        // refused.
        if (!it->is_number_integer()) return Fail(field, "must be a whole number");
        // An unsigned value above 2^62 is replaced by 2^62 before it could wrap to a negative
        // number; the range check below then refuses it.
        long long v = it->is_number_unsigned() && it->get<unsigned long long>() > (1ull << 62) ? (1ll << 62)
                                                                                              : it->get<long long>();
        if (v < lo || v > hi) return Fail(field, "must lie between " + std::to_string(lo) + " and " + std::to_string(hi));
        out = static_cast<int>(v);
        return true;
    }
    bool Bool(const json& obj, const char* key, const std::string& field, bool& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_boolean()) return Fail(field, "must be true or false");
        out = it->get<bool>();
        return true;
    }
    bool Text(const json& obj, const char* key, const std::string& field, std::string& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_string()) return Fail(field, "must be text");
        out = it->get<std::string>();
        return true;
    }
    // std::to_string writes six decimals, so 0.5 arrives as "0.500000" and leaves as "0.5", and 4
    // goes from "4.000000" through "4." to "4". Stripping stops at the point, so the zeros of 100
    // survive.
    static std::string Trim(float v) {
        std::string s = std::to_string(v);
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    }
};

// Common bound for coordinates, distances and the kerb radius, in metres. The real lap length is
// not known while parsing, so zones and switches are held against it later, in CheckTrackShape.
constexpr float kBig = 1.0e5f;
constexpr float kGridEdgeMargin = 1.3f;  // m from a grid slot's centre to the road edge

}  // namespace

// Resets out and error first, then reads as much as it can so that one pass shows the author all
// the faults found. On false, out may be partly filled and must not be used. Zone groups are read
// before the speed limits and switches that refer to them by name, whatever their order in the
// JSON.
bool ParseTrackLayout(const json& layout, const std::string& file, TrackLayout& out, std::string& error) {
    Reader r{file, error};
    error.clear();
    out = TrackLayout{};
    if (!layout.is_object()) {
        error = file + ": layout: must be an object";
        return false;
    }
    r.Unknown(layout, "", {"width", "points", "sampleSpacing", "kerbWidth", "kerbMinRadius", "shoulder",
                           "barrierHeight", "waypointSpacing", "visualWaypointSpacing", "grid", "resetDepth",
                           "driftBarriers", "speedLimits", "zoneGroups", "switches"});
    // Default for points without a width of their own; it has to be read before the points are.
    float width = 12.0f;
    r.Number(layout, "width", "width", width, 4.0f, 60.0f);
    r.Number(layout, "sampleSpacing", "sampleSpacing", out.SampleSpacing, 0.5f, 20.0f);
    r.Number(layout, "kerbWidth", "kerbWidth", out.KerbWidth, 0.0f, 5.0f);
    // The file gives a radius, the layout keeps its inverse: a radius of 50 m is stored as a
    // curvature of 0.02. Starting from the inverted default makes a missing field come back to
    // that default, and the lower limit of 1 keeps the second division away from zero.
    float kerbRadius = 1.0f / out.KerbMinCurvature;
    r.Number(layout, "kerbMinRadius", "kerbMinRadius", kerbRadius, 1.0f, kBig);
    out.KerbMinCurvature = 1.0f / kerbRadius;
    r.Number(layout, "shoulder", "shoulder", out.ShoulderWidth, 0.0f, 100.0f);
    r.Number(layout, "barrierHeight", "barrierHeight", out.BarrierHeight, 0.0f, 20.0f);
    r.Number(layout, "waypointSpacing", "waypointSpacing", out.WaypointSpacing, 1.0f, 100.0f);
    r.Number(layout, "visualWaypointSpacing", "visualWaypointSpacing", out.VisualWaypointSpacing, 1.0f, 500.0f);
    r.Number(layout, "resetDepth", "resetDepth", out.ResetDepth, 1.0f, 1000.0f);
    r.Bool(layout, "driftBarriers", "driftBarriers", out.DriftBarriers);

    auto pts = layout.find("points");
    if (pts == layout.end()) {
        r.Fail("points", "missing");
    } else if (!pts->is_array() || pts->size() < 3) {
        r.Fail("points", "must be a list of at least three points");
    } else {
        for (size_t i = 0; i < pts->size(); ++i) {
            const json& p = (*pts)[i];
            std::string f = "points[" + std::to_string(i) + "]";
            if (!p.is_object()) {
                r.Fail(f, "must be an object with x, z and optional y, width, bank");
                continue;
            }
            r.Unknown(p, f + ".", {"x", "y", "z", "width", "bank"});
            if (!p.contains("x") || !p.contains("z")) {
                r.Fail(f, "needs x and z");
                continue;
            }
            TrackControlPoint cp;
            cp.Width = width;
            r.Number(p, "x", f + ".x", cp.Position.x, -kBig, kBig);
            r.Number(p, "y", f + ".y", cp.Position.y, -kBig, kBig);
            r.Number(p, "z", f + ".z", cp.Position.z, -kBig, kBig);
            r.Number(p, "width", f + ".width", cp.Width, 4.0f, 60.0f);
            r.Number(p, "bank", f + ".bank", cp.Bank, -30.0f, 30.0f);
            // Compares with the last point kept, in three dimensions. The pair formed by the last
            // and the first point is left to CheckTrackShape.
            if (!out.Points.empty() && Vector3::Distance(out.Points.back().Position, cp.Position) < 1.0f)
                r.Fail(f, "lies within 1 m of the point before it");
            // Kept even when one of its fields was refused, so the next point still has a
            // neighbour to be compared with.
            out.Points.push_back(cp);
        }
    }

    if (auto g = layout.find("grid"); g != layout.end()) {
        if (!g->is_object()) {
            r.Fail("grid", "must be an object");
        } else {
            r.Unknown(*g, "grid.", {"slots", "firstRow", "rowSpacing", "lateral", "height"});
            r.Int(*g, "slots", "grid.slots", out.GridSlots, 1, 64);
            r.Number(*g, "firstRow", "grid.firstRow", out.GridFirstRow, 0.0f, 200.0f);
            r.Number(*g, "rowSpacing", "grid.rowSpacing", out.GridRowSpacing, 3.0f, 50.0f);
            r.Number(*g, "lateral", "grid.lateral", out.GridLateral, 0.0f, 30.0f);
            r.Number(*g, "height", "grid.height", out.GridHeight, 0.0f, 5.0f);
        }
    }

    std::set<std::string> groups;
    if (auto zg = layout.find("zoneGroups"); zg != layout.end()) {
        if (!zg->is_array()) r.Fail("zoneGroups", "must be a list");
        // The array test is repeated in the condition because size() of a JSON number or string is
        // 1, and indexing such a value would throw.
        for (size_t i = 0; zg->is_array() && i < zg->size(); ++i) {
            const json& z = (*zg)[i];
            std::string f = "zoneGroups[" + std::to_string(i) + "]";
            if (!z.is_object()) {
                r.Fail(f, "must be an object");
                continue;
            }
            r.Unknown(z, f + ".", {"name", "active"});
            ZoneGroupData d;
            r.Text(z, "name", f + ".name", d.Name);
            r.Bool(z, "active", f + ".active", d.Active);
            // An empty name never enters the set, so no later reference can match it.
            if (d.Name.empty())
                r.Fail(f + ".name", "missing");
            else if (!groups.insert(d.Name).second)
                r.Fail(f + ".name", "used twice");
            out.ZoneGroups.push_back(d);
        }
    }

    if (auto sl = layout.find("speedLimits"); sl != layout.end()) {
        if (!sl->is_array()) r.Fail("speedLimits", "must be a list");
        for (size_t i = 0; sl->is_array() && i < sl->size(); ++i) {
            const json& z = (*sl)[i];
            std::string f = "speedLimits[" + std::to_string(i) + "]";
            if (!z.is_object()) {
                r.Fail(f, "must be an object");
                continue;
            }
            r.Unknown(z, f + ".", {"from", "to", "limit", "brake", "group"});
            SpeedLimitZoneData d;
            r.Number(z, "from", f + ".from", d.Span.From, 0.0f, kBig);
            r.Number(z, "to", f + ".to", d.Span.To, 0.0f, kBig);
            r.Number(z, "limit", f + ".limit", d.LimitSpeed, 1.0f, 500.0f);
            r.Bool(z, "brake", f + ".brake", d.NeedBrake);
            r.Text(z, "group", f + ".group", d.Group);
            // A zone cannot run across the start line: on a 1000 m lap, 950 to 50 must be written
            // as 950 to 1000 and 0 to 50.
            if (d.Span.To <= d.Span.From) r.Fail(f + ".to", "must be greater than from");
            // The group is optional here, whereas a switch must name an existing group for both
            // enable and disable.
            if (!d.Group.empty() && !groups.count(d.Group))
                r.Fail(f + ".group", "names no zone group");
            out.SpeedLimits.push_back(d);
        }
    }

    if (auto sw = layout.find("switches"); sw != layout.end()) {
        if (!sw->is_array()) r.Fail("switches", "must be a list");
        for (size_t i = 0; sw->is_array() && i < sw->size(); ++i) {
            const json& z = (*sw)[i];
            std::string f = "switches[" + std::to_string(i) + "]";
            if (!z.is_object()) {
                r.Fail(f, "must be an object");
                continue;
            }
            r.Unknown(z, f + ".", {"at", "enable", "disable"});
            SpeedSwitchData d;
            r.Number(z, "at", f + ".at", d.At, 0.0f, kBig);
            r.Text(z, "enable", f + ".enable", d.Enable);
            r.Text(z, "disable", f + ".disable", d.Disable);
            if (!groups.count(d.Enable)) r.Fail(f + ".enable", "names no zone group");
            if (!groups.count(d.Disable)) r.Fail(f + ".disable", "names no zone group");
            out.Switches.push_back(d);
        }
    }
    return r.ok;
}

namespace {

// Uniform Catmull-Rom segment: it passes through point seg at t = 0 and point seg + 1 at t = 1,
// with the outer two points shaping the tangents, so the road goes through every control point.
Vector3 Spline(const std::vector<TrackControlPoint>& pts, int seg, float t) {
    const int n = static_cast<int>(pts.size());
    // The second modulo is for negative indices, since -1 % n is -1 in C++: with 4 points, ((-1 %
    // 4) + 4) % 4 = 3, the last point.
    auto P = [&](int i) { return pts[((i % n) + n) % n].Position; };
    const Vector3 p0 = P(seg - 1), p1 = P(seg), p2 = P(seg + 1), p3 = P(seg + 2);
    const float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

// Angle in plan, 0 along +z and growing towards +x; the height component is ignored.
float Heading(const Vector3& f) { return std::atan2(f.x, f.z); }

}  // namespace

// Works in two passes over the samples: the first places centres and widths, the second derives
// directions from neighbouring centres and so needs all of them in place. Fewer than three points
// give a geometry without samples.
TrackGeometry BuildTrackGeometry(const TrackLayout& layout) {
    TrackGeometry g;
    const auto& pts = layout.Points;
    const int n = static_cast<int>(pts.size());
    if (n < 3) return g;

    // Dense polyline of the closed spline, with its control parameter (segment + t).
    constexpr int kSub = 48;
    // Three parallel arrays: position, control parameter and distance from the start for each
    // dense point.
    std::vector<Vector3> dense;
    std::vector<float> param, arc;
    dense.reserve(static_cast<size_t>(n * kSub + 1));
    for (int s = 0; s < n; ++s)
        for (int k = 0; k < kSub; ++k) {
            float t = static_cast<float>(k) / kSub;
            dense.push_back(Spline(pts, s, t));
            param.push_back(static_cast<float>(s) + t);
        }
    // Repeating the first point, with parameter n and not 0, closes the loop, so the total
    // includes the last short piece and interpolation there does not run backwards.
    dense.push_back(dense.front());
    param.push_back(static_cast<float>(n));
    arc.resize(dense.size());
    arc[0] = 0.0f;
    for (size_t i = 1; i < dense.size(); ++i) arc[i] = arc[i - 1] + Vector3::Distance(dense[i - 1], dense[i]);
    const float total = arc.back();

    // The spacing is adjusted so that a whole number of steps fills the lap: 1000 m at 3 m gives
    // 333 samples about 3.003 m apart. The last sample lies one step before the lap end, as the
    // end is sample 0 again.
    const int count = std::max(8, static_cast<int>(std::lround(total / layout.SampleSpacing)));
    const float step = total / static_cast<float>(count);
    g.Length = total;
    g.Samples.resize(static_cast<size_t>(count));
    // Kept outside the loop: distances only grow, so the search resumes where it stopped and the
    // arrays are walked once. Starting at 1 keeps j - 1 valid.
    size_t j = 1;
    for (int i = 0; i < count; ++i) {
        const float d = step * static_cast<float>(i);
        while (j + 1 < arc.size() && arc[j] < d) ++j;
        const float t = Mathf::InverseLerp(arc[j - 1], arc[j], d);
        TrackSample& s = g.Samples[static_cast<size_t>(i)];
        s.Distance = d;
        s.Centre = Vector3::LerpUnclamped(dense[j - 1], dense[j], t);
        const float u = Mathf::LerpUnclamped(param[j - 1], param[j], t);
        // The whole part of u picks the control points, the fraction the place between them; the
        // modulo brings u = n back to point 0. For u = 2.25 the fraction 0.25 eases to 0.15625, so
        // widths of 10 and 14 m give 10.625 m.
        const int a = static_cast<int>(std::floor(u)) % n;
        const int b = (a + 1) % n;
        const float f = u - std::floor(u);
        // Width and bank ease between control points so the road has no kinks.
        const float e = f * f * (3.0f - 2.0f * f);
        s.Width = Mathf::LerpUnclamped(pts[a].Width, pts[b].Width, e);
        s.Forward = Vector3{0, 0, Mathf::LerpUnclamped(pts[a].Bank, pts[b].Bank, e)};  // bank, for now
    }
    g.MinHeight = g.Samples[0].Centre.y;
    g.BoundsMin = g.BoundsMax = g.Samples[0].Centre;
    for (int i = 0; i < count; ++i) {
        TrackSample& s = g.Samples[static_cast<size_t>(i)];
        // Must be read before Forward is overwritten below with the real direction.
        const float bank = s.Forward.z * Mathf::Deg2Rad;
        const Vector3 prev = g.Samples[static_cast<size_t>((i + count - 1) % count)].Centre;
        const Vector3 next = g.Samples[static_cast<size_t>((i + 1) % count)].Centre;
        s.Forward = (next - prev).Normalized();
        // r0 and u0 are the unbanked right and up directions. Rotating them about Forward makes a
        // positive bank lower the right side: at 10 degrees, a point 6 m to the right drops by
        // about 1.04 m.
        const Vector3 r0 = Vector3::Cross(Vector3::Up(), s.Forward).Normalized();
        const Vector3 u0 = Vector3::Cross(s.Forward, r0);
        s.Right = r0 * std::cos(bank) - u0 * std::sin(bank);
        s.Up = Vector3::Cross(s.Forward, s.Right).Normalized();
        // Turn between the incoming and outgoing chords. The loops below bring it into -pi to pi,
        // so going from 179 to -179 degrees counts as a turn of 2 degrees and not -358.
        float dh = Heading(next - s.Centre) - Heading(s.Centre - prev);
        while (dh > Mathf::PI) dh -= 2.0f * Mathf::PI;
        while (dh < -Mathf::PI) dh += 2.0f * Mathf::PI;
        // Radians per metre, positive for a right turn: 0.06 rad over a 3 m step is 0.02, a 50 m
        // radius.
        s.Curvature = dh / step;
        g.MinHeight = std::min(g.MinHeight, s.Centre.y);
        // The bounds enclose the centre line only; road width and shoulders reach beyond them.
        g.BoundsMin = Vector3::Min(g.BoundsMin, s.Centre);
        g.BoundsMax = Vector3::Max(g.BoundsMax, s.Centre);
    }
    return g;
}

// Looks up the sample by division, which relies on BuildTrackGeometry spacing the samples evenly
// from distance 0. Without samples it returns a default sample.
TrackSample TrackGeometry::At(float distance) const {
    if (Samples.empty() || Length <= 0.0f) return {};
    const int count = static_cast<int>(Samples.size());
    const float step = Length / static_cast<float>(count);
    // Wraps any distance into one lap, negative ones too: -20 on a 1000 m lap has a floor of -1
    // and becomes 980.
    float d = distance - std::floor(distance / Length) * Length;
    // Rounding can carry d / step up to count, hence the limit to the last index.
    int i = std::min(count - 1, static_cast<int>(d / step));
    float t = Mathf::Clamp01((d - step * static_cast<float>(i)) / step);
    const TrackSample& a = Samples[static_cast<size_t>(i)];
    // After the last sample comes sample 0, so the blend carries on over the start line.
    const TrackSample& b = Samples[static_cast<size_t>((i + 1) % count)];
    TrackSample s;
    s.Distance = d;
    s.Centre = Vector3::LerpUnclamped(a.Centre, b.Centre, t);
    // A blend of two unit vectors is shorter than 1 where they differ, so the directions are
    // normalised again.
    s.Forward = Vector3::LerpUnclamped(a.Forward, b.Forward, t).Normalized();
    s.Right = Vector3::LerpUnclamped(a.Right, b.Right, t).Normalized();
    s.Up = Vector3::LerpUnclamped(a.Up, b.Up, t).Normalized();
    s.Width = Mathf::LerpUnclamped(a.Width, b.Width, t);
    s.Curvature = Mathf::LerpUnclamped(a.Curvature, b.Curvature, t);
    return s;
}

// Positive lateral is to the right. Height is measured along the road's own up direction, so on a
// banked stretch it also shifts the point sideways.
Vector3 TrackGeometry::PointAt(float distance, float lateral, float height) const {
    TrackSample s = At(distance);
    return s.Centre + s.Right * lateral + s.Up * height;
}

// Even slots stand left, odd ones right and half a row further back: with a first row at 10 m and
// 8 m spacing, slots 0 to 3 are 10, 14, 18 and 22 m behind the line. GridDepth repeats this
// formula.
void GridSlot(const TrackLayout& layout, const TrackGeometry& geometry, int index, Vector3& position,
              Vector3& forward) {
    const int row = index / 2, column = index % 2;
    const float behind = layout.GridFirstRow + layout.GridRowSpacing * (static_cast<float>(row) + 0.5f * column);
    // Both columns on the road, however narrow: a car is about 1.9 m wide.
    const float room = std::max(0.0f, 0.5f * geometry.At(-behind).Width - kGridEdgeMargin);
    // Narrow roads pull the columns together: a 4 m road leaves 2 - 1.3 = 0.7 m to each side,
    // while 12 m allows up to 4.7 m.
    const float offset = std::min(layout.GridLateral, room);
    const float lateral = column == 0 ? -offset : offset;
    position = geometry.PointAt(-behind, lateral, layout.GridHeight);
    forward = geometry.At(-behind).Forward;
}

// Returns n + 1 distances for n equal steps, at least three: 1000 m at 30 m gives 33 steps and 34
// values. The last value is the length itself, which on the closed lap is the same place as the
// first. A length or spacing of zero or less gives an empty list.
std::vector<float> WaypointDistances(float length, float spacing) {
    std::vector<float> out;
    if (length <= 0.0f || spacing <= 0.0f) return out;
    const int n = std::max(3, static_cast<int>(std::lround(length / spacing)));
    const float step = length / static_cast<float>(n);
    for (int i = 0; i < n; ++i) out.push_back(step * static_cast<float>(i));
    out.push_back(length);
    return out;
}
