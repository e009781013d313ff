/*
 * Feeds SDL events and accelerometer readings into an InputState. Events come by two routes:
 * HandleEvent puts those read elsewhere into one queue shared by all instances, and an instance
 * that runs with s_OwnsPump set also drains SDL's own queue. Poll passes both through Apply, which
 * translates codes, signs and coordinates, tracks the open controllers and gives events it has no
 * use for to OtherEvents. s_Live counts the instances and decides whether handed events are kept
 * at all.
 */
#include "engine/input/SdlInput.h"

#include <SDL.h>

#include <deque>

#include "engine/core/Application.h"
#include "engine/core/Log.h"

namespace {

// Built on first use and shared by every SdlInput. Nothing locks it, so HandleEvent and Poll must
// not run on different threads at the same time.
std::deque<SDL_Event>& HandedEvents() {
    static std::deque<SDL_Event> q;
    return q;
}

// Works on scancodes, which name key positions rather than the letters printed on them. The range
// cases need both enums to be contiguous and in the same order: SDL_SCANCODE_C is 2 past A and so
// gives KeyCode::C. Keys without a counterpart give None.
KeyCode FromScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
    switch (sc) {
        // Handled apart from 1 to 9 because SDL places 0 after 9, while KeyCode has Alpha0 before
        // Alpha1.
        case SDL_SCANCODE_0: return KeyCode::Alpha0;
        case SDL_SCANCODE_SPACE: return KeyCode::Space;
        case SDL_SCANCODE_RETURN: return KeyCode::Return;
        case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
        // The Android back button arrives with this code, so it acts as Escape.
        case SDL_SCANCODE_AC_BACK: return KeyCode::Escape;
        case SDL_SCANCODE_TAB: return KeyCode::Tab;
        case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
        case SDL_SCANCODE_DELETE: return KeyCode::Delete;
        case SDL_SCANCODE_INSERT: return KeyCode::Insert;
        case SDL_SCANCODE_HOME: return KeyCode::Home;
        case SDL_SCANCODE_END: return KeyCode::End;
        case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
        case SDL_SCANCODE_UP: return KeyCode::UpArrow;
        case SDL_SCANCODE_DOWN: return KeyCode::DownArrow;
        case SDL_SCANCODE_LEFT: return KeyCode::LeftArrow;
        case SDL_SCANCODE_RIGHT: return KeyCode::RightArrow;
        case SDL_SCANCODE_LSHIFT: return KeyCode::LeftShift;
        case SDL_SCANCODE_RSHIFT: return KeyCode::RightShift;
        case SDL_SCANCODE_LCTRL: return KeyCode::LeftControl;
        case SDL_SCANCODE_RCTRL: return KeyCode::RightControl;
        case SDL_SCANCODE_LALT: return KeyCode::LeftAlt;
        case SDL_SCANCODE_RALT: return KeyCode::RightAlt;
        case SDL_SCANCODE_KP_ENTER: return KeyCode::KeypadEnter;
        case SDL_SCANCODE_MINUS: return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS: return KeyCode::Equals;
        case SDL_SCANCODE_COMMA: return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD: return KeyCode::Period;
        case SDL_SCANCODE_SLASH: return KeyCode::Slash;
        default: return KeyCode::None;
    }
}

// A cast would not do, because the two numberings part after Y: SDL has Back at 4,
// ControllerButton at 6. Buttons without a counterpart return false and leave `out` unset.
bool FromSdlButton(Uint8 b, ControllerButton& out) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: out = ControllerButton::A; return true;
        case SDL_CONTROLLER_BUTTON_B: out = ControllerButton::B; return true;
        case SDL_CONTROLLER_BUTTON_X: out = ControllerButton::X; return true;
        case SDL_CONTROLLER_BUTTON_Y: out = ControllerButton::Y; return true;
        case SDL_CONTROLLER_BUTTON_BACK: out = ControllerButton::Back; return true;
        case SDL_CONTROLLER_BUTTON_GUIDE: out = ControllerButton::Guide; return true;
        case SDL_CONTROLLER_BUTTON_START: out = ControllerButton::Start; return true;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: out = ControllerButton::LeftStick; return true;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: out = ControllerButton::RightStick; return true;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: out = ControllerButton::LeftShoulder; return true;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: out = ControllerButton::RightShoulder; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: out = ControllerButton::DPadUp; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: out = ControllerButton::DPadDown; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: out = ControllerButton::DPadLeft; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: out = ControllerButton::DPadRight; return true;
        default: return false;
    }
}

bool FromSdlAxis(Uint8 a, Sint16 raw, ControllerAxis& out, float& value) {
    // The raw range is lopsided, so each side has its own divisor: -32768 gives exactly -1 and
    // 32767 exactly 1.
    float v = raw < 0 ? raw / 32768.0f : raw / 32767.0f;
    switch (a) {
        case SDL_CONTROLLER_AXIS_LEFTX: out = ControllerAxis::LeftX; value = v; return true;
        // SDL counts stick y downwards and ControllerAxis upwards, hence the sign change: fully up
        // is raw -32768, v = -1, value = 1.
        case SDL_CONTROLLER_AXIS_LEFTY: out = ControllerAxis::LeftY; value = -v; return true;
        case SDL_CONTROLLER_AXIS_RIGHTX: out = ControllerAxis::RightX; value = v; return true;
        case SDL_CONTROLLER_AXIS_RIGHTY: out = ControllerAxis::RightY; value = -v; return true;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: out = ControllerAxis::LeftTrigger; value = v; return true;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: out = ControllerAxis::RightTrigger; value = v; return true;
        default: return false;
    }
}

constexpr Uint32 kSubsystems = SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;

}  // namespace

SdlInput::SdlInput() {
    ++s_Live;
    // SDL by default drops controller events while no window of the program has focus, which is
    // the normal state of a headless run.
    if (Application::IsHeadless()) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        Log::Warning("Game controllers unavailable: {0}", SDL_GetError());
        // If the full set fails, events alone are tried so that keyboard and mouse can still work.
        // The return skips the sensor search, leaving m_Accelerometers empty.
        m_Ok = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
        return;
    }
    m_Ok = true;
    // Controllers present at start arrive as SDL_CONTROLLERDEVICEADDED events.
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        // Other sensors, such as gyroscopes, are passed over, and one that fails to open is left
        // out, so the list holds only usable handles.
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_ACCEL) continue;
        if (SDL_Sensor* s = SDL_SensorOpen(i)) m_Accelerometers.push_back(s);
    }
}

SdlInput::~SdlInput() {
    // The last instance empties the shared queue, so a backend created later does not start with
    // stale input.
    if (--s_Live == 0) HandedEvents().clear();
    // Controllers and sensors are closed before their subsystems are shut down below, as the
    // handles belong to those subsystems.
    for (auto& [id, gc] : m_Controllers) SDL_GameControllerClose(gc);
    for (SDL_Sensor* s : m_Accelerometers) SDL_SensorClose(s);
    if (m_Ok) SDL_QuitSubSystem(kSubsystems);
}

void SdlInput::HandleEvent(const SDL_Event& event) {
    // Events handed over while no SDL backend reads them (a replay plays) are dropped, and a
    // backend that stops polling cannot make the queue grow without bound.
    constexpr size_t kMaxQueued = 4096;
    // A full queue refuses the new event and keeps the older ones, so the order of what is kept
    // stays intact.
    if (s_Live == 0 || HandedEvents().size() >= kMaxQueued) return;
    HandedEvents().push_back(event);
}

// Flips y from SDL's top-left origin: in a window 720 high, y = 100 becomes 620. Normalised finger
// positions are scaled first, so x = 0.5 in a width of 1280 gives 640. The stored m_Width and
// m_Height serve when the id is 0 or names no window.
Vector2 SdlInput::ToScreen(float x, float y, unsigned windowId, bool normalised) const {
    int w = m_Width, h = m_Height;
    if (SDL_Window* win = windowId ? SDL_GetWindowFromID(windowId) : nullptr) SDL_GetWindowSize(win, &w, &h);
    if (normalised) {
        x *= static_cast<float>(w);
        y *= static_cast<float>(h);
    }
    return {x, static_cast<float>(h) - y};
}

void SdlInput::Apply(const SDL_Event& e, InputState& state) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat of a held key is not a new press, so it is dropped.
            if (e.key.repeat) return;
            state.KeyEvent(FromScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
            return;
        case SDL_CONTROLLERDEVICEADDED: {
            // In this event `which` is a device index, while the removed, button and axis events
            // carry the instance id. The device has to be opened to learn that id, which is the
            // key of m_Controllers and the one InputState gets.
            SDL_GameController* gc = SDL_GameControllerOpen(e.cdevice.which);
            if (!gc) {
                Log::Warning("Game controller {0} could not be opened: {1}", e.cdevice.which, SDL_GetError());
                return;
            }
            int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
            if (m_Controllers.count(id)) {
                SDL_GameControllerClose(gc);  // opened twice; SDL counts references
                return;
            }
            m_Controllers[id] = gc;
            state.ControllerAdded(id);
            Log::Info("Game controller connected: {0}", SDL_GameControllerName(gc) ? SDL_GameControllerName(gc) : "?");
            return;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = m_Controllers.find(e.cdevice.which);
            // A controller that could not be opened was never added, so its removal is ignored.
            if (it == m_Controllers.end()) return;
            // Must come before the erase, which invalidates the iterator holding the handle.
            SDL_GameControllerClose(it->second);
            m_Controllers.erase(it);
            state.ControllerRemoved(e.cdevice.which);
            Log::Info("Game controller disconnected");
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            ControllerButton b;
            if (FromSdlButton(e.cbutton.button, b))
                state.ControllerButtonEvent(e.cbutton.which, b, e.type == SDL_CONTROLLERBUTTONDOWN);
            return;
        }
        case SDL_CONTROLLERAXISMOTION: {
            ControllerAxis a;
            float v = 0.0f;
            if (FromSdlAxis(e.caxis.axis, e.caxis.value, a, v)) state.ControllerAxisEvent(e.caxis.which, a, v);
            return;
        }
        // A touch also moves and presses the mouse (SDL's touch mouse), as menus that only
        // look at the primary pointer expect on phones.
        case SDL_MOUSEMOTION:
            state.MouseMove(ToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), e.motion.windowID, false));
            return;
        case SDL_TEXTINPUT:
            state.TextEvent(e.text.text);
            return;
        case SDL_MOUSEWHEEL: {
            // With natural scrolling SDL reports the steps reversed and marks them FLIPPED;
            // multiplying by -1 restores the common direction, so a flipped y of -1 becomes 1.
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            state.MouseWheel(Vector2(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)) * flip);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // With the mouse as a finger, SDL's mouse made from a real touch is not a second one.
            if (state.MouseAsTouch() && e.button.which == SDL_TOUCH_MOUSEID) return;
            // SDL orders the buttons left, middle, right; here they are left 0, right 1, middle 2.
            // Further buttons become -1.
            int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
            // The pointer is moved first so that the press or release happens at the event's own
            // position, not where the last motion left it.
            state.MouseMove(ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y), e.button.windowID, false));
            state.MouseButtonEvent(b, e.type == SDL_MOUSEBUTTONDOWN);
            return;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Stationary is not produced here: InputState::BeginFrame gives that phase to touches
            // that report no movement.
            TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                               : e.type == SDL_FINGERUP ? TouchPhase::Ended : TouchPhase::Moved;
            // Finger ids are unique within one touch device; one device is assumed.
            state.TouchEvent(static_cast<int>(e.tfinger.fingerId), phase,
                             ToScreen(e.tfinger.x, e.tfinger.y, e.tfinger.windowID, true));
            return;
        }
        case SDL_WINDOWEVENT:
            // Releases that happen while another window has focus do not arrive, so keys and mouse
            // buttons would stay held. The loop starts at 1 to skip None, and releasing one that
            // is not held leaves no up mark. Controllers and touches are left as they are.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                for (int k = 1; k < static_cast<int>(KeyCode::Count); ++k) state.KeyEvent(static_cast<KeyCode>(k), false);
                for (int b = 0; b < InputState::kMouseButtons; ++b) state.MouseButtonEvent(b, false);
            }
            if (OtherEvents) OtherEvents(e);
            return;
        case SDL_QUIT:
            // A handler takes over the decision to quit entirely; the program ends here only when
            // none is set.
            if (OtherEvents) OtherEvents(e);
            else Application::Quit(0);
            return;
        default:
            if (OtherEvents) OtherEvents(e);
            return;
    }
}

void SdlInput::Poll(InputState& state, double) {
    auto& handed = HandedEvents();
    while (!handed.empty()) {
        // Copied and popped before Apply, so a handler reached through OtherEvents may hand over
        // more events; this same loop then picks them up.
        SDL_Event e = handed.front();
        handed.pop_front();
        Apply(e, state);
    }
    // SDL has a single event queue, and polling removes events from it, so it is drained here only
    // when no other code is meant to read it.
    if (s_OwnsPump) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) Apply(e, state);
    }
    if (!m_Accelerometers.empty()) {
        // Only the first accelerometer is read. SDL reports m/s² and shows the push against
        // gravity, so dividing by standard gravity and negating gives the pull in g: a reading of
        // 9.80665 on y becomes -1. If the read fails, the last value stays.
        float v[3] = {0, 0, 0};
        if (SDL_SensorGetData(m_Accelerometers.front(), v, 3) == 0)
            state.SetAcceleration(Vector3(v[0], v[1], v[2]) * (-1.0f / SDL_STANDARD_GRAVITY));
    }
    // Set on every poll, so it replaces whatever a previously used backend reported.
    state.SetHasAccelerometer(!m_Accelerometers.empty());
}
