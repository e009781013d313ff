#pragma once
// Where a track's road passes over or beside another stretch of itself.
//
// Every stretch of road owns a corridor: the road, its braking ground and its barriers, out to
// the barriers' outer faces. Two stretches that are far apart along the route but whose
// corridors overlap in plan must be separated in height by a bridge's clearance, else the road
// crosses itself at grade (and its barriers stand across the other road).
#include <string>
#include <vector>

#include "game/content/TrackLayout.h"

/// Height between a road and a road crossing over it that a layout must keep (m): room for the
/// cars and the lower road's barriers under the upper road's deck and barrier feet.
float CrossingClearance(const TrackLayout& layout);

/// False with "<file>: layout.points[k]: <reason>" when the road meets another stretch of
/// itself with less than CrossingClearance between them (k: the control point nearest the spot).
bool CheckTrackCrossings(const TrackLayout& layout, const TrackGeometry& geometry, const std::string& file,
                         std::string& error);

/// For each sample of the geometry: true where the road passes over another stretch (a bridge
/// deck, seen from below).
std::vector<bool> BridgeSamples(const TrackLayout& layout, const TrackGeometry& geometry);
