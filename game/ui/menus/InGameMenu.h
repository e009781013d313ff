#pragma once
// The menu of a race: the buttons always on screen (next camera, car back on the track, pause)
// and the pause window (continue, restart, settings, exit to the main menu, names above cars).
// Pause ("Pause": Escape, controller Start, or the pause button) stops game time in a
// single-player race; online races never pause and cannot be restarted. Back (Escape,
// controller B) on the pause window continues, from the settings returns to the pause window.
// Other screens of the race (results) reuse the pause menu's window stack and blocker.
#include <functional>

#include "game/config/Singleton.h"
#include "game/ui/menus/MenuKit.h"
#include "game/ui/menus/Window.h"

class InGameMenu : public Singleton<InGameMenu> {
public:
    Ref<GameObject> BlockerImage;
    Ref<Button> SetNextCameraButton;
    Ref<Button> RestartCarButton;
    Ref<Button> PauseButton;
    Ref<Button> ContinueButton;
    Ref<Button> RestartButton;
    Ref<Button> SettingsButton;
    Ref<Button> ExitButton;
    Ref<OptionStepper> ShowNickNamesToggle;
    Ref<Window> InGameMainMenu;
    Ref<Window> InGameSettings;

    void Show();
    void Settings();
    void RestartScene();
    void Exit();
    void SetTimeScale(float scale);
    void OnDisableMainMenu();
    /// Subscribes to the show-names switch; false when the pause menu has none.
    bool SubscribeShowNickNames(std::function<void(bool)> onChanged);
    bool IsPaused() const;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

protected:
    void AwakeSingleton() override;

private:
    uint64_t m_DisableToken = 0;
};
