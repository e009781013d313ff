#pragma once
// The nickname editor of the main menu (and of the settings): a text field with Save and Cancel.
// Save stores a good nickname (NickNameRules) and goes back; a bad one is refused with the reason
// shown and the typed text kept in the field for fixing. Cancel or Back leave the nickname as it
// was.
#include "game/ui/menus/Window.h"

class InputField;

class NickNameWindow : public WindowWithShowHideAnimators {
public:
    Ref<InputField> Field;
    Ref<Button> SaveButton;
    Ref<Button> CancelButton;
    Ref<Text> ErrorText;

    void OnCreate() override;
    void Open() override;
    /// Stores the field's text when it passes the rules; true when stored.
    bool Save();
};
