// racer --headless --track-report TRACK
//
// What the track builder makes of a track's layout for the computer drivers, and each car's
// limit lap on it:
//   - the speed zones in use: the track's own, or (when it authors none) the ones derived from
//     the layout, summed up per stretch (where, how slow, the tightest radius, the bank);
//   - per car of the track's regime: the limit lap, a point mass over the centre line with the
//     car's own grip, braking, power and top speed as the drive test measures them, and the same
//     lap held to the computer drivers' top speed (the regime's MaxSpeed), which is what a
//     computer driver's best lap is measured against.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Modes.h"
#include "engine/core/Format.h"
#include "engine/core/World.h"
#include "game/config/B.h"
#include "game/config/OtherExtentions.h"
#include "game/config/Resources.h"
#include "game/content/CarDriveTest.h"
#include "game/content/SpeedProfile.h"
#include "game/content/TrackLayout.h"
#include "game/vehicle/CarController.h"

namespace {

std::string LapTime(float seconds) {
    const int total = static_cast<int>(std::lround(seconds * 100.0f));
    return Format("{0}:{1:00}.{2:00}", total / 6000, (total / 100) % 60, total % 100);
}

struct Stretch {
    float from = 0, to = 0, slowest = 1e9f;
};

// Overlapping zones in a row form one stretch.
std::vector<Stretch> Stretches(const std::vector<SpeedLimitZoneData>& zones) {
    std::vector<Stretch> out;
    for (const SpeedLimitZoneData& z : zones) {
        if (!out.empty() && z.Span.From <= out.back().to + 0.5f && z.Group.empty()) {
            out.back().to = std::max(out.back().to, z.Span.To);
            out.back().slowest = std::min(out.back().slowest, z.LimitSpeed);
        } else {
            out.push_back({z.Span.From, z.Span.To, z.LimitSpeed});
        }
    }
    return out;
}

}  // namespace

int RunTrackReport(const Options& options) {
    GameBalance::TrackPreset* track = nullptr;
    for (auto& t : B::GameSettings()->Tracks())
        if (t && (t->Name() == options.trackReport || t->SceneName() == options.trackReport)) track = t.Get();
    if (!track) {
        std::fprintf(stderr, "racer: --track-report: no track '%s' (racer --list tracks)\n", options.trackReport.c_str());
        return 2;
    }
    TrackLayout layout;
    std::string error;
    const std::string file = track->SourceFile().empty() ? track->Name() : track->SourceFile();
    if (!ParseTrackLayout(track->LayoutData(), file, layout, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        return 2;
    }
    const TrackGeometry g = BuildTrackGeometry(layout);
    GameBalance::RegimeSettings* regime = track->RegimeSettings();
    float narrow = 1e9f, wide = 0.0f, flatBank = 0.0f, steepBank = 0.0f, low = 1e9f, high = -1e9f;
    for (const TrackSample& s : g.Samples) {
        narrow = std::min(narrow, s.Width);
        wide = std::max(wide, s.Width);
        const float b = SampleBank(s);
        flatBank = std::min(flatBank, b);
        steepBank = std::max(steepBank, b);
        low = std::min(low, s.Centre.y);
        high = std::max(high, s.Centre.y);
    }
    std::printf("%s (%s), %s regime: lap %.0f m, %.0f-%.0f m wide, bank %ld to %ld degrees, %.0f m of climb\n",
                track->Name().c_str(), track->TrackName().c_str(), regime ? regime->RegimeCaption().c_str() : "no",
                g.Length, narrow, wide, std::lround(flatBank), std::lround(steepBank), high - low);

    const bool derived = layout.SpeedLimits.empty();
    const std::vector<SpeedLimitZoneData> zones = derived ? DeriveSpeedZones(layout, g, regime) : layout.SpeedLimits;
    const PointMassCar plan = ZonePlanningCar(regime, RoomToBarriers(layout, g));
    if (derived) {
        const auto lifting = std::count_if(zones.begin(), zones.end(), [](const SpeedLimitZoneData& z) { return !z.NeedBrake; });
        const std::string inBends = lifting > 0 ? Format(" ({0} in bends, lifting only)", static_cast<long long>(lifting)) : "";
        std::printf("Speed zones: derived from the layout (the track authors none), %zu zones%s; planned with %.2f g in "
                    "bends, %.2f g braking, top speed %.0f km/h\n",
                    zones.size(), inBends.c_str(), plan.LateralG, plan.BrakeG, plan.TopSpeed * 3.6f);
    } else
        std::printf("Speed zones: %zu authored by the track (none derived)\n", zones.size());
    for (const Stretch& st : Stretches(zones)) {
        // The tightest bend and its bank within the stretch.
        float tightest = 0.0f, bank = 0.0f;
        for (const TrackSample& s : g.Samples) {
            float d = s.Distance;
            if (d < st.from) d += g.Length;
            if (d < st.from || d > st.to) continue;
            if (std::fabs(s.Curvature) > tightest) {
                tightest = std::fabs(s.Curvature);
                bank = SampleBank(s);
            }
        }
        const std::string radius = tightest > 1e-4f ? Format("{0:0} m", 1.0f / tightest) : std::string("straight");
        std::printf("  %6.0f to %6.0f m: down to %3.0f km/h, tightest radius %s, bank %ld degrees\n",
                    std::fmod(st.from, g.Length), std::fmod(st.to, g.Length), st.slowest, radius.c_str(), std::lround(bank));
    }

    // Limit laps: each car of the regime measured on the test ground first.
    std::vector<GameBalance::CarPreset*> cars;
    if (regime)
        for (auto& c : regime->AvailableCars())
            if (c) cars.push_back(c.Get());
    if (cars.empty()) return 0;
    CarHooks::Reset();
    if (regime) CarHooks::RegimeSettings = [regime] { return regime; };
    const float cap = regime ? regime->GetAiConfig().MaxSpeed : 160.0f;
    std::printf("Limit lap (a point mass on the centre line with the car's measured figures; "
                "in brackets held to the computer drivers' %.0f km/h):\n", cap);
    for (GameBalance::CarPreset* car : cars) {
        const CarFigures f = MeasureCar(World::Current(), car->CarPrefab());
        PointMassCar pm = CarFromFigures(f.ZeroTo100, f.TopSpeed, f.Braking100, f.LateralG);
        const float full = ComputeSpeedProfile(g, pm).LapTime;
        pm.TopSpeed = std::min(pm.TopSpeed, cap / 3.6f);
        const float held = ComputeSpeedProfile(g, pm).LapTime;
        std::printf("  %s (%s): %s (%s); grip %.2f g, braking %.2f g, 0-100 km/h %.2f s, top speed %.0f km/h\n",
                    car->Name().c_str(), car->CarCaption().c_str(), LapTime(full).c_str(), LapTime(held).c_str(),
                    f.LateralG, pm.BrakeG, f.ZeroTo100, f.TopSpeed);
    }
    std::fflush(stdout);
    return 0;
}
