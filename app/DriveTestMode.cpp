#include <cstdio>

#include "app/Modes.h"

int RunDriveTest(const Options&) {
    std::fprintf(stderr, "racer: --drive-test is not available in this build\n");
    return 2;
}
