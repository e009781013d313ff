/*
 * Connects the visuals to the code that builds scenes and cars by registering callbacks. Tracks
 * get a dresser whose look derives from the preset, regime scenes get a fallback camera, and car
 * recipes are replaced by wrappers that run the old recipe and then add a model. Two hooks answer
 * rendering questions for the vehicle code. Car presets are read during registration, so they must
 * be loaded by then.
 */
#include <nlohmann/json.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Templates.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "game/config/CarPreset.h"
#include "game/config/RegimeSettings.h"
#include "game/config/Resources.h"
#include "game/config/TrackPreset.h"
#include "game/content/TrackScenes.h"
#include "game/vehicle/CarHooks.h"
#include "game/vehicle/CarSoundController.h"
#include "game/vehicle/FXRig.h"
#include "game/visuals/FallbackCamera.h"
#include "game/visuals/GameVisuals.h"

namespace {

bool g_Registered = false;

TrackLook LookOf(const GameBalance::TrackPreset& preset) {
    TrackLook look;
    // FNV-1a over the track's name gives the scenery seed, so a track keeps its seed between runs
    // while other names nearly always get another.
    unsigned h = 2166136261u;
    for (unsigned char c : preset.TrackName()) h = (h ^ c) * 16777619u;
    look.Seed = h;
    // Drift events are held on sandy lots, races on green circuits.
    look.Sand = dynamic_cast<const GameBalance::DriftRegimeSettings*>(preset.RegimeSettings()) != nullptr;
    return look;
}

void WrapCarTemplate(const std::string& name, const CarLook& look) {
    Templates::Recipe original = Templates::Find(name);
    if (!original) return;
    // The earlier recipe is captured by value, since the name now leads to this wrapper. It must
    // run first because DressCar needs the parts it builds.
    Templates::Register(name, [original, look](GameObject& root) {
        original(root);
        CarVisualParts parts = DressCar(root, look);
        // Sounds, smoke, roll and the level shadow come from the effects rig unless the car's
        // own recipe attached them already.
        if (parts.Body && root.GetComponent<CarController>() && !root.GetComponentInChildren<CarSoundController>(true)) {
            CarFXOptions fx;
            fx.Body = parts.Body;
            fx.Projector = parts.Projector;
            FXRig::AttachCarEffects(root, fx);
        }
    });
}

}  // namespace

void RegisterGameVisuals() {
    // A second pass would wrap the wrappers and dress each car twice.
    if (g_Registered) return;
    g_Registered = true;

    AddTrackSceneDresser([](GameObject& track, const TrackLayout& layout, const TrackGeometry& geometry,
                            const GameBalance::TrackPreset& preset) { DressTrack(track, layout, geometry, LookOf(preset)); });

    AddRegimeSceneDresser([](GameObject& regimeRoot, const GameBalance::RegimeSettings&) {
        // A chase view for race scenes whose camera rig is missing; it stands down beside a real one.
        GameObject* cam = GameObject::Create("FallbackCamera", &regimeRoot.GetTransform());
        cam->AddComponent<FallbackCamera>();
    });

    for (GameBalance::CarPreset* preset : GameBalance::Resources::FindAll<GameBalance::CarPreset>()) {
        CarLook look = CarLookFromJson(preset->TemplateData(), preset->CarPrefab());
        WrapCarTemplate(preset->CarPrefab(), look);
        WrapCarTemplate(preset->CarPrefabForSelectMenu(), look);
    }

    CarHooks::IsRendererVisible = [](GameObject& baseView) {
        Renderer* r = baseView.GetComponent<Renderer>();
        return r ? r->IsVisible() : false;
    };
    CarHooks::MainCameraRotation = [](Quaternion& rotation) {
        Camera* cam = Camera::Main();
        // Without a main camera the caller's rotation stays untouched.
        if (!cam) return false;
        rotation = cam->GetGameObject()->GetTransform().Rotation();
        return true;
    };
}
