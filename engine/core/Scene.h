#pragma once
// Scenes: named sets of root objects, made by builders registered by name.
//
// A builder is a coroutine that creates the scene's objects and may `co_yield` its own
// progress (0..1) to spread a long build over frames:
//
//   SceneManager::RegisterBuilder("Track", [](Scene& scene) -> SceneBuild {
//       BuildRoad(scene);       co_yield 0.5f;
//       BuildScenery(scene);    co_yield 1.0f;
//   });
//
// Objects created while the builder runs belong to the scene being loaded and receive no
// calls until the scene is activated (Awake and OnEnable then run in creation order).
// Loading progress runs from 0 to 0.9 while building; with AllowSceneActivation false it
// stays at 0.9 until activation is allowed; activation sets it to 1 and IsDone.
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Action.h"

class GameObject;

class SceneBuild {
public:
    struct promise_type {
        float progress = 0.0f;
        SceneBuild get_return_object() { return SceneBuild(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(float p) {
            progress = p;
            return {};
        }
        void return_void() { progress = 1.0f; }
        void unhandled_exception() { std::terminate(); }
    };
    SceneBuild() = default;
    explicit SceneBuild(std::coroutine_handle<promise_type> h) : m_Handle(h) {}
    SceneBuild(SceneBuild&& o) noexcept : m_Handle(std::exchange(o.m_Handle, {})) {}
    SceneBuild& operator=(SceneBuild&& o) noexcept {
        if (this != &o) {
            if (m_Handle) m_Handle.destroy();
            m_Handle = std::exchange(o.m_Handle, {});
        }
        return *this;
    }
    ~SceneBuild() {
        if (m_Handle) m_Handle.destroy();
    }
    /// Runs one slice; returns true when the builder has finished.
    bool Step() {
        if (!m_Handle || m_Handle.done()) return true;
        m_Handle.resume();
        return m_Handle.done();
    }
    float Progress() const { return m_Handle ? m_Handle.promise().progress : 1.0f; }

private:
    std::coroutine_handle<promise_type> m_Handle;
};

enum class LoadSceneMode { Single, Additive };

class Scene {
public:
    const std::string& Name() const { return m_Name; }
    /// Unique per load; a scene loaded twice has two handles.
    int Handle() const { return m_Handle; }
    bool IsLoaded() const { return m_Activated && !m_Unloaded; }
    /// Live root objects in creation order.
    std::vector<GameObject*> GetRootGameObjects() const;
    int RootCount() const { return static_cast<int>(GetRootGameObjects().size()); }

private:
    friend class World;
    friend class SceneManager;
    friend class GameObject;
    Scene(std::string name, int handle) : m_Name(std::move(name)), m_Handle(handle) {}
    std::string m_Name;
    int m_Handle;
    bool m_Activated = false;
    bool m_Unloaded = false;
};

/// Progress of an asynchronous load.
class AsyncOperation {
public:
    float Progress() const { return m_Progress; }
    bool IsDone() const { return m_Done; }
    /// While false, a finished build waits at progress 0.9 without activating.
    bool AllowSceneActivation = true;
    /// Raised once, when the scene has been activated.
    Action<AsyncOperation&> Completed;
    const std::string& SceneName() const { return m_SceneName; }
    LoadSceneMode Mode() const { return m_Mode; }
    Scene* GetScene() const { return m_Scene; }

private:
    friend class World;
    std::string m_SceneName;
    LoadSceneMode m_Mode = LoadSceneMode::Single;
    float m_Progress = 0.0f;
    bool m_Done = false;
    bool m_Started = false;
    Scene* m_Scene = nullptr;
    SceneBuild m_Build;
};

class SceneManager {
public:
    using Builder = std::function<SceneBuild(Scene&)>;
    /// Registers (or replaces) the builder of a scene name. Process-wide, survives worlds.
    static void RegisterBuilder(const std::string& name, Builder builder);
    static bool HasBuilder(const std::string& name);
    static std::vector<std::string> BuilderNames();

    /// Queues a load; loads run one after another from the next frame on. An unknown name
    /// logs "Scene '{0}' is not registered" and returns nullptr.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    /// Same as LoadSceneAsync with activation allowed; completes at the next frame.
    static void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    /// Unloads a loaded scene at the start of the next frame.
    static void UnloadScene(Scene* scene);

    static Scene* GetActiveScene();
    static bool SetActiveScene(Scene* scene);
    static Scene* GetSceneByName(const std::string& name);
    /// Loaded scenes, in load order (the survive-loads scene is not counted).
    static std::vector<Scene*> LoadedScenes();
    static int SceneCount() { return static_cast<int>(LoadedScenes().size()); }

    /// Raised after a scene is activated, with its load mode.
    static inline Action<Scene*, LoadSceneMode> SceneLoaded;
    /// Raised after a scene's objects are destroyed.
    static inline Action<Scene*> SceneUnloaded;
    /// Raised just before a single-mode activation replaces the loaded scenes (the preferences
    /// store saves here).
    static inline Action<> BeforeSceneChange;

private:
    friend class World;
    static std::map<std::string, Builder>& Builders();
};
