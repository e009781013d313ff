#pragma once
// Input from a script instead of devices: tests drive it call by call, replays (racer --input
// FILE) play a timed file (format in docs/input.md). Calls made between two frames take effect
// in the next frame's poll, in call order.
#include <functional>
#include <string>
#include <vector>

#include "engine/input/InputBackend.h"

class ScriptedInput : public IInputBackend {
public:
    void Poll(InputState& state, double realTime) override;
    const char* Name() const override { return "script"; }

    // Direct driving (tests). `pad` is a script controller number, not a slot.
    void PressKey(KeyCode key);
    void ReleaseKey(KeyCode key);
    /// Down and up within one frame.
    void TapKey(KeyCode key);
    void ConnectController(int pad);
    void DisconnectController(int pad);
    void PressButton(int pad, ControllerButton button);
    void ReleaseButton(int pad, ControllerButton button);
    void TapButton(int pad, ControllerButton button);
    void SetAxis(int pad, ControllerAxis axis, float value);
    void MoveMouse(Vector2 position);
    void PressMouse(int button);
    void ReleaseMouse(int button);
    void TouchEvent(int fingerId, TouchPhase phase, Vector2 position);
    void TypeText(const std::string& utf8);
    void ScrollMouse(Vector2 steps);
    void SetAcceleration(Vector3 g);
    void SetHasAccelerometer(bool has);

    /// Reads a replay file; the times in it count from the first frame polled after loading.
    /// On failure returns false with "<file>:<line>: <reason>" and keeps nothing of the file.
    bool LoadReplay(const std::string& path, std::string& error);
    /// Same, from text (`sourceName` names it in messages).
    bool LoadReplayText(const std::string& text, const std::string& sourceName, std::string& error);
    /// True once every timed event of the replay has been played.
    bool ReplayFinished() const { return m_Next >= m_Timed.size(); }
    size_t ReplayEventCount() const { return m_Timed.size(); }

private:
    using Event = std::function<void(InputState&)>;
    struct Timed {
        double time;
        Event event;
    };
    void Queue(Event e) { m_Pending.push_back(std::move(e)); }

    std::vector<Event> m_Pending;
    std::vector<Timed> m_Timed;
    size_t m_Next = 0;
    bool m_Started = false;
    double m_StartTime = 0.0;
};
