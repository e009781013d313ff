#pragma once
// The automation driver: drives the interface by object path, never by screen coordinates.
// Tests call it directly; racer --ui-script FILE runs a script of the same commands
// (UiScript.h, format in docs/ui.md).
//
// A path names objects from an element up to the screen: "MainMenu/Buttons/Play" is the
// object "Play" under "Buttons" under an object "MainMenu" (found anywhere in the loaded
// scenes; active ones first, then in creation order). Clicks go through the event system's
// pointer path and submits through its navigation path, so a scripted click does exactly what
// a tap does, including being refused for an element that is hidden, switched off, not
// interactable or behind a message box.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/UiTypes.h"

class World;
class Selectable;

class UiDriver {
public:
    /// The object at `path` (active or not), or nullptr.
    static GameObject* Find(const std::string& path);
    /// The object exists and is active in the hierarchy ("the window is open").
    static bool IsOpen(const std::string& path);

    /// A tap on the element (pointer path). False with a reason when it cannot be used.
    static bool Click(const std::string& path, std::string& error);
    /// Focus on the element, then submit (navigation path).
    static bool Submit(const std::string& path, std::string& error);
    /// Gives the element the focus.
    static bool Select(const std::string& path, std::string& error);
    static void Navigate(MoveDirection dir);
    static void SubmitFocused();
    static void Back();
    /// Types into the focused input field (or the one at `path` when not empty) and ends the
    /// edit as Return would. False with a reason when there is no input field to type into.
    static bool Type(const std::string& path, const std::string& text, std::string& error);
    /// Sets a Toggle ("on"/"off"/"true"/"false"), a Slider (a number) or a Dropdown (an option
    /// index or an option's text) through its own setter, raising its change notification.
    static bool SetValue(const std::string& path, const std::string& value, std::string& error);

    /// The text of an input field at the path, else of the Text on the object, else of the first Text below it; nullopt when none.
    static std::optional<std::string> ReadText(const std::string& path);
    /// An active Text on any canvas shows exactly `text` (or contains it with `partial`).
    static bool TextShown(const std::string& text, bool partial = false);
    /// Path of the focused element ("" when none).
    static std::string FocusedPath();
    /// "a/b/c" of an object, from its root.
    static std::string PathOf(const GameObject* object);
    /// The active, usable selectables on screen, as paths (for error messages and tests).
    static std::vector<std::string> UsableElements();

    /// Runs frames of 1/60 s real time until `done` holds or `seconds` pass. False on time-out.
    static bool RunUntil(World& world, const std::function<bool()>& done, float seconds);
};
