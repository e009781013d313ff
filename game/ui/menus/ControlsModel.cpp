/*
 * Backs a controls menu in which each action has two key slots (0 and 1) and two controller button
 * slots (2 and 3). Rows turns the current bindings into text and lists conflicts. To rebind,
 * BeginCapture notes the action and slot, then Poll is called every frame until it returns true; a
 * press it finds goes to Assign, which refuses an input already used by a clashing action. Clear
 * and ResetToDefaults change bindings without a capture. The outcome is left in m_Message and
 * m_Refused.
 */
#include "game/ui/menus/ControlsModel.h"

#include <algorithm>
#include <map>

#include "engine/core/Time.h"
#include "engine/input/Input.h"

namespace {

// Bit flags for where an action is used. Two actions can clash only if they share a bit: Jump (1)
// and Submit (2) may use the same key, while Throttle (3) clashes with either.
enum Group : int { kDriving = 1, kMenu = 2 };

int GroupsOf(const std::string& action) {
    static const std::map<std::string, int> groups = {
        {"SteerLeft", kDriving | kMenu}, {"SteerRight", kDriving | kMenu}, {"Throttle", kDriving | kMenu},
        {"Reverse", kDriving | kMenu},   {"Jump", kDriving},                {"Reset", kDriving},
        {"Camera", kDriving},            {"Pause", kDriving},               {"Labels", kDriving},
        {"Submit", kMenu},               {"Cancel", kMenu},                 {"Back", kMenu},
    };
    auto it = groups.find(action);
    // An action missing from the table gets 0, shares no bit with any other and so is never
    // reported as a conflict.
    return it == groups.end() ? 0 : it->second;
}

// Cancel and Back may share an input without counting as a conflict, whichever of the two is asked
// about.
bool SameMeaning(const std::string& a, const std::string& b) {
    return (a == "Cancel" && b == "Back") || (a == "Back" && b == "Cancel");
}

InputSystem* System() { return InputSystem::Current(); }

std::string KeyText(KeyCode k) { return std::string(KeyName(k)); }
std::string ButtonText(ControllerButton b) { return "Pad " + std::string(ButtonName(b)); }

}  // namespace

std::string ControlsModel::CaptionOf(const std::string& action) {
    static const std::map<std::string, std::string> captions = {
        {"SteerLeft", "Steer left"},   {"SteerRight", "Steer right"}, {"Throttle", "Throttle"},
        {"Reverse", "Brake / reverse"}, {"Jump", "Hand brake"},       {"Submit", "Menu: confirm"},
        {"Cancel", "Menu: cancel"},    {"Reset", "Reset car"},        {"Camera", "Change camera"},
        {"Back", "Menu: back"},        {"Pause", "Pause"},            {"Labels", "Name labels"},
    };
    auto it = captions.find(action);
    return it == captions.end() ? action : it->second;
}

// Lists the other actions that already use the given key or button in an overlapping group, in
// ActionNames order. An empty optional matches nothing, so callers pass just the kind they mean.
std::vector<std::string> ControlsModel::UsersOf(const InputBindings& bindings, const std::string& action,
                                                std::optional<KeyCode> key, std::optional<ControllerButton> button) {
    std::vector<std::string> out;
    const int groups = GroupsOf(action);
    for (const std::string& other : InputBindings::ActionNames()) {
        if (other == action || SameMeaning(other, action) || !(GroupsOf(other) & groups)) continue;
        const InputBinding* b = bindings.Find(other);
        if (!b) continue;
        const bool usesKey = key && std::find(b->keys.begin(), b->keys.end(), *key) != b->keys.end();
        const bool usesButton = button && std::find(b->buttons.begin(), b->buttons.end(), *button) != b->buttons.end();
        if (usesKey || usesButton) out.push_back(other);
    }
    return out;
}

std::vector<ControlsModel::Row> ControlsModel::Rows() const {
    std::vector<Row> rows;
    InputSystem* s = System();
    InputBindings defaults;
    // Without an input system the rows show a default-constructed set of bindings.
    const InputBindings& bindings = s ? s->Bindings() : defaults;
    for (const std::string& action : InputBindings::ActionNames()) {
        Row row;
        row.Action = action;
        row.Caption = CaptionOf(action);
        const InputBinding* b = bindings.Find(action);
        // Only the first two keys and the first two buttons get a slot. Any further ones are not
        // shown, but they still count for Unbound and for the conflicts below.
        for (size_t i = 0; i < 2 && i < b->keys.size(); ++i) row.Slots[i] = KeyText(b->keys[i]);
        for (size_t i = 0; i < 2 && i < b->buttons.size(); ++i) row.Slots[2 + i] = ButtonText(b->buttons[i]);
        row.Unbound = b->keys.empty() && b->buttons.empty();
        // An action that clashes through several inputs is listed once, hence the search before
        // each push.
        for (KeyCode k : b->keys)
            for (const std::string& u : UsersOf(bindings, action, k, std::nullopt))
                if (std::find(row.Conflicts.begin(), row.Conflicts.end(), u) == row.Conflicts.end()) row.Conflicts.push_back(u);
        for (ControllerButton btn : b->buttons)
            for (const std::string& u : UsersOf(bindings, action, std::nullopt, btn))
                if (std::find(row.Conflicts.begin(), row.Conflicts.end(), u) == row.Conflicts.end()) row.Conflicts.push_back(u);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Starts waiting for an input, or returns false and leaves the state untouched for an unknown
// action, a slot out of range or no input system. A call during a capture replaces the earlier
// target and restarts the time limit.
bool ControlsModel::BeginCapture(const std::string& action, int slot) {
    if (!InputBindings::IsAction(action) || slot < 0 || slot >= kSlots || !System()) return false;
    m_Action = action;
    m_Slot = slot;
    m_Started = Time::RealTime();
    m_Message = slot < 2 ? "Press a key for " + CaptionOf(action) + " (Escape cancels)"
                         : "Press a controller button for " + CaptionOf(action);
    m_Refused = false;
    return true;
}

void ControlsModel::CancelCapture() {
    if (!IsCapturing()) return;
    m_Action.clear();
    m_Message = "Cancelled: nothing changed";
    m_Refused = false;
}

// Returns true in the call that ends the capture, whether by an assignment, a refusal, a cancel or
// the time limit, so the menu knows to refresh. False means still waiting or no capture running.
bool ControlsModel::Poll() {
    if (!IsCapturing()) return false;
    InputSystem* s = System();
    if (!s) {
        CancelCapture();
        return true;
    }
    // The frame the capture began in already saw the press that started it.
    if (Time::RealTime() <= m_Started) return false;
    // Copied because m_Action is cleared, which ends the capture, before Assign needs the name.
    const std::string action = m_Action;
    const int slot = m_Slot;
    if (slot < 2) {
        // If several keys go down in the same frame, the first in KeyCode order wins.
        for (int k = static_cast<int>(KeyCode::A); k < static_cast<int>(KeyCode::Count); ++k) {
            const KeyCode key = static_cast<KeyCode>(k);
            if (!s->State().Key(key).down) continue;
            m_Action.clear();
            // Escape is taken as cancel, so a capture cannot bind it to an action. This holds for
            // key slots only; a button capture does not look at the keyboard.
            if (key == KeyCode::Escape) {
                m_Message = "Cancelled: nothing changed";
                m_Refused = false;
                return true;
            }
            Assign(action, slot, key, std::nullopt);
            return true;
        }
    } else if (const ControllerState* pad = s->State().Controller(0)) {
        // Only controller 0 is read. If it is absent no button can arrive, and the capture runs on
        // to the time limit or a CancelCapture.
        for (int b = 0; b < static_cast<int>(ControllerButton::Count); ++b) {
            const ControllerButton button = static_cast<ControllerButton>(b);
            if (!pad->buttons[static_cast<size_t>(b)].down) continue;
            m_Action.clear();
            Assign(action, slot, std::nullopt, button);
            return true;
        }
    }
    // Checked after the inputs, so a press in the very frame the time runs out still counts.
    if (Time::RealTime() - m_Started >= kCaptureSeconds) {
        m_Action.clear();
        m_Message = "No input pressed: nothing changed";
        m_Refused = false;
        return true;
    }
    return false;
}

// Puts a key or button into a slot, provided that no clashing action uses it. On refusal the
// bindings stay as they were and m_Message says why.
bool ControlsModel::Assign(const std::string& action, int slot, std::optional<KeyCode> key,
                           std::optional<ControllerButton> button) {
    InputSystem* s = System();
    // Set first so that both early returns leave it true; only the successful end clears it.
    m_Refused = true;
    // The input must be of the slot's kind: a key for slots 0 and 1, a button for 2 and 3.
    if (!s || !InputBindings::IsAction(action) || slot < 0 || slot >= kSlots || (slot < 2 ? !key : !button)) {
        m_Message = "That input cannot be bound here";
        return false;
    }
    const std::vector<std::string> users = UsersOf(s->Bindings(), action, key, button);
    const std::string name = key ? KeyText(*key) : ButtonText(*button);
    if (!users.empty()) {
        m_Message = name + " is already used by " + CaptionOf(users.front()) + ": rebind that first or choose another";
        return false;
    }
    // The change is made on a copy and handed over whole by Rebind, so a half-edited binding never
    // takes effect.
    InputBinding b = *s->Bindings().Find(action);
    if (key) {
        // Removing the key first keeps it from appearing twice, and the index is then limited to
        // the shortened list. With keys A, D, putting D in slot 0 leaves A, and D replaces it: the
        // result is D alone. Putting A in slot 1 leaves D and appends A: D, A. With no keys at
        // all, a key meant for slot 1 lands in slot 0.
        b.keys.erase(std::remove(b.keys.begin(), b.keys.end(), *key), b.keys.end());
        const size_t at = std::min<size_t>(static_cast<size_t>(slot), b.keys.size());
        if (at < b.keys.size()) b.keys[at] = *key;
        else b.keys.push_back(*key);
    } else {
        b.buttons.erase(std::remove(b.buttons.begin(), b.buttons.end(), *button), b.buttons.end());
        // Button slots are offset by 2, so slot 3 is index 1; the rest works as for keys.
        const size_t at = std::min<size_t>(static_cast<size_t>(slot - 2), b.buttons.size());
        if (at < b.buttons.size()) b.buttons[at] = *button;
        else b.buttons.push_back(*button);
    }
    Input::Rebind(action, b);
    m_Message = CaptionOf(action) + ": " + name;
    m_Refused = false;
    return true;
}

bool ControlsModel::Clear(const std::string& action, int slot) {
    InputSystem* s = System();
    if (!s || !InputBindings::IsAction(action) || slot < 0 || slot >= kSlots) return false;
    InputBinding b = *s->Bindings().Find(action);
    if (slot < 2) {
        // Erasing closes the gap: clearing slot 0 of A, D moves D into slot 0. An empty slot
        // changes nothing, yet the call still reports success.
        if (static_cast<size_t>(slot) < b.keys.size()) b.keys.erase(b.keys.begin() + slot);
    } else if (static_cast<size_t>(slot - 2) < b.buttons.size()) {
        b.buttons.erase(b.buttons.begin() + (slot - 2));
    }
    Input::Rebind(action, b);
    m_Message = b.keys.empty() && b.buttons.empty() ? CaptionOf(action) + " is now unbound" : CaptionOf(action) + ": cleared";
    m_Refused = false;
    return true;
}

void ControlsModel::ResetToDefaults() {
    // A capture left running would bind the next press over the restored defaults. It is cancelled
    // first because CancelCapture writes its own message, which the one below must replace.
    CancelCapture();
    for (const std::string& action : InputBindings::ActionNames()) Input::ResetBinding(action);
    m_Message = "Every control is back to its default";
    m_Refused = false;
}
