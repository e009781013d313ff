/*
 * Exercises the preset camera rig and the simpler follow cameras, mostly by placing objects by
 * hand, running a frame and comparing positions and rotations. CameraController shows one preset
 * holder at a time and stores the chosen index in the player's preferences, from which the next
 * rig starts. The helpers build rigs and cars on inactive objects and activate them once complete.
 * Preferences, hooks and resource loading outlive a test, so the fixture sets them before each one
 * and restores them after.
 */
#include <gtest/gtest.h>

#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "game/cameras/CameraController.h"
#include "game/cameras/CameraRig.h"
#include "game/cameras/FollowCameras.h"
#include "game/config/Resources.h"
#include "game/profile/C.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/vehicle/CarHooks.h"
#include "game/vehicle/UserControl.h"

namespace {

class Cameras : public ::testing::Test {
protected:
    void SetUp() override {
        CarHooks::Reset();
        CarHooks::InGameScene = [] { return true; };  // cars drive here without a race
        GameBalance::Resources::SetAutoLoad(false);
        // A camera index left by an earlier test would choose the starting preset, so the
        // preferences are wiped here and again in TearDown.
        PlayerPrefs::DeleteAll();
        auto input = std::make_unique<ScriptedInput>();
        // The raw pointer is taken before ownership moves to Input; it is only for scripting keys
        // and must not be deleted.
        keys = input.get();
        Input::Install(world, std::move(input));
    }
    void TearDown() override {
        // Objects go first, while the hooks they may still call are in place.
        world.DestroyAll();
        CarHooks::Reset();
        PlayerPrefs::DeleteAll();
        GameBalance::Resources::SetAutoLoad(true);
    }

    /// A rig with `count` presets whose holders are named "Holder<i>".
    CameraController* MakeRig(int count, CameraController::CameraPreset settings = {}, Vector3 at = {}) {
        GameObject* root = GameObject::Create("Rig");
        // Inactive until the presets are in the list, because the rig picks its active preset and
        // reports an empty list when it wakes.
        root->SetActive(false);
        root->GetTransform().SetPosition(at);
        auto* rig = root->AddComponent<CameraController>();
        for (int i = 0; i < count; ++i) {
            CameraController::CameraPreset p = settings;
            // Each preset gets its own holder under the rig, so the holders move with it while
            // turning on their own.
            p.CameraHolder = GameObject::Create("Holder" + std::to_string(i), &root->GetTransform());
            rig->CamerasPreset.push_back(p);
        }
        root->SetActive(true);
        return rig;
    }
    std::vector<bool> Shown(CameraController* rig) {
        std::vector<bool> out;
        for (auto& p : rig->CamerasPreset) out.push_back(p.CameraHolder->ActiveSelf());
        return out;
    }
    /// The player's car (a floating body with the player's control) and a race controller that
    /// picks it up as in a scene opened directly.
    CarController* MakeRace(const Vector3& carAt) {
        GameObject* go = GameObject::Create("PlayerCar");
        go->SetActive(false);
        go->GetTransform().SetPosition(carAt);
        // Without gravity the car stays where a test puts it, unless the test gives it a velocity.
        go->AddComponent<Rigidbody>()->SetUseGravity(false);
        auto* car = go->AddComponent<CarController>();
        go->AddComponent<UserControl>();
        go->SetActive(true);
        // Created after the car, so that the player's car already exists when the controller looks
        // for it.
        GameObject::Create("GameController")->AddComponent<GameController>();
        return car;
    }

    World world;
    ScriptedInput* keys = nullptr;
};

TEST_F(Cameras, NextCameraWrapsAndTheChoiceSurvivesIntoTheNextRace) {
    CameraController* rig = MakeRig(3);
    EXPECT_EQ(rig->ActivePresetIndex, 0) << "fresh install: camera 0";
    EXPECT_EQ(Shown(rig), (std::vector<bool>{true, false, false}));
    // Four switches over three presets go 0, 1, 2, 0, 1, which covers the wrap and ends on an
    // index other than the default.
    for (int i = 0; i < 4; ++i) rig->SetNextCamera();
    EXPECT_EQ(rig->ActivePresetIndex, 1);
    EXPECT_EQ(PlayerPrefs::GetInt(C::CameraIndexPrefName, -1), 1);
    EXPECT_EQ(Shown(rig), (std::vector<bool>{false, true, false}));

    Destroy(rig->GetGameObject());
    // Destroy takes effect with the frame, so the old rig is gone before the next one becomes the
    // instance.
    world.Frame(1.0f / 60.0f);
    CameraController* next = MakeRig(3);
    EXPECT_EQ(CameraController::Instance(), next);
    EXPECT_EQ(next->ActivePresetIndex, 1);
    EXPECT_EQ(Shown(next), (std::vector<bool>{false, true, false}));
}

TEST_F(Cameras, AStoredIndexBeyondThisScenesPresetsIsWrappedIntoRange) {
    LogCapture log;
    GameOptions::SetActiveCameraIndex(4);
    CameraController* rig = MakeRig(3);
    // 4 wraps to 1 with three presets. The index may come from a scene with more cameras, so it
    // cannot be used as it was stored.
    EXPECT_EQ(rig->ActivePresetIndex, 1);
    EXPECT_EQ(Shown(rig), (std::vector<bool>{false, true, false}));
    Destroy(rig->GetGameObject());
    world.Frame(1.0f / 60.0f);

    CameraController* empty = MakeRig(0);
    EXPECT_EQ(log.Count(LogLevel::Error, "CameraController has no camera presets"), 1);
    // With no presets there is nothing to wrap into, so switching and a frame must both pass
    // without touching the list.
    empty->SetNextCamera();
    world.Frame(1.0f / 60.0f);
    EXPECT_EQ(empty->ActivePreset(), nullptr);
}

TEST_F(Cameras, CameraKeyAndControllerButtonSwitchPresets) {
    CameraController* rig = MakeRig(2);
    world.Frame(1.0f / 60.0f);
    keys->TapKey(KeyCode::C);
    world.Frame(1.0f / 60.0f);
    EXPECT_EQ(rig->ActivePresetIndex, 1);
    // A further frame without a new tap. With two presets a repeated switch would show at once as
    // index 0.
    world.Frame(1.0f / 60.0f);
    EXPECT_EQ(rig->ActivePresetIndex, 1) << "one switch per press";
    keys->ConnectController(0);
    keys->TapButton(0, ControllerButton::X);  // the third button
    world.Frame(1.0f / 60.0f);
    EXPECT_EQ(rig->ActivePresetIndex, 0);
    EXPECT_EQ(GameOptions::ActiveCameraIndex(), 0);
}

TEST_F(Cameras, TheRigChasesAnAimPointLeadingTheCar) {
    CameraController::CameraPreset lead;
    // The aim point leads the car by its velocity times this factor, so the factor acts as a time
    // in seconds.
    lead.VelocityMultiplier = 0.5f;
    lead.SetPositionSpeed = 1.0f;
    CameraController* rig = MakeRig(1, lead, {0, 0, -50});
    world.Frame(1.0f / 30.0f);
    EXPECT_EQ(rig->GetTransform().Position(), Vector3(0, 0, -50)) << "no race yet: the rig stays";

    CarController* car = MakeRace({0, 0, 0});
    car->GetTransform().SetRotation(Quaternion::Euler(0, 90, 0));
    // The first sight of the car is a jump, not a chase: at a thirtieth per frame the rig would
    // still be almost 50 m away. The holder takes the car's rotation as well.
    world.Frame(1.0f / 30.0f);  // the rig's routine finds the car: jumps to the aim point
    EXPECT_NEAR(Vector3::Distance(rig->GetTransform().Position(), {0, 0, 0}), 0.0f, 1e-4f);
    EXPECT_NEAR(Quaternion::Angle(rig->CamerasPreset[0].CameraHolder->GetTransform().Rotation(), car->GetTransform().Rotation()), 0.0f, 0.01f);

    car->RB()->SetVelocity({0, 0, 20});
    car->GetTransform().SetPosition({0, 0, 30});
    // The rig is put 20 m behind the car, about 30 m short of the aim point, so one frame should
    // move it about 1 m.
    rig->GetTransform().SetPosition({0, 0, 10});
    world.Frame(1.0f / 30.0f);
    const Vector3 aim = rig->TargetPoint();
    // Compared with the car's present position, because the car itself moves on during the frame.
    EXPECT_NEAR(aim.z - car->GetTransform().Position().z, 10.0f, 0.05f) << "0.5 s of 20 m/s ahead";
    // One frame at 30 fps closes a thirtieth of the distance to the aim point.
    const float before = 10.0f;
    const Vector3 now = rig->GetTransform().Position();
    EXPECT_NEAR(now.z - before, (aim.z - before) / 30.0f, 0.05f);
}

TEST_F(Cameras, TheHolderTurnsOnlyBeyondTwiceTheMinimumDistanceSquared) {
    CameraController::CameraPreset turning;
    turning.EnableRotation = true;
    turning.MinDistanceForRotation = 0.1f;
    turning.SetPositionSpeed = 0.0f;  // the rig stays where it is put
    // Speed times frame time is the fraction of the turn made: 60 / 60 = 1, so a single frame is
    // enough to see the result.
    turning.SetRotationSpeed = 60.0f;  // a full turn in one frame
    CameraController* rig = MakeRig(1, turning);
    CarController* car = MakeRace({0, 0, 0});
    world.Frame(1.0f / 60.0f);
    Transform& holder = rig->CamerasPreset[0].CameraHolder->GetTransform();
    // Twice the distance of 0.1, not its square, is held against the squared distance. The real
    // threshold is therefore the root of 0.2, about 0.447 m.
    EXPECT_FLOAT_EQ(rig->SqrMinDistance, 0.2f);

    // Finding the car may already have turned the holder, so it gets a known rotation before the
    // measurement.
    holder.SetRotation(Quaternion::Identity());
    car->GetTransform().SetPosition({0.44f, 3.0f, 0.0f});  // height does not count
    world.Frame(1.0f / 60.0f);
    EXPECT_NEAR(Quaternion::Angle(holder.Rotation(), Quaternion::Identity()), 0.0f, 1e-3f) << "0.44 m: 0.194 < 0.2";
    // 0.45 squared is 0.2025, just over 0.2. The car lies along +x from the rig, so the holder has
    // to face +x, and stay level despite the 3 m of height.
    car->GetTransform().SetPosition({0.45f, 3.0f, 0.0f});
    world.Frame(1.0f / 60.0f);
    Vector3 f = holder.Forward();
    EXPECT_NEAR(f.x, 1.0f, 1e-3f) << "0.45 m: faces the aim point, level";
    EXPECT_NEAR(f.y, 0.0f, 1e-4f);
}

TEST_F(Cameras, FollowRigsTrailTheirTargets) {
    GameObject* mount = GameObject::Create("Mount");
    GameObject* look = GameObject::Create("Look");
    look->GetTransform().SetPosition({0, 0, 100});
    GameObject* lagObject = GameObject::Create("Lag");
    auto* lag = lagObject->AddComponent<CameraLag>();
    lag->attach = mount;
    lag->target = look;
    lag->time = 0.5f;
    world.Frame(1.0f / 60.0f);
    mount->GetTransform().SetPosition({10, 0, 0});
    world.Frame(1.0f / 60.0f);
    float x1 = lagObject->GetTransform().Position().x;
    EXPECT_GT(x1, 0.0f);
    EXPECT_LT(x1, 1.0f) << "it lags";
    // Six times the lag time, enough for the remaining distance to shrink below a centimetre.
    world.Simulate(3.0f);
    EXPECT_NEAR(lagObject->GetTransform().Position().x, 10.0f, 0.01f);
    Vector3 toLook = (look->GetTransform().Position() - lagObject->GetTransform().Position()).Normalized();
    EXPECT_NEAR(Vector3::Dot(lagObject->GetTransform().Forward(), toLook), 1.0f, 1e-4f);

    // CameraFollow blends by a fixed fraction per frame, whatever the frame's length.
    for (float dt : {1.0f / 120.0f, 1.0f / 20.0f}) {
        // A new pair for each frame length, so both passes start from the same 8 m gap in y and in
        // z. If the blend depended on time, 1/120 s and 1/20 s could not give the same position.
        GameObject* target = GameObject::Create("Target");
        target->GetTransform().SetPosition({0, 0, 0});
        GameObject* follower = GameObject::Create("Follow");
        follower->GetTransform().SetPosition({0, 0, -16});
        auto* follow = follower->AddComponent<CameraFollow>();
        follow->target = target;
        follow->offset = {0, 8, -8};
        world.Frame(dt);
        EXPECT_NEAR(follower->GetTransform().Position().y, 1.0f, 1e-4f) << dt;  // 8 x 0.125
        EXPECT_NEAR(follower->GetTransform().Position().z, -15.0f, 1e-4f) << dt;
        // From (0, 1, -15) the direction to the target at the origin has a z part of about 0.998,
        // so the camera does look at it.
        EXPECT_GT(Vector3::Dot(follower->GetTransform().Forward(), Vector3(0, 0, 1)), 0.99f);
        Destroy(target);
        Destroy(follower);
    }
}

TEST_F(Cameras, VideoCaptureCamerasPickTheirMountByName) {
    GameObject* car = GameObject::Create("PlayerCar");
    for (int i = 0; i < 9; ++i) {
        GameObject* child = GameObject::Create("Child" + std::to_string(i), &car->GetTransform());
        // Each child sits at a different distance, at least 1 m from the next, so a wrongly picked
        // mount cannot pass the 0.01 m check.
        child->GetTransform().SetLocalPosition({0, 0, static_cast<float>(i)});
    }
    car->AddComponent<UserControl>();
    car->GetTransform().SetRotation(Quaternion::Euler(0, 90, 0));
    GameObject* sceneMount = GameObject::Create("SceneMount");
    const struct {
        const char* name;
        GameObject* mount;
    } cases[] = {
        {"VideoCaptureFrontCam", car->GetTransform().GetChild(6)->GetGameObject()},
        {"VideoCaptureDriverCam", car->GetTransform().GetChild(7)->GetGameObject()},
        {"VideoCaptureAboveCam", car->GetTransform().GetChild(8)->GetGameObject()},
        {"SomeOtherCam", sceneMount},
    };
    std::vector<SmoothTowardsTarget*> cams;
    for (auto& c : cases) {
        auto* cam = GameObject::Create(c.name)->AddComponent<SmoothTowardsTarget>();
        // All four start with the scene mount. The three capture names must replace it with child
        // 6, 7 or 8 of the car, and any other name keeps it.
        cam->target = sceneMount;
        cams.push_back(cam);
    }
    world.Simulate(3.0f);
    for (size_t i = 0; i < cams.size(); ++i) {
        EXPECT_EQ(cams[i]->target.Get(), cases[i].mount) << cases[i].name;
        EXPECT_NEAR(Vector3::Distance(cams[i]->GetTransform().Position(), cases[i].mount->GetTransform().Position()), 0.0f, 0.01f)
            << cases[i].name;
        // The car is turned by 90 degrees and the scene mount is not, so the last case shows that
        // the rotation comes from the car and not from the mount.
        EXPECT_NEAR(Quaternion::Angle(cams[i]->GetTransform().Rotation(), car->GetTransform().Rotation()), 0.0f, 0.01f)
            << "without lookat it copies the car's rotation";
    }
}

TEST_F(Cameras, TheGameRigSeesFromItsActivePreset) {
    CameraController* rig = CameraRig::Create();
    // Fatal, because presets 0 and 1 are indexed below.
    ASSERT_EQ(rig->CamerasPreset.size(), 3u);
    Camera* main = Camera::Main();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->GetTransform().IsChildOf(&rig->CamerasPreset[0].CameraHolder->GetTransform()));
    EXPECT_LT(main->GetTransform().Forward().y, 0.0f) << "the chase camera looks slightly down";
    EXPECT_TRUE(main->GetComponent<AudioListener>()->IsActiveAndEnabled());

    MeshBuilder box;
    box.AddBox({0, 0, 0}, {2, 1.4f, 4});
    auto mesh = box.Build("Body");
    auto paint = Material::Create("Paint", Color::Red());
    Renderer* ahead = CreateMeshObject("Ahead", nullptr, mesh, paint);
    ahead->GetTransform().SetPosition({0, 0, 15});
    Renderer* behind = CreateMeshObject("Behind", nullptr, mesh, paint);
    // Both boxes share mesh and material and differ only in place, so visibility depends on the
    // camera alone.
    behind->GetTransform().SetPosition({0, 0, -30});
    EXPECT_TRUE(ahead->IsVisible());
    EXPECT_FALSE(behind->IsVisible()) << "only the active preset's camera looks";

    rig->SetNextCamera();
    // The main camera is fetched again after the switch, since the earlier pointer belongs to the
    // preset that is now hidden.
    Camera* close = Camera::Main();
    EXPECT_TRUE(close->GetTransform().IsChildOf(&rig->CamerasPreset[1].CameraHolder->GetTransform()));
    // The listener has to change together with the camera; otherwise sound would still be placed
    // from the previous view.
    EXPECT_EQ(AudioListener::Active(), close->GetComponent<AudioListener>()) << "heard from where it is seen";
}

}  // namespace
