/*
 * Runs the menu windows, their timed show and hide, the shop button and the message box.
 * WindowsController closes the current window before it opens the next; after OpenWindow or OnBack
 * the last history entry is the current window, or the main window when the history is empty. In
 * animated windows Open and Close first stop the running routine, so a show and a hide do not work
 * against each other. A shop window rebuilds its button from the content at each refresh, and a
 * purchase click refreshes it again.
 */
#include "game/ui/menus/Window.h"

#include <algorithm>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "game/config/ActionExtentions.h"
#include "game/config/B.h"
#include "game/config/TrackPreset.h"
#include "game/profile/PlayerProfile.h"
#include "game/profile/TotalMoney.h"
#include "game/ui/menus/SoundControllerInUI.h"

// ---- Window ----

void Window::OnEnable() { ActionExtentions::SafeInvoke(OnEnableAction); }
void Window::OnDisable() { ActionExtentions::SafeInvoke(OnDisableAction); }

// ---- WindowWithShowHideAnimators ----

CanvasGroup* WindowWithShowHideAnimators::Group() {
    CanvasGroup* g = GetComponent<CanvasGroup>();
    return g ? g : GetGameObject()->AddComponent<CanvasGroup>();
}

// Leaves the alpha, the triggers and the active state as they are, so the next routine carries on
// from the current look.
void WindowWithShowHideAnimators::StopShowHide() {
    if (m_Routine) StopRoutine(m_Routine);
    m_Routine = 0;
    m_Hiding = false;
}

void WindowWithShowHideAnimators::Open() {
    GetGameObject()->SetActive(true);
    StopShowHide();
    m_Routine = StartRoutine(ShowRoutine());
}

void WindowWithShowHideAnimators::Close() {
    StopShowHide();
    if (!GetGameObject()->ActiveInHierarchy()) return;  // never shown: nothing to hide
    m_Routine = StartRoutine(HideRoutine());
}

Animator* WindowWithShowHideAnimators::GetAnimator() {
    // The flag records that the search was made, so a window without an animator does not search
    // again at each show. An animator added after the first lookup is not noticed.
    if (!m_AnimatorLooked) {
        m_Animator = GetComponent<Animator>();
        m_AnimatorLooked = true;
    }
    return m_Animator.Get();
}

Routine WindowWithShowHideAnimators::ShowRoutine() {
    CanvasGroup* group = Group();
    group->Interactable = true;
    group->BlocksRaycasts = true;
    Animator* animator = GetAnimator();
    // The first show counts as done only after the wait, so one that is cancelled during the delay
    // waits again next time. Without an animator the window stays transparent meanwhile.
    if (!m_IsInitialized) {
        if (!animator) group->Alpha = 0.0f;
        co_await WaitForSecondsRealtime(DellayFirstShow);
        m_IsInitialized = true;
    }
    if (animator) {
        animator->ResetTrigger("Hide");  // a hide cut short must not win over this show
        animator->SetTrigger("Show");
    }
    SoundControllerInUI::PlayAudioClip(ShowClip);
    // Without an animator the window fades in by itself.
    const double start = Time::RealTime();
    // Starting from the current alpha avoids a jump when a fade-out is cut short: from 0.4, half
    // of ShowSeconds gives 0.4 + 0.6 x 0.5 = 0.7.
    const float from = group->Alpha;
    while (!animator && group->Alpha < 1.0f) {
        const float t = ShowSeconds > 0.0f ? static_cast<float>(Time::RealTime() - start) / ShowSeconds : 1.0f;
        group->Alpha = std::min(1.0f, from + (1.0f - from) * t);
        if (group->Alpha >= 1.0f) break;
        co_await WaitForNextFrame();
    }
    // Zero means that no routine runs, so a later StopShowHide does not try to stop one that has
    // ended.
    m_Routine = 0;
}

Routine WindowWithShowHideAnimators::HideRoutine() {
    m_Hiding = true;
    SoundControllerInUI::PlayAudioClip(HideClip);
    CanvasGroup* group = Group();
    group->Interactable = false;  // a closing window takes no more clicks
    Animator* animator = GetAnimator();
    if (animator) {
        animator->ResetTrigger("Show");
        animator->SetTrigger("Hide");
    }
    const double start = Time::RealTime();
    const float from = group->Alpha;
    // The wait runs with an animator too, giving its hide time to play before the object goes
    // inactive. Without one, an alpha of 0.8 is down to 0.4 at half the delay.
    while (Time::RealTime() - start < DellayToDesableGO) {
        if (!animator) {
            const float t = static_cast<float>(Time::RealTime() - start) / std::max(DellayToDesableGO, 1e-3f);
            group->Alpha = std::max(0.0f, from * (1.0f - t));
        }
        co_await WaitForNextFrame();
    }
    // Cleared before the deactivation, so whatever that triggers finds the hide already finished.
    m_Routine = 0;
    m_Hiding = false;
    GetGameObject()->SetActive(false);
}

// ---- WindowWithShopLogic ----

void WindowWithShopLogic::SetButtonState(const ButtonState& state, std::function<void()> onClick) {
    Button* button = SelectButton.Get();
    if (!button) return;
    // Removing the old handlers first keeps repeated refreshes from stacking several actions on
    // one click. With a null onClick the button is left without any.
    button->OnClick.Clear();
    if (onClick) button->OnClick.Add(std::move(onClick));
    button->Colors = state.Colors;
    if (Text* t = ButtonText.Get()) t->SetText(state.ButtonStr);
}

// Hides both requirement holders and the hint first, then takes one of four branches: no content,
// unlocked, locked by money, locked by a track. Each branch sets LockedHolder, the button's look
// and whether it can be used, so nothing carries over from the content shown before.
void WindowWithShopLogic::RefreshButtonState(LockedContent* content) {
    auto show = [](Ref<GameObject>& o, bool v) {
        if (GameObject* g = o.Get()) g->SetActive(v);
    };
    show(PriceHolder, false);
    show(CompleteTrackHolder, false);
    m_LastRefusal.clear();
    auto hint = [this](const std::string& text) {
        m_LastRefusal = text;
        if (Text* t = HintText.Get()) {
            t->SetText(text);
            t->GetGameObject()->SetActive(!text.empty());
        }
    };
    hint("");
    Button* button = SelectButton.Get();
    if (!content) {  // nothing to show: the button cannot be used
        show(LockedHolder, false);
        SetButtonState(UnlockedState, nullptr);
        if (button) button->SetInteractable(false);
        return;
    }
    if (content->IsUnlocked()) {
        show(LockedHolder, false);
        SetButtonState(UnlockedState, [this] { OnSelect(); });
        if (button) button->SetInteractable(true);
        FocusSelectButton();
        return;
    }
    show(LockedHolder, true);
    if (content->GetUnlockType() == LockedContent::UnlockType::UnlockByMoney) {
        show(PriceHolder, true);
        if (Text* t = PriceText.Get()) t->SetText(Format("${0}", content->GetPrice()));
        // The click may come long after this refresh, so the handler holds a Ref and does nothing
        // if the content is gone by then.
        Ref<LockedContent> ref = content;
        SetButtonState(MoneyLockState, [this, ref] {
            LockedContent* c = ref.Get();
            if (!c) return;
            if (c->TryUnlock()) {
                RefreshButtonState(c);
                SoundControllerInUI::PlayNamed(ClipNames::UiUp);
            } else {  // the money changed since the button was set up
                RefreshButtonState(c);
                MessageBox::Show(m_LastRefusal);
            }
        });
        // Must come before FocusSelectButton, which selects the button only if it is interactable.
        if (button) button->SetInteractable(content->CanUnlock());
        FocusSelectButton();
        if (!content->CanUnlock())
            hint(Format("Not enough money: ${0} needed, you have ${1}", content->GetPrice(), PlayerProfile::Money()));
        return;
    }
    show(CompleteTrackHolder, true);
    const GameBalance::TrackPreset* track = content->GetCompleteTrackForUnlock();
    if (Text* t = CompleteTrackText.Get()) t->SetText(Format("{0}", track ? track->TrackName() : std::string("?")));
    SetButtonState(TrackLockState, nullptr);
    if (button) button->SetInteractable(false);
    // Set directly instead of through hint, so HintText stays hidden while LastRefusal still gives
    // the reason.
    m_LastRefusal = Format("Win {0} to unlock", track ? track->TrackName() : std::string("another track"));
}

void WindowWithShopLogic::FocusSelectButton() {
    // Keys and controller keep working on the one button that matters: whenever it becomes
    // usable again (after stepping past a locked item), it takes the focus back.
    Button* button = SelectButton.Get();
    WindowsController* c = WindowsController::Instance();
    EventSystem* es = EventSystem::Current();
    // Only the current window may claim the focus; otherwise refreshing a window in the background
    // would pull it away from the one in use.
    if (!button || !es || !c || c->CurrentWindow() != this) return;
    es->SetFirstSelected(button);
    // An existing selection is left alone, so a refresh does not move the player off another
    // control.
    if (button->IsInteractable() && !es->CurrentSelected()) button->Select();
}

// ---- WindowsController ----

void WindowsController::AwakeSingleton() {
    // Every window starts closed; the main window opens when the controller first runs.
    for (GameObject* root : GetGameObject()->GetScene() ? GetGameObject()->GetScene()->GetRootGameObjects()
                                                         : std::vector<GameObject*>{})
        for (Window* w : root->GetComponentsInChildren<Window>(true))
            if (w->GetGameObject()->ActiveSelf()) w->GetGameObject()->SetActive(false);
    // The hook looks the controller up at each call instead of capturing this one, and answers
    // false when there is none.
    TotalMoney::HasWindowsHistory = [] {
        WindowsController* c = Instance();
        return c && c->HasWindowsHistory();
    };
}

void WindowsController::Start() {
    EventSystem& es = EventSystem::Ensure();
    // Kept with the token so that OnDestroy unsubscribes from the same event system, and only if
    // it still exists.
    m_BackSource = &es;
    m_BackToken = es.BackRequested.Add([this] {
        Window* current = CurrentWindow();
        if (current && current != MainWindow.Get()) OnBack(false);
    });
    if (Window* main = MainWindow.Get()) {
        // The main window becomes current without entering the history. An empty history therefore
        // means that there is nothing to go back to, which is also what hides the back button.
        m_CurrentWindow = main;
        main->Open();
    }
}

void WindowsController::Update() {
    if (GameObject* b = BackButton.Get()) {
        if (b->ActiveSelf() != HasWindowsHistory()) b->SetActive(HasWindowsHistory());
    }
}

void WindowsController::OnDestroy() {
    if (auto* es = dynamic_cast<EventSystem*>(m_BackSource.Get())) es->BackRequested.Remove(m_BackToken);
    // A controller that is not the registered one leaves the hook alone, since it serves the
    // registered one.
    if (instance.Raw() == this) TotalMoney::HasWindowsHistory = nullptr;
}

// With main window M showing, opening A and then B gives the history [A, B]. One OnBack leaves [A]
// and opens A, a second leaves it empty and opens M. Callers should not pass M or a window already
// further down the history; CheckHistory reports both.
void WindowsController::OpenWindow(Window* window) {
    if (!window || window == CurrentWindow()) return;
    CloseCurrent();
    m_WindowsHistory.emplace_back(window);
    // Set before Open, so code that runs during opening and asks for CurrentWindow, as
    // FocusSelectButton does, already gets the new window.
    m_CurrentWindow = window;
    window->Open();
}

void WindowsController::OnBack(bool ignoreCustomBackAction) {
    Window* current = CurrentWindow();
    // The custom action runs before the history is touched. To really leave the window it can call
    // OnBack(true), which skips this test and so does not call the action again.
    if (!ignoreCustomBackAction && current && current->CustomBackAction) {
        current->CustomBackAction();
        return;
    }
    if (!m_WindowsHistory.empty()) m_WindowsHistory.pop_back();
    CloseCurrent();
    // A window destroyed while in the history is skipped.
    while (!m_WindowsHistory.empty() && !m_WindowsHistory.back()) m_WindowsHistory.pop_back();
    Window* next = m_WindowsHistory.empty() ? MainWindow.Get() : m_WindowsHistory.back().Get();
    m_CurrentWindow = next;
    if (next) next->Open();
}

// Does not touch the history, so a caller has to set the next current window itself to keep the
// two in step.
void WindowsController::CloseCurrent() {
    if (Window* w = CurrentWindow()) w->Close();
    m_CurrentWindow.Reset();
}

bool WindowsController::CheckHistory() const {
    bool ok = true;
    for (size_t i = 0; i < m_WindowsHistory.size(); ++i) {
        if (!m_WindowsHistory[i]) {
            Log::Warning("Window history: entry {0} was destroyed", static_cast<int>(i));
            ok = false;
            // A destroyed entry takes no part in the comparisons below, where its empty pointer
            // could match other destroyed entries or an unset main window.
            continue;
        }
        for (size_t j = i + 1; j < m_WindowsHistory.size(); ++j)
            if (m_WindowsHistory[j].Get() == m_WindowsHistory[i].Get()) {
                Log::Warning("Window history: {0} is in it twice", m_WindowsHistory[i]->GetGameObject()->Name());
                ok = false;
            }
        if (m_WindowsHistory[i].Get() == MainWindow.Get()) {
            Log::Warning("Window history: the main window is in it");
            ok = false;
        }
    }
    // An empty history puts no demand on the current window.
    if (!m_WindowsHistory.empty() && m_WindowsHistory.back().Get() != CurrentWindow()) {
        Log::Warning("Window history: the last entry is not the current window");
        ok = false;
    }
    return ok;
}

// ---- MessageBox ----

void MessageBox::Show(const std::string& message) { Show(message, nullptr, nullptr, "Apply", "OK"); }

void MessageBox::Show(const std::string& message, std::function<void()> applyAction, std::function<void()> cancelAction,
                      const std::string& applyButtonText, const std::string& cancelButtonText) {
    const GameBalance::ResourcesSettings* r = B::ResourcesSettings();
    const std::string name = r ? r->MessageBox() : "";
    GameObject* go = !name.empty() && Templates::Has(name) ? Instantiate(name) : nullptr;
    if (!go) {
        Log::Warning("Message box template '{0}' missing: {1}", name, message);
        go = GameObject::Create("MessageBox");
    }
    MessageBox* box = go->GetComponent<MessageBox>();
    if (!box) box = go->AddComponent<MessageBox>();
    // The newest box takes the slot; an older one still open is no longer reported as active.
    s_Active = box;
    box->Init(message, std::move(applyAction), std::move(cancelAction), applyButtonText, cancelButtonText);
}

void MessageBox::Awake() {
    if (Button* b = ApplyButton.Get()) b->OnClick.Add([this] { OnApply(); });
    if (Button* b = CancelButton.Get()) b->OnClick.Add([this] { OnCancel(); });
}

// Each widget is checked before use, because the bare object Show falls back to has none of them.
// The log line at the end then still carries the message.
void MessageBox::Init(const std::string& message, std::function<void()> applyAction, std::function<void()> cancelAction,
                      const std::string& applyButtonText, const std::string& cancelButtonText) {
    if (Text* t = MessageText.Get()) t->SetText(message);
    if (Text* t = ApplyButtonText.Get()) t->SetText(applyButtonText);
    if (Text* t = CancelButtonText.Get()) t->SetText(cancelButtonText);
    // Read before the move below, after which the parameter's content is unspecified.
    const bool hasApply = static_cast<bool>(applyAction);
    ApplyAction = std::move(applyAction);
    CancelAction = std::move(cancelAction);
    // Without an apply action only the cancel button remains, which is how the one-argument Show
    // gets its single "OK" button.
    if (Button* b = ApplyButton.Get()) b->GetGameObject()->SetActive(hasApply);
    if (Button* b = CancelButton.Get()) {
        b->Select();
        if (EventSystem* es = EventSystem::Current()) es->SetFirstSelected(b);
    }
    Log::Info("Message: {0}", message);
}

void MessageBox::OnApply() {
    // Copied first because the member goes away with the box. The slot is emptied before the
    // action runs, so an action that shows another box does not have that one's registration
    // wiped.
    auto action = ApplyAction;
    Destroy(GetGameObject());
    if (s_Active.Raw() == this) s_Active.Reset();
    if (action) action();
}

// Keeps the same order as OnApply; with no cancel action it just dismisses the box.
void MessageBox::OnCancel() {
    auto action = CancelAction;
    Destroy(GetGameObject());
    if (s_Active.Raw() == this) s_Active.Reset();
    if (action) action();
}
