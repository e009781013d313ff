/*
 * Drives a car through its player control with scripted input and checks what arrives at both
 * ends: the axes and brake the control reports, and the acceleration, steering and hand brake the
 * car takes over. A test sets keys or an on-screen scheme, runs frames so that the control reads
 * them, then looks at the result. Further tests cover the pause, the reset key, the hand-over at
 * the finish and the lifetime of the scheme. The current scheme, the hooks and the time scale are
 * process-wide, so the fixture restores them after each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "game/config/Resources.h"
#include "game/vehicle/UserControl.h"

namespace {

using K = KeyCode;

// A scheme without a GameObject. The getters return the fields as they are now, so a test can
// change the values between two frames.
struct FakeScheme : IUserControl {
    float h = 0.0f, v = 0.0f;
    bool inUse = false;
    float GetHorizontalAxis() const override { return h; }
    float GetVerticalAxis() const override { return v; }
    bool ControlInUse() const override { return inUse; }
};

// The same scheme as a component, so that it can be destroyed together with its GameObject.
struct SchemeComponent : Component, FakeScheme {};

// A player's car (controller without a body) with scripted keys.
class PlayerCar : public ::testing::Test {
protected:
    void SetUp() override {
        GameBalance::Resources::SetAutoLoad(false);
        GameBalance::Resources::UnloadAll();
        auto s = std::make_unique<ScriptedInput>();
        // The raw pointer is taken before ownership moves into Input::Install. The tests use it to
        // script keys and must not delete it.
        script = s.get();
        Input::Install(world, std::move(s));
        CarHooks::InGameScene = [] { return true; };  // cars drive here without a race
        go = GameObject::Create("PlayerCar");
        // The position is set before the components are added, and it is the point the reset test
        // expects the car to return to.
        go->GetTransform().SetPosition({10, 0, 20});
        car = go->AddComponent<CarController>();
        control = go->AddComponent<UserControl>();
    }
    // The current scheme may point to a local variable of the test body that has just ended, so it
    // is cleared before the world member is destroyed.
    void TearDown() override {
        Time::SetTimeScale(1.0f);
        UserControl::SetCurrentUIControl(nullptr);
        UserControlHooks::Reset();
        CarHooks::Reset();
    }
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) world.Frame(1.0f / 60.0f);
    }

    World world;
    ScriptedInput* script = nullptr;
    GameObject* go = nullptr;
    CarController* car = nullptr;
    UserControl* control = nullptr;
};

TEST_F(PlayerCar, KeyboardDrivesTheCar) {
    EXPECT_EQ(control->ControlledCar(), car);
    script->PressKey(K::RightArrow);
    script->PressKey(K::W);
    script->PressKey(K::Space);
    // 30 frames are half a second, by which time the axes are expected at their full value.
    Frames(30);
    EXPECT_FLOAT_EQ(control->Horizontal(), 1.0f);
    EXPECT_FLOAT_EQ(control->Vertical(), 1.0f);
    EXPECT_TRUE(control->Brake());
    EXPECT_FLOAT_EQ(car->CurrentAcceleration(), 1.0f);
    EXPECT_TRUE(car->InHandBrake());
    EXPECT_GT(car->CurrentSteerAngle(), 0.0f) << "steering right";

    script->ReleaseKey(K::W);
    script->PressKey(K::S);
    script->ReleaseKey(K::Space);
    // The same half second has to carry the axis from 1 to -1.
    Frames(30);
    EXPECT_FLOAT_EQ(car->CurrentAcceleration(), -1.0f);
    EXPECT_FALSE(car->InHandBrake());
}

TEST_F(PlayerCar, SchemeDrivesOnlyWhileInUseAndNeverHandBrakes) {
    FakeScheme scheme;
    // The scheme's values oppose the keys pressed below (-0.5 against 1, and 1 against -1), so
    // each reading shows which source is driving.
    scheme.h = -0.5f;
    scheme.v = 1.0f;
    UserControl::SetCurrentUIControl(&scheme);
    script->PressKey(K::RightArrow);
    script->PressKey(K::S);
    script->PressKey(K::Space);
    Frames(30);
    // set but not in use: the keys drive
    EXPECT_FLOAT_EQ(control->Horizontal(), 1.0f);
    EXPECT_FLOAT_EQ(control->Vertical(), -1.0f);
    EXPECT_TRUE(control->Brake());

    scheme.inUse = true;
    // One frame is enough: the scheme's values replace those of the keys at once, although the
    // keys are still held.
    Frames(1);
    EXPECT_FLOAT_EQ(control->Horizontal(), -0.5f);
    EXPECT_FLOAT_EQ(control->Vertical(), 1.0f);
    EXPECT_FALSE(control->Brake()) << "Jump is held, but the scheme has no hand brake";
    EXPECT_FALSE(car->InHandBrake());
}

TEST_F(PlayerCar, PauseGivesNeutralControlsAndNoReset) {
    script->PressKey(K::LeftArrow);
    script->PressKey(K::W);
    script->PressKey(K::Space);
    Frames(30);
    // Away from the spawn point a reset would be visible as a jump back to (10, 0, 20).
    go->GetTransform().SetPosition({50, 0, 50});  // the car drove away from its spawn point

    Time::SetTimeScale(0.0f);
    script->TapKey(K::R);
    Frames(1);
    // Compared with exact zero after a single frame: the pause must cut the controls off and not
    // let them fade, with all three keys still down.
    EXPECT_EQ(control->Horizontal(), 0.0f);
    EXPECT_EQ(control->Vertical(), 0.0f);
    EXPECT_FALSE(control->Brake());
    EXPECT_EQ(car->CurrentAcceleration(), 0.0f);
    EXPECT_FALSE(car->InHandBrake());
    EXPECT_EQ(go->GetTransform().Position(), Vector3(50, 0, 50)) << "the reset key does nothing in the pause";
    Frames(10);
    EXPECT_EQ(car->CurrentAcceleration(), 0.0f) << "every frame of the pause";

    Time::SetTimeScale(1.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(control->Vertical(), 1.0f) << "keys still held";
    script->ConnectController(0);
    script->TapButton(0, ControllerButton::Y);  // button 3 of the controller
    Frames(1);
    EXPECT_EQ(go->GetTransform().Position(), Vector3(10, 0, 20)) << "back where it was created";
    // Moved away once more, so that the next return can come from the R key alone.
    go->GetTransform().SetPosition({50, 0, 50});
    script->TapKey(K::R);
    Frames(1);
    EXPECT_EQ(go->GetTransform().Position(), Vector3(10, 0, 20));
}

TEST_F(PlayerCar, FinishHandsTheCarToTheComputer) {
    std::function<void()> finish;
    int unsubscribed = 0, drivers = 0;
    // Stands in for the race: it keeps the finish callback so the test can fire it by hand, and
    // returns the function that the control must call to unsubscribe.
    UserControlHooks::SubscribeFinishRace = [&](GameObject& car, std::function<void()> onFinish) {
        EXPECT_EQ(&car, go);
        finish = std::move(onFinish);
        return std::function<void()>([&] { ++unsubscribed; });
    };
    UserControlHooks::AddComputerDriver = [&](GameObject& car) {
        EXPECT_EQ(&car, go);
        ++drivers;
    };
    Frames(1);  // Start of the player's control: subscribed
    ASSERT_TRUE(finish);

    script->PressKey(K::W);
    Frames(5);
    finish();
    EXPECT_EQ(drivers, 1);
    EXPECT_FALSE(control->Enabled());
    // W is still held, so an unchanged value shows that the disabled control no longer writes to
    // the car.
    float given = car->CurrentAcceleration();
    Frames(5);
    EXPECT_EQ(car->CurrentAcceleration(), given) << "the player no longer drives";

    // Destroyed inside the test, while the counter that the unsubscribe function refers to is
    // still in scope.
    Destroy(go);
    Frames(1);
    EXPECT_EQ(unsubscribed, 1);
}

TEST_F(PlayerCar, SchemeIsForgottenWhenEitherSideGoes) {
    GameObject* panel = GameObject::Create("SteerWheelPanel");
    auto* scheme = panel->AddComponent<SchemeComponent>();
    scheme->inUse = true;
    scheme->h = 0.25f;
    UserControl::SetCurrentUIControl(scheme);
    Frames(1);
    EXPECT_FLOAT_EQ(control->Horizontal(), 0.25f);
    Destroy(panel);
    Frames(1);
    EXPECT_EQ(UserControl::CurrentUIControl(), nullptr) << "a destroyed scheme reads as empty";

    // This scheme has no GameObject whose end could empty the slot, so the clearing has to come
    // from the control's side.
    FakeScheme plain;
    UserControl::SetCurrentUIControl(&plain);
    Destroy(go);
    Frames(1);
    EXPECT_EQ(UserControl::CurrentUIControl(), nullptr) << "emptied when the UserControl goes";
}

TEST_F(PlayerCar, CarHooksOfInput) {
    // A car without a UserControl is the counterexample for the hook.
    GameObject* bot = GameObject::Create("Bot");
    auto* botCar = bot->AddComponent<CarController>();
    ASSERT_TRUE(CarHooks::HasUserControl);
    EXPECT_TRUE(CarHooks::HasUserControl(*car));
    EXPECT_FALSE(CarHooks::HasUserControl(*botCar));
    ASSERT_TRUE(CarHooks::NickNameKeyDown);
    Frames(1);
    EXPECT_FALSE(CarHooks::NickNameKeyDown());
    // The first check ran without a tap, so the change to true comes from this key.
    script->TapKey(K::Tab);
    Frames(1);
    EXPECT_TRUE(CarHooks::NickNameKeyDown());
}

}  // namespace
