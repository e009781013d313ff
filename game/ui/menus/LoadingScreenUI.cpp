/*
 * Runs one scene load at a time as a routine on an object that survives the scene change. A
 * request passes Begin, which refuses it while a screen is alive; Launch then resets the shared
 * static state, creates the screen and starts Run. Run awaits Progress for each scene, may wait
 * for other players, marks the load as done and fades out. s_Instance doubles as the busy flag,
 * and stays set until the fade is over.
 */
#include "game/ui/menus/LoadingScreenUI.h"

#include <cmath>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "game/config/B.h"
#include "game/race/WorldLoading.h"

namespace {

// Relies on the default rounding mode: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2.
int RoundHalfEven(float v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

void LoadingScreenUI::Display() {
    if (Show) Show(s_Text, s_Alpha);
}

Routine LoadingScreenUI::Progress(std::shared_ptr<AsyncOperation> op, float start, float share) {
    // With no operation the step counts as finished and Run goes on.
    if (!op) co_return;
    // Holds the scene back until the loop below sees progress of 0.9 and lets it activate.
    op->AllowSceneActivation = false;
    while (!op->IsDone()) {
        // For the second scene of a race (start 0.7, share 0.3), half loaded gives 70 + 15 = 85.
        s_Percent = RoundHalfEven(start * 100.0f + op->Progress() * 100.0f * share);
        s_Text = Format("Loading: {0}%", s_Percent);
        Display();
        if (op->Progress() >= 0.9f) op->AllowSceneActivation = true;
        co_await WaitForNextFrame();
    }
}

// The names are taken by value because the routine outlives the call that started it; references
// could dangle after the first suspension.
Routine LoadingScreenUI::Run(std::string first, LoadSceneMode mode, std::string second) {
    if (second.empty()) {
        co_await Progress(SceneManager::LoadSceneAsync(first, mode), 0.0f, 1.0f);
    } else {
        co_await Progress(SceneManager::LoadSceneAsync(first, LoadSceneMode::Single), 0.0f, 0.7f);
        co_await Progress(SceneManager::LoadSceneAsync(second, LoadSceneMode::Additive), 0.7f, 0.3f);
        if (WorldLoading::IsMultiplayer && SceneManager::SceneCount() >= 2 && AllPlayersLoaded) {
            s_Text = "Wait other players...";
            Display();
            // One player who never reports loaded (gone, or stuck) must not keep everyone
            // here: after the time-out the race starts without them.
            const float timeout = PlayersLoadTimeout ? PlayersLoadTimeout() : 30.0f;
            // Real time, so the time-out runs whatever the time scale is.
            const double waitStart = Time::RealTime();
            co_await WaitUntil([timeout, waitStart] {
                return AllPlayersLoaded() || Time::RealTime() - waitStart >= timeout;
            });
            // Asked again because the wait ends the same way for both reasons. The further wait
            // below follows in either case.
            if (!AllPlayersLoaded())
                Log::Warning("Players missing after {0} s of waiting: the race starts without them", timeout);
            if (WaitOtherPlayersTime) co_await WaitForSecondsRealtime(WaitOtherPlayersTime());
        }
    }
    s_Percent = 100;
    // Set before the fade: from here the race menu accepts Pause, while IsLoading stays true until
    // the screen is released.
    s_IsLoaded = true;
    const double fadeStart = Time::GameTime();
    while (Time::GameTime() - fadeStart < HideObjectsTime) {
        // With 0.5 s to fade, 0.125 s gives an alpha of 0.75.
        s_Alpha = static_cast<float>(1.0 - (Time::GameTime() - fadeStart) / HideObjectsTime);
        Display();
        co_await WaitForNextFrame();
    }
    s_Alpha = 0.0f;
    Display();
    s_Instance.Reset();
    Destroy(GetGameObject());
}

void LoadingScreenUI::OnDestroy() {
    // Run has usually released the reference already, and a newer screen may hold it by now; that
    // one must stay registered.
    if (s_Instance.Raw() == this) s_Instance.Reset();
}

bool LoadingScreenUI::Begin() {
    if (IsLoading()) {
        Log::Error("Loading in process!");
        return false;
    }
    return true;
}

void LoadingScreenUI::Launch(const std::string& first, LoadSceneMode mode, const std::string& second) {
    s_IsLoaded = false;
    s_Percent = 0;
    s_Alpha = 1.0f;
    s_Text = "Loading: 0%";
    const GameBalance::ResourcesSettings* resources = B::ResourcesSettings();
    const std::string templateName = resources ? resources->LoadingScreenUI() : "";
    GameObject* go = !templateName.empty() && Templates::Has(templateName) ? Instantiate(templateName) : nullptr;
    if (!go) go = GameObject::Create("LoadingScreen");
    DontDestroyOnLoad(go);
    LoadingScreenUI* screen = go->GetComponent<LoadingScreenUI>();
    if (!screen) screen = go->AddComponent<LoadingScreenUI>();
    // From here Begin refuses further loads.
    s_Instance = screen;
    screen->Display();
    screen->StartRoutine(screen->Run(first, mode, second));
}

void LoadingScreenUI::LoadScene(const std::string& sceneName, LoadSceneMode mode) {
    if (!Begin()) return;
    // Leaves the remembered race names alone, so ReloadCurrentScene still means the last race
    // after a menu load.
    Launch(sceneName, mode, "");
}

void LoadingScreenUI::LoadScene(const std::string& sceneName, const std::string& regimeSceneName) {
    if (!Begin()) return;
    // Stored only once Begin has agreed, so a refused request does not change what a restart
    // loads.
    s_CurrentLevelName = sceneName;
    s_CurrentRegimeSceneName = regimeSceneName;
    Launch(sceneName, LoadSceneMode::Single, regimeSceneName);
}

void LoadingScreenUI::ReloadCurrentScene() { LoadScene(s_CurrentLevelName, s_CurrentRegimeSceneName); }

void LoadingScreenUI::Reset() {
    if (LoadingScreenUI* s = s_Instance.Get()) Destroy(s->GetGameObject());
    s_Instance.Reset();
    s_IsLoaded = true;
    s_Percent = 0;
    s_Alpha = 0.0f;
    s_Text.clear();
}
