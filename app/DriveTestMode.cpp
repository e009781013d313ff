// racer --headless --drive-test CAR|all [--input FILE] [--seconds N]
//
// Without --input: every named car (all cars for "all") is driven on the test ground
// ("DriveTestGround") and one line per car is printed:
//   <Asset> (<caption>, <drive>): 0-100 km/h <s> s, top speed <km/h> km/h, 100-0 km/h <m> m
//   (<m> m at <g> g), lateral grip <g> g
// where the figure in brackets is the 100-0 distance of a point mass braking with the lateral grip.
// With --input: the replay file (format in docs/input.md) drives the car through the input
// axes "Horizontal" and "Vertical" and the button "Jump" (hand brake) for --seconds of game
// time (default 20), printing the car's state once a second and a summary line.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Modes.h"
#include "engine/core/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/Templates.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
#include "game/config/B.h"
#include "game/config/Resources.h"
#include "game/content/CarDriveTest.h"
#include "game/content/CarTemplates.h"
#include "game/vehicle/CarController.h"

namespace {

std::vector<GameBalance::CarPreset*> PickCars(const std::string& which) {
    std::vector<GameBalance::CarPreset*> out;
    for (auto* preset : GameBalance::Resources::FindAll<GameBalance::CarPreset>())
        if (which == "all" || preset->Name() == which) out.push_back(preset);
    return out;
}

int Replay(World& world, GameBalance::CarPreset& car, const Options& options) {
    // racer's start-up normally installs the replay already; install it here when it did not.
    std::string error;
    if (!InputSystem::Current() && !Input::UseScript(options.inputFile, error)) {
        std::fprintf(stderr, "racer: %s\n", error.c_str());
        return 2;
    }
    CarTestDrive d(world, car.CarPrefab(), {0, 0, -450});
    if (!d.Valid()) return 2;
    const double seconds = options.seconds > 0 ? options.seconds : 20.0;
    const int steps = static_cast<int>(seconds / 0.02 + 0.5);
    float top = 0.0f;
    Vector3 start = d.Car().GetTransform().Position();
    d.Run(steps, [&] {
        // Input is polled per frame; StepFixed runs one fixed step per frame.
        d.SetControls(Input::GetAxis("Horizontal"), Input::GetAxis("Vertical"), Input::GetButton("Jump"));
        CarController& c = d.Car();
        top = std::max(top, c.SpeedInHour());
        long step = static_cast<long>(d.Time() / 0.02f + 0.5f);
        if (step % 50 == 0) {
            Vector3 p = c.GetTransform().Position();
            std::printf("t=%.1f speed=%.1f km/h gear=%d rpm=%.0f angle=%.1f pos=(%.2f, %.2f, %.2f)\n", d.Time(),
                        c.SpeedInHour(), c.CurrentGear(), c.EngineRPM(), c.VelocityAngle(), p.x, p.y, p.z);
        }
        return true;
    });
    Vector3 end = d.Car().GetTransform().Position();
    std::printf("%s replay: %.1f s, %.1f m from the start, top speed %.1f km/h\n", car.Name().c_str(), d.Time(),
                Vector3::Distance(start, end), top);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int RunDriveTest(const Options& options) {
    World& world = World::Current();
    std::vector<GameBalance::CarPreset*> cars = PickCars(options.driveTest);
    if (cars.empty()) {
        std::fprintf(stderr, "racer: --drive-test: no car '%s' (see racer --list cars)\n", options.driveTest.c_str());
        return 2;
    }
    if (!Templates::Has(cars.front()->CarPrefab())) {
        std::string error;
        if (!RegisterCarTemplates(error)) {
            std::fprintf(stderr, "racer: %s\n", error.c_str());
            return 2;
        }
    }
    // The test ground has no race controller: the car drives as in a started offline race.
    CarHooks::Reset();
    CarHooks::InGameScene = [] { return true; };
    if (GameBalance::GameSettings* game = B::GameSettings())
        if (GameBalance::RegimeSettings* regime = game->RaceRegimeSettings())
            CarHooks::RegimeSettings = [regime] { return regime; };

    if (!options.inputFile.empty()) return Replay(world, *cars.front(), options);

    for (GameBalance::CarPreset* car : cars) {
        CarFigures f = MeasureCar(world, car->CarPrefab());
        const char* drive = "?";
        if (car->TemplateData().contains("driveType") && car->TemplateData()["driveType"].is_string())
            drive = car->TemplateData()["driveType"].get_ref<const std::string&>().c_str();
        // Beside the 100-0 distance: what a point mass with the car's lateral grip as its
        // friction coefficient needs, v^2 / (2 mu g).
        const float v100 = 100.0f / 3.6f;
        const std::string ideal =
            f.LateralG > 0.0f ? Format(" ({0:0.0} m at {1:0.00} g)", v100 * v100 / (2.0f * f.LateralG * 9.81f), f.LateralG) : "";
        std::printf("%s (%s, %s): 0-100 km/h %s s, top speed %.1f km/h, 100-0 km/h %s m%s, lateral grip %.2f g\n",
                    car->Name().c_str(), car->CarCaption().c_str(), drive,
                    f.ZeroTo100 < 0 ? "n/a" : Format("{0:0.00}", f.ZeroTo100).c_str(), f.TopSpeed,
                    f.Braking100 < 0 ? "n/a" : Format("{0:0.0}", f.Braking100).c_str(), ideal.c_str(), f.LateralG);
        std::fflush(stdout);
    }
    return 0;
}
