#pragma once
// Load-time checks of a track file beyond its single fields: a layout whose shape cannot be
// raced, and a computer-car count the grid has no room for. Every fault is a line
// "<file>: <field>: <reason>" appended to `errors`.
#include <cstddef>
#include <string>
#include <vector>

struct TrackLayout;
struct TrackGeometry;
namespace GameBalance {
class TrackPreset;
}

/// Shortest lap a track may have (m): a grid, a start and a bend or two.
constexpr float kMinLapLength = 100.0f;

/// Longest lap (m) and most control points a track may have: the road is built in memory.
constexpr float kMaxLapLength = 200000.0f;
constexpr size_t kMaxTrackPoints = 5000;

/// A layout small enough to build: at most kMaxTrackPoints points and kMaxLapLength of lap.
/// False (with the fault appended) when it is not.
bool CheckTrackSize(const TrackLayout& layout, const std::string& file, std::vector<std::string>& errors);

/// Shape faults of a parsed layout: a last point repeating the first, every point on one line,
/// a lap shorter than kMinLapLength or too short for its grid, speed zones and switches past
/// the end of the lap.
void CheckTrackShape(const TrackLayout& layout, const TrackGeometry& geometry, const std::string& file,
                     std::vector<std::string>& errors);

/// Everything about one track preset: its layout fields, its shape and its computer cars.
void CheckTrackContent(const GameBalance::TrackPreset& preset, std::vector<std::string>& errors);
