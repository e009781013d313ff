#pragma once
// Every menu screen is a window: a scene object opened and closed through the scene's one
// WindowsController, which keeps the history so that Back (Escape, controller B / Back, the
// on-screen back button; all of them reach the event system's BackRequested) returns to the
// previous window and finally to the scene's main window.
//
// Show and hide: showing sets the trigger "Show" of the Animator on the window's object (without
// one, the window fades in over ShowSeconds through its CanvasGroup) and plays ShowClip; hiding
// plays HideClip, sets "Hide" (or fades out) and deactivates the object after DellayToDesableGO.
// The very first show waits DellayFirstShow.
// All waits are real time, so windows animate while a race is paused. Opening a window while it
// is still hiding cancels the hide.
//
// Shop windows (car and track selection) share one select button with three looks: unlocked
// (OnSelect), locked behind money (buys when the player can pay) and locked behind a track to
// complete (not usable).
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Action.h"
#include "engine/core/GameObject.h"
#include "engine/ui/UiTypes.h"
#include "game/config/LockedContent.h"
#include "game/config/Singleton.h"


class Button;
class Text;
class CanvasGroup;
class Animator;

class Window : public Component {
public:
    Action<> OnEnableAction;
    Action<> OnDisableAction;
    /// When set, Back calls it instead of closing the window.
    std::function<void()> CustomBackAction;

    /// Runs when the window is created (after the screen builder has wired it).
    virtual void OnCreate() {}
    virtual void Open() = 0;
    virtual void Close() = 0;

    void OnEnable() override;
    void OnDisable() override;
};

class WindowWithShowHideAnimators : public Window {
public:
    float DellayFirstShow = 0.3f;    ///< s of real time before the very first show
    float DellayToDesableGO = 0.3f;  ///< s of real time from the hide to deactivation
    float ShowSeconds = 0.2f;        ///< fade-in length
    AudioClipPtr ShowClip;
    AudioClipPtr HideClip;

    void Open() override;
    void Close() override;
    /// Stops a running show or hide.
    void StopShowHide();
    bool IsInitialized() const { return m_IsInitialized; }
    bool IsHiding() const { return m_Hiding; }

private:
    Routine ShowRoutine();
    Routine HideRoutine();
    CanvasGroup* Group();
    /// The animator on the window's object, looked up once ("Show" / "Hide" triggers).
    Animator* GetAnimator();

    Ref<Animator> m_Animator;
    bool m_AnimatorLooked = false;

    RoutineId m_Routine = 0;
    bool m_IsInitialized = false;
    bool m_Hiding = false;
};

/// Caption and colours of the select button in one of its three states.
struct ButtonState {
    std::string ButtonStr;
    std::string ButtonStr2;  ///< kept with the state; nothing reads it
    ColorBlock Colors;
};

class WindowWithShopLogic : public WindowWithShowHideAnimators {
public:
    Ref<GameObject> LockedHolder;
    Ref<GameObject> PriceHolder;
    Ref<Text> PriceText;
    Ref<GameObject> CompleteTrackHolder;
    Ref<Text> CompleteTrackText;
    ButtonState UnlockedState;
    ButtonState MoneyLockState;
    ButtonState TrackLockState;
    Ref<Button> SelectButton;
    Ref<Text> ButtonText;
    /// Says why the select button cannot be used ("$150 short", "Win Speedway first"); may be
    /// absent.
    Ref<Text> HintText;

    /// What the unlocked select button does.
    virtual void OnSelect() {}
    /// Sets the window up for a piece of lockable content.
    void RefreshButtonState(LockedContent* content);
    void SetButtonState(const ButtonState& state, std::function<void()> onClick);
    /// Gives the select button the focus when it is usable and nothing else has it.
    void FocusSelectButton();
    /// Why the shown content cannot be had now ("" when it can): shown in HintText.
    const std::string& LastRefusal() const { return m_LastRefusal; }

private:
    std::string m_LastRefusal;
};

class WindowsController : public Singleton<WindowsController> {
public:
    Ref<Window> MainWindow;
    /// The on-screen back button: shown only while there is history.
    Ref<GameObject> BackButton;

    void OpenWindow(Window* window);
    void OnBack(bool ignoreCustomBackAction);
    void CloseCurrent();
    Window* CurrentWindow() const { return m_CurrentWindow.Get(); }
    void SetCurrentWindow(Window* w) { m_CurrentWindow = w; }
    bool HasWindowsHistory() const { return !m_WindowsHistory.empty(); }
    const std::vector<Ref<Window>>& History() const { return m_WindowsHistory; }
    /// The history holds no window twice and no destroyed one (a check for tests and
    /// debugging; logs what is wrong). True when it is sound.
    bool CheckHistory() const;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

protected:
    void AwakeSingleton() override;

private:
    std::vector<Ref<Window>> m_WindowsHistory;
    Ref<Window> m_CurrentWindow;
    uint64_t m_BackToken = 0;
    Ref<Component> m_BackSource;
};

/// A modal box with a message and one or two buttons, made from the "UI/MessageBox" template
/// (the resources settings' MessageBox entry).
class MessageBox : public Component {
public:
    Ref<Text> MessageText;
    Ref<Button> ApplyButton;
    Ref<Button> CancelButton;
    Ref<Text> ApplyButtonText;
    Ref<Text> CancelButtonText;
    std::function<void()> ApplyAction;
    std::function<void()> CancelAction;

    /// One "OK" button.
    static void Show(const std::string& message);
    static void Show(const std::string& message, std::function<void()> applyAction, std::function<void()> cancelAction,
                     const std::string& applyButtonText, const std::string& cancelButtonText);
    static bool HasActiveMessageBox() { return s_Active.IsAlive(); }
    static MessageBox* ActiveMessageBox() { return s_Active.Get(); }

    void Init(const std::string& message, std::function<void()> applyAction, std::function<void()> cancelAction,
              const std::string& applyButtonText, const std::string& cancelButtonText);
    void OnApply();
    void OnCancel();
    void Awake() override;

private:
    static inline Ref<MessageBox> s_Active;
};
