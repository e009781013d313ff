#pragma once
// Records what another backend reports as a replay file (docs/input.md), so a drive played on
// the devices can be played again by `racer --input FILE`. It compares the input state before
// and after each poll of the wrapped backend and writes one line per change, with the time
// counted from the first recorded frame. Lines are written and flushed frame by frame, so a run
// that ends abruptly keeps what was recorded.
// Limits: a key pressed and released within one frame is written as a tap; controllers are
// numbered by the wrapped backend's device ids.
#include <fstream>
#include <memory>
#include <string>

#include "engine/input/InputBackend.h"

class InputRecorder : public IInputBackend {
public:
    explicit InputRecorder(std::unique_ptr<IInputBackend> inner);
    /// Starts writing to `path`; false with "<path>: cannot write the input recording".
    bool Open(const std::string& path, std::string& error);

    void Poll(InputState& state, double realTime) override;
    const char* Name() const override { return "recorder"; }

    /// Everything recorded so far (also when no file is open).
    const std::string& Text() const { return m_Text; }
    IInputBackend* Inner() const { return m_Inner.get(); }
    void SetInner(std::unique_ptr<IInputBackend> inner) { m_Inner = std::move(inner); }

private:
    void Line(double t, const std::string& command);

    std::unique_ptr<IInputBackend> m_Inner;
    std::ofstream m_File;
    std::string m_Text;
    bool m_Started = false;
    double m_Start = 0.0;
};
