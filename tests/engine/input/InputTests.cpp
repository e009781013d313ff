/*
 * Checks what game code reads from Input after scripted device events: axes, key and button edges,
 * controllers, touches, and bindings kept in the preferences store. Events queued on script take
 * effect at the next frame, so the tests queue, step and then read. Frames are 1/60 s long and a
 * key-driven axis moves 3 per second, which makes 0.05 per frame the basis of the expected axis
 * values. The binding tests also rebuild the world, because stored bindings are picked up when a
 * new input system is set up.
 */
#include <unistd.h>

#include "InputFixture.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace {

using K = KeyCode;
using B = ControllerButton;

TEST_F(InputFixture, KeyboardAxisRampsUpAndFallsBack) {
    script->PressKey(K::RightArrow);
    Frames(1);
    float first = Input::GetAxis("Horizontal");
    EXPECT_NEAR(first, 3.0f / 60.0f, 1e-4f);  // 3 per second
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 1.0f);
    Frames(20);  // 1/3 s in all: full right
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), 1.0f);

    script->ReleaseKey(K::RightArrow);
    // Ten frames take 10 * 0.05 = 0.5 off the full 1.0, and the next twenty are more than enough
    // to reach 0, where the axis stops. The raw value ignores the ramp and is 0 as soon as the key
    // is up.
    Frames(10);
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.5f, 1e-3f);
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 0.0f);
    Frames(20);
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
}

TEST_F(InputFixture, ReversingSnapsThroughZero) {
    script->PressKey(K::W);
    Frames(30);
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), 1.0f);
    // Both events fall before the same frame, so the axis never sees a frame without a key. It
    // must still drop its +1 at once: the first frame gives 0 - 0.05, not 1 - 0.05.
    script->ReleaseKey(K::W);
    script->PressKey(K::S);
    Frames(1);
    // from zero toward -1, not from +1 down
    EXPECT_NEAR(Input::GetAxis("Vertical"), -3.0f / 60.0f, 1e-4f);
}

TEST_F(InputFixture, OppositeKeysCancel) {
    // A and RightArrow are different keys of the same axis, one pulling to -1 and the other to +1.
    // Their sum is 0, so the axis has no target to ramp to even after 30 frames.
    script->PressKey(K::A);
    script->PressKey(K::RightArrow);
    Frames(30);
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
}

TEST_F(InputFixture, AxesRampInRealTimeDuringPause) {
    // With game time stopped, a ramp on scaled time would stay at 0. In real time 30 frames are
    // worth 1.5, held at the limit of -1. The scale is static state, so it goes back to 1 before
    // the test ends.
    Time::SetTimeScale(0.0f);
    script->PressKey(K::LeftArrow);
    Frames(30);
    Time::SetTimeScale(1.0f);
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), -1.0f);
}

TEST_F(InputFixture, KeyDownHeldUpAcrossFrames) {
    script->PressKey(K::R);
    // The down edge lasts for exactly this one frame, the held state until the release, and the up
    // edge again for one frame. An action such as Reset follows the edges of its bound key.
    Frames(1);
    EXPECT_TRUE(Input::GetKeyDown(K::R));
    EXPECT_TRUE(Input::GetKey(K::R));
    EXPECT_TRUE(Input::GetButtonDown("Reset"));
    Frames(1);
    EXPECT_FALSE(Input::GetKeyDown(K::R));
    EXPECT_TRUE(Input::GetKey(K::R));
    script->ReleaseKey(K::R);
    Frames(1);
    EXPECT_TRUE(Input::GetKeyUp(K::R));
    EXPECT_FALSE(Input::GetKey(K::R));
    Frames(1);
    EXPECT_FALSE(Input::GetKeyUp(K::R));
}

TEST_F(InputFixture, TapWithinOneFrameIsStillADown) {
    // Press and release both arrive before the frame. The frame reports both edges while the held
    // state is already false, so code that polls only GetButton would miss the tap.
    script->TapKey(K::Space);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Jump"));
    EXPECT_TRUE(Input::GetButtonUp("Jump"));
    EXPECT_FALSE(Input::GetButton("Jump"));
}

TEST_F(InputFixture, DefaultBindings) {
    struct Case {
        const char* action;
        KeyCode key;
        ControllerButton button;
    };
    // Inputs may be shared: Escape drives Cancel, Back and Pause, and controller button A drives
    // both Jump and Submit. One tap therefore raises several actions in the same frame.
    const Case cases[] = {
        {"Jump", K::Space, B::A},   {"Submit", K::Return, B::A}, {"Cancel", K::Escape, B::B},
        {"Reset", K::R, B::Y},      {"Camera", K::C, B::X},      {"Back", K::Escape, B::B},
        {"Pause", K::Escape, B::Start},
    };
    script->ConnectController(7);
    Frames(1);
    for (const Case& c : cases) {
        script->TapKey(c.key);
        // The key's down edge is gone by the next frame, so the controller check below cannot pass
        // on what the key left behind.
        Frames(1);
        EXPECT_TRUE(Input::GetButtonDown(c.action)) << c.action << " by key";
        script->TapButton(7, c.button);
        Frames(1);
        EXPECT_TRUE(Input::GetButtonDown(c.action)) << c.action << " by controller";
    }
    script->TapKey(K::Tab);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Labels"));
    // An unknown action name reads as not pressed and is not an error.
    EXPECT_FALSE(Input::GetButtonDown("NoSuchAction"));
}

TEST_F(InputFixture, ControllerSticksTriggersAndDeadZone) {
    script->ConnectController(1);
    script->SetAxis(1, ControllerAxis::LeftX, 0.1f);  // inside the dead zone
    // Vertical is the right trigger minus the left: 0.8 - 0.3 = 0.5 here, and 0 - 0.3 = -0.3
    // further down, once the right one is let go.
    script->SetAxis(1, ControllerAxis::RightTrigger, 0.8f);
    script->SetAxis(1, ControllerAxis::LeftTrigger, 0.3f);
    Frames(1);
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
    EXPECT_NEAR(Input::GetAxis("Vertical"), 0.5f, 1e-5f);
    script->SetAxis(1, ControllerAxis::LeftX, -1.0f);
    script->SetAxis(1, ControllerAxis::RightTrigger, 0.0f);
    Frames(1);
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), -1.0f);  // analog: no ramp
    EXPECT_NEAR(Input::GetAxis("Vertical"), -0.3f, 1e-5f);
    // the d-pad steers like the arrow keys
    script->SetAxis(1, ControllerAxis::LeftX, 0.0f);
    // The stick is back at 0 first, so the direction comes from the button alone. It counts as a
    // digital input and ramps: 20 frames * 0.05 = 1.
    script->PressButton(1, B::DPadRight);
    Frames(20);
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), 1.0f);
}

TEST_F(InputFixture, ControllerSlotsFollowConnectionOrder) {
    script->ConnectController(10);
    // Device ids and slots are separate numbers: device 10 gets slot 0 and device 20 gets slot 1.
    script->ConnectController(20);
    script->ConnectController(10);  // known device: no new slot
    Frames(1);
    EXPECT_EQ(Input::ControllerCount(), 2);
    script->PressButton(20, B::Y);
    Frames(1);
    EXPECT_FALSE(Input::GetControllerButtonDown(B::Y, 0));
    EXPECT_TRUE(Input::GetControllerButtonDown(B::Y, 1));
    // Removing slot 0 moves device 20 down from slot 1, and its held button moves with it. A game
    // must not keep a slot number as the identity of a pad across a disconnect.
    script->DisconnectController(10);
    Frames(1);
    EXPECT_EQ(Input::ControllerCount(), 1);
    EXPECT_TRUE(Input::GetControllerButton(B::Y, 0));  // the second pad is now the first
    // A slot with no pad and a button value outside the enum both read as false.
    EXPECT_FALSE(Input::GetControllerButton(B::Y, 5));
    EXPECT_FALSE(Input::GetControllerButton(static_cast<ControllerButton>(99), 0));
}

TEST_F(InputFixture, TouchPhasesOverFrames) {
    script->TouchEvent(3, TouchPhase::Began, {100, 50});
    Frames(1);
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    // With no new event a finger that is down turns from Began to Stationary, but it stays in the
    // list.
    Frames(1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    script->TouchEvent(3, TouchPhase::Moved, {110, 40});
    Frames(1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // The delta is the new position minus the last one: (110 - 100, 40 - 50).
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(10, -10));
    script->TouchEvent(3, TouchPhase::Ended, {110, 40});
    script->TouchEvent(9, TouchPhase::Moved, {1, 1});  // never went down: ignored
    // The ended touch stays readable for this one frame, so that the game can see the phase, and
    // is removed in the next.
    Frames(1);
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Frames(1);
    EXPECT_EQ(Input::TouchCount(), 0);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);  // out of range: a default touch
}

TEST_F(InputFixture, MouseAndAccelerometer) {
    EXPECT_FALSE(Input::HasAccelerometer());
    script->MoveMouse({640, 360});
    script->PressMouse(0);
    script->SetHasAccelerometer(true);
    script->SetAcceleration({0.25f, -0.9f, 0.1f});
    Frames(1);
    EXPECT_EQ(Input::MousePosition(), Vector2(640, 360));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::HasAccelerometer());
    EXPECT_EQ(Input::Acceleration().x, 0.25f);
    // No key is down here; a mouse button is enough for AnyKey.
    EXPECT_TRUE(Input::AnyKey());
}

TEST_F(InputFixture, SwitchingBackendReleasesHeldKeys) {
    script->PressKey(K::Space);
    Frames(1);
    // The new backend never sends a release for Space, so the held state has to be dropped by the
    // switch itself. Otherwise Jump would stay pressed for good.
    Input::Install(*world, std::make_unique<ScriptedInput>());
    Frames(1);
    EXPECT_FALSE(Input::GetButton("Jump"));
}

// Uses no fixture, so the world has no input system. Reads give 0 or false, and Rebind reports
// failure.
TEST(InputWithoutSystem, ReadsAreNeutral) {
    World world;
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
    EXPECT_FALSE(Input::GetButtonDown("Jump"));
    EXPECT_EQ(Input::TouchCount(), 0);
    EXPECT_FALSE(Input::Rebind("Jump", {}));
}

TEST_F(InputFixture, RebindingIsInForceInTheNextRun) {
    ASSERT_TRUE(Input::Rebind("Reset", {{K::F5}, {B::Back}}));
    EXPECT_FALSE(Input::Rebind("NoSuchAction", {{K::F5}, {}}));
    // The old key stops working in the current run too, not just after the restart.
    script->TapKey(K::R);
    Frames(1);
    EXPECT_FALSE(Input::GetButtonDown("Reset"));

    // Next run: the store is closed and opened again, and a new world builds a new system.
    world.reset();
    PlayerPrefs::Close();
    ASSERT_TRUE(PlayerPrefs::Open(folder.string()));
    world = std::make_unique<World>();
    auto s = std::make_unique<ScriptedInput>();
    script = s.get();
    Input::Install(*world, std::move(s));
    script->ConnectController(0);
    script->TapKey(K::F5);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Reset"));
    script->TapButton(0, B::Back);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Reset"));
    script->TapKey(K::R);
    Frames(1);
    EXPECT_FALSE(Input::GetButtonDown("Reset"));

    // Removes the stored entry as well as the binding in use, so R works again at once and the
    // next run finds nothing to load.
    ASSERT_TRUE(Input::ResetBinding("Reset"));
    EXPECT_FALSE(PlayerPrefs::HasKey("Bind.Reset"));
    script->TapKey(K::R);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Reset"));
}

TEST_F(InputFixture, DamagedStoredBindingFallsBackToDefaultWithWarning) {
    PlayerPrefs::SetString("Bind.Jump", "keys=Spaec;buttons=");
    // V is not the default key for Camera, so the check at the end shows that this valid entry was
    // used although the one for Jump was refused.
    PlayerPrefs::SetString("Bind.Camera", "keys=V;buttons=");
    LogCapture log;
    // The fixture's input system was set up before these strings were stored, so a new one is
    // needed to read them.
    world.reset();
    world = std::make_unique<World>();
    auto s = std::make_unique<ScriptedInput>();
    script = s.get();
    Input::Install(*world, std::move(s));
    EXPECT_TRUE(log.Has(LogLevel::Warning, "Input binding Bind.Jump ignored: unknown key \"Spaec\""));
    script->TapKey(K::Space);
    script->TapKey(K::V);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Jump"));
    EXPECT_TRUE(Input::GetButtonDown("Camera"));
}

TEST(InputBindingsCodec, RoundTripsAndRejects) {
    InputBinding b{{K::LeftArrow, K::A}, {B::DPadLeft}};
    InputBinding back;
    std::string error;
    ASSERT_TRUE(InputBindings::Decode(InputBindings::Encode(b), back, error)) << error;
    EXPECT_EQ(back, b);
    // Empty lists are valid and mean an action with nothing bound. The separator and both named
    // parts must still be there, as the refused texts below show.
    ASSERT_TRUE(InputBindings::Decode("keys=;buttons=", back, error));
    EXPECT_TRUE(back.keys.empty() && back.buttons.empty());
    const char* bad[] = {"", "keys=A", "keys=A;buttons=Q", "keys=A;knobs=B", "garbage"};
    for (const char* text : bad) EXPECT_FALSE(InputBindings::Decode(text, back, error)) << text;
}

}  // namespace
