// The main menu camera: glide to the showroom and back, blur fade, drag to spin.
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "game/cameras/CameraInMainMenu.h"

namespace {

constexpr float kFrame = 0.02f;

class MenuCamera : public ::testing::Test {
protected:
    void SetUp() override {
        auto in = std::make_unique<ScriptedInput>();
        // The raw pointer is taken before the move hands the unique_ptr over; the tests script
        // mouse and touches through it.
        input = in.get();
        Input::Install(world, std::move(in));
        showcase = GameObject::Create("Showcase");
        showcase->GetTransform().SetPosition({0, 0, 30});
        showcase->GetTransform().SetEulerAngles({0, 90, 0});
    }
    void TearDown() override {
        world.DestroyAll();
        // The platform flag is static and outlives the world, so a phone test must not leave it
        // set for the next one.
        Application::SetMobilePlatform(false);
    }
    CameraInMainMenu* MakeRig() {
        GameObject* go = GameObject::Create("MenuCamera");
        // The object stays inactive while it is put together, so the blur and the showroom target
        // are already set when the rig becomes active.
        go->SetActive(false);
        auto* blur = go->AddComponent<BlurEffect>();
        blur->Iterations = 4;
        blur->Spread = 2.0f;
        auto* rig = go->AddComponent<CameraInMainMenu>();
        rig->CameraBlur = blur;
        rig->PositionInSelectCarMenu = showcase;
        go->SetActive(true);
        return rig;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Frame(kFrame);
    }
    World world;
    ScriptedInput* input = nullptr;
    GameObject* showcase = nullptr;
};

TEST_F(MenuCamera, GlidesAtTenMetresASecondAndSpinsOnlyAfterArriving) {
    CameraInMainMenu* rig = MakeRig();
    Frames(1);
    rig->SetCarSelectMenu(true);
    input->MoveMouse({100, 100});
    input->PressMouse(0);
    Frames(50);  // one second of frames
    // 50 frames of 0.02 s at 10 m/s cover 10 of the 30 metres. The tolerance is a little more than
    // one frame's step of 0.2 m.
    EXPECT_NEAR(rig->GetTransform().Position().z, 10.0f, 0.25f);
    EXPECT_TRUE(rig->IsGliding());
    EXPECT_FLOAT_EQ(rig->CurrentSpeedRotate(), 0.0f) << "no spin during a glide";
    input->ReleaseMouse(0);
    // The remaining 20 metres take 100 frames, which leaves 20 to spare.
    Frames(120);
    EXPECT_FALSE(rig->IsGliding());
    EXPECT_NEAR(rig->GetTransform().Position().z, 30.0f, 1e-3f);
    EXPECT_NEAR(rig->GetTransform().EulerAngles().y, 90.0f, 1.0f);
    EXPECT_NEAR(rig->BlurStrength(), 0.0f, 1e-4f);
    EXPECT_FALSE(rig->CameraBlur->Enabled()) << "the blur fades out in the showroom";
}

TEST_F(MenuCamera, ADragAimsTheSpinAndItCoastsDownAfterRelease) {
    CameraInMainMenu* rig = MakeRig();
    // Placed on the target beforehand, the rig has no way to go and ends its glide within the two
    // frames.
    rig->GetTransform().SetPosition({0, 0, 30});
    rig->SetCarSelectMenu(true);
    Frames(2);
    ASSERT_FALSE(rig->IsGliding());
    input->MoveMouse({100, 100});
    input->PressMouse(0);
    Frames(1);
    // 4 pixels right each frame: goal 20 deg/s, approached at 25 deg/s per second.
    for (int i = 0; i < 100; ++i) {
        input->MoveMouse({104.0f + 4.0f * i, 100});
        Frames(1);
    }
    // Reaching 20 deg/s at 25 deg/s per second takes 0.8 s, or 40 of the 100 frames, so the speed
    // must also hold at the goal without overshooting.
    EXPECT_NEAR(rig->CurrentSpeedRotate(), 20.0f, 1e-3f);
    input->ReleaseMouse(0);
    Frames(50);  // one second coasting: 5 deg/s slower
    EXPECT_NEAR(rig->CurrentSpeedRotate(), 15.0f, 0.2f);
}

TEST_F(MenuCamera, ClosingDuringTheGlideTurnsBackFromWhereTheRigIs) {
    CameraInMainMenu* rig = MakeRig();
    rig->SetCarSelectMenu(true);
    Frames(50);
    const float reached = rig->GetTransform().Position().z;
    rig->SetCarSelectMenu(false);
    Frames(5);
    EXPECT_LT(rig->GetTransform().Position().z, reached);
    // The rig is at most about 10 metres out, one second's travel, so four seconds are ample for
    // the way back.
    Frames(200);
    EXPECT_NEAR(rig->GetTransform().Position().z, 0.0f, 1e-3f);
    EXPECT_NEAR(rig->BlurStrength(), 1.0f, 1e-4f);
    EXPECT_TRUE(rig->CameraBlur->Enabled());
    EXPECT_EQ(rig->CameraBlur->Iterations, 4);
}

TEST_F(MenuCamera, OnAPhoneNoBlurAndTwoFingersDoNotSpin) {
    // Set before MakeRig, so the rig already finds itself on a phone when it is activated.
    Application::SetMobilePlatform(true);
    CameraInMainMenu* rig = MakeRig();
    BlurEffect* blur = rig->GetGameObject()->GetComponent<BlurEffect>();
    EXPECT_FALSE(blur->Enabled());
    rig->GetTransform().SetPosition({0, 0, 30});
    rig->SetCarSelectMenu(true);
    Frames(2);
    rig->SetCarSelectMenu(false);
    rig->GetTransform().SetPosition({0, 0, 0});
    Frames(2);
    EXPECT_FALSE(blur->Enabled()) << "never shown on a phone";

    rig->GetTransform().SetPosition({0, 0, 30});
    rig->SetCarSelectMenu(true);
    Frames(2);
    input->TouchEvent(1, TouchPhase::Began, {100, 100});
    input->TouchEvent(2, TouchPhase::Began, {300, 100});
    Frames(1);
    // One finger moves 10 pixels right each frame, from 110 to 300, while the other rests; the
    // speed must stay at exactly zero.
    for (int i = 0; i < 20; ++i) {
        input->TouchEvent(1, TouchPhase::Moved, {110.0f + 10.0f * i, 100});
        Frames(1);
    }
    EXPECT_FLOAT_EQ(rig->CurrentSpeedRotate(), 0.0f);
}

}  // namespace
