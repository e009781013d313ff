// CPU time of the interface toolkit per frame, as a share of the 0.5 ms it may take.
//
//   ui_bench [--frames 600] [--out FILE] [--shots DIR]   (--shots: a PNG of each of the game's screens measured)
//
// Two screens, drawn offscreen with the OpenGL backend at 1280x720:
//   busy menu    a settings-like page: title, five tabs, a scroll list of 40 rows (label plus a
//                switch, slider, drop-down or text field each), a footer of buttons, a show
//                animation; the mouse circles over it and a held Down key walks the focus
//                through the list with repeats (the scroll list follows).
//   pause menu   `racer --race Speedway --ai 7 --autopilot` after 6 s, with a pause window
//                (blocker, title, five buttons, a switch) and a HUD of 14 texts and two gauges
//                over it; the mouse moves over the buttons.
// and two of the game's own screens, built by the menus' scene code as a player reaches them:
//   controls page the main menu scene (showroom, menu camera, every menu window), Settings,
//                tab Controls: a row per input action with two keys and two controller
//                buttons each; the mouse circles and a held Down key walks the focus.
//   real pause    `racer --race Speedway --ai 7 --autopilot` with the race HUD after 6 s, the pause button
//                clicked: the pause window over the race and its HUD; the mouse circles.
// Per frame, main-thread CPU time (CLOCK_THREAD_CPUTIME_ID): events = EventSystem::Update (the tree's layout for hit tests,
// pointers, navigation, tints); widgets = the other interface components' updates (animator,
// scroll list, layout groups; busy menu only: its world holds nothing else); draw lists =
// the draw pass's layout and ImGui draw-list building; GL = submitting them through ImGui's
// OpenGL 3 back end (driver work on the calling thread).
#include <SDL.h>
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/GLBackend.h"
#include "engine/render/RenderWindow.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiSystem.h"
#include "engine/ui/UiTheme.h"
#include "game/cameras/RaceRigs.h"
#include "engine/ui/UiDriver.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/ui/menus/MenuScenes.h"
#include "game/ui/menus/Window.h"
#include "game/ui/race/RaceHud.h"
#include "game/visuals/GameVisuals.h"

namespace {

double ThreadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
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

struct Result {
    Series events, widgets, build, gl, own, total, world;
    UiFrameStats stats;
};

void BuildBusyMenu() {
    const UiTheme& t = UiTheme::Current();
    Canvas* canvas = UiFactory::CreateCanvas("Settings");
    Transform* root = &canvas->GetTransform();
    UiFactory::CreateImage(root, "Backdrop", t.Background)->Rect()->Stretch();
    Image* panel = UiFactory::CreatePanel(root, "Window", {0.5f, 0.5f}, {}, {1100, 660});
    Animator::AddShowHide(*panel->GetGameObject()->AddComponent<Animator>());
    panel->GetGameObject()->GetComponent<Animator>()->SetTrigger("Show");
    Transform* p = &panel->GetTransform();
    UiFactory::CreateText(p, "Title", "Settings", t.FontTitle, {0.5f, 1}, {0, -40}, {600, 60})->Style = FontStyle::Bold;
    const char* tabs[] = {"Display", "Sound", "Controls", "Gameplay", "Profile"};
    for (int i = 0; i < 5; ++i) UiFactory::CreateButton(p, tabs[i], tabs[i], {0, 1}, {40.0f + i * 206, -110}, {190, 48});
    ScrollRect* list = UiFactory::CreateScrollList(p, "List", {0.5f, 0.5f}, {0, -20}, {1000, 400});
    for (int i = 0; i < 40; ++i) {
        RectTransform* row = UiFactory::CreateElement(&list->Content->GetTransform(), "Row " + std::to_string(i), {0.5f, 1},
                                                      {}, {1000, 56});
        Image* bg = row->GetGameObject()->AddComponent<Image>();
        bg->SetColor(t.PanelLight);
        bg->ImageShape = Image::Shape::RoundedRect;
        Text* label = UiFactory::CreateText(&row->GetTransform(), "Label", "Option number " + std::to_string(i + 1),
                                            t.FontNormal, {0, 0.5f}, {20, 0}, {420, 48});
        label->GetComponent<RectTransform>()->Pivot = {0, 0.5f};
        label->Alignment = TextAnchor::MiddleLeft;
        Transform* r = &row->GetTransform();
        switch (i % 4) {
            case 0: UiFactory::CreateToggle(r, "Value", "On", {1, 0.5f}, {-200, 0}, {360, 44}); break;
            case 1: UiFactory::CreateSlider(r, "Value", 0, 100, {1, 0.5f}, {-200, 0}, {360, 40})->SetValue(40); break;
            case 2: UiFactory::CreateDropdown(r, "Value", {"Low", "Medium", "High"}, {1, 0.5f}, {-200, 0}, {360, 48}); break;
            default: UiFactory::CreateInputField(r, "Value", "Type here", {1, 0.5f}, {-200, 0}, {360, 48})->SetText("Player");
        }
    }
    const char* footer[] = {"Back", "Reset to defaults", "Apply"};
    for (int i = 0; i < 3; ++i) UiFactory::CreateButton(p, footer[i], footer[i], {0.5f, 0}, {-340.0f + i * 340, 50}, {300, 56});
}

void BuildPauseOverRace() {
    const UiTheme& t = UiTheme::Current();
    Canvas* hud = UiFactory::CreateCanvas("Hud", 0);
    Transform* h = &hud->GetTransform();
    const char* labels[] = {"Time", "00:42:17", "Lap", "2/3", "Best", "00:38:02", "Pos", "3rd",
                            "km/h", "187", "Gear", "4", "Drift", "12 450"};
    for (int i = 0; i < 14; ++i)
        UiFactory::CreateText(h, labels[i], labels[i], i % 2 ? t.FontLarge : t.FontSmall, {0, 1},
                              {120.0f + (i / 2) * 150, -40.0f - (i % 2) * 34}, {140, 36});
    for (int i = 0; i < 2; ++i) {
        Image* g = UiFactory::CreateImage(h, "Gauge", t.Accent, {1, 0}, {-120.0f - i * 140, 120}, {120, 120});
        g->ImageShape = Image::Shape::Circle;
        g->Type = Image::ImageType::Filled;
        g->Method = Image::FillMethod::Radial360;
        g->FillAmount = 0.65f;
    }
    Canvas* pause = UiFactory::CreateCanvas("Pause", 10);
    Transform* p = &pause->GetTransform();
    UiFactory::CreateImage(p, "Blocker", {0, 0, 0, 0.55f})->Rect()->Stretch();
    Image* panel = UiFactory::CreatePanel(p, "Window", {0.5f, 0.5f}, {}, {460, 560});
    Animator::AddShowHide(*panel->GetGameObject()->AddComponent<Animator>());
    panel->GetGameObject()->GetComponent<Animator>()->SetTrigger("Show");
    Transform* w = &panel->GetTransform();
    UiFactory::CreateText(w, "Title", "Paused", t.FontTitle, {0.5f, 1}, {0, -50}, {400, 60})->Style = FontStyle::Bold;
    const char* buttons[] = {"Continue", "Restart", "Settings", "Next camera", "Exit"};
    for (int i = 0; i < 5; ++i) UiFactory::CreateButton(w, buttons[i], buttons[i], {0.5f, 1}, {0, -130.0f - i * 72}, {360, 56});
    UiFactory::CreateToggle(w, "Names", "Show nicknames", {0.5f, 0}, {0, 50}, {360, 44});
}

Result Measure(World& world, RenderSystem& renderer, RenderWindow& window, ScriptedInput* input, int frames, bool walk,
               bool uiOnlyWorld) {
    Result r;
    UiSystem* ui = world.GetSystem<UiSystem>();
    for (int i = 0; i < frames; ++i) {
        // The mouse circles over the middle of the screen.
        const float a = i * 0.05f;
        if (input) input->MoveMouse({640 + 300 * std::cos(a), 360 + 200 * std::sin(a)});
        if (input && walk && i % 240 == 0) input->PressKey(KeyCode::DownArrow);
        if (input && walk && i % 240 == 200) input->ReleaseKey(KeyCode::DownArrow);
        const double f0 = ThreadMs();
        world.Frame(1.0f / 60.0f);
        const double frameMs = ThreadMs() - f0;
        renderer.RenderNow();  // draws the interface on AfterCameras
        window.Swap();
        const EventSystem* es = EventSystem::Current();
        const double events = es ? es->LastUpdateMs() : 0.0;
        const UiFrameStats& s = ui->LastStats();
        r.events.v.push_back(events);
        r.world.v.push_back(frameMs);
        if (uiOnlyWorld) r.widgets.v.push_back(std::max(0.0, frameMs - events));
        r.build.v.push_back(s.BuildMs);
        r.gl.v.push_back(s.DrawMs - s.BuildMs);
        const double own = events + (uiOnlyWorld ? std::max(0.0, frameMs - events) : 0.0) + s.BuildMs;
        r.own.v.push_back(own);
        r.total.v.push_back(own + (s.DrawMs - s.BuildMs));
        r.stats = s;
    }
    return r;
}

std::string Table(const char* title, const Result& r, bool widgets, bool worldRow = false) {
    std::ostringstream o;
    char line[256];
    o << "### " << title << "\n\n";
    o << "Per frame: " << r.stats.Canvases << " canvases, " << r.stats.Elements << " elements laid out, "
      << r.stats.Graphics << " graphics drawn, " << r.stats.Vertices << " vertices, " << r.stats.Commands
      << " draw commands.\n\n";
    o << "| part | mean ms | median ms | p95 ms |\n|---|---|---|---|\n";
    auto row = [&](const char* name, const Series& s) {
        std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.3f |\n", name, s.Mean(), s.Pct(0.5), s.Pct(0.95));
        o << line;
    };
    row("events (layout for hit tests, pointers, navigation, tints)", r.events);
    if (widgets) row("widgets (animator, scroll list, layout groups, fields)", r.widgets);
    row("draw lists (layout, ImGui draw-list building)", r.build);
    row("**toolkit's own work (events + widgets + draw lists)**", r.own);
    row("GL submission (ImGui OpenGL 3 back end; mostly Mesa's driver on this thread)", r.gl);
    row("all of it", r.total);
    if (worldRow)
        row("for context: the whole world frame (every script incl. the menus' own, physics, audio; includes the events line)",
            r.world);
    std::snprintf(line, sizeof line,
                  "\nGoal: the toolkit's own work under 0.5 ms per frame. Result: %.3f ms mean — %s. "
                  "With the GL submission: %.3f ms.\n\n",
                  r.own.Mean(), r.own.Mean() < 0.5 ? "met" : "NOT met", r.total.Mean());
    o << line;
    return o.str();
}

/// The window on top of the menus' stack is the one at `path`, and no load runs.
bool Showing(const std::string& path) {
    WindowsController* c = WindowsController::Instance();
    GameObject* go = UiDriver::Find(path);
    return LoadingScreenUI::IsLoaded() && !LoadingScreenUI::IsLoading() && c && go && c->CurrentWindow() &&
           c->CurrentWindow()->GetGameObject() == go;
}

/// Runs frames (drawn, so the atlas and the GL objects are warm) until `done`; false after `seconds`.
bool RunUntil(World& world, RenderSystem& renderer, RenderWindow& window, const std::function<bool()>& done,
              float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
        if (done()) return true;
        world.Frame(1.0f / 60.0f);
        renderer.RenderNow();
        window.Swap();
    }
    return done();
}

bool Click(const std::string& path) {
    std::string error;
    if (UiDriver::Click(path, error)) return true;
    std::fprintf(stderr, "ui_bench: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    std::string out, shots;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--frames") frames = std::max(60, std::atoi(argv[i + 1]));
        else if (a == "--out") out = argv[i + 1];
        else if (a == "--shots") shots = argv[i + 1];
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    const std::string load = LoadAverage();

    std::vector<std::string> args = {"racer", "--race", "Speedway", "--ai", "7", "--autopilot", "--data-dir", "/tmp/racer-ui-bench"};
    std::vector<char*> argvRacer;
    for (auto& s : args) argvRacer.push_back(s.data());
    Options options;
    std::string error;
    if (!ParseOptions(static_cast<int>(argvRacer.size()), argvRacer.data(), options, error)) {
        std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
        return 2;
    }
    Log::SetConsoleLevel(LogLevel::Warning);
    Random::InitState(options.seed);

    RenderWindow window;
    RenderWindow::Settings ws;
    ws.VSync = false;
    if (!window.Open(ws, error)) {
        std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
        return 1;
    }
    auto backend = CreateGLBackend(error);
    if (!backend) {
        std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
        return 1;
    }
    int w = 0, h = 0;
    window.DrawableSize(w, h);
    Screen::SetSize(w, h);
    RenderSystem renderer(std::move(backend));  // not in the world: the interface is timed apart

    Result busy, pause;
    Series raceFrame;
    {
        World world;
        auto in = std::make_unique<ScriptedInput>();
        ScriptedInput* input = in.get();
        Input::Install(world, std::move(in));
        UiSystem::Install(world, &renderer);
        GameObject::Create("Camera")->AddComponent<Camera>();
        BuildBusyMenu();
        Measure(world, renderer, window, input, 120, true, true);  // warm-up: atlas, first layout
        busy = Measure(world, renderer, window, input, frames, true, true);
        world.GetSystem<UiSystem>()->Shutdown();
        world.DestroyAll();
    }
    {
        World world;
        PlayerPrefs::Open(options.dataDir);
        if (!BootContent(options, error)) {
            std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
            return 2;
        }
        RegisterRaceRigs();
        RegisterGameVisuals();
        GameOptions::ApplyAtStart();
        auto in = std::make_unique<ScriptedInput>();
        ScriptedInput* input = in.get();
        Input::Install(world, std::move(in));
        if (!StartRace(options, error)) {
            std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
            return 2;
        }
        world.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
        UiSystem::Install(world, &renderer);
        for (int i = 0; i < 60 * 6; ++i) {
            world.Frame(1.0f / 60.0f);
            renderer.RenderNow();
            window.Swap();
        }
        BuildPauseOverRace();
        Measure(world, renderer, window, input, 60, false, false);
        pause = Measure(world, renderer, window, input, frames, false, false);
        world.GetSystem<UiSystem>()->Shutdown();
        world.DestroyAll();
    }
    // The game's own screens: the menus' scenes, the race HUD and the pause menu of every race,
    // registered as the game does at start (after the cases above, which keep their own trees).
    Result controls, realPause;
    {
        World world;
        RegisterRaceInterface();
        MenuScenes::Register();
        auto in = std::make_unique<ScriptedInput>();
        ScriptedInput* input = in.get();
        Input::Install(world, std::move(in));
        world.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
        UiSystem::Install(world, &renderer);
        LoadingScreenUI::LoadScene("MainMenuScene", LoadSceneMode::Single);
        if (!RunUntil(world, renderer, window, [] { return Showing("MainMenu"); }, 60)) {
            std::fprintf(stderr, "ui_bench: the main menu did not open\n");
            return 1;
        }
        RunUntil(world, renderer, window, [] { return false; }, 0.5f);
        if (!Click("MainMenu/Buttons/Settings") ||
            !RunUntil(world, renderer, window, [] { return Showing("Settings"); }, 10) ||
            (RunUntil(world, renderer, window, [] { return false; }, 0.75f), !Click("Settings/Tabs/Controls"))) {
            std::fprintf(stderr, "ui_bench: the settings' controls page did not open\n");
            return 1;
        }
        Measure(world, renderer, window, input, 120, true, false);  // warm-up: the show animation, atlas
        controls = Measure(world, renderer, window, input, frames, true, false);
        if (!shots.empty() && !renderer.SaveScreenshot(shots + "/ui-bench-controls.png", error))
            std::fprintf(stderr, "ui_bench: %s\n", error.c_str());

        if (!StartRace(options, error)) {
            std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
            return 2;
        }
        if (!RunUntil(world, renderer, window, [] { return GameController::RaceIsStarted(); }, 120)) {
            std::fprintf(stderr, "ui_bench: the race did not start\n");
            return 1;
        }
        RunUntil(world, renderer, window, [] { return false; }, 6);
        if (!Click("RaceMenu/Buttons/Pause") || !RunUntil(world, renderer, window, [] { return Showing("PauseMenu"); }, 10)) {
            std::fprintf(stderr, "ui_bench: the pause menu did not open\n");
            return 1;
        }
        Measure(world, renderer, window, input, 60, false, false);
        realPause = Measure(world, renderer, window, input, frames, false, false);
        if (!shots.empty() && !renderer.SaveScreenshot(shots + "/ui-bench-pause.png", error))
            std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
        world.GetSystem<UiSystem>()->Shutdown();
        world.DestroyAll();
    }
    PlayerPrefs::Close();

    std::ostringstream md;
    md << "## Interface toolkit CPU per frame\n\n"
       << "Measured by `bench/ui` (`ui_bench --frames " << frames << "`), offscreen OpenGL at " << w << "x" << h
       << ", main-thread CPU time per frame over " << frames << " frames after a warm-up. Load average at the start: "
       << load << ".\n\n";
    md << Table("Busy menu screen (settings page: 40 rows of switches, sliders, drop-downs and text fields in a scroll list)",
                busy, true);
    md << Table("Pause menu over an eight-car race (plus a HUD of 14 texts and two radial gauges)", pause, false);
    md << Table("The game's busiest menu screen: settings, Controls page (main menu scene with its showroom behind)",
                controls, false, true);
    md << Table("The game's pause menu over an eight-car race (the race HUD under it; the race paused)", realPause,
                false, true);
    std::fputs(md.str().c_str(), stdout);
    if (!out.empty()) {
        std::ofstream f(out, std::ios::app);
        f << "\n" << md.str();
    }
    return 0;
}
