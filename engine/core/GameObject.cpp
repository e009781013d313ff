/*
 * Implements components, their routines and game objects on top of the current World. Creating an
 * object or attaching a component registers it there, and changes to enabled state, active state
 * or parent are stored first and then passed to RefreshActivation. Destroy calls only queue work
 * with the World, and the searches skip objects already queued. Routines live in their component
 * and are advanced by StepRoutines.
 */
#include "engine/core/GameObject.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

// ---- Component --------------------------------------------------------------------------

Component::~Component() = default;

// The component must be attached: m_GameObject is null until Attach sets it, so a component's
// constructor cannot call this.
Transform& Component::GetTransform() const { return m_GameObject->GetTransform(); }

void Component::SetEnabled(bool enabled) {
    if (m_Enabled == enabled) return;
    m_Enabled = enabled;
    // Before attachment only the flag is stored; Attach does the refresh later if the object is
    // active.
    if (m_GameObject && !m_DestroyQueued) World::Current().RefreshActivation(*m_GameObject);
}

RoutineId Component::StartRoutine(Routine routine) {
    static RoutineId nextId = 1;
    if (!routine.Valid()) return 0;
    if (!m_GameObject || !m_GameObject->ActiveInHierarchy()) {
        Log::Error("Routine cannot be started because the object {0} is inactive",
                   m_GameObject ? m_GameObject->Name() : std::string("?"));
        return 0;
    }
    RoutineId id = nextId++;
    // The first segment runs before the routine is stored, so one that finishes at once never
    // enters a list and yields 0.
    if (routine.Step()) return 0;
    // Its first segment may have deactivated the object, which stops every routine on it.
    if (!m_GameObject->ActiveInHierarchy()) return 0;
    (m_SteppingRoutines ? m_NewRoutines : m_Routines).push_back({id, std::move(routine)});
    return id;
}

void Component::StopRoutine(RoutineId id) {
    // Id 0 marks stopped entries, so it must not be searched for.
    if (id == 0) return;
    for (auto* list : {&m_Routines, &m_NewRoutines})
        for (auto& r : *list)
            if (r.id == id) r.id = 0;  // removed after the current pass; never resumed again
    if (!m_SteppingRoutines) {
        std::erase_if(m_Routines, [](const RunningRoutine& r) { return r.id == 0; });
    }
}

void Component::StopAllRoutines() {
    for (auto* list : {&m_Routines, &m_NewRoutines})
        for (auto& r : *list) r.id = 0;
    if (!m_SteppingRoutines) {
        m_Routines.clear();
        m_NewRoutines.clear();
    }
}

int Component::RunningRoutineCount() const {
    int n = 0;
    for (auto* list : {&m_Routines, &m_NewRoutines})
        for (auto& r : *list) n += r.id != 0;
    return n;
}

void Component::StepRoutines() {
    if (m_Routines.empty()) return;
    // While this is set, StartRoutine appends to m_NewRoutines and the stop methods only zero ids,
    // so m_Routines neither reallocates nor shrinks under the routine being resumed.
    m_SteppingRoutines = true;
    for (size_t i = 0; i < m_Routines.size(); ++i) {
        if (m_Routines[i].id == 0) continue;
        if (m_Routines[i].routine.Step()) m_Routines[i].id = 0;
        // A step that deactivates the object ends the pass, so the routines after it are not
        // resumed.
        if (!m_GameObject->ActiveInHierarchy()) break;
    }
    m_SteppingRoutines = false;
    std::erase_if(m_Routines, [](const RunningRoutine& r) { return r.id == 0; });
    // These already ran to their first wait in StartRoutine, so their next step comes in the next
    // pass. Any stopped in the meantime have id 0 and are dropped.
    for (auto& r : m_NewRoutines)
        if (r.id != 0) m_Routines.push_back(std::move(r));
    m_NewRoutines.clear();
}

// ---- GameObject -------------------------------------------------------------------------

GameObject::GameObject(std::string name, Scene* scene) : Object(std::move(name)), m_Transform(this), m_Scene(scene) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(const std::string& name, Transform* parent) {
    World& w = World::Current();
    Scene* scene = parent ? parent->GetGameObject()->GetScene() : w.CreationScene();
    return CreateIn(*scene, name, parent);
}

GameObject* GameObject::CreateIn(Scene& scene, const std::string& name, Transform* parent) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(name, &scene));
    GameObject* g = owned.get();
    // The World owns the object from here on; g stays as a plain pointer for the caller.
    World::Current().RegisterObject(std::move(owned));
    if (parent) g->m_Transform.SetParent(parent, false);
    return g;
}

void GameObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        Log::Error("Layer {0} is outside 0..31", layer);
        return;
    }
    m_Layer = layer;
}

void GameObject::SetLayerRecursively(int layer) {
    SetLayer(layer);
    for (Transform* c : m_Transform.Children()) c->GetGameObject()->SetLayerRecursively(layer);
}

// Walks up to the root: one inactive, constructing or destroyed ancestor makes the result false,
// even if this object's own flag is set. The scene is checked only at the root and must be
// activated.
bool GameObject::ActiveInHierarchy() const {
    for (const Transform* t = &m_Transform; t; t = t->Parent()) {
        const GameObject* g = t->GetGameObject();
        if (!g->m_ActiveSelf || g->m_Constructing || g->m_Destroyed) return false;
        if (!t->Parent() && (!g->m_Scene || !g->m_Scene->m_Activated)) return false;
    }
    return true;
}

void GameObject::SetActive(bool active) {
    if (m_ActiveSelf == active) return;
    m_ActiveSelf = active;
    if (!m_DestroyQueued) World::Current().RefreshActivation(*this);
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component* c = component.get();
    // Owner, name and order are filled in before the World sees the component, since registration
    // and activation may use them.
    c->m_GameObject = this;
    c->SetName(Name());
    c->m_Order = c->ExecutionOrder();
    m_Components.push_back(std::move(component));
    World& w = World::Current();
    w.RegisterComponent(c);
    if (ActiveInHierarchy()) w.RefreshActivation(*this);
}

void GameObject::OnParentChanged() {
    // A child takes the scene of its new root.
    Scene* scene = m_Transform.Root()->GetGameObject()->m_Scene;
    // The whole subtree is updated with an explicit stack, this object included, before activation
    // is refreshed.
    std::vector<GameObject*> stack{this};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->m_Scene = scene;
        for (Transform* c : g->m_Transform.Children()) stack.push_back(c->GetGameObject());
    }
    if (!m_DestroyQueued) World::Current().RefreshActivation(*this);
}

std::vector<GameObject*> GameObject::AllObjects() { return World::Current().AllObjects(); }

// Returns the first match in the World's object order, passing over inactive objects and those
// queued for destruction; the scan is linear in the number of objects.
GameObject* GameObject::Find(const std::string& name) {
    for (GameObject* g : AllObjects())
        if (!g->m_DestroyQueued && g->Name() == name && g->ActiveInHierarchy()) return g;
    return nullptr;
}

GameObject* GameObject::FindWithTag(const std::string& tag) {
    for (GameObject* g : AllObjects())
        if (!g->m_DestroyQueued && g->m_Tag == tag && g->ActiveInHierarchy()) return g;
    return nullptr;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& tag) {
    std::vector<GameObject*> out;
    for (GameObject* g : AllObjects())
        if (!g->m_DestroyQueued && g->m_Tag == tag && g->ActiveInHierarchy()) out.push_back(g);
    return out;
}

void Destroy(GameObject* object) {
    if (object) World::Current().QueueDestroy(object);
}

void Destroy(Component* component) {
    if (component) World::Current().QueueDestroy(component);
}

void Destroy(GameObject* object, float seconds) {
    // The delay becomes an absolute game time: 2.5 seconds asked for at time 10 is queued for
    // 12.5.
    if (object) World::Current().QueueDelayedDestroy(object, Time::GameTime() + seconds);
}

void DontDestroyOnLoad(GameObject* object) {
    if (!object) return;
    Transform* root = object->GetTransform().Root();
    if (root != &object->GetTransform()) {
        Log::Warning("DontDestroyOnLoad only works for root objects");
        return;
    }
    // Set on the root first, because OnParentChanged reads the root's scene and copies it to every
    // descendant.
    object->m_Scene = World::Current().DontDestroyScene();
    object->OnParentChanged();
}
