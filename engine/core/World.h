#pragma once
// The world: every scene, object and component of the running game, and the frame loop.
// One world is current at a time (the game's, or a test's). docs/frame.md is the contract.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Scene.h"

class GameObject;
class Component;

/// Engine modules that take part in the frame (physics, input, audio, rendering).
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    /// Start of the frame, before scene loading and Start calls (input polling).
    virtual void BeginFrame() {}
    /// Once per fixed step, after every FixedUpdate (the physics step and its callbacks).
    virtual void FixedStep(float dt) { (void)dt; }
    /// After LateUpdate (audio, drawing).
    virtual void EndFrame() {}
    /// Called once before the system is removed or the world ends.
    virtual void Shutdown() {}
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// The current world; there is always one while a World object lives.
    static World& Current();
    static bool Exists();

    /// One frame of `realDeltaSeconds` of real time (see docs/frame.md).
    void Frame(float realDeltaSeconds);
    /// Runs frames of `frameSeconds` real time until `seconds` of real time have passed.
    void Simulate(float seconds, float frameSeconds = 1.0f / 60.0f);
    /// Runs `count` frames of exactly one fixed step each.
    void StepFixed(int count);

    /// Adds a system (not owned unless passed as unique_ptr); lower order runs first.
    void AddSystem(WorldSystem* system, int order = 0);
    void AddSystem(std::unique_ptr<WorldSystem> system, int order = 0);
    void RemoveSystem(WorldSystem* system);
    template <class T> T* GetSystem() const {
        for (auto& s : m_Systems)
            if (auto* t = dynamic_cast<T*>(s.system)) return t;
        return nullptr;
    }

    // Used by the engine's own classes.
    Scene* CreationScene();
    Scene* ActiveScene() const { return m_ActiveScene; }
    void SetActiveScene(Scene* s) { m_ActiveScene = s; }
    Scene* DontDestroyScene() const { return m_DontDestroy.get(); }
    std::vector<Scene*> LoadedScenes() const;
    std::shared_ptr<AsyncOperation> QueueLoad(const std::string& name, LoadSceneMode mode);
    void QueueUnload(Scene* scene);
    bool IsLoading() const { return !m_Loads.empty(); }
    void RegisterObject(std::unique_ptr<GameObject> object);
    void RegisterComponent(Component* c);
    void QueueStart(Component* c);
    void QueueDestroy(GameObject* object);
    void QueueDestroy(Component* component);
    void QueueDelayedDestroy(GameObject* object, double atGameTime);
    std::vector<GameObject*> AllObjects() const;
    int ObjectCount() const { return static_cast<int>(m_Objects.size()); }
    /// Destroys every object of every scene at once (end of the world, tests).
    void DestroyAll();
    /// Brings lifecycle hooks in line with the object's active state (used after SetActive,
    /// SetEnabled, parenting, template and scene activation).
    void RefreshActivation(GameObject& object);

private:
    void ProcessLoads();
    void ActivateScene(AsyncOperation& op);
    void UnloadSceneNow(Scene* scene);
    void RunStarts();
    void RunFixedStep();
    template <class F> void ForEachLive(int hook, F&& f);
    void ProcessDestroys();
    void DestroyNow(GameObject* object);
    void DestroyComponentNow(Component* c);
    void Compact();

    struct SystemEntry {
        WorldSystem* system;
        int order;
        std::unique_ptr<WorldSystem> owned;
    };
    std::vector<SystemEntry> m_Systems;
    std::map<uint64_t, std::unique_ptr<GameObject>> m_Objects;  // by instance id: creation order
    std::map<int, std::vector<Component*>> m_Components;        // by execution order
    // The same, for each of FixedUpdate, Update and LateUpdate only the components that have it.
    std::map<int, std::vector<Component*>> m_HookComponents[3];
    std::vector<Component*> m_StartQueue;
    std::vector<Ref<GameObject>> m_DestroyObjects;
    std::vector<Ref<Component>> m_DestroyComponents;
    std::vector<std::pair<double, Ref<GameObject>>> m_DelayedDestroys;
    std::vector<std::unique_ptr<Scene>> m_Scenes;
    std::unique_ptr<Scene> m_DontDestroy;
    Scene* m_ActiveScene = nullptr;
    Scene* m_BuildingScene = nullptr;
    std::vector<std::shared_ptr<AsyncOperation>> m_Loads;
    std::vector<Scene*> m_Unloads;
    int m_NextSceneHandle = 1;
    double m_FixedAccumulator = 0.0;
    bool m_ComponentsDirty = false;
    bool m_ObjectsDirty = false;  // an object was destroyed and is not freed yet
    World* m_Previous = nullptr;
};
