// racer --race / --list, and the first scene of a run without a mode (the start screen).
//
//   racer --race TRACK [--car CAR] [--ai N] [--laps N] [--autopilot] [--exit-after-race]
//
// sets the launch parameters as the menus do and loads the race through the scene loader.
// --autopilot hands the player's car to the computer driver once the race scene is up;
// --exit-after-race prints the final standings (one line per car) when the race ends and quits.
#include <algorithm>
#include <cmath>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Modes.h"
#include "engine/core/Application.h"
#include "engine/core/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/Rigidbody.h"
#include "engine/input/Input.h"
#include "game/ai/DriftAIControl.h"
#include "game/config/B.h"
#include "game/config/OtherExtentions.h"
#include "game/config/Resources.h"
#include "game/content/TrackInfo.h"
#include "game/content/TrackLayout.h"
#include "game/content/TrackMeshes.h"
#include "game/content/TrackScenes.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/ui/menus/MenuScenes.h"
#include "game/race/WorldLoading.h"
#include "game/ui/race/RaceResults.h"
#include "game/profile/PlayerProfile.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/UserControl.h"

using GameBalance::CarPreset;
using GameBalance::TrackPreset;

namespace {

// How long --exit-after-race waits for a race to end (game time): five minutes plus every lap at
// 18 km/h, slower than any car that still drives. A 100-lap race of a long track is given the
// time it needs; a race that cannot end still ends the program.
constexpr double kRaceTimeBase = 300.0;    // s
constexpr double kSlowestAverage = 5.0;  // m/s

double RaceTimeLimit(const TrackPreset& track) {
    std::vector<Vector3> outline;
    float lapLength = 0.0f;
    if (!GetTrackOutline(track, outline, lapLength)) lapLength = 0.0f;
    return kRaceTimeBase + std::max(1, track.LapsCount()) * static_cast<double>(lapLength) / kSlowestAverage;
}
// A car whose progress does not grow for this long counts as stalled (s).
constexpr float kStallReport = 1.0f;
// Closing speed into a barrier (km/h) from which a contact counts as a hit.
constexpr float kBarrierHitKmh = 8.0f;
// Barrier hits listed one by one in the log (the report counts them all).
constexpr int kHitsListed = 20;

std::string RegimeCaption(const GameBalance::RegimeSettings* r) { return r ? r->RegimeCaption() : "-"; }

const CarPreset* PresetOfCar(const CarController& car) {
    const std::string& name = car.GetGameObject()->Name();
    for (CarPreset* p : GameBalance::Resources::FindAll<CarPreset>())
        if (p->CarPrefab() == name) return p;
    return nullptr;
}

// Watches the race on behalf of the command line: takes the wheel for --autopilot, measures how
// long cars stand still, and prints the standings for --exit-after-race.
class RaceModeDirector : public Component {
public:
    bool Autopilot = false;
    bool ExitAfterRace = false;
    double TimeLimit = kRaceTimeBase;

    void Update() override {
        GameController* gc = GameController::Instance();
        if (!gc) return;
        if (gc != m_Seen.Get()) {
            m_Seen = gc;
            m_PilotDone = m_GridPrinted = m_Printed = m_Quit = m_CpuStarted = false;
            m_Progress.clear();
            m_Contacts = {};
            m_Subscribed.clear();
            m_StartTime = Time::GameTime();
        }
        if (Autopilot && !m_PilotDone) {
            if (CarController* car = GameController::PlayerCar()) {
                if (auto* uc = car->GetComponent<UserControl>()) uc->SetEnabled(false);
                if (!car->GetComponent<DriftAIControl>()) car->GetGameObject()->AddComponent<DriftAIControl>();
                m_PilotDone = true;
            }
        }
        if (!m_GridPrinted && GameController::RaceEntity()) {
            std::string grid;
            for (CarController* car : GameController::AllCars()) {
                if (!grid.empty()) grid += ", ";
                CarStatistic* s = GameController::RaceEntity()->StatisticsOf(car);
                const CarPreset* preset = PresetOfCar(*car);
                grid += (s ? s->PlayerName() : car->GetGameObject()->Name()) + " (" +
                        (preset ? preset->CarCaption() : "?") + ")";
            }
            Log::Info("Grid: {0}", grid);
            m_GridPrinted = true;
        }
        if (GameController::RaceIsStarted() && !GameController::RaceIsEnded()) {
            WatchStalls();
            WatchContacts();
        }
        if (GameController::RaceIsEnded() && !m_Printed) {
            m_Printed = true;
            m_EndTime = Time::GameTime();
            const int frames = Time::FrameCount() - m_Frames;
            Log::Info("Race figures: {0} frames, CPU {1:0.000} ms per frame", frames,
                      frames > 0 ? (Cpu() - m_Cpu) * 1000.0 / frames : 0.0);
            PrintStandings();
        }
        // The end screen books the results once every car has finished: wait for it (a few
        // seconds at most, for scenes without one) before leaving.
        if (ExitAfterRace && m_Printed && !m_Quit &&
            (ResultsBookedThisRace() || Time::GameTime() - m_EndTime > kBookingWait)) {
            m_Quit = true;
            Application::Quit(0);
        }
        if (ExitAfterRace && !m_Printed && Time::GameTime() - m_StartTime > TimeLimit) {
            Log::Error("Race did not end within {0} seconds", static_cast<long long>(std::ceil(TimeLimit)));
            m_Printed = true;
            Application::Quit(1);
        }
    }

private:
    static constexpr float kUnset = -1e30f;
    struct Watch {
        float best = kUnset;
        double since = 0.0;
        float longest = 0.0f;
    };

    void WatchStalls() {
        const double now = Time::GameTime();
        for (CarController* car : GameController::AllCars()) {
            PositioningCar* pc = car->GetComponent<PositioningCar>();
            if (!pc || pc->IsFinished()) continue;
            Watch& w = m_Progress[car->InstanceId()];
            // Cars on the grid behind the line have no progress yet: their approach counts.
            float progress = pc->ProgressDistance();
            if (progress <= 0.0f && pc->Circuit())
                progress = -Vector3::Distance(car->GetTransform().Position(), pc->Circuit()->GetRoutePosition(0.0f));
            if (w.best == kUnset) {
                w.best = progress;
                w.since = now;
            } else if (progress > w.best + 0.5f) {
                w.best = progress;
                w.since = now;
            } else {
                w.longest = std::max(w.longest, static_cast<float>(now - w.since));
            }
        }
    }

    // Barrier contacts, cars over the barriers or high above the road, and falls off the world,
    // for the race report (tests and modders read it).
    struct Contacts {
        int barrierHits = 0;
        float hardestHit = 0.0f;  // km/h into the barrier
        int falls = 0;
        float highest = 0.0f;     // m above the road plane under the car
        std::map<uint64_t, bool> over;  // cars seen beyond a barrier, by instance id
    };

    void WatchContacts() {
        GameObject* trackRoot = GameObject::Find("Track");
        TrackInfo* info = trackRoot ? trackRoot->GetComponent<TrackInfo>() : nullptr;
        if (!info) return;
        for (CarController* car : GameController::AllCars()) {
            if (!m_Subscribed.insert(car->InstanceId()).second) continue;
            const int barrierLayer = info->BarrierLayer;
            car->CollisionAction.Add([this, barrierLayer](CarController& self, const Collision* c) {
                if (!c) {
                    ++m_Contacts.falls;  // the reset volume under the world
                    return;
                }
                GameObject* other = c->gameObject.Get();
                if (!other || other->Layer() != barrierLayer || c->contacts.empty()) return;
                const float closing = std::fabs(Vector3::Dot(c->relativeVelocity, c->contacts.front().normal)) * 3.6f;
                if (!(closing >= kBarrierHitKmh)) return;  // a scrape along the wall
                ++m_Contacts.barrierHits;
                m_Contacts.hardestHit = std::max(m_Contacts.hardestHit, closing);
                if (m_Contacts.barrierHits <= kHitsListed) {
                    PositioningCar* pc = self.GetComponent<PositioningCar>();
                    CarStatistic* st = GameController::RaceEntity() ? GameController::RaceEntity()->StatisticsOf(&self) : nullptr;
                    const float lap = pc && pc->LapLength() > 0.0f ? pc->LapLength() : 1.0f;
                    const float d = pc ? pc->ProgressDistance() : 0.0f;
                    // Which side: the inside or the outside of the bend there.
                    std::string side = "";
                    if (GameObject* root = GameObject::Find("Track"))
                        if (TrackInfo* ti = root->GetComponent<TrackInfo>()) {
                            const TrackSample s = ti->Geometry.At(d);
                            const float lateral = Vector3::Dot(c->contacts.front().point - s.Centre, s.Right);
                            if (std::fabs(s.Curvature) > 1e-3f)
                                side = (lateral > 0.0f) == (s.Curvature > 0.0f) ? " (inside of the bend)" : " (outside of the bend)";
                        }
                    Log::Info("Barrier hit: {0} at {1} m of lap {2}{5}, {3} km/h into it, {4} km/h", st ? st->PlayerName() : "?",
                              static_cast<long long>(std::lround(d - std::floor(d / lap) * lap)),
                              static_cast<long long>(std::floor(d / lap)) + 1, static_cast<long long>(std::lround(closing)),
                              static_cast<long long>(std::lround(self.SpeedInHour())), side);
                }
            });
        }
        const TrackGeometry& g = info->Geometry;
        if (g.Samples.empty()) return;
        for (CarController* car : GameController::AllCars()) {
            const Vector3 p = car->GetTransform().Position();
            size_t nearest = 0;
            float best = 1e30f;
            for (size_t i = 0; i < g.Samples.size(); ++i) {
                const Vector3& c = g.Samples[i].Centre;
                const float d = (c.x - p.x) * (c.x - p.x) + (c.z - p.z) * (c.z - p.z) + 0.25f * (c.y - p.y) * (c.y - p.y);
                if (d < best) {
                    best = d;
                    nearest = i;
                }
            }
            const TrackSample& s = g.Samples[nearest];
            const Vector3 rel = p - s.Centre;
            const float lateral = Vector3::Dot(rel, s.Right);
            const float height = Vector3::Dot(rel, s.Up);
            m_Contacts.highest = std::max(m_Contacts.highest, height);
            if (std::fabs(lateral) > BarrierOffset(info->Layout, s) + info->Layout.BarrierThickness + 0.5f &&
                info->Layout.BarrierHeight > 0.0f)
                m_Contacts.over[car->InstanceId()] = true;
        }
    }

    void PrintStandings() {
        BaseRaceEntity* entity = GameController::RaceEntity();
        if (!entity) return;
        const bool drift = dynamic_cast<DriftRaceEntity*>(entity) != nullptr;
        int place = 0;
        float longest = 0.0f;
        std::string longestName;
        for (CarStatistic* s : entity->Standings()) {
            ++place;
            CarController* car = s->Car();
            const CarPreset* preset = car ? PresetOfCar(*car) : nullptr;
            const std::string caption = preset ? preset->CarCaption() : "?";
            std::string line;
            if (drift) {
                auto* d = static_cast<CarStatisticsDriftRegime*>(s);
                line = Format("{0}\t{1}\t{2}\t{3:0}", place, s->PlayerName(), caption, d->TotalScore());
            } else {
                line = Format("{0}\t{1}\t{2}\t{3}\tbest {4}", place, s->PlayerName(), caption,
                              OtherExtentions::ToStringTime(s->TotalRaceTime()), OtherExtentions::ToStringTime(s->BestLapTime()));
            }
            std::printf("%s\n", line.c_str());
            if (car) {
                auto it = m_Progress.find(car->InstanceId());
                if (it != m_Progress.end() && it->second.longest > longest) {
                    longest = it->second.longest;
                    longestName = s->PlayerName();
                }
            }
        }
        std::fflush(stdout);
        Log::Info("Race report: barrier hits {0} (hardest {1} km/h), cars over a barrier {2}, highest {3:0.0} m above "
                  "the road, falls off the track {4}",
                  m_Contacts.barrierHits, static_cast<long long>(std::lround(m_Contacts.hardestHit)), static_cast<int>(m_Contacts.over.size()),
                  m_Contacts.highest, m_Contacts.falls);
        if (longest >= kStallReport) Log::Info("Longest stall: {0:0.0} s ({1})", longest, longestName);
        else Log::Info("Longest stall: {0:0.0} s", longest);
    }

    static double Cpu() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    bool m_CpuStarted = false;
    double m_Cpu = 0.0;
    int m_Frames = 0;
    static constexpr double kBookingWait = 5.0;  // s of game time
    Ref<GameController> m_Seen;
    bool m_PilotDone = false, m_GridPrinted = false, m_Printed = false, m_Quit = false;
    double m_StartTime = 0.0, m_EndTime = 0.0;
    std::map<uint64_t, Watch> m_Progress;  // by car instance id: a fixed order
    Contacts m_Contacts;
    std::set<uint64_t> m_Subscribed;
};

void CreateDirector(const Options& options, const TrackPreset& track) {
    GameObject* go = GameObject::Create("RaceModeDirector");
    DontDestroyOnLoad(go);
    auto* d = go->AddComponent<RaceModeDirector>();
    d->Autopilot = options.autopilot;
    d->ExitAfterRace = options.exitAfterRace;
    d->TimeLimit = RaceTimeLimit(track);
    if (options.exitAfterRace)
        Log::Info("Waiting at most {0} s of game time for the race to end",
                  static_cast<long long>(std::ceil(d->TimeLimit)));
}

}  // namespace

TrackPreset* FindTrack(const std::string& name) {
    for (auto& t : B::GameSettings()->Tracks())
        if (t && (t->Name() == name || t->SceneName() == name)) return t.Get();
    return nullptr;
}

CarPreset* FindCar(const std::string& name) {
    for (CarPreset* c : GameBalance::Resources::FindAll<CarPreset>())
        if (c->Name() == name) return c;
    return nullptr;
}

namespace {

void LoadRace(TrackPreset* track, CarPreset* car) {
    WorldLoading::IsMultiplayer = false;
    WorldLoading::SetLoadingTrack(track);
    WorldLoading::SetPlayerCar(car);
    const GameBalance::RegimeSettings* regime = track->RegimeSettings();
    LoadingScreenUI::LoadScene(track->SceneName(), regime ? regime->RegimeSceneName() : "");
}

}  // namespace

int RunList(const Options& options) {
    if (options.list == "tracks") {
        for (auto& t : B::GameSettings()->Tracks()) {
            if (!t) continue;
            std::printf("%s\t%s\t%s\t%d laps\n", t->Name().c_str(), t->TrackName().c_str(),
                        RegimeCaption(t->RegimeSettings()).c_str(), t->LapsCount());
        }
        return 0;
    }
    if (options.list == "cars") {
        std::vector<GameBalance::RegimeSettings*> regimes = GameBalance::Resources::FindAll<GameBalance::RegimeSettings>();
        for (CarPreset* c : GameBalance::Resources::FindAll<CarPreset>()) {
            std::string in;
            for (GameBalance::RegimeSettings* r : regimes)
                for (auto& a : r->AvailableCars())
                    if (a.Get() == c) in += (in.empty() ? "" : ", ") + r->RegimeCaption();
            std::printf("%s\t%s\t%s\n", c->Name().c_str(), c->CarCaption().c_str(), in.empty() ? "-" : in.c_str());
        }
        return 0;
    }
    if (options.list == "records") {
        // What the profile holds: money, career totals, and each track's records.
        std::printf("money\t%d\n", PlayerProfile::Money());
        std::printf("career time\t%s\n", OtherExtentions::ToStringTime(PlayerProfile::RaceTime()).c_str());
        std::printf("career distance\t%.0f m\n", PlayerProfile::TotalDistance());
        std::printf("total drift score\t%d\n", PlayerProfile::TotalScore());
        std::printf("best drift\t%d (%s)\n", PlayerProfile::BestScore(), PlayerProfile::BestScoreCar().c_str());
        for (auto& t : B::GameSettings()->Tracks()) {
            if (!t) continue;
            std::printf("%s\trace %s\tlap %s\t%s\n", t->Name().c_str(),
                        OtherExtentions::ToStringTime(PlayerProfile::GetRaceTimeForTrack(t.Get())).c_str(),
                        OtherExtentions::ToStringTime(PlayerProfile::GetBestLapForTrack(t.Get())).c_str(),
                        PlayerProfile::TrackIsComplited(t.Get()) ? "completed" : "-");
        }
        return 0;
    }
    std::fprintf(stderr, "racer: --list takes tracks, cars, records or bindings, not '%s'\n", options.list.c_str());
    return 2;
}

bool StartRace(const Options& options, std::string& error) {
    TrackPreset* track = FindTrack(options.race);
    if (!track) {
        error = "--race: no track '" + options.race + "' (racer --list tracks)";
        return false;
    }
    GameBalance::RegimeSettings* regime = track->RegimeSettings();
    CarPreset* car = nullptr;
    if (!options.car.empty()) {
        car = FindCar(options.car);
        if (!car) {
            error = "--car: no car '" + options.car + "' (racer --list cars)";
            return false;
        }
    } else if (regime && !regime->AvailableCars().empty()) {
        car = regime->AvailableCars().front().Get();
    }
    if (!car) {
        error = "--race: the regime of track '" + options.race + "' offers no car";
        return false;
    }
    if (options.ai >= 0) {
        TrackLayout layout;
        std::string layoutError;
        if (ParseTrackLayout(track->LayoutData(), track->SourceFile(), layout, layoutError) &&
            options.ai + 1 > layout.GridSlots) {
            error = Format("--ai: track '{0}' has {1} grid slots, room for {2} computer cars", options.race,
                           layout.GridSlots, layout.GridSlots - 1);
            return false;
        }
    }
    if (options.laps > 0) track->m_LapsCount = options.laps;
    if (options.ai >= 0) {
        track->m_AIsCount = options.ai;
        if (options.ai > 0 && !GameOptions::EnableAI())
            Log::Warning("Computer cars are switched off in the options: --ai {0} has no effect", options.ai);
    }
    CreateDirector(options, *track);
    LoadRace(track, car);
    return true;
}

void StartDefaultScene(const Options& options) {
    // A run without a mode opens the start screen; it asks nothing before the main menu.
    // --autopilot / --exit-after-race apply to the races started from the menus (automation:
    // racer --headless --ui-script FILE --autopilot --exit-after-race).
    if (options.autopilot || options.exitAfterRace) {
        GameObject* go = GameObject::Create("RaceModeDirector");
        DontDestroyOnLoad(go);
        auto* d = go->AddComponent<RaceModeDirector>();
        d->Autopilot = options.autopilot;
        d->ExitAfterRace = options.exitAfterRace;
        d->TimeLimit = 3.0 * kRaceTimeBase;
    }
    LoadingScreenUI::LoadScene(MenuScenes::kStartScene, LoadSceneMode::Single);
}
