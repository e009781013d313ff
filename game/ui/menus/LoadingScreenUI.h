#pragma once
// The loading screen, and the one way scenes are changed. Every load (menus, races, restarts)
// goes through LoadScene / ReloadCurrentScene: it creates the screen from its template (the
// LoadingScreenUI entry of the resources settings; a bare object when that template is not
// registered, as in tests), which survives the scene change it causes, shows the progress and
// fades out when done.
//
// A race is two scenes: the track scene, loaded alone, then the regime scene on top of it.
// Progress of a race load runs 0..70 % over the track scene and 70..100 % over the regime scene
// ("Loading: {0}%", whole percent, halves to even). Online, once both are loaded the screen shows
// "Wait other players..." until every player reports its scenes loaded (AllPlayersLoaded, set by
// the online layer; at most PlayersLoadTimeout), then waits WaitOtherPlayersTime. Then IsLoaded
// turns true, the background and text fade over HideObjectsTime seconds of game time, and the
// screen goes away. Only one load runs at a time: a second request logs "Loading in process!".
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

class LoadingScreenUI : public Component {
public:
    /// One scene, in `mode`. Refused with "Loading in process!" while a load runs.
    static void LoadScene(const std::string& sceneName, LoadSceneMode mode = LoadSceneMode::Single);
    /// A race: the track scene single, then the regime scene additive.
    static void LoadScene(const std::string& sceneName, const std::string& regimeSceneName);
    /// The last race again (CurrentLevelName, CurrentRegimeSceneName).
    static void ReloadCurrentScene();

    /// False from the start of a load until the loaded scenes are ready; true when idle.
    static bool IsLoaded() { return s_IsLoaded; }
    /// A load runs (the screen exists).
    static bool IsLoading() { return s_Instance.IsAlive(); }
    /// The screen that is loading now, or nullptr.
    static LoadingScreenUI* Instance() { return s_Instance.Get(); }
    static const std::string& CurrentLevelName() { return s_CurrentLevelName; }
    static const std::string& CurrentRegimeSceneName() { return s_CurrentRegimeSceneName; }
    /// Online races: true once every player has loaded (set by the online layer).
    static inline std::function<bool()> AllPlayersLoaded;
    /// Online races: the longest wait for players who never report loaded (s); the race then
    /// starts without them. Unset: 30 s.
    static inline std::function<float()> PlayersLoadTimeout;
    /// Online races: the further wait once everyone has loaded (s of real time). Unset: none.
    static inline std::function<float()> WaitOtherPlayersTime;
    /// Back to the idle state (tests): a running screen is destroyed.
    static void Reset();

    /// Whole percent shown, 0..100.
    static int Percent() { return s_Percent; }
    /// "Loading: {0}%" or "Wait other players...".
    static const std::string& ProgressText() { return s_Text; }
    /// Opacity of background and text: 1 while loading, falling to 0 over HideObjectsTime.
    static float FadeAlpha() { return s_Alpha; }

    float HideObjectsTime = 0.5f;  ///< s of game time
    /// Shows the progress text and the opacity on the screen's own elements (set by the
    /// template that builds them; unset on a bare screen).
    std::function<void(const std::string& text, float alpha)> Show;

    void OnDestroy() override;

private:
    Routine Run(std::string first, LoadSceneMode mode, std::string second);
    Routine Progress(std::shared_ptr<AsyncOperation> op, float start, float share);
    void Display();
    static bool Begin();
    static void Launch(const std::string& first, LoadSceneMode mode, const std::string& second);

    static inline Ref<LoadingScreenUI> s_Instance;
    static inline bool s_IsLoaded = true;
    static inline int s_Percent = 0;
    static inline float s_Alpha = 0.0f;
    static inline std::string s_Text;
    static inline std::string s_CurrentLevelName;
    static inline std::string s_CurrentRegimeSceneName;
};
