#pragma once
// The on-screen keyboard for a text field when there is no keyboard at hand (controller,
// touch). A modal panel at the bottom of the screen with the letters, digits, a few marks,
// Shift, Space, Backspace and Done, and the text being typed above them; every key is a Button, so the d-pad, stick, A and taps all
// type. Back / controller B abandons the edit (the field gets its text back); Done keeps it.
// One keyboard at a time; InputField opens and closes it.
#include <string>

#include "engine/core/Component.h"

class InputField;
class GameObject;

class UiKeyboard : public Component {
public:
    /// Opens the keyboard for `field` (closing any other); nullptr when the field has no canvas.
    static UiKeyboard* Open(InputField& field);
    static void Close();
    /// The open keyboard, or nullptr.
    static UiKeyboard* Current();

    Ref<InputField> Target;
    bool Upper = true;

    /// What a key does: a character, or "Shift", "Space", "Backspace", "Done".
    void Press(const std::string& key);
    /// Back on a key: the edit is abandoned.
    void Cancel();
    /// The key button named `key` (automation and tests), or nullptr.
    GameObject* Key(const std::string& key) const;
    /// Shows the text being typed above the keys (the keyboard may cover the field).
    void LateUpdate() override;

private:
    void Relabel();
};
