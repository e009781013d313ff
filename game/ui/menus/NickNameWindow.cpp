/*
 * Ties the nickname field and its two buttons to one rule check. Open fills the field from the
 * profile, the end of an edit shows the verdict of the check, and Save runs the check again before
 * it stores the name and leaves through the window controller's OnBack.
 */
#include "game/ui/menus/NickNameWindow.h"

#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/profile/PlayerProfile.h"
#include "game/ui/menus/MainMenu.h"
#include "game/ui/menus/SoundControllerInUI.h"

void NickNameWindow::OnCreate() {
    if (Button* b = SaveButton.Get()) b->OnClick.Add([this] { Save(); });
    if (Button* b = CancelButton.Get())
        b->OnClick.Add([] {
            if (WindowsController* c = WindowsController::Instance()) c->OnBack(true);
        });
    if (InputField* f = Field.Get()) f->OnEndEdit.Add([this](const std::string&) {
        // An empty verdict means a good name, so this also wipes an earlier error.
        if (Text* e = ErrorText.Get()) e->SetText(NickNameRules::Check(Field->GetText()));
    });
}

void NickNameWindow::Open() {
    if (InputField* f = Field.Get()) f->SetTextWithoutNotify(PlayerProfile::NickName());
    if (Text* e = ErrorText.Get()) e->SetText("");
    WindowWithShowHideAnimators::Open();
    if (InputField* f = Field.Get()) f->Select();
}

bool NickNameWindow::Save() {
    InputField* f = Field.Get();
    if (!f) return false;
    const std::string problem = NickNameRules::Check(f->GetText());
    if (!problem.empty()) {
        if (Text* e = ErrorText.Get()) e->SetText(problem);
        SoundControllerInUI::PlayNamed(ClipNames::UiDown);
        return false;
    }
    // The raw text was checked, but the trimmed text is what gets stored.
    PlayerProfile::SetNickName(NickNameRules::Trim(f->GetText()));
    if (WindowsController* c = WindowsController::Instance()) c->OnBack(true);
    return true;
}
