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
#include "game/cameras/RaceRigs.h"
#include "game/online/OnlineService.h"
#include "game/profile/GameOptions.h"
#include "game/profile/PlayerOptions.h"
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
    if (!PlayerPrefs::Open(options.dataDir))
        Log::Warning("Preferences store unavailable: settings will not be kept");

    if (!BootContent(options, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        PlayerPrefs::Close();
        return 2;
    }

    // The race camera rig and the car effects go into every track scene; the menus' scenes,
    // templates and the pause menu of every race.
    RegisterRaceRigs();
    MenuScenes::Register();

    if (!ApplyBindings(options, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        PlayerPrefs::Close();
        return 2;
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
    GameOptions::ApplyAtStart();
    PlayerOptions::ApplyVolumes();
    // The room client's callbacks are dispatched at the start of each frame.
    OnlineService::Attach(world);

    if (!options.driveTest.empty()) {
        status = RunDriveTest(options);
    } else {
        if (!options.race.empty()) {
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
        status = RunLoop(options, world);
    }
    world.DestroyAll();
    OnlineService::Shutdown();
    PlayerPrefs::Close();
    return status;
}
