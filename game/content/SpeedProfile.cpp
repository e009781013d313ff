#include "game/content/SpeedProfile.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Mathf.h"
#include "game/config/RegimeSettings.h"
#include "game/vehicle/ZR_WheelCollider.h"

namespace {

constexpr float kG = 9.81f;
// The corner speed of a sample is set by the tightest curvature this far before and after it:
// a driver's line is never quite the centre line.
constexpr float kCurvatureWindow = 6.0f;  // m

// Margins of the zone plan (docs/tracks.md, "Speed zones the builder derives").
constexpr float kLateralShare = 0.62f;  // of the tyres' peak sideways coefficient
// Drift drivers are meant to slide: they are planned into the bends on more grip than the
// tyres hold, and brake only for the bends they could not slide through.
constexpr float kDriftLateralShare = 1.0f;
constexpr float kBrakeShare = 0.60f;    // of the tyres' peak forward coefficient
constexpr float kAmpleRoom = 10.0f;     // m from the centre line to the barriers: below this the planned grip shrinks...
constexpr float kTightRoom = 4.0f;      // ...down to kTightShare at this much room
constexpr float kTightShare = 0.95f;
constexpr float kReaction = 0.35f;      // s of the approach speed: zones start this much earlier
// Derived zones are cut into pieces: each at most this long, turning at most this much, and
// spanning at most this much of the planned speed (its limit is the lowest planned in it).
constexpr float kMaxPiece = 40.0f;      // m
constexpr float kMaxPieceTurn = 0.35f;  // rad
constexpr float kMaxPieceDrop = 8.0f;   // km/h
constexpr float kBelowTop = 3.0f;       // km/h: stretches planned this close to the top speed get no zone
constexpr float kCorneringSlack = 2.0f; // km/h: a piece planned this close to its bends' own speed is cornering, not braking

float Peak(float normalised) {
    using ZR_Physics::ZR_WheelCollider;
    return Mathf::Lerp(ZR_WheelCollider::minExtremumValue, ZR_WheelCollider::maxExtremumValue, normalised);
}

float CornerSpeed(float curvature, float bankDeg, float lateralG, float top) {
    const float k = std::fabs(curvature);
    if (k < 1e-5f) return top;
    // A bank toward the inside of the bend helps; toward the outside it takes grip away.
    const float tanB = std::tan(bankDeg * Mathf::Deg2Rad) * (curvature > 0.0f ? 1.0f : -1.0f);
    const float mu = lateralG;
    const float denominator = std::max(0.05f, 1.0f - mu * tanB);
    const float a = kG * std::max(0.05f, mu + tanB) / denominator;
    return std::min(top, std::sqrt(a / k));
}

}  // namespace

float RoomToBarriers(const TrackLayout& layout, const TrackGeometry& g) {
    float room = 1e9f;
    for (const TrackSample& s : g.Samples) room = std::min(room, 0.5f * s.Width + layout.ShoulderWidth);
    return g.Samples.empty() ? 0.0f : room;
}

float SampleBank(const TrackSample& s) {
    const float horizontal = std::sqrt(std::max(0.0f, 1.0f - s.Forward.y * s.Forward.y));
    const float sinBank = horizontal > 1e-4f ? Mathf::Clamp(-s.Right.y / horizontal, -1.0f, 1.0f) : 0.0f;
    return std::asin(sinBank) * Mathf::Rad2Deg;
}

SpeedProfile ComputeSpeedProfile(const TrackGeometry& g, const PointMassCar& car) {
    SpeedProfile p;
    const size_t n = g.Samples.size();
    if (n < 3 || g.Length <= 0.0f) return p;
    const float step = g.Length / static_cast<float>(n);
    const int window = std::max(1, static_cast<int>(std::ceil(kCurvatureWindow / step)));
    const float latMax = car.LateralG * kG;
    const float brake = car.BrakeG * kG;

    // Lateral acceleration the corner asks for at speed v, as a share of what the tyres give.
    std::vector<float> curvature(n), latCapacity(n);
    p.Corner.resize(n);
    for (size_t i = 0; i < n; ++i) {
        float k = 0.0f;
        for (int d = -window; d <= window; ++d) {
            const float c = g.Samples[(i + n + static_cast<size_t>(d + static_cast<int>(n))) % n].Curvature;
            if (std::fabs(c) > std::fabs(k)) k = c;
        }
        curvature[i] = k;
        p.Corner[i] = CornerSpeed(k, SampleBank(g.Samples[i]), car.LateralG, car.TopSpeed);
        latCapacity[i] = std::max(1e-3f, p.Corner[i] * p.Corner[i] * std::fabs(k));
    }
    auto longShare = [&](size_t i, float v) {
        // The friction circle: what the bend's lateral load leaves for braking or drive.
        const float lat = v * v * std::fabs(curvature[i]);
        const float cap = std::max(latCapacity[i], latMax);
        const float r = Mathf::Clamp01(lat / cap);
        return std::sqrt(std::max(0.0f, 1.0f - r * r));
    };

    p.Speed = p.Corner;
    if (car.Drive) {
        // Forward: accelerate out of each corner, twice round so the lap closes.
        float v = p.Corner[0];
        for (size_t pass = 0; pass < 2 * n; ++pass) {
            const size_t i = pass % n;
            v = std::min(v, p.Corner[i]);
            if (pass >= n) p.Speed[i] = v;
            const float a = std::max(0.0f, car.Drive(v)) * longShare(i, v);
            v = std::min(car.TopSpeed, std::sqrt(v * v + 2.0f * a * step));
        }
    }
    // Backward: brake into each corner in time.
    float v = p.Speed[0];
    for (size_t pass = 0; pass < 2 * n; ++pass) {
        const size_t i = (2 * n - 1 - pass) % n;
        v = std::min(v, p.Speed[i]);
        p.Speed[i] = v;
        const float a = brake * longShare(i, v);
        v = std::sqrt(v * v + 2.0f * std::max(0.1f * brake, a) * step);
    }
    if (car.Drive) {
        double t = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const float avg = 0.5f * (p.Speed[i] + p.Speed[(i + 1) % n]);
            t += step / std::max(0.1f, avg);
        }
        p.LapTime = static_cast<float>(t);
    }
    return p;
}

PointMassCar ZonePlanningCar(const GameBalance::RegimeSettings* regime, float room) {
    PointMassCar car;
    float sideways = 1.6f, forward = 1.3f;
    if (regime) {
        sideways = std::min(Peak(regime->FrontWheelsConfig().SidewaysFriction), Peak(regime->RearWheelsConfig().SidewaysFriction));
        forward = std::min(Peak(regime->FrontWheelsConfig().ForwardFriction), Peak(regime->RearWheelsConfig().ForwardFriction));
        car.TopSpeed = regime->GetAiConfig().MaxSpeed / 3.6f;
    } else {
        car.TopSpeed = 160.0f / 3.6f;
    }
    const float narrow = Mathf::Lerp(kTightShare, 1.0f, Mathf::InverseLerp(kTightRoom, kAmpleRoom, room));
    const bool drift = dynamic_cast<const GameBalance::DriftRegimeSettings*>(regime) != nullptr;
    car.LateralG = (drift ? kDriftLateralShare : kLateralShare) * sideways * narrow;
    car.BrakeG = kBrakeShare * forward;
    return car;
}

std::vector<SpeedLimitZoneData> DeriveSpeedZones(const TrackLayout& layout, const TrackGeometry& g,
                                                 const GameBalance::RegimeSettings* regime) {
    std::vector<SpeedLimitZoneData> zones;
    const size_t n = g.Samples.size();
    if (n < 3) return zones;
    const float step = g.Length / static_cast<float>(n);
    PointMassCar car = ZonePlanningCar(regime, RoomToBarriers(layout, g));
    const bool drift = dynamic_cast<const GameBalance::DriftRegimeSettings*>(regime) != nullptr;
    const float top = car.TopSpeed;
    SpeedProfile p = ComputeSpeedProfile(g, car);
    if (p.Speed.empty()) return zones;

    // The driver reacts late: each sample also takes the planned speed of the samples it will
    // reach within the reaction time.
    std::vector<float> plan(n);
    for (size_t i = 0; i < n; ++i) {
        const int ahead = static_cast<int>(std::ceil(p.Speed[i] * kReaction / step));
        float v = p.Speed[i];
        for (int d = 1; d <= ahead; ++d) v = std::min(v, p.Speed[(i + static_cast<size_t>(d)) % n]);
        plan[i] = v;
    }

    const float limitTop = top * 3.6f - kBelowTop;
    const size_t piece = std::max<size_t>(1, static_cast<size_t>(std::lround(kMaxPiece / step)));
    // Start the walk at a sample with no zone so that a stretch is never cut at the start line.
    size_t start = 0;
    while (start < n && plan[start] * 3.6f < limitTop) ++start;
    if (start == n) start = 0;
    for (size_t k = 0; k < n;) {
        const size_t i = (start + k) % n;
        if (plan[i] * 3.6f >= limitTop) {
            ++k;
            continue;
        }
        // A piece of this stretch: short in bends (a straight box must follow the road) and
        // where the planned speed falls fast (each piece is one limit), long on straights.
        float lowest = plan[i], highest = plan[i], turn = 0.0f;
        size_t len = 0;
        while (len < piece && k + len < n) {
            const size_t j = (start + k + len) % n;
            if (plan[j] * 3.6f >= limitTop) break;
            turn += std::fabs(g.Samples[j].Curvature) * step;
            const float lo = std::min(lowest, plan[j]), hi = std::max(highest, plan[j]);
            if (len > 0 && (turn > kMaxPieceTurn || (hi - lo) * 3.6f > kMaxPieceDrop)) break;
            lowest = lo;
            highest = hi;
            ++len;
        }
        // Pieces overlap so that a car never drops out between two of them in a bend (the boxes
        // are straight; their outer corners part by the turn of the piece times its half width).
        const float from = g.Samples[i].Distance;
        const float length = static_cast<float>(len) * step;
        float overlap = 0.3f;
        for (size_t d = 0; d < len; ++d) {
            const TrackSample& s = g.Samples[(i + d) % n];
            overlap = std::max(overlap, std::fabs(s.Curvature) * length * (0.5f * s.Width + layout.ShoulderWidth));
        }
        SpeedLimitZoneData z;
        z.Span.From = from - overlap;
        z.Span.To = from + length + overlap;
        if (z.Span.From < 0.0f) {
            z.Span.From += g.Length;
            z.Span.To += g.Length;
        }
        z.LimitSpeed = std::max(5.0f, std::floor(lowest * 3.6f));
        // Braking where the car slows for what lies ahead; in the bend itself, at the bend's own
        // speed, lifting only: the computer driver's brake is all or nothing, and a car pushed a
        // little over the limit mid-bend would lock its wheels and slide into the outside wall.
        // Drift drivers keep their brakes everywhere (they slide on purpose).
        bool cornering = !drift;
        for (size_t d = 0; d < len && cornering; ++d) {
            const size_t j = (i + d) % n;
            if ((p.Corner[j] - plan[j]) * 3.6f > kCorneringSlack) cornering = false;
        }
        z.NeedBrake = !cornering;
        zones.push_back(z);
        k += len;
    }
    std::sort(zones.begin(), zones.end(), [](const SpeedLimitZoneData& a, const SpeedLimitZoneData& b) {
        return a.Span.From < b.Span.From;
    });
    return zones;
}

PointMassCar CarFromFigures(float zeroTo100, float topSpeedKmh, float braking100, float lateralG) {
    PointMassCar car;
    const float v100 = 100.0f / 3.6f;
    car.TopSpeed = std::max(v100 + 1.0f, topSpeedKmh / 3.6f);
    car.LateralG = lateralG > 0.0f ? lateralG : 1.0f;
    car.BrakeG = braking100 > 0.0f ? v100 * v100 / (2.0f * braking100 * kG) : 1.0f;
    const float vt = car.TopSpeed;
    const float t = zeroTo100 > 0.0f ? zeroTo100 : 10.0f;
    // t(0 -> v) = vt / A * atanh(v / vt) for a(v) = A (1 - (v / vt)^2).
    const float A = vt * std::atanh(std::min(0.999f, v100 / vt)) / t;
    car.Drive = [A, vt](float v) { return A * (1.0f - (v / vt) * (v / vt)); };
    return car;
}
