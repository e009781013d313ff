#pragma once
// A named object in a scene with a transform, a tag, a physics layer (0..31), an active flag
// and a list of components. Objects and components are destroyed only through the deferred
// Destroy, carried out at the end of the current frame step (docs/frame.md).
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/core/Templates.h"

class Scene;
class World;

class GameObject final : public Object {
public:
    /// Creates an active object at the origin in the scene objects are being created into
    /// (the scene being built during a load, else the active scene).
    static GameObject* Create(const std::string& name = "GameObject", Transform* parent = nullptr);
    /// Creates into a given scene.
    static GameObject* CreateIn(Scene& scene, const std::string& name = "GameObject", Transform* parent = nullptr);

    Transform& GetTransform() { return m_Transform; }
    const Transform& GetTransform() const { return m_Transform; }
    Scene* GetScene() const { return m_Scene; }

    const std::string& Tag() const { return m_Tag; }
    void SetTag(std::string tag) { m_Tag = std::move(tag); }
    bool CompareTag(const std::string& tag) const { return m_Tag == tag; }
    int Layer() const { return m_Layer; }
    /// Layers outside 0..31 are refused with an error.
    void SetLayer(int layer);
    void SetLayerRecursively(int layer);

    bool ActiveSelf() const { return m_ActiveSelf; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);
    bool IsDestroyed() const { return m_Destroyed; }

    /// Adds a component; Awake and OnEnable run at once when the object is active.
    template <class T, class... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = owned.get();
        static_cast<Component*>(raw)->m_Hooks = ComponentHooks::Of<T>();
        Attach(std::move(owned));
        return raw;
    }
    template <class T> T* GetComponent() const {
        for (auto& c : m_Components)
            if (!c->m_DestroyQueued)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : m_Components)
            if (!c->m_DestroyQueued)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    /// This object first, then its descendants depth first; inactive ones only when asked.
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) return nullptr;
        if (T* t = GetComponent<T>()) return t;
        for (Transform* c : m_Transform.Children())
            if (T* t = c->GetGameObject()->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T> T* GetComponentInParent() const {
        for (const Transform* t = &m_Transform; t; t = t->Parent())
            if (T* c = t->GetGameObject()->GetComponent<T>()) return c;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return m_Components; }

    /// First active object with this name / tag, in creation order; nullptr when none.
    static GameObject* Find(const std::string& name);
    static GameObject* FindWithTag(const std::string& tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);
    /// Every live component of type T on active objects, in creation order.
    template <class T> static std::vector<T*> FindObjectsOfType(bool includeInactive = false);
    template <class T> static T* FindObjectOfType(bool includeInactive = false) {
        auto all = FindObjectsOfType<T>(includeInactive);
        return all.empty() ? nullptr : all.front();
    }

    ~GameObject() override;

private:
    friend class World;
    friend class Transform;
    friend class Component;
    friend class Scene;
    friend void DontDestroyOnLoad(GameObject*);
    friend GameObject* Instantiate(const std::string&, const Vector3&, const Quaternion&, Transform*);
    GameObject(std::string name, Scene* scene);
    void Attach(std::unique_ptr<Component> component);
    void OnParentChanged();
    template <class T> void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !ActiveInHierarchy()) return;
        for (T* t : GetComponents<T>()) out.push_back(t);
        for (Transform* c : m_Transform.Children()) c->GetGameObject()->CollectInChildren<T>(out, includeInactive);
    }
    static std::vector<GameObject*> AllObjects();

    Transform m_Transform;
    std::vector<std::unique_ptr<Component>> m_Components;
    Scene* m_Scene;
    std::string m_Tag = "Untagged";
    int m_Layer = 0;
    bool m_ActiveSelf = true;
    bool m_Constructing = false;  // being built by a template: Awake waits for the end
    bool m_DestroyQueued = false;
    bool m_Destroyed = false;
};

/// Deferred destruction of an object (with its children) or of one component. The children
/// that go are those the object has when the destroy is carried out, plus any created or
/// moved under it by the hooks of the dying objects; one moved away in those hooks still goes.
void Destroy(GameObject* object);
void Destroy(Component* component);
/// Destroys after `seconds` of game time.
void Destroy(GameObject* object, float seconds);
/// Keeps a root object alive across scene loads.
void DontDestroyOnLoad(GameObject* object);

template <class T> T* Component::GetComponent() const { return m_GameObject->GetComponent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool includeInactive) const {
    return m_GameObject->GetComponentInChildren<T>(includeInactive);
}
template <class T> std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
    return m_GameObject->GetComponentsInChildren<T>(includeInactive);
}
template <class T> T* Component::GetComponentInParent() const { return m_GameObject->GetComponentInParent<T>(); }

template <class T> std::vector<T*> GameObject::FindObjectsOfType(bool includeInactive) {
    std::vector<T*> out;
    for (GameObject* g : AllObjects()) {
        if (g->m_DestroyQueued || (!includeInactive && !g->ActiveInHierarchy())) continue;
        for (T* t : g->GetComponents<T>()) out.push_back(t);
    }
    return out;
}
