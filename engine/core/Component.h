#pragma once
// Base of everything attached to a game object. The world calls these hooks in the order
// written down in docs/frame.md:
//   Awake        once, when the object is first active in the hierarchy (at AddComponent for
//                an active object; at activation for templates and loaded scenes). A
//                component added from another's Awake gets its Awake and OnEnable at once;
//                the adder's own OnEnable follows when its Awake has returned.
//   OnEnable     each time the component becomes enabled and its object active
//   Start        once, before the first fixed step or frame call the component receives
//   FixedUpdate  each fixed step (0.02 s of game time), before the physics step
//   Update       each frame
//   LateUpdate   each frame, after every Update and the routines
//   OnDisable    each time it stops being enabled and active (also before OnDestroy)
//   OnDestroy    once, when a deferred Destroy is carried out (only if Awake ran)
//   OnCollisionEnter / OnTriggerEnter / OnTriggerExit: from the physics step, in a fixed order
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"

class GameObject;
class Transform;
class Collider;
struct Collision;

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    GameObject* GetGameObject() const { return m_GameObject; }
    Transform& GetTransform() const;

    bool Enabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    /// Enabled and its object active in the hierarchy (OnEnable ran, OnDisable has not).
    bool IsActiveAndEnabled() const { return m_Live; }
    bool IsDestroyed() const { return m_Destroyed; }

    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T> T* GetComponentInParent() const;

    /// Starts a routine: it runs at once up to its first wait. Returns its id (0 if it ended).
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();
    int RunningRoutineCount() const;

    /// Components with a lower order get every per-frame call before those with a higher one;
    /// equal orders go in creation order. Read once, when the component is added.
    virtual int ExecutionOrder() const { return 0; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}

private:
    friend class GameObject;
    friend class World;
    void StepRoutines();

    GameObject* m_GameObject = nullptr;
    bool m_Enabled = true;
    bool m_Awoken = false;
    bool m_Awaking = false;       // inside Awake: nested activation refreshes leave it alone
    bool m_Live = false;          // OnEnable called, OnDisable not yet
    bool m_Started = false;
    bool m_StartQueued = false;
    bool m_Destroyed = false;     // Destroy carried out (hooks done)
    bool m_DestroyQueued = false;
    int m_Order = 0;
    uint8_t m_Hooks = 0xff;  // the per-step and per-frame hooks its class has (ComponentHooks)
    struct RunningRoutine {
        RoutineId id;
        Routine routine;
    };
    std::vector<RunningRoutine> m_Routines;
    std::vector<RunningRoutine> m_NewRoutines;
    bool m_SteppingRoutines = false;
};

/// Which of FixedUpdate, Update and LateUpdate a component class has of its own (it, or a class
/// between it and Component, declares it): the world walks only the components that have a hook
/// when it calls that hook, so that a scene of many plain components (trigger volumes, colliders)
/// costs nothing per frame. Unsure cases (a hook hidden by an overload, or not public) count as
/// having it.
namespace ComponentHooks {
enum : uint8_t { FixedUpdate = 1, Update = 2, LateUpdate = 4 };
template <class T, class = void> struct InheritsFixedUpdate : std::false_type {};
template <class T>
struct InheritsFixedUpdate<T, std::enable_if_t<std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>>>
    : std::true_type {};
template <class T, class = void> struct InheritsUpdate : std::false_type {};
template <class T>
struct InheritsUpdate<T, std::enable_if_t<std::is_same_v<decltype(&T::Update), void (Component::*)()>>> : std::true_type {};
template <class T, class = void> struct InheritsLateUpdate : std::false_type {};
template <class T>
struct InheritsLateUpdate<T, std::enable_if_t<std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>>>
    : std::true_type {};
template <class T> constexpr uint8_t Of() {
    return static_cast<uint8_t>((InheritsFixedUpdate<T>::value ? 0 : FixedUpdate) | (InheritsUpdate<T>::value ? 0 : Update) |
                                (InheritsLateUpdate<T>::value ? 0 : LateUpdate));
}
}  // namespace ComponentHooks
