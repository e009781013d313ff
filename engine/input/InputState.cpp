/*
 * Holds the input of the current frame, built up from events. BeginFrame must run before the
 * frame's events: it clears what lasts a single frame, such as edges, typed text, wheel steps and
 * finished touches, while held buttons, axes and positions carry over. The event methods then
 * update the state, ignoring codes out of range and unknown devices, and the readers return
 * references or pointers into it. Mouse events can also feed the touch list when m_MouseAsTouch is
 * set.
 */
#include "engine/input/InputState.h"

#include <algorithm>

#include "engine/math/Mathf.h"

namespace {
// Lives for the whole program, so the readers can return a reference to it for a code out of
// range.
const PressState kNotPressed{};
}

void InputState::BeginFrame() {
    for (auto& k : m_Keys) k.down = k.up = false;
    for (auto& c : m_Controllers)
        for (auto& b : c.buttons) b.down = b.up = false;
    for (auto& m : m_Mouse) m.down = m.up = false;
    m_Text.clear();
    m_Wheel = Vector2();
    // Finished touches stay readable for the frame in which they ended and go here. This must come
    // before the loop below, which would otherwise turn them back into stationary touches.
    std::erase_if(m_Touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (auto& t : m_Touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vector2();
    }
}

void InputState::KeyEvent(KeyCode key, bool pressed) {
    int i = static_cast<int>(key);
    if (i <= 0 || i >= static_cast<int>(KeyCode::Count)) return;
    auto& k = m_Keys[static_cast<size_t>(i)];
    pressed ? k.Press() : k.Release();
}

ControllerState* InputState::FindController(int deviceId) {
    for (auto& c : m_Controllers)
        if (c.deviceId == deviceId) return &c;
    return nullptr;
}

// A second add for a connected device is ignored, so its held buttons and axes survive. Growing
// the vector may invalidate pointers obtained from Controller().
void InputState::ControllerAdded(int deviceId) {
    if (FindController(deviceId)) return;
    ControllerState c;
    c.deviceId = deviceId;
    m_Controllers.push_back(c);
}

// Later controllers move down one slot. The removed one takes its buttons with it, so no release
// edge is reported for them.
void InputState::ControllerRemoved(int deviceId) {
    std::erase_if(m_Controllers, [&](const ControllerState& c) { return c.deviceId == deviceId; });
}

void InputState::ControllerButtonEvent(int deviceId, ControllerButton button, bool pressed) {
    auto* c = FindController(deviceId);
    int i = static_cast<int>(button);
    if (!c || i < 0 || i >= static_cast<int>(ControllerButton::Count)) return;
    auto& b = c->buttons[static_cast<size_t>(i)];
    pressed ? b.Press() : b.Release();
}

void InputState::ControllerAxisEvent(int deviceId, ControllerAxis axis, float value) {
    auto* c = FindController(deviceId);
    int i = static_cast<int>(axis);
    if (!c || i < 0 || i >= static_cast<int>(ControllerAxis::Count)) return;
    // Triggers run from 0 to 1 and the other axes from -1 to 1, so -0.2 becomes 0 on a trigger but
    // is kept on a stick.
    bool trigger = axis == ControllerAxis::LeftTrigger || axis == ControllerAxis::RightTrigger;
    c->axes[static_cast<size_t>(i)] = Mathf::Clamp(value, trigger ? 0.0f : -1.0f, 1.0f);
}

void InputState::MouseButtonEvent(int button, bool pressed) {
    if (button < 0 || button >= kMouseButtons) return;
    auto& m = m_Mouse[static_cast<size_t>(button)];
    // Read before Press or Release changes it. Only a real change of the left button starts or
    // ends the simulated touch, so a repeated press does not restart it.
    const bool was = m.held;
    pressed ? m.Press() : m.Release();
    if (m_MouseAsTouch && button == 0 && was != pressed)
        TouchEvent(kMouseFingerId, pressed ? TouchPhase::Began : TouchPhase::Ended, m_MousePosition);
}

void InputState::MouseMove(Vector2 position) {
    m_MousePosition = position;
    if (m_MouseAsTouch && m_Mouse[0].held) TouchEvent(kMouseFingerId, TouchPhase::Moved, position);
}

// Began replaces an existing touch of the same finger in place, so a finger id appears at most
// once in the list.
void InputState::TouchEvent(int fingerId, TouchPhase phase, Vector2 position) {
    auto it = std::find_if(m_Touches.begin(), m_Touches.end(), [&](const Touch& t) { return t.fingerId == fingerId; });
    if (phase == TouchPhase::Began) {
        Touch t;
        t.fingerId = fingerId;
        t.position = position;
        t.phase = TouchPhase::Began;
        if (it != m_Touches.end()) *it = t;
        else m_Touches.push_back(t);
        return;
    }
    if (it == m_Touches.end()) return;  // a move or end of a finger we never saw go down
    // Movement adds up over the frame: from x 10, moves to 13 and then 18 give a delta of 8.
    it->deltaPosition = it->deltaPosition + (position - it->position);
    it->position = position;
    if (phase == TouchPhase::Moved || phase == TouchPhase::Stationary) {
        // A touch that began this frame stays Began even if it also moved, so readers do not miss
        // its start. An end or cancel below does override it.
        if (it->phase != TouchPhase::Began) it->phase = phase;
    } else {
        it->phase = phase;
    }
}

// Controllers stay connected with their axes at 0. Touches are only marked canceled, so readers
// can see that before the next BeginFrame removes them.
void InputState::ReleaseAll() {
    for (auto& k : m_Keys) k.Release();
    for (auto& c : m_Controllers) {
        for (auto& b : c.buttons) b.Release();
        c.axes.fill(0.0f);
    }
    for (auto& m : m_Mouse) m.Release();
    for (auto& t : m_Touches) t.phase = TouchPhase::Canceled;
}

const PressState& InputState::Key(KeyCode key) const {
    int i = static_cast<int>(key);
    if (i <= 0 || i >= static_cast<int>(KeyCode::Count)) return kNotPressed;
    return m_Keys[static_cast<size_t>(i)];
}

// The slot is a position in the list of connected controllers, not a device id. The pointer holds
// only until a controller is added or removed.
const ControllerState* InputState::Controller(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(m_Controllers.size())) return nullptr;
    return &m_Controllers[static_cast<size_t>(slot)];
}

const PressState& InputState::MouseButton(int button) const {
    if (button < 0 || button >= kMouseButtons) return kNotPressed;
    return m_Mouse[static_cast<size_t>(button)];
}

// Axes and touches do not count, so a fully pulled trigger alone gives false.
bool InputState::AnyKeyHeld() const {
    for (auto& k : m_Keys) if (k.held) return true;
    for (auto& c : m_Controllers) for (auto& b : c.buttons) if (b.held) return true;
    for (auto& m : m_Mouse) if (m.held) return true;
    return false;
}

// Tests the edge flags, so a button held since an earlier frame does not count.
bool InputState::AnyKeyDown() const {
    for (auto& k : m_Keys) if (k.down) return true;
    for (auto& c : m_Controllers) for (auto& b : c.buttons) if (b.down) return true;
    for (auto& m : m_Mouse) if (m.down) return true;
    return false;
}
