#include <cstdio>

#include "app/Modes.h"
#include "engine/core/Scene.h"

int RunList(const Options&) {
    std::fprintf(stderr, "racer: --list is not available in this build\n");
    return 2;
}

bool StartRace(const Options&, std::string& error) {
    error = "--race is not available in this build";
    return false;
}

void StartDefaultScene(const Options&) {
    SceneManager::RegisterBuilder("Empty", [](Scene&) -> SceneBuild { co_return; });
    SceneManager::LoadScene("Empty");
}
