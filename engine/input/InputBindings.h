#pragma once
// Named input actions and the keys and controller buttons bound to them.
// Every action has default bindings; a player's rebinding is stored in the preferences store
// under "Bind.<action>" as text "keys=<Key>,<Key>;buttons=<Button>,<Button>" (names from
// KeyCode.h; either list may be empty) and is loaded by the next run.
//
// Actions and defaults:
//   SteerLeft   LeftArrow, A   | DPadLeft      (negative half of the "Horizontal" axis)
//   SteerRight  RightArrow, D  | DPadRight     (positive half of "Horizontal")
//   Throttle    UpArrow, W     | DPadUp        (positive half of "Vertical")
//   Reverse     DownArrow, S   | DPadDown      (negative half of "Vertical": brake, reverse)
//   Jump        Space          | A             (the hand brake)
//   Submit      Return, KeypadEnter | A        (confirm in menus)
//   Cancel      Escape         | B             (cancel in menus)
//   Reset       R              | Y             (put the car back on the track)
//   Camera      C              | X             (next race camera)
//   Back        Escape         | B, Back       (back through the window stack)
//   Pause       Escape         | Start         (open the pause menu)
//   Labels      Tab            |               (toggle the name labels above cars)
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/KeyCode.h"

struct InputBinding {
    std::vector<KeyCode> keys;
    std::vector<ControllerButton> buttons;
    bool operator==(const InputBinding&) const = default;
};

class InputBindings {
public:
    /// Prefix of the preferences keys of stored bindings.
    static constexpr std::string_view kPrefPrefix = "Bind.";

    InputBindings();  ///< every action at its default

    /// Every action name, in a fixed order.
    static const std::vector<std::string>& ActionNames();
    static bool IsAction(std::string_view action);
    static InputBinding Default(std::string_view action);

    /// The binding of an action, or nullptr for an unknown name.
    const InputBinding* Find(std::string_view action) const;
    /// Sets an action's binding for this run; false for an unknown action.
    bool Set(std::string_view action, InputBinding binding);
    void ResetToDefaults();

    /// Reads every stored binding from the preferences store. An action without an entry keeps
    /// its default; an unreadable entry logs a warning naming the key and keeps the default.
    void Load();
    /// Stores one action's binding (and writes the store at once, so it survives a crash).
    void Store(std::string_view action) const;

    static std::string Encode(const InputBinding& binding);
    /// Parses the stored text; on failure returns false with the reason.
    static bool Decode(std::string_view text, InputBinding& out, std::string& error);

private:
    std::vector<InputBinding> m_Bindings;  // same order as ActionNames()
};
