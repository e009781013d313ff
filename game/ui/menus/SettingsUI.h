#pragma once
// The settings window, opened from the main menu and from the pause menu. Pages:
//   Game     graphics quality, touch control scheme (three buttons, the chosen one cannot be
//            pressed), computer cars (may be absent), nickname (may be absent)
//   Display  fullscreen, window size, frame cap, text size
//   Sound    sound on / off, master, game and interface volumes
//   Controls every input action with two keys and two controller buttons (ControlsModel)
// Every change is stored at once. Choices are option steppers: left / right or a click changes
// them, so every device can use every row.
#include <vector>

#include "engine/audio/AudioClip.h"
#include "game/ui/menus/ControlsModel.h"
#include "game/ui/menus/MenuKit.h"
#include "game/ui/menus/Window.h"

/// One binding slot of the controls page. While it captures, it takes every key itself.
class BindingSlotButton : public Button {
public:
    std::string Action;
    int Slot = 0;
    ControlsModel* Model = nullptr;
    bool CapturesKeyboard() const override;
};

/// The controls page: rows of binding slots, the answer of the last change, reset.
class ControlsPage : public Component {
public:
    struct RowView {
        Ref<Text> Caption;
        Ref<BindingSlotButton> Slots[ControlsModel::kSlots];
    };
    std::vector<RowView> Rows;
    Ref<Text> MessageText;
    Ref<Button> ResetButton;
    ControlsModel Model;

    void Refresh();
    void Update() override;
    void OnDisable() override;
};

class SettingsUI : public WindowWithShowHideAnimators {
public:
    AudioClipPtr ClickClip;
    Ref<OptionStepper> QualityDropDown;
    Ref<Button> ArrowsControlButton;
    Ref<Button> SteerWheelControlButton;
    Ref<Button> AccelerometrControlButton;
    Ref<OptionStepper> MuteSoundToogle;
    Ref<OptionStepper> EnableAiToogle;
    Ref<Button> ChangeNickNameButton;
    /// Opens the nickname editor (set by the scene that has one).
    std::function<void()> OpenNickNameEditor;

    Ref<OptionStepper> FullscreenStepper;
    Ref<OptionStepper> WindowSizeStepper;
    Ref<OptionStepper> FrameCapStepper;
    Ref<OptionStepper> TextSizeStepper;
    std::vector<Ref<OptionStepper>> VolumeSteppers;  ///< PlayerOptions::VolumeGroups() order
    /// Page tabs and pages, same order.
    std::vector<Ref<Button>> TabButtons;
    std::vector<Ref<GameObject>> Pages;

    void Start() override;
    void Open() override;
    void SetQuality(int level);
    void OnArrowsControl();
    void OnSteerWheelControl();
    void OnAccelerometrControl();
    void UpdateButtons();
    void OnChangeMute(bool mute);
    void OnChangeAI(bool enable);
    void ShowPage(int index);
    int CurrentPage() const { return m_Page; }

private:
    void ReadValues();
    int m_Page = 0;
};
