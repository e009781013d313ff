#pragma once
// The raw state of every input device for one frame, as the backends report it.
// Backends call the event methods during InputSystem::BeginFrame; the game reads the state
// through the static Input class. A press and a release inside one frame count as both a
// down and an up in that frame, so a quick tap is never lost.
// Screen positions are pixels with the origin at the bottom-left corner and y up.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/KeyCode.h"
#include "engine/math/Vector.h"

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;       ///< pixels, origin bottom-left
    Vector2 deltaPosition;  ///< pixels moved since the last frame
    TouchPhase phase = TouchPhase::Began;
};

/// Held / went down / went up of one key or button.
struct PressState {
    bool held = false;
    bool down = false;  ///< went down this frame
    bool up = false;    ///< went up this frame
    void Press() {
        if (!held) down = true;
        held = true;
    }
    void Release() {
        if (held) up = true;
        held = false;
    }
};

struct ControllerState {
    int deviceId = 0;  ///< the backend's id of the device (SDL instance id, script pad number)
    std::array<PressState, static_cast<size_t>(ControllerButton::Count)> buttons{};
    std::array<float, static_cast<size_t>(ControllerAxis::Count)> axes{};
};

class InputState {
public:
    static constexpr int kMouseButtons = 3;

    /// Start of a frame: clears the down/up marks, drops touches that ended last frame and
    /// turns the rest stationary until a backend reports them moving.
    void BeginFrame();

    void KeyEvent(KeyCode key, bool pressed);
    /// A controller appears; it takes the next slot (the first controller is the one
    /// connected earliest that is still connected). Adding a known id does nothing.
    void ControllerAdded(int deviceId);
    void ControllerRemoved(int deviceId);
    void ControllerButtonEvent(int deviceId, ControllerButton button, bool pressed);
    /// Stick values are clamped to -1..1, trigger values to 0..1.
    void ControllerAxisEvent(int deviceId, ControllerAxis axis, float value);
    void MouseMove(Vector2 position);
    void MouseButtonEvent(int button, bool pressed);
    void TouchEvent(int fingerId, TouchPhase phase, Vector2 position);
    /// Text typed this frame (UTF-8, as the keyboard layout and input method produce it).
    void TextEvent(const std::string& utf8) { m_Text += utf8; }
    /// Mouse wheel steps this frame (+y away from the player, +x right).
    void MouseWheel(Vector2 steps) { m_Wheel += steps; }
    /// With the mouse as one finger (racer --mobile): the left button and the moves while it
    /// is held are reported as touch kMouseFingerId as well.
    void SetMouseAsTouch(bool on) { m_MouseAsTouch = on; }
    bool MouseAsTouch() const { return m_MouseAsTouch; }
    static constexpr int kMouseFingerId = 0;
    void SetAcceleration(Vector3 g) { m_Acceleration = g; }
    void SetHasAccelerometer(bool has) { m_HasAccelerometer = has; }
    /// Releases every key, button and touch (focus lost, backend switched).
    void ReleaseAll();

    const PressState& Key(KeyCode key) const;
    int ControllerCount() const { return static_cast<int>(m_Controllers.size()); }
    /// The controller in `slot`, or nullptr.
    const ControllerState* Controller(int slot) const;
    const PressState& MouseButton(int button) const;
    Vector2 MousePosition() const { return m_MousePosition; }
    const std::string& TextInput() const { return m_Text; }
    Vector2 MouseScrollDelta() const { return m_Wheel; }
    const std::vector<Touch>& Touches() const { return m_Touches; }
    Vector3 Acceleration() const { return m_Acceleration; }
    bool HasAccelerometer() const { return m_HasAccelerometer; }
    bool AnyKeyHeld() const;
    bool AnyKeyDown() const;

private:
    ControllerState* FindController(int deviceId);

    std::array<PressState, static_cast<size_t>(KeyCode::Count)> m_Keys{};
    std::vector<ControllerState> m_Controllers;
    std::array<PressState, kMouseButtons> m_Mouse{};
    Vector2 m_MousePosition;
    std::vector<Touch> m_Touches;
    std::string m_Text;
    Vector2 m_Wheel;
    bool m_MouseAsTouch = false;
    Vector3 m_Acceleration;
    bool m_HasAccelerometer = false;
};
