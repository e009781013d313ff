// bench_race [TRACK] [LAPS] [zones]: simulates races of the shipped content headless on the virtual clock
// (60 frames of 1/60 s per simulated second) with every car under the computer driver, and
// prints simulated seconds per wall-clock second for eight cars and for one. With RACE_DUMP=1 set it
// also prints every car's final position as hexadecimal floats (to check that a change keeps the
// races bit for bit). With "zones" it races the track with its own speed zones and with the zones
// derived from its layout instead, side by side.
//
// RACE_RUNS=N sets how many times each field runs (default 5); RACE_ZONES=authored or derived runs
// only that side of "zones" (so that `valgrind --tool=callgrind --toggle-collect='*RunRace*'`
// counts the instructions of one race, which the machine's load does not change).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "game/ai/DriftAIControl.h"
#include "game/config/B.h"
#include "game/config/ContentLoader.h"
#include "game/config/Resources.h"
#include "game/content/CarTemplates.h"
#include "game/content/TrackScenes.h"
#include "game/race/GameController.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/UserControl.h"

namespace {

struct Result {
    double simulated = 0.0;  // game seconds from the load to the end of the race
    double wall = 0.0;       // seconds of wall-clock time
    double cpu = 0.0;        // seconds of processor time of this process (the machine's load aside)
    bool ended = false;
};

Result RunRace(GameBalance::TrackPreset* track, int laps, int ais) {
    World world;
    std::string error;
    Input::InstallForApp(world, true, "", error);
    Random::InitState(1);
    LoadingScreenUI::Reset();
    track->m_LapsCount = laps;
    track->m_AIsCount = ais;
    WorldLoading::IsMultiplayer = false;
    WorldLoading::SetLoadingTrack(track);
    WorldLoading::SetPlayerCar(track->RegimeSettings()->AvailableCars().front().Get());
    LoadingScreenUI::LoadScene(track->SceneName(), track->RegimeSettings()->RegimeSceneName());

    Result r;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const double limit = 3600.0;
    while (Time::GameTime() < limit) {
        world.Frame(1.0f / 60.0f);
        if (CarController* player = GameController::PlayerCar(); player && !player->GetComponent<DriftAIControl>()) {
            if (auto* uc = player->GetComponent<UserControl>()) uc->SetEnabled(false);
            player->GetGameObject()->AddComponent<DriftAIControl>();
        }
        if (GameController::RaceIsEnded()) {
            r.ended = true;
            break;
        }
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    r.simulated = Time::GameTime();
    if (std::getenv("RACE_DUMP"))
        for (CarController* c : GameController::AllCars()) {
            Vector3 p = c->GetTransform().Position();
            std::fprintf(stderr, "car %a %a %a\n", p.x, p.y, p.z);
        }
    world.DestroyAll();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string trackName = argc > 1 ? argv[1] : "Speedway";
    const int laps = argc > 2 ? std::atoi(argv[2]) : 3;
    Log::SetConsoleLevel(LogLevel::Error);
    Log::SetConsoleEnabled(false);
    Application::SetHeadless(true);
    GameBalance::Resources::SetAutoLoad(false);
    std::string error;
    if (!GameBalance::LoadContent(GameBalance::ContentDirectory(), {}, error) || !RegisterCarTemplates(error) ||
        !RegisterTrackScenes(error)) {
        std::fprintf(stderr, "bench_race: %s\n", error.c_str());
        return 2;
    }
    GameBalance::TrackPreset* track = nullptr;
    for (auto& t : B::GameSettings()->Tracks())
        if (t && t->Name() == trackName) track = t.Get();
    if (!track) {
        std::fprintf(stderr, "bench_race: no track %s\n", trackName.c_str());
        return 2;
    }
    const char* runsText = std::getenv("RACE_RUNS");
    const int kRuns = runsText && std::atoi(runsText) > 0 ? std::atoi(runsText) : 5;
    if (argc > 3 && std::string(argv[3]) == "zones") {
        // The same track with its own speed zones and with the zones the builder derives when a
        // track authors none, eight cars each, alternating; the race's own length (simulated
        // seconds to the player's finish) and the cost of simulating it, side by side.
        const nlohmann::json authored = track->m_LayoutData;
        nlohmann::json bare = authored;
        for (const char* key : {"speedLimits", "zoneGroups", "switches"}) bare.erase(key);
        const char* only = std::getenv("RACE_ZONES");
        const bool runSide[2] = {!only || std::string(only) != "derived", !only || std::string(only) != "authored"};
        std::vector<Result> runs[2];
        for (int k = 0; k < kRuns; ++k)
            for (int v = 0; v < 2; ++v) {
                if (!runSide[v]) continue;
                track->m_LayoutData = v == 0 ? authored : bare;
                if (!RegisterTrackScenes(error)) {
                    std::fprintf(stderr, "bench_race: %s\n", error.c_str());
                    return 2;
                }
                runs[v].push_back(RunRace(track, laps, 7));
            }
        std::printf("| zones | laps | race s (simulated) | fastest wall s | median wall s | least processor s | simulated s per wall s (fastest, median) |\n"
                    "|---|---|---|---|---|---|---|\n");
        for (int v = 0; v < 2; ++v) {
            std::vector<Result>& r = runs[v];
            if (r.empty()) continue;
            double cpu = 1e30;
            for (const Result& x : r) cpu = std::min(cpu, x.cpu);
            std::sort(r.begin(), r.end(), [](const Result& a, const Result& b) { return a.wall < b.wall; });
            std::printf("| %s, 8 cars on %s | %d | %.1f | %.3f | %.3f | %.3f | %.0f, %.0f%s |\n", v == 0 ? "authored" : "derived",
                        trackName.c_str(), laps, r.front().simulated, r.front().wall, r[r.size() / 2].wall, cpu,
                        r.front().simulated / r.front().wall, r[r.size() / 2].simulated / r[r.size() / 2].wall,
                        r.front().ended ? "" : " (race did not end)");
        }
        return 0;
    }
    // Each field runs kRuns times, alternating, and the fastest run counts: on a shared machine
    // the slower runs measure the neighbours, not the race. The median is shown beside it.
    std::vector<Result> runs[2];
    const int fields[2] = {7, 0};
    for (int k = 0; k < kRuns; ++k)
        for (int f = 0; f < 2; ++f) runs[f].push_back(RunRace(track, laps, fields[f]));
    std::printf("| field | laps | simulated s | fastest wall s | median wall s | simulated s per wall s (fastest, median) |\n"
                "|---|---|---|---|---|---|\n");
    for (int f = 0; f < 2; ++f) {
        std::vector<Result>& r = runs[f];
        std::sort(r.begin(), r.end(), [](const Result& a, const Result& b) { return a.wall < b.wall; });
        const Result& best = r.front();
        const Result& median = r[r.size() / 2];
        std::printf("| %d car%s on %s | %d | %.1f | %.3f | %.3f | %.0f, %.0f%s |\n", fields[f] + 1, fields[f] ? "s" : "",
                    trackName.c_str(), laps, best.simulated, best.wall, median.wall, best.simulated / best.wall,
                    median.simulated / median.wall, best.ended ? "" : " (race did not end)");
    }
    return 0;
}
