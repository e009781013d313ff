#pragma once
// Input: named axes and buttons, keys, controllers, mouse, touches and the accelerometer.
//
// How a program wires it up (app/main.cpp, test fixtures, --drive-test):
//   World world;
//   std::string error;
//   if (!Input::InstallForApp(world, options.headless, options.inputFile, error)) fail(error);
// Install after PlayerPrefs::Open: the system reads the stored key bindings when it is created.
// InstallForApp adds one InputSystem to the world: the replay of `inputFile` when one is
// given (racer --input FILE; format in docs/input.md), else the SDL2 devices in a windowed
// run, else an idle script (headless). The system polls its backend in BeginFrame, before
// anything of the frame reads input. Later, `Input::UseScript(path, error)` swaps the backend
// of the current world's system for a replay (installing the system if there is none).
// Tests use `Input::Install(world, std::make_unique<ScriptedInput>())` and drive the script.
//
// The windowed loop either lets the SDL backend pump the SDL event queue (the default; the
// events it does not use go to SdlInput::OtherEvents), or pumps it itself and hands every event
// to SdlInput::HandleEvent after SdlInput::SetOwnsEventPump(false).
//
// Axes:
//   "Horizontal"  -1..1, positive steers right: SteerLeft/SteerRight keys with a ramp, or the
//                 left stick x of any controller (dead zone 0.19), whichever is larger.
//   "Vertical"    -1..1, positive is throttle: Throttle/Reverse keys with a ramp, or the right
//                 trigger minus the left trigger.
//   Key ramp: toward the held direction at 3 per second, back to 0 at 3 per second, and
//   straight through 0 when the opposite direction is pressed (so about 1/3 s to full).
// Buttons are the actions of InputBindings.h ("Jump", "Submit", "Cancel", "Reset", ...);
// GetAxis of a button action is 1 while it is held.
// With no input system installed every read is neutral (0, false, no touches).
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/World.h"
#include "engine/input/InputBackend.h"
#include "engine/input/InputBindings.h"
#include "engine/input/InputState.h"

struct AxisRamp {
    float gravity = 3.0f;      ///< per second, back toward 0 when no key is held
    float sensitivity = 3.0f;  ///< per second, toward the held direction
    bool snap = true;          ///< jump to 0 first when the opposite key is pressed
};

class InputSystem : public WorldSystem {
public:
    /// Systems run in ascending order; input runs before every other engine system.
    static constexpr int kSystemOrder = -1000;

    explicit InputSystem(std::unique_ptr<IInputBackend> backend);
    ~InputSystem() override;

    void BeginFrame() override;
    void Shutdown() override;

    /// Replaces the device source; held keys and buttons of the old one are released.
    void SetBackend(std::unique_ptr<IInputBackend> backend);
    /// Takes the backend out without touching the state (to wrap it, e.g. in a recorder).
    std::unique_ptr<IInputBackend> TakeBackend() { return std::move(m_Backend); }
    void AdoptBackend(std::unique_ptr<IInputBackend> backend) { m_Backend = std::move(backend); }
    IInputBackend* Backend() const { return m_Backend.get(); }
    InputState& State() { return m_State; }
    const InputState& State() const { return m_State; }
    InputBindings& Bindings() { return m_Bindings; }
    const InputBindings& Bindings() const { return m_Bindings; }

    float Axis(std::string_view name) const;
    float AxisRaw(std::string_view name) const;
    bool Action(std::string_view action, bool PressState::*field) const;
    AxisRamp& Ramp() { return m_Ramp; }

    /// The system of the current world, or nullptr.
    static InputSystem* Current();

private:
    float KeyDirection(std::string_view negative, std::string_view positive) const;
    float ControllerValue(bool horizontal) const;
    float Step(float value, float target, float dt) const;

    std::unique_ptr<IInputBackend> m_Backend;
    InputState m_State;
    InputBindings m_Bindings;
    AxisRamp m_Ramp;
    float m_Horizontal = 0.0f;  // ramped key values
    float m_Vertical = 0.0f;
};

class Input {
public:
    /// Adds an input system with `backend` to `world`, or swaps the backend of the one there.
    static InputSystem& Install(World& world, std::unique_ptr<IInputBackend> backend);
    /// The app's choice of backend (see the top of this file). False with a message when the
    /// replay file cannot be read.
    static bool InstallForApp(World& world, bool headless, const std::string& scriptFile, std::string& error);
    /// Plays the replay file `path` instead of the devices, from the next frame on.
    static bool UseScript(const std::string& path, std::string& error);
    /// Writes what the current backend reports to the replay file `path` from the next frame
    /// on (InputRecorder.h); false with a message when there is no input system or no file.
    static bool RecordTo(const std::string& path, std::string& error);

    static float GetAxis(std::string_view name);
    static float GetAxisRaw(std::string_view name);
    static bool GetButton(std::string_view action);
    static bool GetButtonDown(std::string_view action);
    static bool GetButtonUp(std::string_view action);

    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    /// Any key, controller button or mouse button held / gone down this frame.
    static bool AnyKey();
    static bool AnyKeyDown();

    /// `controller` is the slot: 0 is the first connected controller still connected.
    static int ControllerCount();
    static bool GetControllerButton(ControllerButton button, int controller = 0);
    static bool GetControllerButtonDown(ControllerButton button, int controller = 0);
    static bool GetControllerButtonUp(ControllerButton button, int controller = 0);
    static float GetControllerAxis(ControllerAxis axis, int controller = 0);

    static Vector2 MousePosition();
    /// Mouse wheel steps this frame (+y away from the player).
    static Vector2 MouseScrollDelta();
    /// Text typed this frame, UTF-8 (empty most frames).
    static std::string InputString();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    static int TouchCount();
    /// Touch `index` of this frame (0..TouchCount()-1); a default touch when out of range.
    static Touch GetTouch(int index);

    /// Device acceleration in units of g (x right, y up, z toward the player when the
    /// device lies flat screen up: (0, 0, -1)).
    static Vector3 Acceleration();
    static bool HasAccelerometer();

    /// Rebinds an action for this and later runs (stored under "Bind.<action>").
    /// False for an unknown action or when no input system is installed.
    static bool Rebind(std::string_view action, InputBinding binding);
    /// Back to the default binding; the stored entry is removed.
    static bool ResetBinding(std::string_view action);
};
