/*
 * Takes a track preset through its load checks in a fixed order: the layout is parsed, its size is
 * bounded, and only then is the road geometry built and its shape and crossings judged. A parse or
 * size fault ends the run, since the later steps need a complete layout and a bounded amount of
 * work. Faults are appended to the caller's list, so one run can report several. Grid, zones and
 * switches are compared with the built lap length, which the parser does not know yet.
 */
#include "game/content/TrackChecks.h"

#include "game/content/TrackCrossings.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/core/Format.h"
#include "game/config/ContentReader.h"
#include "game/config/TrackPreset.h"
#include "game/content/TrackLayout.h"

namespace {

// Rounds to a tenth of a metre for messages: 123.456 becomes 123.5. The checks themselves compare
// the unrounded values.
std::string Metres(float v) { return GameBalance::ContentReader::Plain(std::round(v * 10.0f) / 10.0f) + " m"; }

/// How far behind the start line the last grid slot stands (m).
float GridDepth(const TrackLayout& layout) {
    // Same stagger as GridSlot, so the two must change together. With 8 slots last is 7: 7 / 2
    // gives 3 whole rows and the odd slot adds half a row, so the depth is the first row plus 3.5
    // row spacings.
    const int last = std::max(0, layout.GridSlots - 1);
    return layout.GridFirstRow + layout.GridRowSpacing * (static_cast<float>(last / 2) + 0.5f * (last % 2));
}

}  // namespace

bool CheckTrackSize(const TrackLayout& layout, const std::string& file, std::vector<std::string>& errors) {
    const auto& pts = layout.Points;
    if (pts.size() > kMaxTrackPoints) {
        errors.push_back(file + ": layout.points: " + std::to_string(pts.size()) + " points are more than " +
                         std::to_string(kMaxTrackPoints));
        return false;
    }
    // The road through the points is no shorter than the lines between them.
    double around = 0.0;
    // The index wraps so that the closing leg from the last point to the first is counted too.
    for (size_t i = 0; i < pts.size(); ++i)
        around += Vector3::Distance(pts[i].Position, pts[(i + 1) % pts.size()].Position);
    if (around > kMaxLapLength) {
        errors.push_back(file + ": layout.points: the lap is longer than " + Metres(kMaxLapLength) + " (" +
                         Metres(static_cast<float>(around)) + " between the points alone)");
        return false;
    }
    return true;
}

void CheckTrackShape(const TrackLayout& layout, const TrackGeometry& geometry, const std::string& file,
                     std::vector<std::string>& errors) {
    auto fail = [&](const std::string& field, const std::string& reason) {
        errors.push_back(file + ": layout." + field + ": " + reason);
    };
    const auto& pts = layout.Points;
    const size_t n = pts.size();
    if (n < 3) return;  // reported by the reader

    // The lap closes by itself from the last point back to the first.
    if (Vector3::Distance(pts.back().Position, pts.front().Position) < 1.0f)
        fail(Format("points[{0}]", static_cast<long long>(n - 1)),
             "lies within 1 m of points[0]; the lap closes by itself, leave the repeated point out");

    // Seen from above, every point on one line: the road would run out and straight back.
    size_t far = 0;
    float farDist = 0.0f;
    auto flat = [](const Vector3& v) { return Vector3(v.x, 0.0f, v.z); };
    // The point farthest from the first one gives the line its direction; the longest baseline
    // makes it least sensitive to small offsets.
    for (size_t i = 1; i < n; ++i) {
        const float d = Vector3::Distance(flat(pts[i].Position), flat(pts[0].Position));
        if (d > farDist) {
            farDist = d;
            far = i;
        }
    }
    float spread = 0.0f;
    // When all points coincide in plan there is no direction to divide out; spread then stays 0
    // and the fault is still raised.
    if (farDist > 0.0f) {
        const Vector3 a = flat(pts[0].Position), dir = (flat(pts[far].Position) - a) / farDist;
        for (const TrackControlPoint& p : pts) {
            const Vector3 off = flat(p.Position) - a;
            // As dir has unit length, this is the distance from the line: for dir (1, 0, 0) and an
            // offset of (4, 0, 3) it is |4 * 0 - 3 * 1| = 3 m.
            spread = std::max(spread, std::fabs(off.x * dir.z - off.z * dir.x));
        }
    }
    if (spread < 1.0f) fail("points", "all points lie on one straight line (seen from above); a lap needs bends");

    const float lap = geometry.Length;
    // Written as a negated comparison so that a NaN length fails as well.
    if (!(lap >= kMinLapLength)) {
        fail("points", "the lap is " + Metres(lap) + " long; a track needs at least " + Metres(kMinLapLength));
    } else if (GridDepth(layout) > 0.5f * lap) {
        fail("grid", "the grid reaches " + Metres(GridDepth(layout)) + " behind the start line, more than half the " +
                         Metres(lap) + " lap");
    }

    for (size_t i = 0; i < layout.SpeedLimits.size(); ++i) {
        const TrackSpan& span = layout.SpeedLimits[i].Span;
        const std::string f = Format("speedLimits[{0}]", static_cast<long long>(i));
        // A zone may end exactly at the lap length but not start there, because that spot is
        // already distance 0 of the next lap.
        if (span.From >= lap)
            fail(f + ".from", Metres(span.From) + " lies beyond the end of the " + Metres(lap) + " lap");
        else if (span.To > lap)
            fail(f + ".to", Metres(span.To) + " lies beyond the end of the " + Metres(lap) +
                                " lap (split a zone across the start line in two)");
    }
    for (size_t i = 0; i < layout.Switches.size(); ++i)
        if (layout.Switches[i].At >= lap)
            fail(Format("switches[{0}].at", static_cast<long long>(i)),
                 Metres(layout.Switches[i].At) + " lies beyond the end of the " + Metres(lap) + " lap");
}

void CheckTrackContent(const GameBalance::TrackPreset& preset, std::vector<std::string>& errors) {
    const std::string& file = preset.SourceFile().empty() ? preset.Name() : preset.SourceFile();
    TrackLayout layout;
    std::string error;
    if (!ParseTrackLayout(preset.LayoutData(), file, layout, error)) {
        std::stringstream lines(error);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) errors.push_back(line);
        return;
    }
    if (!CheckTrackSize(layout, file, errors)) return;
    // The list may already hold faults from earlier calls, so the count is compared, not whether
    // the list is empty.
    const size_t before = errors.size();
    const TrackGeometry geometry = BuildTrackGeometry(layout);
    CheckTrackShape(layout, geometry, file, errors);
    // A road that meets itself (only asked of a shape that is otherwise sound).
    if (errors.size() == before && !CheckTrackCrossings(layout, geometry, file, error)) errors.push_back(error);
    // The player takes one slot of the grid.
    if (preset.AIsCount() > layout.GridSlots - 1)
        errors.push_back(file + ": ais: " + std::to_string(preset.AIsCount()) +
                         " computer cars do not fit the grid: layout.grid.slots is " +
                         std::to_string(layout.GridSlots) + ", room for " + std::to_string(layout.GridSlots - 1) +
                         " besides the player");
}
