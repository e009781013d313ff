/*
 * Wires the race buttons and carries the pause from start to end. Show raises the blocker, opens
 * the pause window and stops time. Continue only goes back in the window stack; the pause window's
 * disable event then reaches OnDisableMainMenu, which lowers the blocker and restarts time.
 * Restart and exit set the time scale back themselves before they ask for a scene load. Online,
 * SetTimeScale does nothing, so the same paths serve both kinds of race.
 */
#include "game/ui/menus/InGameMenu.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/math/Mathf.h"
#include "engine/ui/Button.h"
#include "game/cameras/CameraController.h"
#include "game/config/B.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/race/WorldLoading.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/CarHooks.h"

void InGameMenu::AwakeSingleton() {
    // Looks the menu up at call time and captures nothing, so a call made without a menu returns
    // false.
    CarHooks::SubscribeShowNickNames = [](std::function<void(bool)> onChanged) {
        InGameMenu* menu = Instance();
        return menu && menu->SubscribeShowNickNames(std::move(onChanged));
    };
}

bool InGameMenu::SubscribeShowNickNames(std::function<void(bool)> onChanged) {
    OptionStepper* toggle = ShowNickNamesToggle.Get();
    if (!toggle) return false;
    toggle->OnChanged.Add([onChanged](int v) { onChanged(v == 1); });
    // Reports the current state at once, so a subscriber need not wait for the first change; index
    // 1 means shown.
    onChanged(toggle->Index() == 1);
    return true;
}

void InGameMenu::Start() {
    if (GameObject* b = BlockerImage.Get()) b->SetActive(false);
    auto bind = [](Ref<Button>& b, std::function<void()> f) {
        if (Button* button = b.Get()) button->OnClick.Add(std::move(f));
    };
    bind(SetNextCameraButton, [] {
        if (CameraController* c = CameraController::Instance()) c->SetNextCamera();
    });
    bind(RestartCarButton, [] {
        // At time scale 0 the car stays where it is.
        if (Time::TimeScale() <= 0.0f) return;
        if (CarController* car = GameController::PlayerCar()) car->ResetPosition();
    });
    bind(PauseButton, [this] {
        WindowsController* c = WindowsController::Instance();
        if (c && !c->CurrentWindow() && !GameController::RaceIsEnded()) Show();
    });
    bind(ContinueButton, [] {
        if (WindowsController* c = WindowsController::Instance()) c->OnBack(false);
    });
    bind(SettingsButton, [this] { Settings(); });
    bind(ExitButton, [this] { Exit(); });
    if (Window* w = InGameMainMenu.Get()) m_DisableToken = w->OnDisableAction.Add([this] { OnDisableMainMenu(); });
    if (Button* r = RestartButton.Get()) {
        // Read once, here: online the button is disabled and gets no handler.
        if (WorldLoading::IsMultiplayer) r->SetInteractable(false);
        else r->OnClick.Add([this] { RestartScene(); });
    }
}

bool InGameMenu::IsPaused() const {
    const Window* w = InGameMainMenu.Get();
    return w && w->GetGameObject()->ActiveInHierarchy();
}

void InGameMenu::Update() {
    WindowsController* c = WindowsController::Instance();
    if (c && c->CurrentWindow()) return;
    if (IsPaused() || GameController::RaceIsEnded() || !LoadingScreenUI::IsLoaded()) return;
    if (Input::GetButtonDown("Pause")) {
        Show();
        // Only this path selects Continue, giving keys and controller a starting point; the
        // on-screen pause button calls Show alone.
        if (Button* b = ContinueButton.Get()) b->Select();
    }
}

void InGameMenu::Show() {
    Log::Info("Race paused");
    if (GameObject* b = BlockerImage.Get()) b->SetActive(true);
    if (WindowsController* c = WindowsController::Instance()) c->OpenWindow(InGameMainMenu.Get());
    SetTimeScale(0.0f);
}

void InGameMenu::Settings() {
    if (WindowsController* c = WindowsController::Instance()) c->OpenWindow(InGameSettings.Get());
}

void InGameMenu::RestartScene() {
    // Must come before the load: the loading screen fades over game time, and at scale 0 that fade
    // would never end and later loads would be refused.
    SetTimeScale(1.0f);
    LoadingScreenUI::ReloadCurrentScene();
}

void InGameMenu::Exit() {
    SetTimeScale(1.0f);
    GameController::LeaveRoom();
    const GameBalance::GameSettings* gs = B::GameSettings();
    LoadingScreenUI::LoadScene(gs ? gs->MainMenuSceneName() : "MainMenuScene", LoadSceneMode::Single);
}

void InGameMenu::SetTimeScale(float scale) {
    if (WorldLoading::IsMultiplayer) return;
    Time::SetTimeScale(scale);
    GameOptions::UpdateMixerState();
}

// Also runs when the settings replace the pause window; the history check keeps the race stopped
// in that case.
void InGameMenu::OnDisableMainMenu() {
    WindowsController* c = WindowsController::Instance();
    if (c && c->HasWindowsHistory()) return;  // the settings were opened from the pause window
    if (GameObject* b = BlockerImage.Get()) b->SetActive(false);
    SetTimeScale(1.0f);
    Log::Info("Race resumed");
}

void InGameMenu::OnDestroy() {
    StopAllRoutines();
    if (Window* w = InGameMainMenu.Get()) w->OnDisableAction.Remove(m_DisableToken);
    // Only the registered menu clears the hook, so destroying another instance leaves it in place.
    if (instance.Raw() == this) CarHooks::SubscribeShowNickNames = nullptr;
}
