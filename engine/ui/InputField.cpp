/*
 * Edits one line of UTF-8 text by decoding it to code points, changing it at the caret and
 * encoding it back. BeginEdit opens a session and keeps a copy of the text, Update feeds it the
 * keys of each frame, and EndEdit closes it, keeping the text or restoring the copy. New text
 * enters through Filter or Insert, which both ask Allowed about each character. Refresh copies the
 * result to the label and placeholder, so it has to follow a change of text, caret or editing
 * state.
 */
#include "engine/ui/InputField.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiKeyboard.h"

namespace {

std::vector<char32_t> Decode(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte matches no pattern and gives 0.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<size_t>(n) > s.size()) {  // a broken byte: skipped
            ++i;
            continue;
        }
        // The lead byte's payload comes first, then six bits from each following byte: C3 A9 gives
        // 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc >> 6) != 2) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // After a bad sequence only one byte is skipped, so a good character behind it survives:
        // C3 41 drops C3 and still yields 'A'.
        i += ok ? static_cast<size_t>(n) : 1;
        // Surrogates and values above 0x10FFFF are not valid characters and are dropped.
        if (ok && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) out.push_back(cp);
    }
    return out;
}

// Does no range check of its own; it relies on code points such as Decode delivers.
std::string Encode(const std::vector<char32_t>& cps) {
    std::string s;
    for (char32_t c : cps) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// The Unicode line and paragraph separators and the byte order mark count as controls too, which
// helps keep the text on one line.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c) {
    // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented Latin
    // letters.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000);
}

}  // namespace

void InputField::Awake() {
    Selectable::Awake();
    Refresh();
}

bool InputField::Allowed(char32_t c, size_t position) const {
    if (IsControl(c)) return false;
    switch (Content) {
        case ContentType::Standard: return true;
        // The position is the index the character would take in the result, not in the input:
        // filtering "x-5" drops the x, so the minus arrives at 0 and "-5" remains.
        case ContentType::IntegerNumber: return IsDigit(c) || (c == '-' && position == 0);
        case ContentType::Alphanumeric: return IsDigit(c) || IsLetter(c);
        case ContentType::Name: return IsDigit(c) || IsLetter(c) || c == ' ' || c == '-' || c == '_' || c == '.';
    }
    return false;
}

std::string InputField::Filter(const std::string& utf8) const {
    std::vector<char32_t> out;
    for (char32_t c : Decode(utf8)) {
        // The limit counts accepted characters: with limit 3 and integer content, "a1b2c3" becomes
        // "123".
        if (CharacterLimit > 0 && static_cast<int>(out.size()) >= CharacterLimit) break;
        if (Allowed(c, out.size())) out.push_back(c);
    }
    return Encode(out);
}

void InputField::SetTextWithoutNotify(const std::string& utf8) {
    m_Text = Filter(utf8);
    m_Caret = static_cast<int>(Decode(m_Text).size());
    Refresh();
}

void InputField::SetText(const std::string& utf8) {
    const std::string old = m_Text;
    SetTextWithoutNotify(utf8);
    // The comparison uses the filtered text, so input that filters down to the present text raises
    // nothing.
    if (m_Text != old) OnValueChanged.Invoke(m_Text);
}

void InputField::Insert(const std::string& utf8) {
    std::vector<char32_t> cps = Decode(m_Text);
    int caret = std::clamp(m_Caret, 0, static_cast<int>(cps.size()));
    bool changed = false;
    for (char32_t c : Decode(utf8)) {
        // At the limit the rest of the input is dropped, whereas a disallowed character below is
        // skipped and the others still go in.
        if (CharacterLimit > 0 && static_cast<int>(cps.size()) >= CharacterLimit) break;
        if (!Allowed(c, static_cast<size_t>(caret))) continue;
        cps.insert(cps.begin() + caret, c);
        ++caret;
        changed = true;
    }
    m_Caret = caret;
    if (!changed) return;
    // Text and caret are stored before the event is raised, and nothing is written after it, so a
    // handler may call SetText without being overwritten.
    m_Text = Encode(cps);
    Refresh();
    OnValueChanged.Invoke(m_Text);
}

void InputField::BeginEdit(bool onScreenKeyboard) {
    // Beginning again during an edit is ignored, which protects the copy in m_Before that
    // abandoning restores.
    if (m_Editing || !IsInteractable()) return;
    m_Editing = true;
    m_OnScreen = false;
    m_Before = m_Text;
    m_Caret = static_cast<int>(Decode(m_Text).size());
    m_EditFrame = Time::FrameCount();
    if (EventSystem* es = EventSystem::Current(); es && es->CurrentSelected() != this) es->SetSelected(this);
    if (onScreenKeyboard) {
        m_OnScreen = true;  // before the keys take the focus: the edit goes on without it
        // If the keyboard does not open, the flag falls back to false and the edit continues with
        // the ordinary keys.
        m_OnScreen = UiKeyboard::Open(*this) != nullptr;
    }
    Refresh();
}

void InputField::EndEdit(bool keep) {
    if (!m_Editing) return;
    // Cleared before the keyboard closes and the events run, so a call back into EndEdit from
    // there returns at the guard above.
    m_Editing = false;
    if (m_OnScreen) {
        m_OnScreen = false;
        UiKeyboard::Close();
    }
    m_RepeatKey = KeyCode::None;
    if (!keep) {
        // Listeners have followed the typed text, so they are told of the restored one, but only
        // if it differs. OnEndEdit is not raised for an abandoned edit.
        const bool changed = m_Text != m_Before;
        m_Text = m_Before;
        Refresh();
        if (changed) OnValueChanged.Invoke(m_Text);
        return;
    }
    Refresh();
    OnEndEdit.Invoke(m_Text);
}

void InputField::OnPointerClick(PointerEventData& e) {
    BeginEdit(e.Kind == PointerKind::Touch);
}
void InputField::OnSubmit() {
    // Submit from a controller: there is no keyboard to type with.
    bool pad = false;
    for (int c = 0; c < Input::ControllerCount(); ++c) pad = pad || Input::GetControllerButtonDown(ControllerButton::A, c);
    BeginEdit(pad);
}
void InputField::OnDeselect() {
    if (!m_OnScreen) EndEdit(true);  // the focus goes to the on-screen keys while they are open
}
void InputField::OnDisable() {
    // Disabling the field in mid-edit keeps the text and raises OnEndEdit; without an edit this
    // does nothing.
    EndEdit(true);
    Selectable::OnDisable();
}

// True on the press itself, then again after 0.4 s and at intervals of at least 0.04 s while held:
// a key pressed at 10.00 repeats from 10.40, then 10.44. One key repeats at a time, since a new
// press takes over m_RepeatKey.
bool InputField::Repeat(KeyCode key) {
    const double now = Time::RealTime();
    if (Input::GetKeyDown(key)) {
        m_RepeatKey = key;
        m_NextRepeat = now + 0.4;
        return true;
    }
    if (m_RepeatKey == key && Input::GetKey(key) && now >= m_NextRepeat) {
        m_NextRepeat = now + 0.04;
        return true;
    }
    return false;
}

void InputField::Update() {
    if (!m_Editing) return;
    if (Time::FrameCount() == m_EditFrame) {
        Refresh();
        return;  // the press that began the edit does not also end it
    }
    // With the on-screen keyboard, A and B press its keys and back; a real keyboard still types.
    const bool pad = !m_OnScreen;
    const bool accept = Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::KeypadEnter) ||
                        (pad && Input::GetControllerButtonDown(ControllerButton::A));
    // Escape is ignored here while the on-screen keyboard is open, but Return still ends the edit.
    const bool cancel = pad && (Input::GetKeyDown(KeyCode::Escape) || Input::GetControllerButtonDown(ControllerButton::B));
    if (cancel) {
        EndEdit(false);
        return;
    }
    std::vector<char32_t> cps = Decode(m_Text);
    m_Caret = std::clamp(m_Caret, 0, static_cast<int>(cps.size()));
    bool changed = false;
    // Repeat is asked before the caret test so that its timer keeps running at the edge of the
    // text.
    if (Repeat(KeyCode::Backspace) && m_Caret > 0) {
        cps.erase(cps.begin() + (m_Caret - 1));
        --m_Caret;
        changed = true;
    }
    if (Repeat(KeyCode::Delete) && m_Caret < static_cast<int>(cps.size())) {
        cps.erase(cps.begin() + m_Caret);
        changed = true;
    }
    if (Repeat(KeyCode::LeftArrow) && m_Caret > 0) --m_Caret;
    if (Repeat(KeyCode::RightArrow) && m_Caret < static_cast<int>(cps.size())) ++m_Caret;
    if (Input::GetKeyDown(KeyCode::Home)) m_Caret = 0;
    if (Input::GetKeyDown(KeyCode::End)) m_Caret = static_cast<int>(cps.size());
    if (changed) {
        m_Text = Encode(cps);
        OnValueChanged.Invoke(m_Text);
    }
    const std::string typed = Input::InputString();
    // Insert decodes m_Text afresh, so deletions must have been written back by now. A frame with
    // both a deletion and typing raises OnValueChanged twice.
    if (!typed.empty()) Insert(typed);
    // Handled last, so characters typed in the same frame are part of the text OnEndEdit reports.
    if (accept) {
        EndEdit(true);
        return;
    }
    // Needed even when nothing changed, because the caret's blinking is redrawn through it.
    Refresh();
}

void InputField::Refresh() {
    if (Text* t = TextComponent.Get()) {
        if (m_Editing) {
            // A caret that blinks twice a second (real time, so it blinks while paused).
            const bool on = std::fmod(Time::RealTime(), 1.0) < 0.6;
            std::vector<char32_t> cps = Decode(m_Text);
            const int caret = std::clamp(m_Caret, 0, static_cast<int>(cps.size()));
            // The caret exists in the label alone, not in m_Text. With the caret at 1, "ab"
            // alternates between "a|b" and "a b", the space holding the gap open.
            std::string shown = Encode({cps.begin(), cps.begin() + caret}) + (on ? "|" : " ") +
                                Encode({cps.begin() + caret, cps.end()});
            t->SetText(shown);
        } else {
            t->SetText(m_Text);
        }
    }
    if (Text* p = Placeholder.Get()) p->SetEnabled(m_Text.empty() && !m_Editing);
}
