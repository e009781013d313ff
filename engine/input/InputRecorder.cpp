/*
 * Wraps another backend and turns the difference between the input state before and after its poll
 * into text lines. Each poll copies the state, lets the inner backend change it, then compares
 * keys, controllers, mouse, touches and accelerometer in that order. Each line goes both to a
 * string in memory and to the file stream, which is flushed once per poll that produced lines.
 * Because only differences are written, a frame without changes adds nothing.
 */
#include "engine/input/InputRecorder.h"

#include <algorithm>
#include <cstdio>

namespace {

// Six significant digits, for positions and axis values: 0.12345678 is written as 0.123457.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Fixed six decimals, so the resolution does not shrink as a recording grows: 1234.567891 stays
// whole here, while Num would give 1234.57.
std::string Time6(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// The words that turn `before` into `after` for one key or button ("down", "up", "tap").
std::vector<const char*> Edges(const PressState& before, const PressState& after) {
    // Both flags set means several edges fell in one frame, and the held values at its two ends
    // tell their order. Held before and after is up then down; released before but held after
    // needs a whole tap first, then down.
    if (after.down && after.up) {
        if (after.held) return before.held ? std::vector<const char*>{"up", "down"} : std::vector<const char*>{"tap", "down"};
        return before.held ? std::vector<const char*>{"up", "tap"} : std::vector<const char*>{"tap"};
    }
    if (before.held != after.held) return {after.held ? "down" : "up"};
    return {};
}

const char* PhaseWord(TouchPhase p) {
    switch (p) {
        case TouchPhase::Began: return "began";
        case TouchPhase::Moved: return "moved";
        case TouchPhase::Stationary: return "stationary";
        case TouchPhase::Ended: return "ended";
        case TouchPhase::Canceled: return "canceled";
    }
    return "stationary";
}

// Matches by device id, not by slot, because slots shift when an earlier controller is removed.
const ControllerState* FindPad(const InputState& s, int id) {
    for (int i = 0; i < s.ControllerCount(); ++i)
        if (s.Controller(i)->deviceId == id) return s.Controller(i);
    return nullptr;
}

}  // namespace

InputRecorder::InputRecorder(std::unique_ptr<IInputBackend> inner) : m_Inner(std::move(inner)) {}

bool InputRecorder::Open(const std::string& path, std::string& error) {
    m_File.open(path, std::ios::binary | std::ios::trunc);
    if (!m_File) {
        error = path + ": cannot write the input recording";
        return false;
    }
    // This heading goes only to the file; Text() does not contain it.
    m_File << "# input recorded by racer; format in docs/input.md\n";
    m_File.flush();
    return true;
}

// The text in memory grows even when the stream has failed, so Text() stays complete.
void InputRecorder::Line(double t, const std::string& command) {
    std::string line = Time6(t) + " " + command + "\n";
    m_Text += line;
    if (m_File) m_File << line;
}

void InputRecorder::Poll(InputState& state, double realTime) {
    // A full copy is needed because the inner backend changes `state` in place.
    const InputState before = state;
    if (m_Inner) m_Inner->Poll(state, realTime);
    // Time zero is the first poll, not the construction or Open: polls at 12.5 and 12.75 write
    // times 0.000000 and 0.250000.
    if (!m_Started) {
        m_Started = true;
        m_Start = realTime;
    }
    const double t = realTime - m_Start;
    const size_t sizeBefore = m_Text.size();

    // Starts at 1 because InputState accepts no events for key code 0.
    for (int k = 1; k < static_cast<int>(KeyCode::Count); ++k) {
        auto key = static_cast<KeyCode>(k);
        for (const char* e : Edges(before.Key(key), state.Key(key)))
            Line(t, "key " + std::string(KeyName(key)) + " " + e);
    }
    for (int i = 0; i < before.ControllerCount(); ++i) {
        int id = before.Controller(i)->deviceId;
        if (!FindPad(state, id)) Line(t, "pad " + std::to_string(id) + " disconnect");
    }
    const ControllerState idle{};
    for (int i = 0; i < state.ControllerCount(); ++i) {
        const ControllerState& pad = *state.Controller(i);
        const ControllerState* old = FindPad(before, pad.deviceId);
        std::string name = "pad " + std::to_string(pad.deviceId);
        if (!old) Line(t, name + " connect");
        // A newly connected controller is compared with a default state, so buttons already held
        // and axes already deflected are written right after its connect line.
        const ControllerState& prev = old ? *old : idle;
        for (int b = 0; b < static_cast<int>(ControllerButton::Count); ++b)
            for (const char* e : Edges(prev.buttons[static_cast<size_t>(b)], pad.buttons[static_cast<size_t>(b)]))
                Line(t, name + " button " + std::string(ButtonName(static_cast<ControllerButton>(b))) + " " + e);
        for (int a = 0; a < static_cast<int>(ControllerAxis::Count); ++a)
            if (pad.axes[static_cast<size_t>(a)] != prev.axes[static_cast<size_t>(a)])
                Line(t, name + " axis " + std::string(AxisName(static_cast<ControllerAxis>(a))) + " " +
                            Num(pad.axes[static_cast<size_t>(a)]));
    }
    if (!(state.MousePosition() == before.MousePosition()))
        Line(t, "mouse move " + Num(state.MousePosition().x) + " " + Num(state.MousePosition().y));
    for (int b = 0; b < InputState::kMouseButtons; ++b)
        for (const char* e : Edges(before.MouseButton(b), state.MouseButton(b)))
            Line(t, "mouse button " + std::to_string(b) + " " + e);
    for (const Touch& touch : state.Touches()) {
        // A finger whose earlier touch had ended or been canceled counts as new, so reusing its id
        // starts a fresh touch.
        bool known = std::any_of(before.Touches().begin(), before.Touches().end(), [&](const Touch& o) {
            return o.fingerId == touch.fingerId && o.phase != TouchPhase::Ended && o.phase != TouchPhase::Canceled;
        });
        std::string where = " " + Num(touch.position.x) + " " + Num(touch.position.y);
        std::string finger = "touch " + std::to_string(touch.fingerId) + " ";
        // Stationary is what BeginFrame sets on every surviving touch, so it carries no change
        // worth a line.
        if (touch.phase == TouchPhase::Stationary) continue;
        // a finger that went down and up within one frame: write its start too
        if (!known && touch.phase != TouchPhase::Began) Line(t, finger + "began" + where);
        Line(t, finger + PhaseWord(touch.phase) + where);
    }
    if (state.HasAccelerometer() != before.HasAccelerometer())
        Line(t, std::string("accelerometer ") + (state.HasAccelerometer() ? "yes" : "no"));
    if (!(state.Acceleration() == before.Acceleration())) {
        Vector3 g = state.Acceleration();
        Line(t, "accel " + Num(g.x) + " " + Num(g.y) + " " + Num(g.z));
    }
    // Comparing lengths shows whether this poll added any line, which avoids a flush on idle
    // frames.
    if (m_File && m_Text.size() != sizeBefore) m_File.flush();
}
