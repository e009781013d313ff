#include "game/cameras/RaceRigs.h"

#include "game/cameras/CameraRig.h"
#include "game/content/TrackScenes.h"
#include "game/vehicle/FXMixerControl.h"
#include "game/vehicle/FXRig.h"

void RegisterRaceRigs() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    FXMixerControl::Install();
    // Scene roots of the scene being built (not under "Track": the rig moves in world space).
    AddTrackSceneDresser([](GameObject&, const TrackLayout&, const TrackGeometry&, const GameBalance::TrackPreset&) {
        FXRig::CreateController();
        CameraRig::Create();
    });
}
