#pragma once
// The one way scenes are changed. A race is two scenes: the track scene, loaded alone, then the
// regime scene on top of it. Progress of a race load runs 0..70 % over the track scene and
// 70..100 % over the regime scene; IsLoaded turns true once both are active (and, online, every
// player has loaded; see WaitForPlayers), then a short fade runs and the loader goes away.
//
// The loading screen of the menus is a face on this loader: it shows ProgressText() and fades
// with FadeAlpha(); the race controller waits for IsLoaded() before its countdown.
#include <functional>
#include <string>

#include "engine/core/Scene.h"

class SceneLoader {
public:
    /// One scene, in `mode`. Refused with "Loading in process!" while a load runs.
    static void LoadScene(const std::string& sceneName, LoadSceneMode mode = LoadSceneMode::Single);
    /// A race: the track scene single, then the regime scene additive.
    static void LoadScene(const std::string& sceneName, const std::string& regimeSceneName);
    /// The last race again.
    static void ReloadCurrentScene();

    /// False from the start of a load until the loaded scenes are ready; true when idle.
    static bool IsLoaded() { return s_IsLoaded; }
    static bool IsLoading() { return s_Loading; }
    /// Whole percent shown, 0..100.
    static int Percent() { return s_Percent; }
    /// "Loading: {0}%" or the wait text of an online race.
    static const std::string& ProgressText() { return s_Text; }
    /// 1 while loading, falling to 0 over HideObjectsTime once loaded.
    static float FadeAlpha() { return s_Alpha; }
    static inline float HideObjectsTime = 0.5f;  ///< s of game time

    static const std::string& CurrentLevelName() { return s_CurrentLevelName; }
    static const std::string& CurrentRegimeSceneName() { return s_CurrentRegimeSceneName; }

    /// Online races: true once every player has loaded (set by the online layer); unset: true.
    static inline std::function<bool()> AllPlayersLoaded;
    /// Online races: the longest wait for players who never report loaded (s); the race then
    /// starts without them. Unset: 30 s.
    static inline std::function<float()> PlayersLoadTimeout;
    /// Online races: the further wait once everyone has loaded (s). Unset: none.
    static inline std::function<float()> WaitOtherPlayersTime;
    /// Back to the idle state (tests).
    static void Reset();

private:
    friend class SceneLoaderRunner;
    static inline bool s_IsLoaded = true;
    static inline bool s_Loading = false;
    static inline int s_Percent = 0;
    static inline float s_Alpha = 0.0f;
    static inline std::string s_Text;
    static inline std::string s_CurrentLevelName;
    static inline std::string s_CurrentRegimeSceneName;
};
