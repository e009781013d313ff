#pragma once
// Point-mass speed over a track's centre line, and what is made from it:
//
// - the speed zones a track gets when its layout authors none (DeriveSpeedZones), so that the
//   computer drivers brake for every bend of a track nobody tuned;
// - the limit lap of a car (LimitLap): the fastest lap a point mass with the car's grip,
//   braking, power and top speed can drive along the centre line.
//
// Both walk the sampled centre line. The corner speed at a sample comes from the tightest
// curvature within a few metres, the bank (a bend banked toward its inside lets a car corner
// faster: v^2 k <= g (mu + tan b) / (1 - mu tan b)) and the lateral grip mu. A backward pass
// brakes into every corner in time (a friction circle: what the bend's lateral load leaves of
// the braking grip); the limit lap adds a forward pass that accelerates out of every corner with
// the car's drive (also inside the friction circle). Both passes run round the closed lap twice so
// the start line sees the speed the lap ends with.
#include <functional>
#include <string>
#include <vector>

#include "game/content/TrackLayout.h"

namespace GameBalance {
class RegimeSettings;
}

/// What a point mass can do, in SI units.
struct PointMassCar {
    float LateralG = 1.0f;  ///< cornering grip (g)
    float BrakeG = 1.0f;    ///< braking deceleration on a straight (g)
    float TopSpeed = 70.0f; ///< m/s
    /// Drive acceleration at a speed (m/s^2) on a straight; none: no forward pass (the car is
    /// assumed to be at its corner speed everywhere it is not braking).
    std::function<float(float speed)> Drive;
};

struct SpeedProfile {
    std::vector<float> Corner;  ///< per sample: the corner speed alone (m/s, capped at the top speed)
    std::vector<float> Speed;   ///< per sample: after the passes (m/s)
    float LapTime = 0.0f;       ///< s, when a forward pass ran
};

SpeedProfile ComputeSpeedProfile(const TrackGeometry& g, const PointMassCar& car);

/// The bank of a sample in degrees (positive lowers the right edge).
float SampleBank(const TrackSample& s);

/// The least room from the centre line to the barriers along the lap (half the road plus the
/// braking ground, m).
float RoomToBarriers(const TrackLayout& layout, const TrackGeometry& g);

/// The point mass the track builder plans the computer drivers' zones for in a regime: the
/// regime's tyre grip and its drivers' top speed, with the margins of docs/tracks.md, and the
/// room to the barriers (close walls leave less room for a driver's error).
PointMassCar ZonePlanningCar(const GameBalance::RegimeSettings* regime, float room);

/// Speed zones for a layout that authors none: one braking zone for every stretch where the
/// planned speed lies below the regime's top speed, cut into short overlapping pieces that follow
/// the bends (each carries the lowest planned speed of its piece).
std::vector<SpeedLimitZoneData> DeriveSpeedZones(const TrackLayout& layout, const TrackGeometry& g,
                                                 const GameBalance::RegimeSettings* regime);

/// A car's own point mass from its drive-test figures: 0-100 km/h time (s), top speed (km/h),
/// 100-0 km/h distance (m) and steady-circle lateral grip (g). Drive follows a(v) = A (1 - (v/vt)^2),
/// with A chosen so that 0-100 takes the measured time.
PointMassCar CarFromFigures(float zeroTo100, float topSpeedKmh, float braking100, float lateralG);
