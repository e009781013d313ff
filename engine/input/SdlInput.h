#pragma once
// Input from the SDL2 devices: keyboard, mouse, game controllers (standard mapping, hot
// plugging), touch and the device accelerometer. Needs no window: controllers, touches and
// pushed events work with only SDL's event and controller subsystems (tests use
// SDL_JoystickAttachVirtual and SDL_PushEvent).
//
// Conversions: screen positions become pixels with the origin at the bottom-left (SDL's are
// top-left); touch positions are scaled by the size of the window they belong to, or by
// SetScreenSize when there is none. Stick y is flipped so that +y is forward. The accelerometer
// (m/s^2, reaction to gravity) becomes units of g pointing along gravity: a device lying flat
// screen up reads (0, 0, -1). The device back button (AC Back) counts as Escape.
// Losing window focus releases every held key and mouse button.
#include <functional>
#include <map>
#include <vector>

#include "engine/input/InputBackend.h"

union SDL_Event;
struct _SDL_GameController;
struct _SDL_Sensor;

class SdlInput : public IInputBackend {
public:
    SdlInput();
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    void Poll(InputState& state, double realTime) override;
    const char* Name() const override { return "sdl"; }

    /// False when SDL's controller subsystem could not start (keyboard events still work).
    bool Ok() const { return m_Ok; }
    void SetScreenSize(int width, int height) { m_Width = width; m_Height = height; }

    /// When true (default) Poll empties SDL's event queue itself and passes every event it does
    /// not use to OtherEvents (an SDL_QUIT with no handler asks the application to quit).
    /// A loop that pumps SDL itself sets false and hands each event to HandleEvent.
    static void SetOwnsEventPump(bool owns) { s_OwnsPump = owns; }
    static bool OwnsEventPump() { return s_OwnsPump; }
    /// Queues an event for the next Poll; dropped while no SdlInput exists.
    static void HandleEvent(const SDL_Event& event);
    static inline std::function<void(const SDL_Event&)> OtherEvents;

private:
    void Apply(const SDL_Event& e, InputState& state);
    Vector2 ToScreen(float x, float y, unsigned windowId, bool normalised) const;

    bool m_Ok = false;
    int m_Width = 1280;
    int m_Height = 720;
    std::map<int, _SDL_GameController*> m_Controllers;  // by SDL joystick instance id
    std::vector<_SDL_Sensor*> m_Accelerometers;
    static inline bool s_OwnsPump = true;
    static inline int s_Live = 0;  // SdlInput objects alive
};
