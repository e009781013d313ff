#pragma once
// The scene loader is the loading screen now (game/ui/menus/LoadingScreenUI.h): every scene
// load goes through it. This name stays for the code written against it.
#include "game/ui/menus/LoadingScreenUI.h"

using SceneLoader = LoadingScreenUI;
