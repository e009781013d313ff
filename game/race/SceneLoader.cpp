/*
 * Loads one scene, or a level plus a regime scene on top, while publishing percentage, text and
 * fade alpha in the static fields of SceneLoader. LoadScene refuses to start during a running
 * load, resets those fields and launches a SceneLoaderRunner. The runner's Run routine then loads
 * the scenes in turn, in an online race waits for the other players, fades the screen out and
 * destroys its own object.
 */
#include "game/race/SceneLoader.h"

#include <cmath>
#include <memory>

#include "engine/core/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "game/race/WorldLoading.h"

// The loader's routines run on an object that survives the scene change it causes.
class SceneLoaderRunner : public Component {
public:
    std::string First, Second;
    LoadSceneMode FirstMode = LoadSceneMode::Single;

    void Awake() override { StartRoutine(Run()); }

private:
    // In the default rounding mode ties go to the even number: 12.5 gives 12 and 13.5 gives 14.
    static int RoundHalfEven(float v) { return static_cast<int>(std::nearbyint(v)); }

    // Maps one operation onto its part of the bar: the second scene, with start 0.7 and share 0.3,
    // shows 70 + 50 * 0.3 = 85% when half loaded. A null operation ends the routine at once. The
    // shared_ptr is taken by value so that the operation outlives each suspension.
    Routine Progress(std::shared_ptr<AsyncOperation> op, float start, float share) {
        if (!op) co_return;
        op->AllowSceneActivation = false;
        while (!op->IsDone()) {
            SceneLoader::s_Percent = RoundHalfEven(start * 100.0f + op->Progress() * 100.0f * share);
            SceneLoader::s_Text = Format("Loading: {0}%", SceneLoader::s_Percent);
            // Activation was switched off before the loop and is allowed again only here, once 0.9
            // is reached.
            if (op->Progress() >= 0.9f) op->AllowSceneActivation = true;
            co_await WaitForNextFrame();
        }
    }

    Routine Run() {
        if (Second.empty()) {
            co_await Progress(SceneManager::LoadSceneAsync(First, FirstMode), 0.0f, 1.0f);
        } else {
            co_await Progress(SceneManager::LoadSceneAsync(First, LoadSceneMode::Single), 0.0f, 0.7f);
            co_await Progress(SceneManager::LoadSceneAsync(Second, LoadSceneMode::Additive), 0.7f, 0.3f);
            if (WorldLoading::IsMultiplayer && SceneManager::SceneCount() >= 2 && SceneLoader::AllPlayersLoaded) {
                SceneLoader::s_Text = "Wait other players...";
                // One player who never reports loaded (gone, or stuck) must not keep everyone
                // here: after the time-out the race starts without them.
                const float timeout = SceneLoader::PlayersLoadTimeout ? SceneLoader::PlayersLoadTimeout() : 30.0f;
                const double waitStart = Time::RealTime();
                co_await WaitUntil([timeout, waitStart] {
                    return SceneLoader::AllPlayersLoaded() || Time::RealTime() - waitStart >= timeout;
                });
                // The wait ends on success or on time-out, so the question is asked again to tell
                // which it was.
                if (!SceneLoader::AllPlayersLoaded())
                    Log::Warning("Players missing after {0} s of waiting: the race starts without them", timeout);
                if (SceneLoader::WaitOtherPlayersTime) co_await WaitForSecondsRealtime(SceneLoader::WaitOtherPlayersTime());
            }
        }
        SceneLoader::s_Percent = 100;
        // Loaded is set before the fade but s_Loading is cleared after it, so a new LoadScene is
        // still refused while the screen fades.
        SceneLoader::s_IsLoaded = true;
        const double fadeStart = Time::GameTime();
        while (Time::GameTime() - fadeStart < SceneLoader::HideObjectsTime) {
            // Alpha falls in a straight line from 1, reaching 0.5 halfway. A HideObjectsTime of 0
            // skips the loop and with it the division; the assignment after the loop gives the
            // exact 0.
            SceneLoader::s_Alpha = static_cast<float>(1.0 - (Time::GameTime() - fadeStart) / SceneLoader::HideObjectsTime);
            co_await WaitForNextFrame();
        }
        SceneLoader::s_Alpha = 0.0f;
        SceneLoader::s_Loading = false;
        Destroy(GetGameObject());
    }
};

namespace {

bool Begin() {
    if (SceneLoader::IsLoading()) {
        Log::Error("Loading in process!");
        return false;
    }
    return true;
}

void Launch(const std::string& first, LoadSceneMode mode, const std::string& second) {
    GameObject* go = GameObject::Create("SceneLoader");
    DontDestroyOnLoad(go);
    // The object is inactive while the component is added, because Awake starts Run, which reads
    // First, FirstMode and Second. They must be filled in before SetActive(true).
    go->SetActive(false);
    auto* runner = go->AddComponent<SceneLoaderRunner>();
    runner->First = first;
    runner->FirstMode = mode;
    runner->Second = second;
    go->SetActive(true);
}

}  // namespace

// Leaves the remembered level and regime names as they are, so ReloadCurrentScene repeats the last
// two-scene load, not this one.
void SceneLoader::LoadScene(const std::string& sceneName, LoadSceneMode mode) {
    if (!Begin()) return;
    s_Loading = true;
    s_IsLoaded = false;
    s_Percent = 0;
    s_Alpha = 1.0f;
    Launch(sceneName, mode, "");
}

void SceneLoader::LoadScene(const std::string& sceneName, const std::string& regimeSceneName) {
    if (!Begin()) return;
    s_Loading = true;
    s_IsLoaded = false;
    s_Percent = 0;
    s_Alpha = 1.0f;
    s_CurrentLevelName = sceneName;
    s_CurrentRegimeSceneName = regimeSceneName;
    Launch(sceneName, LoadSceneMode::Single, regimeSceneName);
}

void SceneLoader::ReloadCurrentScene() { LoadScene(s_CurrentLevelName, s_CurrentRegimeSceneName); }

// Sets the idle state, in which Begin lets the next load through. The remembered scene names are
// kept.
void SceneLoader::Reset() {
    s_IsLoaded = true;
    s_Loading = false;
    s_Percent = 0;
    s_Alpha = 0.0f;
    s_Text.clear();
}
