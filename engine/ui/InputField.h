#pragma once
// A one-line text entry. A click, a tap or submit starts editing; while editing it takes every
// key (navigation and back are not processed): typed text is inserted at the caret,
// Backspace / Delete / Left / Right / Home / End edit and move (held keys repeat), Return or
// keypad Enter (or controller A) ends the edit and raises OnEndEdit, Escape (or controller B)
// abandons it and puts the text back. Control characters never enter the text; CharacterLimit
// counts characters (code points), not bytes.
//
// Without a keyboard at hand (the edit was started by a controller, or by a touch with the
// mobile flag on) an on-screen keyboard opens (UiKeyboard): its keys are ordinary buttons, so
// the d-pad, the stick and A type with it; its Done key ends the edit, back abandons it.
#include <string>

#include "engine/input/KeyCode.h"
#include "engine/ui/Selectable.h"

class Text;

class InputField : public Selectable {
public:
    enum class ContentType {
        Standard,       ///< anything printable
        IntegerNumber,  ///< digits, a leading minus
        Alphanumeric,   ///< letters (any script) and digits
        Name,           ///< letters, digits, space, - _ .
    };

    int CharacterLimit = 0;  ///< 0: no limit
    ContentType Content = ContentType::Standard;
    /// Shows the text (the caret is drawn into it while editing).
    Ref<Text> TextComponent;
    /// Shown while the text is empty and not being edited.
    Ref<Text> Placeholder;
    Action<std::string> OnValueChanged;
    /// The edit ended with Return / Enter / A (or the field lost the focus while editing).
    Action<std::string> OnEndEdit;

    void Awake() override;
    void Update() override;
    void OnDisable() override;

    const std::string& GetText() const { return m_Text; }
    /// Sets the text after filtering it as typed text is filtered; raises OnValueChanged.
    void SetText(const std::string& utf8);
    void SetTextWithoutNotify(const std::string& utf8);
    bool IsEditing() const { return m_Editing; }
    /// `onScreenKeyboard`: also open the on-screen keyboard (see above).
    void BeginEdit(bool onScreenKeyboard = false);
    bool UsesOnScreenKeyboard() const { return m_Editing && m_OnScreen; }
    /// Ends the edit: kept (OnEndEdit) or abandoned (the text as it was before the edit).
    void EndEdit(bool keep);
    /// Inserts text at the caret as typing would (automation, on-screen keyboards).
    void Insert(const std::string& utf8);
    int Caret() const { return m_Caret; }

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit() override;
    void OnDeselect() override;
    bool CapturesKeyboard() const override { return m_Editing && !m_OnScreen; }

    /// The text with disallowed characters removed and cut to the limit (what SetText keeps).
    std::string Filter(const std::string& utf8) const;

private:
    void Refresh();
    bool Allowed(char32_t c, size_t position) const;
    bool Repeat(KeyCode key);

    std::string m_Text;
    std::string m_Before;  // text when the edit began
    int m_Caret = 0;       // in code points
    bool m_Editing = false;
    bool m_OnScreen = false;  // the on-screen keyboard is open for this edit
    int m_EditFrame = -1;
    KeyCode m_RepeatKey = KeyCode::None;
    double m_NextRepeat = 0.0;
};
