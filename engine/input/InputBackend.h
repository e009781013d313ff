#pragma once
// A source of device events: the SDL2 devices, or a script (tests, replays, headless runs).
#include "engine/input/InputState.h"

class IInputBackend {
public:
    virtual ~IInputBackend() = default;
    /// Reports this frame's events into `state` (called once per frame, after the state's
    /// BeginFrame). `realTime` is the world's real time of the frame, in seconds.
    virtual void Poll(InputState& state, double realTime) = 0;
    virtual const char* Name() const = 0;
};
