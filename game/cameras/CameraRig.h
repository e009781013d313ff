#pragma once
// The game's race camera rig: a CameraController with three presets, in switching order
//   0 "Chase"  behind and above, turning with the direction of travel
//   1 "Close"  low and near, quicker
//   2 "High"   far and high, slow
// Each holder carries a Camera tagged "MainCamera" and the AudioListener, so the scene is
// seen and heard from the active preset. Create it once per race scene.
#include "engine/core/GameObject.h"

class CameraController;

namespace CameraRig {
CameraController* Create(Transform* parent = nullptr);
}
