/*
 * Converts keys, controller buttons and axes to text names and back. Each enum has a table indexed
 * by its value, so finding a name is a bounds-checked array read, while the way back is a linear
 * search whose index becomes the enum value.
 */
#include "engine/input/KeyCode.h"

#include <array>

namespace {

// Entries must stand in exactly the order of KeyCode, since the position is the value: index 1 is
// "A". A surplus name does not compile, but a missing one leaves an empty name at the end.
constexpr std::array<std::string_view, static_cast<int>(KeyCode::Count)> kKeyNames = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
    "U", "V", "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "Space", "Return", "Escape", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "KeypadEnter", "Minus", "Equals", "Comma", "Period", "Slash",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
};

constexpr std::array<std::string_view, static_cast<int>(ControllerButton::Count)> kButtonNames = {
    "A", "B", "X", "Y", "LeftShoulder", "RightShoulder", "Back", "Start", "LeftStick", "RightStick",
    "Guide", "DPadUp", "DPadDown", "DPadLeft", "DPadRight",
};

constexpr std::array<std::string_view, static_cast<int>(ControllerAxis::Count)> kAxisNames = {
    "LeftX", "LeftY", "RightX", "RightY", "LeftTrigger", "RightTrigger",
};

// Matches whole names, case included. The search begins at `first`; KeyFromName passes 1 to skip
// "None", so that word gives nullopt instead of a key.
template <class E, size_t N>
std::optional<E> FindName(const std::array<std::string_view, N>& names, std::string_view name, size_t first) {
    for (size_t i = first; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

// Values outside the enum, Count included, also give "None"; the button and axis versions give an
// empty name instead.
std::string_view KeyName(KeyCode key) {
    int i = static_cast<int>(key);
    return i >= 0 && i < static_cast<int>(KeyCode::Count) ? kKeyNames[static_cast<size_t>(i)] : "None";
}
std::optional<KeyCode> KeyFromName(std::string_view name) { return FindName<KeyCode>(kKeyNames, name, 1); }

std::string_view ButtonName(ControllerButton button) {
    int i = static_cast<int>(button);
    return i >= 0 && i < static_cast<int>(ControllerButton::Count) ? kButtonNames[static_cast<size_t>(i)] : "";
}
std::optional<ControllerButton> ButtonFromName(std::string_view name) {
    return FindName<ControllerButton>(kButtonNames, name, 0);
}

std::string_view AxisName(ControllerAxis axis) {
    int i = static_cast<int>(axis);
    return i >= 0 && i < static_cast<int>(ControllerAxis::Count) ? kAxisNames[static_cast<size_t>(i)] : "";
}
std::optional<ControllerAxis> AxisFromName(std::string_view name) {
    return FindName<ControllerAxis>(kAxisNames, name, 0);
}
