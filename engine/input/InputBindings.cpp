/*
 * Keeps one binding per action in a vector whose positions match a single table of defaults, so a
 * name is turned into an index once and that index serves both the table and the vector. The
 * constructor fills the vector from the table, loading then overwrites the entries for which the
 * preferences hold text, and storing writes one entry back. Encoding and decoding are the two
 * halves of the text format, and a change to one needs the same change in the other.
 */
#include "engine/input/InputBindings.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"

namespace {

struct DefaultEntry {
    const char* action;
    InputBinding binding;
};

// The order of this table fixes the index of each action in ActionNames() and m_Bindings. Being a
// local static, it is built on first use, so other static objects may call it during their own
// construction.
const std::vector<DefaultEntry>& Defaults() {
    using K = KeyCode;
    using B = ControllerButton;
    static const std::vector<DefaultEntry> d = {
        {"SteerLeft", {{K::LeftArrow, K::A}, {B::DPadLeft}}},
        {"SteerRight", {{K::RightArrow, K::D}, {B::DPadRight}}},
        {"Throttle", {{K::UpArrow, K::W}, {B::DPadUp}}},
        {"Reverse", {{K::DownArrow, K::S}, {B::DPadDown}}},
        {"Jump", {{K::Space}, {B::A}}},
        {"Submit", {{K::Return, K::KeypadEnter}, {B::A}}},
        {"Cancel", {{K::Escape}, {B::B}}},
        {"Reset", {{K::R}, {B::Y}}},
        {"Camera", {{K::C}, {B::X}}},
        {"Back", {{K::Escape}, {B::B, B::Back}}},
        {"Pause", {{K::Escape}, {B::Start}}},
        {"Labels", {{K::Tab}, {}}},
    };
    return d;
}

// Linear, case-sensitive search; -1 marks an unknown name and must be tested before the cast to
// size_t.
int IndexOf(std::string_view action) {
    const auto& d = Defaults();
    for (size_t i = 0; i < d.size(); ++i)
        if (action == d[i].action) return static_cast<int>(i);
    return -1;
}

// Always yields at least one part: "A,,B" gives "A", "" and "B", and empty text gives one empty
// part. The parts are views into `text`, so they must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t p = text.find(sep, start);
        parts.push_back(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return parts;
}

}  // namespace

InputBindings::InputBindings() { ResetToDefaults(); }

const std::vector<std::string>& InputBindings::ActionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (auto& e : Defaults()) n.emplace_back(e.action);
        return n;
    }();
    return names;
}

bool InputBindings::IsAction(std::string_view action) { return IndexOf(action) >= 0; }

InputBinding InputBindings::Default(std::string_view action) {
    int i = IndexOf(action);
    return i < 0 ? InputBinding{} : Defaults()[static_cast<size_t>(i)].binding;
}

// The pointer refers into m_Bindings: a later Set changes what it shows, and ResetToDefaults
// invalidates it.
const InputBinding* InputBindings::Find(std::string_view action) const {
    int i = IndexOf(action);
    return i < 0 ? nullptr : &m_Bindings[static_cast<size_t>(i)];
}

bool InputBindings::Set(std::string_view action, InputBinding binding) {
    int i = IndexOf(action);
    if (i < 0) return false;
    m_Bindings[static_cast<size_t>(i)] = std::move(binding);
    return true;
}

void InputBindings::ResetToDefaults() {
    m_Bindings.clear();
    for (auto& e : Defaults()) m_Bindings.push_back(e.binding);
}

// Actions without a stored entry are left as they stand, so this does not undo an earlier Set.
void InputBindings::Load() {
    const auto& names = ActionNames();
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = std::string(kPrefPrefix) + names[i];
        if (!PlayerPrefs::HasKey(key)) continue;
        // Decoding goes into a local because Decode may fail after filling part of its output.
        InputBinding b;
        std::string error;
        if (Decode(PlayerPrefs::GetString(key), b, error)) {
            m_Bindings[i] = std::move(b);
        } else {
            Log::Warning("Input binding {0} ignored: {1}", key, error);
            m_Bindings[i] = Defaults()[i].binding;
        }
    }
}

void InputBindings::Store(std::string_view action) const {
    const InputBinding* b = Find(action);
    if (!b) return;
    PlayerPrefs::SetString(std::string(kPrefPrefix) + std::string(action), Encode(*b));
    PlayerPrefs::Save();
}

// Both field names are written even for empty lists, since Decode demands both. The default of
// "Labels" becomes "keys=Tab;buttons=".
std::string InputBindings::Encode(const InputBinding& binding) {
    std::string s = "keys=";
    for (size_t i = 0; i < binding.keys.size(); ++i) {
        if (i) s += ',';
        s += KeyName(binding.keys[i]);
    }
    s += ";buttons=";
    for (size_t i = 0; i < binding.buttons.size(); ++i) {
        if (i) s += ',';
        s += ButtonName(binding.buttons[i]);
    }
    return s;
}

// Fields may come in either order, and a repeated field appends to its list. An empty part, as
// left by a trailing ';', fails because it has no '='. On failure `out` may hold the names read so
// far.
bool InputBindings::Decode(std::string_view text, InputBinding& out, std::string& error) {
    out = {};
    bool sawKeys = false, sawButtons = false;
    for (std::string_view part : Split(text, ';')) {
        size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            error = "expected keys=... and buttons=..., got \"" + std::string(part) + "\"";
            return false;
        }
        std::string_view field = part.substr(0, eq), list = part.substr(eq + 1);
        bool isKeys = field == "keys";
        if (!isKeys && field != "buttons") {
            error = "unknown field \"" + std::string(field) + "\"";
            return false;
        }
        (isKeys ? sawKeys : sawButtons) = true;
        // An empty list is valid and means nothing is bound. Without this test Split would return
        // one empty name, which would then be looked up as a key or button.
        if (list.empty()) continue;
        for (std::string_view name : Split(list, ',')) {
            if (isKeys) {
                auto k = KeyFromName(name);
                if (!k) { error = "unknown key \"" + std::string(name) + "\""; return false; }
                out.keys.push_back(*k);
            } else {
                auto b = ButtonFromName(name);
                if (!b) { error = "unknown controller button \"" + std::string(name) + "\""; return false; }
                out.buttons.push_back(*b);
            }
        }
    }
    if (!sawKeys || !sawButtons) {
        error = "expected keys=... and buttons=...";
        return false;
    }
    return true;
}
