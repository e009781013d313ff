#pragma once
// From the first screen to the track selection: the start screen, the main menu window, the
// nickname editor and the version text. Other screens plug into the main menu through
// MenuHooks (the online lobby and the career results are built by their own subsystems).
#include <functional>
#include <string>

#include "engine/audio/AudioClip.h"
#include "game/ui/menus/Window.h"

/// Windows other subsystems add to the main menu scene. Each factory builds its window under
/// `parent` (the menu canvas) and returns it; unset, the main menu says the screen is not
/// available yet.
struct MenuHooks {
    static inline std::function<Window*(Transform& parent)> CreateMultiplayerWindow;
    static inline std::function<Window*(Transform& parent)> CreateResultsWindow;
    /// Adds rows to the settings' Game page below its own (the touch options); `top` is the
    /// free space's top, canvas units from the page's top.
    static inline std::function<void(Transform& gamePage, float top)> AddGameSettings;
    /// The same for the Display page (the race interface's ghost and track map switches).
    static inline std::function<void(Transform& displayPage, float top)> AddDisplaySettings;
};

/// The start screen: the first key, button or touch loads NextSceneName, once.
class AttentionUI : public Component {
public:
    AudioClipPtr ClickClip;
    std::string NextSceneName = "MainMenuScene";
    Ref<GameObject> PCTextObject;
    Ref<GameObject> MobileTextObject;

    void Awake() override;
    void Update() override;
    /// Goes on to the next scene at the next update once the start screen has finished loading
    /// (a click by path; keys, buttons and touches are read in Update).
    void Begin();

private:
    bool m_Begun = false;
};

/// "Build: <version>".
class VersionText : public Component {
public:
    Ref<Text> m_VersionText;
    void Start() override;
};

class MainMenuUI : public WindowWithShowHideAnimators {
public:
    Ref<Button> StartMultiplayerButton;
    Ref<Button> StartGameButton;
    Ref<Button> SettingsButton;
    Ref<Button> ResultsButton;
    Ref<Button> QuitButton;
    Ref<Button> NickNameButton;
    Ref<Text> NickNameText;
    Ref<Window> MultiplayerWindow;
    Ref<Window> SelectTrackWindow;
    Ref<Window> SettingsWindow;
    Ref<Window> ResultsWindow;
    Ref<Window> NickNameWindow;

    void OnCreate() override;
    void Open() override;
    void Update() override;
    void StartGame();
    void StartMultiplayer();
    void Settings();
    void Results();
};

/// The rules of a nickname: "" when `name` (trimmed) is good, else the reason shown.
namespace NickNameRules {
inline constexpr int kMaxLength = 20;
std::string Check(const std::string& name);
/// Leading and trailing spaces and tabs removed.
std::string Trim(const std::string& name);
}  // namespace NickNameRules
