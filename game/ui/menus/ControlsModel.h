#pragma once
// The controls page of the settings: every input action with its keys and controller buttons,
// rebinding by press-to-capture, conflicts and unbound actions marked, reset to defaults.
// Bindings live in the input system and are kept under "Bind.<action>" (InputBindings.h).
//
// Each action has four slots: two keys (slots 0, 1) and two controller buttons (slots 2, 3).
// Capture: BeginCapture(action, slot), then Poll() once per frame. Only a key or button that
// goes down after the capture began counts, so the Return that opened the capture, a trigger
// resting half-pressed or a drifting stick never bind anything (sticks and triggers are not
// bindable at all). Escape cancels a key capture; a capture with no press for kCaptureSeconds
// of real time ends by itself. A captured input already used by another action that is active
// at the same time (both driving, or both menu actions) is refused with a message naming that
// action, and nothing changes; the player rebinds the other action first or picks another
// input. Cancel and Back mean the same thing and may share inputs.
#include <optional>
#include <string>
#include <vector>

#include "engine/input/InputBindings.h"

class ControlsModel {
public:
    static constexpr int kSlots = 4;
    static constexpr double kCaptureSeconds = 5.0;

    struct Row {
        std::string Action;
        std::string Caption;             ///< "Steer left", ...
        std::string Slots[kSlots];       ///< input names, "" for an empty slot
        bool Unbound = false;            ///< no key and no button at all
        std::vector<std::string> Conflicts;  ///< actions sharing one of its inputs
    };

    /// Every action in the input system's order, with its current bindings.
    std::vector<Row> Rows() const;
    static std::string CaptionOf(const std::string& action);

    /// Starts waiting for a press for one slot. False for an unknown action or slot.
    bool BeginCapture(const std::string& action, int slot);
    bool IsCapturing() const { return !m_Action.empty(); }
    const std::string& CapturingAction() const { return m_Action; }
    int CapturingSlot() const { return m_Slot; }
    void CancelCapture();
    /// Reads this frame's input while capturing. True when the capture ended this frame (bound,
    /// refused, cancelled or timed out); Message() says which.
    bool Poll();

    /// Binds `key` (slot 0 or 1) or `button` (slot 2 or 3) directly, with the same checks as a
    /// capture. False with Message() set when refused.
    bool Assign(const std::string& action, int slot, std::optional<KeyCode> key, std::optional<ControllerButton> button);
    /// Empties one slot.
    bool Clear(const std::string& action, int slot);
    /// Every action back to its default binding; the stored entries go.
    void ResetToDefaults();

    /// The answer to the last capture or change: "Camera: C", "C is already used by Reset",
    /// "Cancelled", ... Empty before the first.
    const std::string& Message() const { return m_Message; }
    bool LastWasRefused() const { return m_Refused; }

    /// The other actions active together with `action` that also use `key` / `button`.
    static std::vector<std::string> UsersOf(const InputBindings& bindings, const std::string& action,
                                            std::optional<KeyCode> key, std::optional<ControllerButton> button);

private:
    std::string m_Action;
    int m_Slot = 0;
    double m_Started = 0.0;
    std::string m_Message;
    bool m_Refused = false;
};
