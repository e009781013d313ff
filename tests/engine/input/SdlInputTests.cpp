// The SDL backend without a window: a virtual controller and pushed events.
#include <SDL.h>

#include <cstdio>
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/SdlInput.h"

namespace {

// Runs the real backend inside a world, with SDL's event queue as the test's way in. What a test
// pushes is read during the next frame, so the order is push, Frames, then check.
class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lets joystick events through while no window has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        auto b = std::make_unique<SdlInput>();
        backend = b.get();
        ASSERT_TRUE(backend->Ok()) << SDL_GetError();
        Input::Install(world, std::move(b));
        // Handles whatever SDL queued while starting up, so that it does not mix with the events
        // of the test.
        world.Frame(1.0f / 60.0f);
    }
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) world.Frame(1.0f / 60.0f);
    }
    // A failed ASSERT returns from Push alone. The test is marked as failed but its body goes on.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    World world;
    SdlInput* backend = nullptr;
};

TEST_F(SdlInputTest, VirtualControllerHotPlugButtonsAndAxes) {
    // Attaches a software joystick with the full set of controller axes and buttons and no hats.
    // The result is a device index, or a negative value on failure, and the same index is needed
    // to detach it.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    Frames(2);
    ASSERT_EQ(Input::ControllerCount(), 1);

    // SDL keeps these values aside until its next joystick update, so nothing changes before the
    // frame below.
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    // SDL's stick y grows downward, so -32768 is fully forward. The backend turns the sign, which
    // gives the +1 checked below.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    Frames(1);
    EXPECT_TRUE(Input::GetControllerButtonDown(ControllerButton::Y));
    EXPECT_TRUE(Input::GetButtonDown("Reset"));
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), 1.0f);
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), 1.0f);
    EXPECT_FLOAT_EQ(Input::GetControllerAxis(ControllerAxis::LeftY), 1.0f);  // stick pushed forward is +y

    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_Y, 0);
    Frames(1);
    EXPECT_TRUE(Input::GetControllerButtonUp(ControllerButton::Y));

    // The test's own handle is closed before the device is detached. After that the count must
    // fall to 0, and the axis must not keep the last stick value of the lost pad.
    SDL_JoystickClose(joy);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Frames(2);
    EXPECT_EQ(Input::ControllerCount(), 0);
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
}

TEST_F(SdlInputTest, PushedKeysAndTouches) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_SPACE;
    Push(key);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 4;
    // SDL gives finger positions as fractions of the window, from the top left. The result is 0.5
    // * 1280 = 640 and (1 - 0.25) * 720 = 540.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    Push(finger);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Jump"));
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 4);
    // 1280 x 720 without a window; y counts up from the bottom
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(640, 540));

    key.type = SDL_KEYUP;
    Push(key);
    finger.type = SDL_FINGERUP;
    Push(finger);
    Frames(1);
    EXPECT_TRUE(Input::GetButtonUp("Jump"));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
}

TEST_F(SdlInputTest, QuitAsksTheApplicationToEnd) {
    // The quit request is static and outlives the world. It is cleared before the test, so an
    // earlier request cannot make it pass, and afterwards, so that later tests do not see it.
    Application::ResetQuit();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    Frames(1);
    EXPECT_TRUE(Application::QuitRequested());
    Application::ResetQuit();
}

TEST_F(SdlInputTest, LoopThatPumpsItselfHandsEventsOver) {
    // For a host loop that polls SDL itself: the backend stops polling and takes what HandleEvent
    // was given, at the next frame. The setting is static, so it must be turned back on for the
    // tests that push events.
    SdlInput::SetOwnsEventPump(false);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_R;
    SdlInput::HandleEvent(key);
    Frames(1);
    SdlInput::SetOwnsEventPump(true);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::R));
}

// Does without the fixture, because the event has to arrive before a backend exists. If it were
// kept, the backend installed later would start with an old key press.
TEST(SdlInputQueue, EventsHandedOverWhileAReplayPlaysAreDropped) {
    SdlInput::SetOwnsEventPump(false);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_R;
    SdlInput::HandleEvent(key);  // nobody reads SDL events now
    World world;
    Input::Install(world, std::make_unique<SdlInput>());
    world.Frame(1.0f / 60.0f);
    SdlInput::SetOwnsEventPump(true);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::R));
}

}  // namespace

TEST_F(SdlInputTest, TypedTextWheelAndTheMouseAsOneFinger) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds a fixed array of characters, so the copy is bounded and always ends in a
    // zero byte.
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", "é!");
    Push(e);
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = -1;
    Push(w);
    Frames();
    EXPECT_EQ(Input::InputString(), "é!");
    EXPECT_EQ(Input::MouseScrollDelta().y, -1.0f);
    Frames();
    EXPECT_EQ(Input::InputString(), "");  // this frame's only
    EXPECT_EQ(Input::MouseScrollDelta().y, 0.0f);

    // --mobile: the left button and its drags are finger 0 too.
    InputSystem::Current()->State().SetMouseAsTouch(true);
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 100;
    down.button.y = 700;  // SDL's y is down from the top
    Push(down);
    Frames();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    // The height without a window is 720, so y is 720 - 700 = 20.
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(100, 20));
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 130;
    move.motion.y = 700;
    Push(move);
    Frames();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // Keeps the button and y of the press; just the type and x change, so the finger lifts where
    // the drag ended.
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.x = 130;
    Push(up);
    Frames();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Frames();
    EXPECT_EQ(Input::TouchCount(), 0);
    InputSystem::Current()->State().SetMouseAsTouch(false);
}
