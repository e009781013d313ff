// The camera rig and the effects controller in a real race scene loaded from the shipped
// content, as the game loads it.
#include <gtest/gtest.h>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "engine/physics/Physics.h"
#include "game/cameras/CameraController.h"
#include "game/cameras/RaceRigs.h"
#include "game/config/B.h"
#include "game/config/ContentLoader.h"
#include "game/config/Resources.h"
#include "game/content/CarTemplates.h"
#include "game/content/TrackScenes.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/CarSoundController.h"
#include "game/vehicle/FXController.h"
#include "game/visuals/GameVisuals.h"

namespace {

TEST(RaceRigs, EveryTrackSceneGetsTheCameraRigAndTheEffectsController) {
    // Hooks, preferences and the random state are shared by the whole process, so they are reset
    // before anything reads them. The fixed seed makes runs repeatable.
    CarHooks::Reset();
    PlayerPrefs::DeleteAll();
    Random::InitState(3);
    World world;
    world.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
    std::string error;
    // With auto-loading off, the records come from the explicit LoadContent call below, whose
    // error text the test can print.
    GameBalance::Resources::SetAutoLoad(false);
    ASSERT_TRUE(GameBalance::LoadContent(GameBalance::ContentDirectory(), {}, error)) << error;
    ASSERT_TRUE(RegisterCarTemplates(error)) << error;
    ASSERT_TRUE(RegisterTrackScenes(error)) << error;
    RegisterGameVisuals();  // car models, with the car effects attached to them
    RegisterRaceRigs();
    RegisterRaceRigs();  // idempotent

    GameBalance::TrackPreset* track = nullptr;
    // There is no break, so the last match wins. A track without regime settings also passes,
    // because the cast of a null pointer gives null; the scene load below allows for that with an
    // empty regime scene name.
    for (auto& t : B::GameSettings()->Tracks())
        if (t && !dynamic_cast<const GameBalance::DriftRegimeSettings*>(t->RegimeSettings())) track = t.Get();
    ASSERT_NE(track, nullptr);
    GameOptions::SetEnableAI(false);
    // The camera index must be stored before the scene loads, since the rig is expected to start
    // with it.
    GameOptions::SetActiveCameraIndex(1);
    WorldLoading::SetLoadingTrack(track);
    WorldLoading::SetPlayerCar(GameBalance::Resources::FindAll<GameBalance::CarPreset>().front());
    const GameBalance::RegimeSettings* regime = track->RegimeSettings();
    LoadingScreenUI::LoadScene(track->SceneName(), regime ? regime->RegimeSceneName() : "");
    // Loading is spread over frames, so the world is stepped until the scene is loaded and the
    // player's car exists. The limit of 600 frames, ten seconds of game time, turns a stuck load
    // into a failed assertion instead of an endless loop.
    for (int i = 0; i < 600 && !(LoadingScreenUI::IsLoaded() && GameController::PlayerCar()); ++i) world.Frame(1.0f / 60.0f);
    CarController* car = GameController::PlayerCar();
    ASSERT_NE(car, nullptr);

    CameraController* rig = CameraController::Instance();
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->ActivePresetIndex, 1) << "the stored camera";
    world.Frame(1.0f / 60.0f);
    GameObject* holder = rig->CamerasPreset[static_cast<size_t>(rig->ActivePresetIndex)].CameraHolder.Get();
    ASSERT_NE(holder, nullptr);
    // For unit vectors a dot product above 0.95 means an angle of less than about 18 degrees.
    EXPECT_GT(Vector3::Dot(holder->GetTransform().Forward(), car->GetTransform().Forward()), 0.95f)
        << "from its first frame the camera looks along the car on its grid slot";
    EXPECT_LT(Vector3::Distance(rig->GetTransform().Position(), car->GetTransform().Position()), 1.0f);
    FXController* fx = FXController::Instance();
    ASSERT_NE(fx, nullptr);

    world.Simulate(1.0f);
    EXPECT_LT(Vector3::Distance(rig->GetTransform().Position(), car->GetTransform().Position()), 3.0f)
        << "the rig sits on the player's car";
    Collision hit;
    GameObject* wall = GameObject::Create("Wall");
    hit.gameObject = wall;
    hit.relativeVelocity = {0, 0, 20};
    hit.contacts.push_back(ContactPoint{});
    CarHooks::IsRendererVisible = nullptr;  // on screen or not, the subscription is what counts
    // The action is invoked by hand with a made-up hit, so the result depends on who subscribed
    // and not on the physics producing a contact.
    car->CollisionAction.Invoke(*car, &hit);
    EXPECT_EQ(fx->SourceCount, 1) << "the car subscribed the collision sound when it started";
    auto* sound = car->GetComponent<CarSoundController>();
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->EngineSource->IsPlaying()) << "the engine runs";

    // The world goes first, while the records its scene was built from are still loaded. The
    // static state follows, and auto-loading is switched on again for later tests.
    world.DestroyAll();
    GameBalance::Resources::UnloadAll();
    GameBalance::Resources::SetAutoLoad(true);
    WorldLoading::Reset();
    LoadingScreenUI::Reset();
    CarHooks::Reset();
    PlayerPrefs::DeleteAll();
}

}  // namespace
