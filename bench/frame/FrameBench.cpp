// CPU time of one frame of an eight-car race, drawn offscreen with the OpenGL backend, as a
// share of the 16.7 ms budget of a 60 fps frame.
//
//   frame_bench [--track Speedway] [--frames 600] [--out bench/results/frame.md]
//   frame_bench --hud 1 [--frames 1200] [--out bench/results/frame-hud.md]
//
// With --hud 1 the race interface is on (HUD panels, car gauge, standings, track map, ghost)
// and drawn after the cameras; the measured frames alternate in blocks of 30 between the
// interface shown and hidden, so both figures come from the same race in the same run. The
// interface's own CPU is its drawing (layout, draw lists, GL submission, timed around the
// draw call) plus the difference of the simulation line (its components' per-frame work).
//
// The race is started as `racer --race TRACK --ai 7 --autopilot` starts it (the app's own
// start-up code is compiled in), with SDL_VIDEODRIVER=offscreen. Per frame the main thread's
// CPU time (CLOCK_THREAD_CPUTIME_ID) is taken for
//   simulation  World::Frame without the renderer: scripts, 50 Hz physics, cars, computer
//               drivers, race logic, effects, audio update (null output)
//   culling     RenderSystem::Cull alone (measured on its own, also part of the next line)
//   render      RenderSystem::RenderNow: culling, sorting and every GL call (draw submission)
// Mesa's software rasteriser works on its own threads; their time and the wait for them
// (glFinish) are reported apart as wall time, not counted in the frame's CPU share.
#include <SDL.h>
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "app/Modes.h"
#include "app/Options.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/render/GLBackend.h"
#include "engine/render/RenderWindow.h"
#include "game/cameras/RaceRigs.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/vehicle/CarController.h"
#include "game/visuals/GameVisuals.h"
#include "engine/ui/UiDriver.h"
#include "engine/ui/UiSystem.h"
#include "game/ui/race/RaceHud.h"

namespace {

double ThreadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double WallMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one.empty() ? "unknown" : one;
}

struct Series {
    std::vector<double> v;
    double Mean() const { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }
    double Pct(double p) const {
        if (v.empty()) return 0;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, static_cast<size_t>(p * (s.size() - 1) + 0.5))];
    }
};

// Follows the player's car from behind when the race scene brings no camera of its own.
void EnsureChaseCamera(GameObject*& chase) {
    CarController* car = GameController::PlayerCar();
    if (!car) return;
    if (!chase) {
        bool other = false;
        for (Camera* c : Camera::AllCameras()) other = other || c->GetGameObject() != chase;
        if (other) return;
        chase = GameObject::Create("BenchCamera");
        chase->SetTag("MainCamera");
        chase->AddComponent<Camera>()->FieldOfView = 60.0f;
    }
    const Transform& t = car->GetTransform();
    Vector3 back = Vector3::ProjectOnPlane(t.Forward(), Vector3::Up()).Normalized();
    chase->GetTransform().SetPosition(t.Position() - back * 7.0f + Vector3(0, 2.8f, 0));
    chase->GetTransform().LookAt(t.Position() + back * 5.0f + Vector3(0, 0.8f, 0));
}

}  // namespace

int main(int argc, char** argv) {
    std::string track = "Speedway", out;
    int frames = 600;
    int quality = -1;  // -1: the game's default level
    bool hud = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--track") track = argv[i + 1];
        else if (a == "--frames") frames = std::max(60, std::atoi(argv[i + 1]));
        else if (a == "--out") out = argv[i + 1];
        else if (a == "--quality") quality = std::atoi(argv[i + 1]);
        else if (a == "--hud") hud = std::atoi(argv[i + 1]) != 0;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp", 0);

    std::vector<std::string> args = {"racer", "--race", track, "--ai", "7", "--autopilot", "--data-dir", "/tmp/racer-frame-bench"};
    std::vector<char*> argvRacer;
    for (auto& s : args) argvRacer.push_back(s.data());
    Options options;
    std::string error;
    if (!ParseOptions(static_cast<int>(argvRacer.size()), argvRacer.data(), options, error)) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 2;
    }
    Log::SetConsoleLevel(LogLevel::Warning);
    Random::InitState(options.seed);
    World world;
    PlayerPrefs::Open(options.dataDir);
    if (!BootContent(options, error)) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 2;
    }
    RegisterRaceRigs();  // the camera rig and the effects controller, as racer's start-up does
    RegisterGameVisuals();
    if (hud) RegisterRaceInterface();
    GameOptions::ApplyAtStart();
    if (quality >= 0) QualitySettings::SetQualityLevel(quality);
    if (!StartRace(options, error)) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 2;
    }

    RenderWindow window;
    RenderWindow::Settings ws;
    ws.VSync = false;
    if (!window.Open(ws, error)) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 1;
    }
    auto backend = CreateGLBackend(error);
    if (!backend) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 1;
    }
    int w = 0, h = 0;
    window.DrawableSize(w, h);
    Screen::SetSize(w, h);
    RenderSystem renderer(std::move(backend));  // not in the world: each phase is timed apart
    world.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
    // The interface's drawing, timed by a handler on each side of it (handlers run in order).
    double uiStart = 0.0, uiMs = 0.0;
    if (hud) {
        renderer.AfterCameras.Add([&] { uiStart = ThreadMs(); });
        UiSystem::Install(world, &renderer);
        renderer.AfterCameras.Add([&] { uiMs = ThreadMs() - uiStart; });
    }

    GameObject* chase = nullptr;
    // Load the race and let the grid get going (countdown, first metres) before measuring.
    for (int i = 0; i < 60 * 6; ++i) {
        world.Frame(1.0f / 60.0f);
        EnsureChaseCamera(chase);
        renderer.RenderNow();
        window.Swap();
    }
    if (quality >= 0) QualitySettings::SetQualityLevel(quality);  // the race's options may have set another
    const int cars = static_cast<int>(GameObject::FindObjectsOfType<CarController>().size());

    if (hud) {
        GameObject* canvas = UiDriver::Find("RaceHud");
        if (!canvas) {
            std::fprintf(stderr, "frame_bench: the race interface was not built\n");
            return 1;
        }
        Series simOn, simOff, renderOn, renderOff, uiOn, uiOff, totalOn, totalOff, buildOn;
        UiFrameStats ui;
        for (int i = 0; i < frames; ++i) {
            const bool on = (i / 30) % 2 == 0;
            if (canvas->ActiveSelf() != on) canvas->SetActive(on);
            double t0 = ThreadMs();
            world.Frame(1.0f / 60.0f);
            EnsureChaseCamera(chase);
            double t1 = ThreadMs();
            uiMs = 0.0;
            renderer.RenderNow();
            double t2 = ThreadMs();
            glFinish();
            window.Swap();
            if (on) ui = UiSystem::Current()->LastStats();
            if (on && i % 30 == 29) {  // the CPU-only part of the drawing, measured apart now and then
                const double b0 = ThreadMs();
                UiSystem::Current()->BuildDrawLists();
                buildOn.v.push_back(ThreadMs() - b0);
            }
            (on ? simOn : simOff).v.push_back(t1 - t0);
            (on ? renderOn : renderOff).v.push_back(t2 - t1 - uiMs);
            (on ? uiOn : uiOff).v.push_back(uiMs);
            (on ? totalOn : totalOff).v.push_back(t2 - t0);
        }
        canvas->SetActive(true);
        renderer.SaveScreenshot("/tmp/frame_bench_hud.png", error);
        const double committed = 3.961;  // frame total of bench/results/frame.md
        const double own = uiOn.Mean() + (simOn.Mean() - simOff.Mean());
        std::ostringstream md;
        char line[1024];
        md << "# Frame CPU time with the race interface: eight-car race, offscreen OpenGL\n\n";
        md << "Measured by `frame_bench --hud 1 --track " << track << " --frames " << frames << "`: the race of `racer --race "
           << track << " --ai 7 --autopilot`, " << w << "x" << h << ", " << cars
           << " cars, with the HUD panels, car gauge, live standings, track map and best-lap ghost. Frames alternate in "
              "blocks of 30 between the interface shown and hidden (same race, same run). Main-thread CPU time per "
              "frame. Load average at the start: " << LoadAverage() << ".\n\n";
        md << "| phase | interface shown, mean ms | p95 ms | interface hidden, mean ms | p95 ms |\n|---|---|---|---|---|\n";
        auto row2 = [&](const char* name, const Series& a, const Series& b) {
            std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.3f | %.3f |\n", name, a.Mean(), a.Pct(0.95), b.Mean(), b.Pct(0.95));
            md << line;
        };
        row2("simulation (all components, the interface's included)", simOn, simOff);
        row2("interface drawing (layout, draw lists, GL submission)", uiOn, uiOff);
        row2("3D render (culling + draw submission)", renderOn, renderOff);
        row2("of the interface drawing: layout and draw lists alone (CPU, sampled)", buildOn, buildOn);
        row2("**frame total**", totalOn, totalOff);
        std::snprintf(line, sizeof line,
                      "\nThe interface's own CPU per frame: drawing %.3f ms + its components' share of the simulation "
                      "%.3f ms = **%.3f ms** (target under 0.5 ms: %s). %d canvases, %d elements, %d graphics, %d "
                      "vertices, %d draw commands per frame.\n\n",
                      uiOn.Mean(), simOn.Mean() - simOff.Mean(), own, own < 0.5 ? "met" : "NOT met", ui.Canvases, ui.Elements,
                      ui.Graphics, ui.Vertices, ui.Commands);
        md << line;
        std::snprintf(line, sizeof line,
                      "Whole frame with the interface: %.3f ms = %.2fx the same run without it (%.3f ms) and %.2fx "
                      "the committed figure of bench/results/frame.md (%.3f ms); target no slower than 1.1x: %s.\n",
                      totalOn.Mean(), totalOn.Mean() / totalOff.Mean(), totalOff.Mean(), totalOn.Mean() / committed,
                      committed, totalOn.Mean() <= 1.1 * totalOff.Mean() ? "met against the same run" : "NOT met");
        md << line;
        std::fputs(md.str().c_str(), stdout);
        if (!out.empty()) {
            std::ofstream f(out);
            f << md.str();
        }
        UiSystem::Current()->Shutdown();  // before the renderer it draws with goes
        world.DestroyAll();
        PlayerPrefs::Close();
        return 0;
    }

    Series sim, cull, render, gpuWait, wall;
    RenderStats stats;
    for (int i = 0; i < frames; ++i) {
        double w0 = WallMs(), t0 = ThreadMs();
        world.Frame(1.0f / 60.0f);
        EnsureChaseCamera(chase);
        double t1 = ThreadMs();
        renderer.RenderNow();
        double t2 = ThreadMs();
        RenderStats cs;
        renderer.Cull(cs);
        double t3 = ThreadMs();
        double g0 = WallMs();
        glFinish();
        double g1 = WallMs();
        window.Swap();
        sim.v.push_back(t1 - t0);
        render.v.push_back(t2 - t1);
        cull.v.push_back(t3 - t2);
        gpuWait.v.push_back(g1 - g0);
        wall.v.push_back(WallMs() - w0 - (t3 - t2));
        stats = renderer.LastStats();
    }
    // The fixed part of a frame: the same cameras with nothing to draw (sky, clears, the copy to
    // the window), shadows off.
    Series fixed;
    {
        int level = QualitySettings::GetQualityLevel();
        QualitySettings::SetQualityLevel(0);
        std::vector<std::pair<Camera*, unsigned>> masks;
        for (Camera* c : Camera::AllCameras()) masks.push_back({c, c->CullingMask});
        for (auto& [c, m] : masks) c->CullingMask = 0;
        for (int i = 0; i < 120; ++i) {
            double t0 = ThreadMs();
            renderer.RenderNow();
            fixed.v.push_back(ThreadMs() - t0);
            glFinish();
            window.Swap();
        }
        for (auto& [c, m] : masks) c->CullingMask = m;
        QualitySettings::SetQualityLevel(level);
    }
    // The same race, side by side, on the lowest quality level (no shadow pass).
    Series renderLow;
    const int shadowLevel = QualitySettings::GetQualityLevel();
    if (QualitySettings::ShadowsEnabled()) {
        QualitySettings::SetQualityLevel(0);
        for (int i = 0; i < frames / 2; ++i) {
            world.Frame(1.0f / 60.0f);
            EnsureChaseCamera(chase);
            double t0 = ThreadMs();
            renderer.RenderNow();
            renderLow.v.push_back(ThreadMs() - t0);
            glFinish();
            window.Swap();
        }
        QualitySettings::SetQualityLevel(shadowLevel);
    }
    std::string shot = "/tmp/frame_bench.png";
    renderer.SaveScreenshot(shot, error);

    const double budget = 1000.0 / 60.0;
    Series total;
    for (size_t i = 0; i < sim.v.size(); ++i) total.v.push_back(sim.v[i] + render.v[i]);
    std::ostringstream md;
    char line[1024];
    md << "# Frame CPU time: eight-car race, offscreen OpenGL\n\n";
    md << "Measured by `bench/frame` (`frame_bench --track " << track << " --frames " << frames
       << "`): the race of `racer --race " << track << " --ai 7 --autopilot`, " << w << "x" << h
       << ", " << cars << " cars, quality level " << QualitySettings::GetQualityLevel()
       << (QualitySettings::ShadowsEnabled() ? " (shadows on)" : " (no shadows)")
       << ". Main-thread CPU time per frame (CLOCK_THREAD_CPUTIME_ID), after 6 s of warm-up. Load average at "
          "the start of the run: " << LoadAverage() << " (other work on the machine slows the rasteriser threads).\n\n";
    md << "| phase | mean ms | median ms | p95 ms | mean share of 16.7 ms |\n|---|---|---|---|---|\n";
    auto row = [&](const char* name, const Series& s) {
        std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.3f | %.1f %% |\n", name, s.Mean(), s.Pct(0.5), s.Pct(0.95),
                      100.0 * s.Mean() / budget);
        md << line;
    };
    row("simulation (scripts, physics, cars, AI, race, effects, audio update)", sim);
    row("culling (part of the next line)", cull);
    row("render: culling + draw submission", render);
    row("**frame total (simulation + render)**", total);
    row("of the render line: fixed cost with nothing drawn (sky, clears, copy to window)", fixed);
    if (!renderLow.v.empty()) row("render on the lowest quality level (no shadow pass), same run", renderLow);
    md << "\n";
    std::snprintf(line, sizeof line,
                  "Target: frame total under 15 %% of the budget (%.2f ms). Result: %.1f %% — %s.\n\n", budget * 0.15,
                  100.0 * total.Mean() / budget, total.Mean() < budget * 0.15 ? "met" : "NOT met");
    md << line;
    std::snprintf(line, sizeof line,
                  "For context (not CPU of the game's thread): waiting for Mesa's software rasteriser (glFinish) "
                  "%.2f ms mean; whole frame wall time %.2f ms mean. Per frame: %d renderers, %d drawn, %d culled "
                  "(renderer-camera pairs), %ld triangles, %d camera(s).\n",
                  gpuWait.Mean(), wall.Mean(), stats.Renderers, stats.Drawn, stats.Culled, stats.Triangles, stats.Cameras);
    md << line;
    const double own = sim.Mean() + cull.Mean();
    std::snprintf(line, sizeof line,
                  "\nReading the numbers: this machine has no GPU; Mesa's llvmpipe runs the vertex stage and "
                  "triangle binning of every draw on the calling thread, so most of the render line is driver "
                  "work that a hardware GPU takes off the CPU (about %.2f ms of it is the fixed cost above, the "
                  "rest grows with the %ld triangles drawn). The game's own CPU work per frame, simulation plus "
                  "culling and sorting, is %.2f ms = %.1f %% of the budget%s.\n",
                  fixed.Mean(), stats.Triangles, own, 100.0 * own / budget, own < budget * 0.15 ? ", within the 15 % target" : "");
    md << line;
    std::fputs(md.str().c_str(), stdout);
    if (!out.empty()) {
        std::ofstream f(out);
        f << md.str();
    }
    world.DestroyAll();
    PlayerPrefs::Close();
    return 0;
}
