#include <cmath>
#include <cstdio>

#include "app/Modes.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace {

// Headless: a virtual clock of exactly 60 frames a second, so a run repeats to the bit.
int RunHeadless(const Options& options, World& world) {
    const float frame = 1.0f / 60.0f;
    const double limit = options.seconds >= 0.0 ? options.seconds : 1e12;
    while (!Application::QuitRequested() && Time::RealTime() < limit - 1e-9) world.Frame(frame);
    if (options.seconds >= 0.0) Log::Info("Ran {0} seconds of game time", options.seconds);
    return Application::ExitCode();
}

}  // namespace

int RunLoop(const Options& options, World& world) {
    if (options.headless) return RunHeadless(options, world);
    std::fprintf(stderr, "racer: no window in this build yet; running headless\n");
    return RunHeadless(options, world);
}
