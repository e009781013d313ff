#include <chrono>
#include <cstdio>
#include <string>

#include "app/Modes.h"
#include "app/Options.h"
#include "app/ScreenshotTour.h"
#include "engine/input/ScriptedInput.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/ui/UiScript.h"
#include "game/cameras/RaceRigs.h"
#include "game/online/OnlineService.h"
#include "game/profile/GameOptions.h"
#include "game/profile/PlayerOptions.h"
#include "game/online/LobbyWindow.h"
#include "game/ui/menus/MenuScenes.h"

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("racer %s\n", Application::Version().c_str());
        return 0;
    }
    // Race settings without a race would otherwise be dropped without a word (online races
    // take them too).
    if (options.race.empty() && options.online.empty() && !options.lobby) {
        std::string unused;
        if (!options.car.empty()) unused += " --car";
        if (options.ai >= 0) unused += " --ai";
        if (options.laps > 0) unused += " --laps";
        if (!unused.empty())
            std::fprintf(stderr, "racer: warning:%s ignored: they set up a race started with --race TRACK\n",
                         unused.c_str());
    }
    if (options.logLevel == "warning") Log::SetConsoleLevel(LogLevel::Warning);
    if (options.logLevel == "error") Log::SetConsoleLevel(LogLevel::Error);

    Application::SetHeadless(options.headless);
    Application::SetMobilePlatform(options.mobile);
    // A window is a player's run: a new grid and a new first nickname each launch. Headless
    // runs keep seed 1 so that automation repeats itself unless --seed says otherwise.
    if (!options.headless && !options.seedGiven)
        options.seed = static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count());
    Random::InitState(options.seed);
    Log::Info("Random seed {0}", std::to_string(options.seed));

    World world;
    // A store that cannot be used or written says so itself, once.
    PlayerPrefs::Open(options.dataDir);

    if (!BootContent(options, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        PlayerPrefs::Close();
        return 2;
    }

    // The race camera rig and the car effects go into every track scene; the menus' scenes,
    // templates and the pause menu of every race.
    RegisterRaceRigs();
    MenuScenes::Register();
    InstallLobbyWindow();  // the main menu's online button opens the lobby

    if (!ApplyBindings(options, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        PlayerPrefs::Close();
        return 2;
    }
    if (!options.bindings.empty() && !PlayerPrefs::Save()) {
        std::fprintf(stderr, "racer: --bind: the new binding was not saved: %s\n", PlayerPrefs::SaveProblem().c_str());
        PlayerPrefs::Close();
        return 1;
    }

    int status = 0;
    if (options.list == "bindings") {
        status = RunListBindings(options);
        PlayerPrefs::Close();
        return status;
    }
    if (!options.list.empty()) {
        status = RunList(options);
        PlayerPrefs::Close();
        return status;
    }
    // Input after the store: the system reads the stored key bindings when it is created.
    if (!Input::InstallForApp(world, options.headless, options.inputFile, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        PlayerPrefs::Close();
        return 2;
    }
    // --mobile: the mouse is one finger, so the touch paths can be tried on a desktop.
    if (options.mobile) InputSystem::Current()->State().SetMouseAsTouch(true);
    GameOptions::ApplyAtStart();
    PlayerOptions::ApplyVolumes();
    if (!options.touchScheme.empty())
        GameOptions::SetCurrentControl(options.touchScheme == "wheel"  ? ControlType::SteerWheel
                                       : options.touchScheme == "tilt" ? ControlType::Accelerometr
                                                                       : ControlType::Arrows);
    // Online settings first: the room client is made with them.
    if (!ConfigureOnline(options, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        PlayerPrefs::Close();
        return 2;
    }
    // The room client's callbacks are dispatched at the start of each frame.
    OnlineService::Attach(world);

    if (!options.driveTest.empty()) {
        status = RunDriveTest(options);
    } else if (!options.trackReport.empty()) {
        status = RunTrackReport(options);
    } else {
        if (options.lobby) {
            if (!StartLobby(options, error)) {
                std::fprintf(stderr, "racer: %s\n", error.c_str());
                PlayerPrefs::Close();
                return 2;
            }
        } else if (!options.online.empty()) {
            if (!StartOnline(options, error)) {
                std::fprintf(stderr, "racer: %s\n", error.c_str());
                PlayerPrefs::Close();
                return 2;
            }
        } else if (!options.race.empty()) {
            if (!StartRace(options, error)) {
                std::fprintf(stderr, "racer: %s\n", error.c_str());
                PlayerPrefs::Close();
                return 2;
            }
        } else if (!options.screenshotsDir.empty()) {
            // The tour drives the menus itself: scripted input, not the devices.
            Input::Install(world, std::make_unique<ScriptedInput>());
            ScreenshotTour::Start(options.screenshotsDir);
        } else {
            StartDefaultScene(options);
        }
        if (!options.uiScript.empty() && !UiScript::Install(world, options.uiScript, error)) {
            std::fprintf(stderr, "racer: %s\n", error.c_str());
            PlayerPrefs::Close();
            return 2;
        }
        status = RunLoop(options, world);
    }
    world.DestroyAll();
    OnlineService::Shutdown();
    PlayerPrefs::Close();
    return status;
}
