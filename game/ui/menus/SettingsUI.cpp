/*
 * Connects the rows of the settings window to the stored options. Start attaches handlers that
 * write a change straight to GameOptions or PlayerOptions; ReadValues goes the other way and sets
 * the rows from the stored values, in Start and on each Open. Both directions must agree on what a
 * stepper index means. ShowPage switches pages and looks after the focus. The controls page works
 * on its own model, which it polls during a capture, and redraws its rows when there is an answer.
 */
#include "game/ui/menus/SettingsUI.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Format.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"
#include "game/profile/GameOptions.h"
#include "game/profile/PlayerOptions.h"
#include "game/ui/menus/SoundControllerInUI.h"

// ---- BindingSlotButton ----

bool BindingSlotButton::CapturesKeyboard() const {
    // The model is shared by the slots, so both action and slot must match, or other slots would
    // show the prompt as well.
    return Model && Model->IsCapturing() && Model->CapturingAction() == Action && Model->CapturingSlot() == Slot;
}

// ---- ControlsPage ----

void ControlsPage::Refresh() {
    const auto rows = Model.Rows();
    const UiTheme& theme = UiTheme::Current();
    // Stops at the shorter of the two lists, so model rows without a view are left out.
    for (size_t i = 0; i < rows.size() && i < Rows.size(); ++i) {
        const auto& r = rows[i];
        RowView& view = Rows[i];
        if (Text* c = view.Caption.Get()) {
            std::string caption = r.Caption;
            // Being unbound comes before a conflict, and of several conflicts only the first is
            // named.
            if (r.Unbound) caption += "  (unbound)";
            else if (!r.Conflicts.empty()) caption += "  (also " + ControlsModel::CaptionOf(r.Conflicts.front()) + ")";
            c->SetText(caption);
            c->SetColor(r.Unbound || !r.Conflicts.empty() ? theme.Warning : theme.TextColor);
        }
        for (int s = 0; s < ControlsModel::kSlots; ++s) {
            BindingSlotButton* b = view.Slots[s].Get();
            if (!b) continue;
            std::string text = r.Slots[s].empty() ? "-" : r.Slots[s];
            // The prompt replaces the binding while this slot waits. Slots 0 and 1 hold keys, the
            // later ones controller buttons.
            if (b->CapturesKeyboard()) text = s < 2 ? "Press a key" : "Press a button";
            if (Text* t = UiFactory::ButtonCaption(b)) t->SetText(text);
        }
    }
    if (Text* m = MessageText.Get()) {
        m->SetText(Model.Message());
        m->SetColor(Model.LastWasRefused() ? theme.Warning : theme.TextDim);
    }
}

void ControlsPage::Update() {
    // Poll runs only during a capture, and the rows are redrawn only when it reports something,
    // not every frame.
    if (Model.IsCapturing() && Model.Poll()) {
        SoundControllerInUI::PlayNamed(Model.LastWasRefused() ? ClipNames::UiDown : ClipNames::UiClick);
        Refresh();
    }
}

// A capture must not outlive the visible page, or it would still be waiting when the page comes
// back; the redraw removes its prompt.
void ControlsPage::OnDisable() {
    if (Model.IsCapturing()) {
        Model.CancelCapture();
        Refresh();
    }
}

// ---- SettingsUI ----

namespace {

int IndexOfSize(WindowSize size) {
    const auto& sizes = PlayerOptions::WindowSizes();
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] == size) return static_cast<int>(i);
    // A size that is not in the list shows as the second entry.
    return 1;
}

int IndexOfCap(int fps) {
    const auto& caps = PlayerOptions::FrameCaps();
    auto it = std::find(caps.begin(), caps.end(), fps);
    return it == caps.end() ? 1 : static_cast<int>(it - caps.begin());
}

}  // namespace

void SettingsUI::ReadValues() {
    if (OptionStepper* q = QualityDropDown.Get()) {
        // The names go in first, because the index set next refers to them.
        q->Options = QualitySettings::Names();
        q->SetIndex(GameOptions::CurrentQuality());
    }
    // Index 0 is sound off and 1 is sound on, the reverse of the mute flag; the handler in Start
    // turns it back with v == 0.
    if (OptionStepper* m = MuteSoundToogle.Get()) m->SetIndex(GameOptions::SoundIsMute() ? 0 : 1);
    if (OptionStepper* a = EnableAiToogle.Get()) a->SetIndex(GameOptions::EnableAI() ? 1 : 0);
    if (OptionStepper* f = FullscreenStepper.Get()) f->SetIndex(PlayerOptions::Fullscreen() ? 1 : 0);
    if (OptionStepper* w = WindowSizeStepper.Get()) w->SetIndex(IndexOfSize(PlayerOptions::GetWindowSize()));
    if (OptionStepper* c = FrameCapStepper.Get()) c->SetIndex(IndexOfCap(PlayerOptions::FrameCap()));
    if (OptionStepper* t = TextSizeStepper.Get()) t->SetIndex(PlayerOptions::TextSizeIndex());
    const auto& groups = PlayerOptions::VolumeGroups();
    // A volume is shown in tenths, rounded to the nearest step: 0.7 becomes 7, and the handler in
    // Start turns 7 back into 0.7.
    for (size_t i = 0; i < VolumeSteppers.size() && i < groups.size(); ++i)
        if (OptionStepper* v = VolumeSteppers[i].Get())
            v->SetIndex(static_cast<int>(std::lround(PlayerOptions::Volume(groups[i]) * 10.0f)));
    UpdateButtons();
    if (ControlsPage* page = GetComponentInChildren<ControlsPage>(true)) page->Refresh();
}

void SettingsUI::Start() {
    // Reads ClickClip when the sound is played, so a clip assigned after Start is still used.
    auto click = [this] { SoundControllerInUI::PlayAudioClip(ClickClip); };
    if (OptionStepper* q = QualityDropDown.Get()) {
        q->OnChanged.Clear();
        q->OnChanged.Add([this](int v) { SetQuality(v); });
        q->OnChanged.Add([click](int) { click(); });
    }
    if (Button* b = ArrowsControlButton.Get()) b->OnClick.Add([this] { OnArrowsControl(); });
    if (Button* b = SteerWheelControlButton.Get()) b->OnClick.Add([this] { OnSteerWheelControl(); });
    if (Button* b = AccelerometrControlButton.Get()) b->OnClick.Add([this] { OnAccelerometrControl(); });
    if (OptionStepper* m = MuteSoundToogle.Get()) {
        m->OnChanged.Clear();
        m->OnChanged.Add([this](int v) { OnChangeMute(v == 0); });
        m->OnChanged.Add([click](int) { click(); });
    }
    if (OptionStepper* a = EnableAiToogle.Get()) {
        a->OnChanged.Clear();
        a->OnChanged.Add([this](int v) { OnChangeAI(v == 1); });
    }
    if (Button* n = ChangeNickNameButton.Get()) {
        // The editor callback must be set before Start runs; without it the button is hidden for
        // good, as nothing here shows it again.
        if (OpenNickNameEditor) n->OnClick.Add([this] { OpenNickNameEditor(); });
        else n->GetGameObject()->SetActive(false);
    }
    if (OptionStepper* f = FullscreenStepper.Get()) f->OnChanged.Add([](int v) { PlayerOptions::SetFullscreen(v == 1); });
    // The index is used directly in WindowSizes(), so the stepper's options must have the same
    // order and length. The frame cap below follows the same rule.
    if (OptionStepper* w = WindowSizeStepper.Get())
        w->OnChanged.Add([](int v) { PlayerOptions::SetWindowSize(PlayerOptions::WindowSizes()[static_cast<size_t>(v)]); });
    if (OptionStepper* c = FrameCapStepper.Get())
        c->OnChanged.Add([](int v) { PlayerOptions::SetFrameCap(PlayerOptions::FrameCaps()[static_cast<size_t>(v)]); });
    if (OptionStepper* t = TextSizeStepper.Get())
        t->OnChanged.Add([](int v) {
            // Stored first, because TextScale() on the next line is read from the stored option.
            PlayerOptions::SetTextSizeIndex(v);
            UiTheme::SetTextScale(PlayerOptions::TextScale());
        });
    const auto& groups = PlayerOptions::VolumeGroups();
    for (size_t i = 0; i < VolumeSteppers.size() && i < groups.size(); ++i)
        if (OptionStepper* v = VolumeSteppers[i].Get()) {
            // Copied into the handler, which runs long after this loop has ended.
            const std::string group = groups[i];
            v->OnChanged.Add([group](int step) { PlayerOptions::SetVolume(group, static_cast<float>(step) / 10.0f); });
        }
    for (size_t i = 0; i < TabButtons.size(); ++i)
        if (Button* b = TabButtons[i].Get()) b->OnClick.Add([this, i] { ShowPage(static_cast<int>(i)); });
    ReadValues();
    ShowPage(m_Page);
}

// Options may have changed while the window was closed, so the rows are read again. The page shown
// last is kept.
void SettingsUI::Open() {
    WindowWithShowHideAnimators::Open();
    ReadValues();
    ShowPage(m_Page);
}

void SettingsUI::ShowPage(int index) {
    // Leaves before the clamp, whose upper bound would be -1 without pages. With four pages, an
    // index of 5 becomes 3 and -1 becomes 0.
    if (Pages.empty()) return;
    m_Page = std::clamp(index, 0, static_cast<int>(Pages.size()) - 1);
    for (size_t i = 0; i < Pages.size(); ++i)
        if (GameObject* p = Pages[i].Get()) p->SetActive(static_cast<int>(i) == m_Page);
    // Must come before the focus test below, which recognises the tab just used by its no longer
    // being interactable.
    for (size_t i = 0; i < TabButtons.size(); ++i)
        if (Button* b = TabButtons[i].Get()) b->SetInteractable(static_cast<int>(i) != m_Page);
    // The focus moves to the new page's first element; the tab just used cannot be pressed.
    if (EventSystem* es = EventSystem::Current()) {
        Selectable* first = nullptr;
        if (GameObject* p = Pages[static_cast<size_t>(m_Page)].Get())
            for (Selectable* s : p->GetComponentsInChildren<Selectable>())
                if (s->IsInteractable()) {
                    first = s;
                    break;
                }
        es->SetFirstSelected(first);
        // Focus that is on a usable element stays there; it moves only when nothing is selected or
        // the selected element cannot be used.
        if (first && (!es->CurrentSelected() || !es->CurrentSelected()->IsInteractable())) first->Select();
    }
}

void SettingsUI::SetQuality(int level) { GameOptions::SetCurrentQuality(level); }

void SettingsUI::OnArrowsControl() {
    GameOptions::SetCurrentControl(ControlType::Arrows);
    UpdateButtons();
}
void SettingsUI::OnSteerWheelControl() {
    GameOptions::SetCurrentControl(ControlType::SteerWheel);
    UpdateButtons();
}
void SettingsUI::OnAccelerometrControl() {
    GameOptions::SetCurrentControl(ControlType::Accelerometr);
    UpdateButtons();
}

// Reads the stored scheme instead of taking it as an argument, so the handlers above must store
// their choice before calling this.
void SettingsUI::UpdateButtons() {
    const ControlType current = GameOptions::CurrentControl();
    if (Button* b = ArrowsControlButton.Get()) b->SetInteractable(current != ControlType::Arrows);
    if (Button* b = SteerWheelControlButton.Get()) b->SetInteractable(current != ControlType::SteerWheel);
    if (Button* b = AccelerometrControlButton.Get()) b->SetInteractable(current != ControlType::Accelerometr);
}

void SettingsUI::OnChangeMute(bool mute) { GameOptions::SetSoundIsMute(mute); }
void SettingsUI::OnChangeAI(bool enable) { GameOptions::SetEnableAI(enable); }
