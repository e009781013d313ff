// libFuzzer target: the server's logic with fake connections, driven by a script of steps
// (fuzz/ServerScript.h); any broken invariant aborts with what broke.
#include <cstdio>
#include <cstdlib>

#include "engine/core/Log.h"
#include "fuzz/ServerScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        Log::SetConsoleLevel(LogLevel::Error);
        return true;
    }();
    (void)quiet;
    fuzzing::ScriptResult r = fuzzing::RunServerScript(data, size);
    if (!r.failure.empty()) {
        std::fprintf(stderr, "server invariant broken after %zu steps: %s\n", r.steps, r.failure.c_str());
        std::abort();
    }
    return 0;
}
