#pragma once
// Names of the physical inputs: keyboard keys, game controller buttons and axes.
// Keys name physical positions (US layout), so WASD sits under the left hand on every layout.
// Controller buttons follow the common desktop numbering of a standard (Xbox-style) pad:
// button 0 is the bottom face button (A), 1 the right one (B), 2 the left one (X), 3 the top
// one (Y), 6 Back/Select, 7 Start. "Button 3 of the first controller" means Y.
#include <optional>
#include <string>
#include <string_view>

enum class KeyCode : int {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    Space, Return, Escape, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    UpArrow, DownArrow, LeftArrow, RightArrow,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    KeypadEnter, Minus, Equals, Comma, Period, Slash,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Count
};

enum class ControllerButton : int {
    A = 0, B = 1, X = 2, Y = 3,
    LeftShoulder = 4, RightShoulder = 5,
    Back = 6, Start = 7,
    LeftStick = 8, RightStick = 9,
    Guide = 10,
    DPadUp = 11, DPadDown = 12, DPadLeft = 13, DPadRight = 14,
    Count = 15
};

/// Stick axes run -1..1 with +x right and +y up (forward on the stick); triggers run 0..1.
enum class ControllerAxis : int {
    LeftX = 0, LeftY = 1, RightX = 2, RightY = 3, LeftTrigger = 4, RightTrigger = 5,
    Count = 6
};

/// Text names used by the bindings store and the replay files ("LeftArrow", "Space", "A").
std::string_view KeyName(KeyCode key);
std::optional<KeyCode> KeyFromName(std::string_view name);
std::string_view ButtonName(ControllerButton button);
std::optional<ControllerButton> ButtonFromName(std::string_view name);
std::string_view AxisName(ControllerAxis axis);
std::optional<ControllerAxis> AxisFromName(std::string_view name);
