// The frame loop of racer: headless on the virtual clock, or an SDL2 window with OpenGL 3.3.
// One pass of the windowed loop (docs/frame.md): SDL events (window, F11, then input), then
// World::Frame(dt) (the renderer draws every camera in its EndFrame), then the screenshot
// check, the buffer swap and the frame cap.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Modes.h"
#include "app/ScreenshotTour.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/audio/AudioSystem.h"
#include "engine/input/Input.h"
#include "engine/input/SdlInput.h"
#include "engine/render/GLBackend.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/ui/UiSystem.h"
#include "game/profile/PlayerOptions.h"
#include "game/ui/race/RaceHud.h"
#include "game/visuals/GameVisuals.h"

namespace {

constexpr float kVirtualFrame = 1.0f / 60.0f;
/// Frame cap when the game sets no target (-1): a window under Xvfb or offscreen ignores
/// vsync, so the loop would otherwise spin as fast as the rasteriser allows.
constexpr int kDefaultFrameCap = 120;
/// Audio runs at the end of the frame before the renderer (RenderSystem::kSystemOrder).
constexpr int kAudioSystemOrder = 100;

/// Headless: a virtual clock of exactly 60 frames a second, so a run repeats to the bit.
int RunHeadless(const Options& options, World& world) {
    if (!options.screenshot.empty()) {
        std::fprintf(stderr,
                     "racer: --screenshot needs the renderer; run without --headless "
                     "(SDL_VIDEODRIVER=offscreen needs no display)\n");
        return 2;
    }
    const double limit = options.seconds >= 0.0 ? options.seconds : 1e12;
    // Online, the other players and the server live in real time: frames are paced to the
    // clock (still exactly 60 a second of game time).
    const bool paced = !options.online.empty() || options.lobby || options.realTime;
    const auto start = std::chrono::steady_clock::now();
    long long frames = 0;
    while (!Application::QuitRequested() && Time::RealTime() < limit - 1e-9) {
        world.Frame(kVirtualFrame);
        if (!paced) continue;
        ++frames;
        std::this_thread::sleep_until(start + std::chrono::microseconds(frames * 1000000 / 60));
    }
    if (options.seconds >= 0.0) Log::Info("Ran {0} seconds of game time", options.seconds);
    return Application::ExitCode();
}

/// Hands one SDL event to the input system (keys, mouse, controllers, touches).
void ForwardSdlEventToInput(const SDL_Event& event) { SdlInput::HandleEvent(event); }

void UpdateScreenSize(const RenderWindow& window) {
    int w = 0, h = 0;
    window.DrawableSize(w, h);
    if (w > 0 && h > 0) Screen::SetSize(w, h);
}

int RunWindowed(const Options& options, World& world) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "racer: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    // Pictures are taken on the virtual clock, so they are the same however fast this machine draws.
    const bool tour = !options.screenshotsDir.empty();
    const bool screenshot = !options.screenshot.empty() || tour;
    RenderWindow window;
    RenderWindow::Settings settings;
    settings.Title = "Racer";
    // The settings window's display choices, unless the command line says otherwise.
    const WindowSize stored = PlayerOptions::GetWindowSize();
    settings.Width = options.sizeGiven ? options.width : stored.Width;
    settings.Height = options.sizeGiven ? options.height : stored.Height;
    settings.Fullscreen = options.fullscreen || (!screenshot && PlayerOptions::Fullscreen());
    settings.VSync = !screenshot;
    std::string error;
    if (!window.Open(settings, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        SDL_Quit();
        return 1;
    }
    auto backend = CreateGLBackend(error);
    if (!backend) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        window.Close();
        SDL_Quit();
        return 1;
    }
    UpdateScreenSize(window);
    const uint64_t displayToken = PlayerOptions::OnDisplayChanged.Add([&window] {
        window.SetFullscreen(PlayerOptions::Fullscreen());
        const WindowSize size = PlayerOptions::GetWindowSize();
        if (!window.IsFullscreen()) window.SetSize(size.Width, size.Height);
        UpdateScreenSize(window);
    });
    auto renderer = std::make_unique<RenderSystem>(std::move(backend));
    world.AddSystem(renderer.get(), RenderSystem::kSystemOrder);
    UiSystem::Install(world, renderer.get());  // the interface draws after every camera

    if (!InputSystem::Current() && !Input::InstallForApp(world, false, options.inputFile, error))
        std::fprintf(stderr, "racer: %s\n", error.c_str());
    SdlInput::SetOwnsEventPump(false);

    // A screenshot is taken on the virtual clock, so the picture after N seconds is the same
    // however fast this machine draws.
    const double shotAt = options.after >= 0.0 ? options.after : 3.0;
    const double limit = options.seconds >= 0.0 ? options.seconds : 1e12;
    const double ticksPerSecond = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    int status = 0;
    bool running = true;
    bool shotTaken = false;
    while (running) {
        const Uint64 frameStart = SDL_GetPerformanceCounter();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) Application::Quit(0);
            if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                                  event.window.event == SDL_WINDOWEVENT_RESIZED))
                UpdateScreenSize(window);
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F11 && !event.key.repeat) {
                window.SetFullscreen(!window.IsFullscreen());
                if (!screenshot) PlayerOptions::SetFullscreen(window.IsFullscreen());
                UpdateScreenSize(window);
            }
            RenderWindow::Events.Invoke(event);
            ForwardSdlEventToInput(event);
        }

        float dt = kVirtualFrame;
        if (!screenshot) {
            dt = static_cast<float>(static_cast<double>(frameStart - last) / ticksPerSecond);
            if (dt <= 0.0f) dt = kVirtualFrame;
            if (dt > 0.25f) dt = 0.25f;  // after a stall (window dragged, debugger)
        }
        last = frameStart;
        world.Frame(dt);

        if (!ScreenshotTour::RequestedShot.empty()) {
            if (renderer->SaveScreenshot(ScreenshotTour::RequestedShot, error))
                Log::Info("Screenshot written to {0}", ScreenshotTour::RequestedShot);
            else std::fprintf(stderr, "racer: %s\n", error.c_str());
            ScreenshotTour::RequestedShot.clear();
        }
        if (!tour && screenshot && Time::GameTime() >= shotAt - 1e-9) {
            if (renderer->SaveScreenshot(options.screenshot, error)) {
                Log::Info("Screenshot written to {0}", options.screenshot);
                status = 0;
            } else {
                std::fprintf(stderr, "racer: %s\n", error.c_str());
                status = 1;
            }
            running = false;
            shotTaken = true;
        }
        window.Swap();
        if (Application::QuitRequested() && running) {
            running = false;
            status = Application::ExitCode();
            if (screenshot && !tour && !shotTaken) {
                std::fprintf(stderr, "racer: the game quit before the screenshot at %.2f s\n", shotAt);
                status = 1;
            }
        }
        if (running && Time::RealTime() >= limit - 1e-9) {
            if (screenshot && !shotTaken) {
                std::fprintf(stderr, "racer: --seconds ended the run before the screenshot at %.2f s\n", shotAt);
                status = 1;
            }
            Log::Info("Ran {0} seconds, {1} frames", options.seconds, Time::FrameCount());
            running = false;
        }
        if (!running || screenshot) continue;

        const int target = Application::TargetFrameRate() > 0 ? Application::TargetFrameRate() : kDefaultFrameCap;
        const double budget = 1.0 / target;
        double spent = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / ticksPerSecond;
        if (spent < budget) SDL_Delay(static_cast<Uint32>((budget - spent) * 1000.0));
    }

    if (UiSystem* ui = world.GetSystem<UiSystem>()) ui->Shutdown();  // its GL objects go with the context
    PlayerOptions::OnDisplayChanged.Remove(displayToken);
    world.RemoveSystem(renderer.get());
    renderer.reset();  // frees GL objects while the context lives
    window.Close();
    return status;
}

}  // namespace

int RunLoop(const Options& options, World& world) {
    // Models and track dressing in every mode: headless runs have the same renderers (nothing
    // draws them), so visibility questions get the same answers as in a window.
    RegisterGameVisuals();
    // The race interface (HUD, standings, results, touch controls) of every regime scene.
    RegisterRaceInterface();
    // Sound: the device in a window; the null output headless and for screenshots (automation,
    // often on machines without sound; playback state still advances).
    if (!AudioSystem::Current())
        world.AddSystem(std::make_unique<AudioSystem>(options.headless || !options.screenshot.empty() || !options.screenshotsDir.empty() ? AudioOutput::Null
                                                                                                     : AudioOutput::Device),
                        kAudioSystemOrder);
    // The interface lays out and takes input in every mode; only a window draws it.
    UiSystem::Install(world);
    if (options.headless) return RunHeadless(options, world);
    return RunWindowed(options, world);
}
