/*
 * Runs the object lifecycle and the frame loop of the current world, along with the scene,
 * template and instantiation functions that feed it. Frame sets the order: systems begin, scene
 * loads advance, due destroys are queued, Start calls run, then fixed steps, Update, routines,
 * LateUpdate, the systems' EndFrame and the queued destroys. RefreshActivation is where components
 * get Awake, OnEnable and OnDisable, and it queues their Start. Destruction has two stages:
 * DestroyNow and DestroyComponentNow run the hooks and set flags, and Compact later frees the
 * memory, so loops holding raw pointers stay valid as long as they check m_Destroyed.
 */
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"

namespace {
// Worlds nest like a stack: each constructor saves the previous world and each destructor restores
// it, so worlds must be destroyed in the reverse order of their creation.
World* g_Current = nullptr;
std::vector<std::unique_ptr<Scene>> g_UnloadedScenes;  // kept so old Scene pointers stay valid
}  // namespace

World::World() {
    m_Previous = g_Current;
    g_Current = this;
    Time::Reset();
    // Held outside m_Scenes, so LoadedScenes does not list it and a Single load does not unload
    // it. It takes handle 0; the other scenes count up from 1.
    m_DontDestroy.reset(new Scene("DontDestroyOnLoad", 0));
    m_DontDestroy->m_Activated = true;
    auto first = std::unique_ptr<Scene>(new Scene("Untitled", m_NextSceneHandle++));
    first->m_Activated = true;
    m_ActiveScene = first.get();
    m_Scenes.push_back(std::move(first));
}

// Objects die first, while the systems still work and this world is still current, so OnDestroy
// hooks can use both. The previous world comes back only after the systems are gone.
World::~World() {
    DestroyAll();
    for (auto& s : m_Systems) s.system->Shutdown();
    m_Systems.clear();
    g_Current = m_Previous;
}

// Dereferences without a check: where a world may be absent, ask Exists() first.
World& World::Current() { return *g_Current; }
bool World::Exists() { return g_Current != nullptr; }

// ---- systems ----------------------------------------------------------------------------

void World::AddSystem(WorldSystem* system, int order) {
    // The empty owner means the caller keeps the system alive until it is removed or the world
    // ends. The stable sort keeps insertion order among equals: orders 0, 10, 0 run as first,
    // third, second.
    m_Systems.push_back({system, order, nullptr});
    std::stable_sort(m_Systems.begin(), m_Systems.end(),
                     [](const SystemEntry& a, const SystemEntry& b) { return a.order < b.order; });
}

void World::AddSystem(std::unique_ptr<WorldSystem> system, int order) {
    WorldSystem* raw = system.get();
    m_Systems.push_back({raw, order, std::move(system)});
    std::stable_sort(m_Systems.begin(), m_Systems.end(),
                     [](const SystemEntry& a, const SystemEntry& b) { return a.order < b.order; });
}

void World::RemoveSystem(WorldSystem* system) {
    for (auto it = m_Systems.begin(); it != m_Systems.end(); ++it) {
        if (it->system == system) {
            // Shutdown comes before the erase, which frees the system if the world owns it. The
            // return that follows matters too, as the erase invalidates the iterator.
            system->Shutdown();
            m_Systems.erase(it);
            return;
        }
    }
}

// ---- objects and components -------------------------------------------------------------

Scene* World::CreationScene() {
    // Set only while a scene builder is running, so what the builder creates lands in its own
    // scene and not in the active one.
    if (m_BuildingScene) return m_BuildingScene;
    // UnloadSceneNow leaves no active scene when the last loaded one goes; a fresh scene is made
    // here so that a new object still has a place.
    if (!m_ActiveScene) {
        auto s = std::unique_ptr<Scene>(new Scene("Untitled", m_NextSceneHandle++));
        s->m_Activated = true;
        m_ActiveScene = s.get();
        m_Scenes.push_back(std::move(s));
    }
    return m_ActiveScene;
}

void World::RegisterObject(std::unique_ptr<GameObject> object) {
    uint64_t id = object->InstanceId();
    m_Objects.emplace(id, std::move(object));
}

void World::RegisterComponent(Component* c) {
    m_Components[c->m_Order].push_back(c);
    // Bits 0, 1 and 2 of the mask stand for FixedUpdate, Update and LateUpdate. A mask of 6
    // (binary 110) puts the component in lists 1 and 2 only.
    for (int hook = 0; hook < 3; ++hook)
        if (c->m_Hooks & (1u << hook)) m_HookComponents[hook][c->m_Order].push_back(c);
}

void World::QueueStart(Component* c) {
    c->m_StartQueued = true;
    m_StartQueue.push_back(c);
}

// Returns a snapshot, so callers may create or destroy objects while walking it. The pointers hold
// until the next Compact.
std::vector<GameObject*> World::AllObjects() const {
    std::vector<GameObject*> out;
    out.reserve(m_Objects.size());
    for (auto& [id, g] : m_Objects)
        if (!g->m_Destroyed) out.push_back(g.get());
    return out;
}

// Works in two passes: the whole subtree is collected first, then the hooks run. Hooks may
// reparent, add or destroy objects, which would upset a walk over the live child lists.
void World::RefreshActivation(GameObject& root) {
    std::vector<Ref<GameObject>> tree;
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        tree.emplace_back(g);
        auto& kids = g->GetTransform().Children();
        // Pushed in reverse so that they pop in sibling order: a root with children A (which has
        // child B) and C is visited as root, A, B, C.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back((*it)->GetGameObject());
    }
    for (auto& ref : tree) {
        GameObject* g = ref.Get();
        if (!g || g->m_Destroyed) continue;
        // Walked by index with the size read again each time: an Awake may append components, and
        // this same loop then reaches them. If a nested call has already handled them, the flags
        // make the second visit do nothing.
        for (size_t i = 0; i < g->m_Components.size(); ++i) {
            Component* c = g->m_Components[i].get();
            // A component whose Awake adds a component or toggles its object comes back here
            // from inside that Awake; it is brought in line once its Awake has returned.
            if (c->m_Destroyed || c->m_Awaking) continue;
            bool active = g->ActiveInHierarchy();
            // Awake runs once, the first time the object is active, even if the component is
            // disabled. The flag is set before the call so that a nested refresh cannot run it
            // again.
            if (active && !c->m_Awoken) {
                c->m_Awoken = true;
                c->m_Awaking = true;
                c->Awake();
                c->m_Awaking = false;
                if (g->m_Destroyed || c->m_Destroyed) continue;
                // Awake may have deactivated its own object, so the state is read again before
                // deciding on OnEnable.
                active = g->ActiveInHierarchy();
            }
            bool want = active && c->m_Enabled;
            if (want && !c->m_Live) {
                c->m_Live = true;
                // Start is owed once in a component's life. m_StartQueued stops a component that
                // is switched off and on before RunStarts from entering the queue twice.
                if (!c->m_Started && !c->m_StartQueued) QueueStart(c);
                c->OnEnable();
            } else if (!want && c->m_Live) {
                c->m_Live = false;
                c->OnDisable();
            }
            // Routines depend on the object, not on the component: disabling just the component
            // leaves them running.
            if (!g->ActiveInHierarchy()) c->StopAllRoutines();
        }
    }
}

// Only marks and queues; the hooks run in ProcessDestroys. The object stays usable until then, and
// a second request for it is dropped.
void World::QueueDestroy(GameObject* object) {
    if (object->m_DestroyQueued || object->m_Destroyed) return;
    object->m_DestroyQueued = true;
    m_DestroyObjects.emplace_back(object);
}

void World::QueueDestroy(Component* component) {
    if (component->m_DestroyQueued || component->m_Destroyed) return;
    component->m_DestroyQueued = true;
    m_DestroyComponents.emplace_back(component);
}

// The time is an absolute point on the game clock, which follows the time scale, so a scale of 0
// holds the destroy back.
void World::QueueDelayedDestroy(GameObject* object, double atGameTime) {
    m_DelayedDestroys.emplace_back(atGameTime, Ref<GameObject>(object));
}

void World::DestroyComponentNow(Component* c) {
    if (c->m_Destroyed) return;
    // DestroyNow has already disabled the components of a dying tree, so OnDisable is not repeated
    // for them here.
    if (c->m_Live) {
        c->m_Live = false;
        c->OnDisable();
    }
    // A component whose object was never active had no Awake, so it gets no OnDestroy either.
    if (c->m_Awoken) c->OnDestroy();
    c->m_Destroyed = true;
    c->m_Routines.clear();
    c->m_NewRoutines.clear();
    c->EndLife();
    m_ComponentsDirty = true;
}

// Destroys a whole subtree at once but frees nothing: callers must let Compact run afterwards,
// once they hold no more pointers to it.
void World::DestroyNow(GameObject* root) {
    if (root->m_Destroyed) return;
    std::vector<GameObject*> tree;
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        if (g->m_Destroyed) continue;
        tree.push_back(g);
        // Makes a QueueDestroy from one of the hooks below a no-op for objects that are already
        // dying.
        g->m_DestroyQueued = true;
        for (Transform* c : g->GetTransform().Children()) stack.push_back(c->GetGameObject());
    }
    // Disable everything first, then destroy: OnDestroy may still look at its siblings.
    for (GameObject* g : tree)
        for (size_t i = 0; i < g->m_Components.size(); ++i) {
            Component* c = g->m_Components[i].get();
            if (c->m_Live) {
                c->m_Live = false;
                c->OnDisable();
            }
        }
    for (GameObject* g : tree)
        for (size_t i = 0; i < g->m_Components.size(); ++i) DestroyComponentNow(g->m_Components[i].get());
    for (GameObject* g : tree) {
        g->m_Destroyed = true;
        g->EndLife();
    }
    m_ObjectsDirty = true;
    // Cut every link between the dying objects and the live ones. Besides the root's own
    // parent, the hooks above may have moved a dying object under a live parent or created a
    // child under a dying one; such a late child dies with its parent rather than keep a
    // pointer to freed memory.
    auto detach = [](Transform& t) {
        // Needs a parent, which both uses below check for. The remaining siblings keep their
        // order.
        auto& kids = t.m_Parent->m_Children;
        kids.erase(std::remove(kids.begin(), kids.end(), &t), kids.end());
        t.m_Parent = nullptr;
        ++t.m_Changes;
    };
    std::vector<GameObject*> late;
    for (GameObject* g : tree) {
        Transform& t = g->GetTransform();
        // Only links from a dying object to a live parent are cut. Links inside the tree can stay,
        // since both ends are freed in the same Compact.
        if (t.Parent() && !t.Parent()->GetGameObject()->m_Destroyed) detach(t);
        for (Transform* c : t.Children())
            if (!c->GetGameObject()->m_Destroyed) late.push_back(c->GetGameObject());
    }
    for (GameObject* g : late) {
        // Destroying an earlier entry may have taken this one along as part of its subtree.
        if (g->m_Destroyed) continue;
        if (g->GetTransform().Parent()) detach(g->GetTransform());
        DestroyNow(g);
    }
}

void World::Compact() {
    // Drop destroyed components from the walk lists and free destroyed objects.
    if (m_ComponentsDirty) {
        // The walk lists, hook lists and start queue hold raw pointers, so they are purged before
        // the owning pointers are released below. In the other order the predicates would read
        // freed components.
        for (auto& [order, list] : m_Components)
            std::erase_if(list, [](Component* c) { return c->m_Destroyed; });
        for (auto& lists : m_HookComponents)
            for (auto& [order, list] : lists) std::erase_if(list, [](Component* c) { return c->m_Destroyed; });
        std::erase_if(m_StartQueue, [](Component* c) { return c->m_Destroyed; });
        for (auto& [id, g] : m_Objects) {
            // The components of a destroyed object are freed together with it in the loop further
            // down.
            if (g->m_Destroyed) continue;
            std::erase_if(g->m_Components, [](const std::unique_ptr<Component>& c) { return c->m_Destroyed; });
        }
        m_ComponentsDirty = false;
    }
    // Freeing walks every object: only when something was destroyed since the last walk.
    if (!m_ObjectsDirty) return;
    m_ObjectsDirty = false;
    for (auto it = m_Objects.begin(); it != m_Objects.end();) {
        if (it->second->m_Destroyed) {
            // Objects are freed in id order, not tree order, so a child listed here may already be
            // gone. The list is emptied before this object's own destructor runs.
            it->second->m_Transform.m_Children.clear();
            it = m_Objects.erase(it);
        } else {
            ++it;
        }
    }
}

// Hooks may queue further destroys, so this repeats until both queues are empty, for at most 16
// rounds. Anything beyond that stays queued for the next call.
void World::ProcessDestroys() {
    for (int guard = 0; guard < 16 && (!m_DestroyObjects.empty() || !m_DestroyComponents.empty()); ++guard) {
        // Taken out of the members because the hooks append to those while these lists are being
        // walked.
        auto objects = std::move(m_DestroyObjects);
        auto components = std::move(m_DestroyComponents);
        m_DestroyObjects.clear();
        m_DestroyComponents.clear();
        for (auto& c : components)
            if (Component* p = c.Get()) DestroyComponentNow(p);
        for (auto& g : objects)
            if (GameObject* p = g.Get()) DestroyNow(p);
    }
    Compact();
}

void World::DestroyAll() {
    // OnDestroy may create objects (a wreck left behind): those go too, in a bounded number of
    // rounds, so none outlives the world's systems.
    for (int round = 0; round < 16; ++round) {
        std::vector<GameObject*> roots;
        for (auto& [id, g] : m_Objects)
            if (!g->m_Destroyed && !g->GetTransform().Parent()) roots.push_back(g.get());
        if (roots.empty()) break;
        for (GameObject* g : roots) DestroyNow(g);
    }
    m_DestroyObjects.clear();
    m_DestroyComponents.clear();
    Compact();
}

// ---- scenes -----------------------------------------------------------------------------

std::vector<Scene*> World::LoadedScenes() const {
    std::vector<Scene*> out;
    // A scene still being built is already in m_Scenes; it shows up here only once ActivateScene
    // has marked it.
    for (auto& s : m_Scenes)
        if (s->m_Activated && !s->m_Unloaded) out.push_back(s.get());
    return out;
}

// The queue and the caller share the operation, so the caller can watch its progress or hold back
// activation. Loads are handled one at a time, in the order requested.
std::shared_ptr<AsyncOperation> World::QueueLoad(const std::string& name, LoadSceneMode mode) {
    auto op = std::make_shared<AsyncOperation>();
    op->m_SceneName = name;
    op->m_Mode = mode;
    m_Loads.push_back(op);
    return op;
}

void World::QueueUnload(Scene* scene) {
    if (scene) m_Unloads.push_back(scene);
}

void World::UnloadSceneNow(Scene* scene) {
    // A scene queued twice is caught by m_Unloaded, which can still be read because unloaded
    // scenes are kept in g_UnloadedScenes.
    if (!scene || scene->m_Unloaded || scene == m_DontDestroy.get()) return;
    for (GameObject* g : scene->GetRootGameObjects()) DestroyNow(g);
    // Runs after the loop, not inside it: destroying one root may also destroy another on the
    // list, and its pointer must stay readable.
    Compact();
    scene->m_Unloaded = true;
    for (auto it = m_Scenes.begin(); it != m_Scenes.end(); ++it) {
        if (it->get() == scene) {
            g_UnloadedScenes.push_back(std::move(*it));
            m_Scenes.erase(it);
            break;
        }
    }
    if (m_ActiveScene == scene) {
        // The scene has left m_Scenes by now, so it cannot be picked again. With none left the
        // active scene is null until CreationScene or a load supplies one.
        auto loaded = LoadedScenes();
        m_ActiveScene = loaded.empty() ? nullptr : loaded.front();
    }
    SceneManager::SceneUnloaded.Invoke(scene);
}

// Called once per frame. Carries out all waiting unloads, then advances only the first load by one
// build step, which spreads a large scene over several frames.
void World::ProcessLoads() {
    if (!m_Unloads.empty()) {
        auto unloads = std::move(m_Unloads);
        m_Unloads.clear();
        for (Scene* s : unloads) UnloadSceneNow(s);
    }
    if (m_Loads.empty()) return;
    std::shared_ptr<AsyncOperation> op = m_Loads.front();
    if (!op->m_Started) {
        op->m_Started = true;
        auto scene = std::unique_ptr<Scene>(new Scene(op->m_SceneName, m_NextSceneHandle++));
        op->m_Scene = scene.get();
        m_Scenes.push_back(std::move(scene));
        auto& builders = SceneManager::Builders();
        auto it = builders.find(op->m_SceneName);
        m_BuildingScene = op->m_Scene;
        // The iterator is used unchecked: LoadSceneAsync has tested the name with HasBuilder
        // before queueing, and any other caller of QueueLoad must do the same.
        op->m_Build = it->second(*op->m_Scene);
        m_BuildingScene = nullptr;
    }
    m_BuildingScene = op->m_Scene;
    bool built = op->m_Build.Step();
    // Reset after each step, so that objects made by game code between two steps go to the active
    // scene.
    m_BuildingScene = nullptr;
    // Building fills the first 0.9: a half-finished build shows 0.45, and a finished one waits at
    // 0.9 until activation is allowed. ActivateScene sets the final 1.0.
    op->m_Progress = 0.9f * (built ? 1.0f : std::clamp(op->m_Build.Progress(), 0.0f, 1.0f));
    if (built && op->AllowSceneActivation) {
        // Leaves the queue before activation, since hooks and listeners may queue new loads. The
        // local shared pointer keeps the operation alive.
        m_Loads.erase(m_Loads.begin());
        ActivateScene(*op);
    }
}

// For a Single load the old scenes are torn down before the new one is activated, so their
// OnDestroy calls precede its refresh. Listeners of BeforeSceneChange still find the old scenes
// intact.
void World::ActivateScene(AsyncOperation& op) {
    Scene* scene = op.m_Scene;
    if (op.m_Mode == LoadSceneMode::Single) {
        SceneManager::BeforeSceneChange.Invoke();
        for (Scene* s : LoadedScenes())
            if (s != scene) UnloadSceneNow(s);
    }
    scene->m_Activated = true;
    if (op.m_Mode == LoadSceneMode::Single || !m_ActiveScene) m_ActiveScene = scene;
    // Start calls queued here run later in the same frame, because Frame calls RunStarts after
    // ProcessLoads.
    for (GameObject* g : scene->GetRootGameObjects()) RefreshActivation(*g);
    op.m_Progress = 1.0f;
    op.m_Done = true;
    SceneManager::SceneLoaded.Invoke(scene, op.m_Mode);
    op.Completed.Invoke(op);
}

// Filters every object in the world, so the cost grows with the world and not with the scene.
// Roots waiting for destruction are left out.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> out;
    for (GameObject* g : World::Current().AllObjects())
        if (g->GetScene() == this && !g->GetTransform().Parent() && !g->m_DestroyQueued) out.push_back(g);
    return out;
}

std::map<std::string, SceneManager::Builder>& SceneManager::Builders() {
    // Built on first use, so builders can be registered from static initialisers in other source
    // files whatever order those run in.
    static std::map<std::string, Builder> builders;
    return builders;
}

void SceneManager::RegisterBuilder(const std::string& name, Builder builder) { Builders()[name] = std::move(builder); }
bool SceneManager::HasBuilder(const std::string& name) { return Builders().count(name) > 0; }
std::vector<std::string> SceneManager::BuilderNames() {
    std::vector<std::string> out;
    for (auto& [n, b] : Builders()) out.push_back(n);
    return out;
}

// Returns null for an unregistered name. Otherwise nothing is built yet: the work starts the next
// time ProcessLoads runs.
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    if (!HasBuilder(name)) {
        Log::Error("Scene '{0}' is not registered", name);
        return nullptr;
    }
    return World::Current().QueueLoad(name, mode);
}

void SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) { LoadSceneAsync(name, mode); }
void SceneManager::UnloadScene(Scene* scene) { World::Current().QueueUnload(scene); }
Scene* SceneManager::GetActiveScene() { return World::Current().ActiveScene(); }

bool SceneManager::SetActiveScene(Scene* scene) {
    if (!scene || !scene->IsLoaded()) return false;
    World::Current().SetActiveScene(scene);
    return true;
}

Scene* SceneManager::GetSceneByName(const std::string& name) {
    // Several loaded scenes may share a name; the one that comes first in m_Scenes wins.
    for (Scene* s : World::Current().LoadedScenes())
        if (s->Name() == name) return s;
    return nullptr;
}

std::vector<Scene*> SceneManager::LoadedScenes() { return World::Current().LoadedScenes(); }

// ---- templates --------------------------------------------------------------------------

namespace {
std::map<std::string, Templates::Recipe>& Recipes() {
    static std::map<std::string, Templates::Recipe> recipes;
    return recipes;
}
}  // namespace

void Templates::Register(const std::string& name, Recipe recipe) { Recipes()[name] = std::move(recipe); }
bool Templates::Has(const std::string& name) { return Recipes().count(name) > 0; }
// Returns a copy, or a default-constructed Recipe when the name is unknown, so test the result
// before calling it.
Templates::Recipe Templates::Find(const std::string& name) {
    auto it = Recipes().find(name);
    return it != Recipes().end() ? it->second : Recipe();
}
std::vector<std::string> Templates::Names() {
    std::vector<std::string> out;
    for (auto& [n, r] : Recipes()) out.push_back(n);
    return out;
}
void Templates::Clear() { Recipes().clear(); }

GameObject* Instantiate(const std::string& templateName, const Vector3& position, const Quaternion& rotation,
                        Transform* parent) {
    auto it = Recipes().find(templateName);
    if (it == Recipes().end()) {
        Log::Error("Template '{0}' not found", templateName);
        return nullptr;
    }
    GameObject* root = GameObject::Create(templateName, parent);
    root->m_Constructing = true;
    root->GetTransform().SetPosition(position);
    root->GetTransform().SetRotation(rotation);
    Templates::Recipe recipe = it->second;  // the recipe may register templates itself
    recipe(*root);
    root->m_Constructing = false;
    // A recipe may queue its own object for destruction; it is then not activated here, though the
    // pointer is still returned.
    if (!root->m_DestroyQueued) World::Current().RefreshActivation(*root);
    return root;
}

// ---- the frame --------------------------------------------------------------------------

template <class F>
void World::ForEachLive(int hook, F&& f) {
    for (auto& [order, list] : m_HookComponents[hook]) {
        // The count is fixed up front, so components added to this list by a hook wait for the
        // next pass. The second bound covers a list that shrinks meanwhile.
        size_t n = list.size();
        for (size_t i = 0; i < n && i < list.size(); ++i) {
            Component* c = list[i];
            if (c->m_Live && c->m_Started && !c->m_Destroyed) f(c);
        }
    }
}

void World::RunStarts() {
    if (m_StartQueue.empty()) return;
    // Taken out of the member so that a Start which creates objects queues their Start calls for
    // the next frame.
    auto queue = std::move(m_StartQueue);
    m_StartQueue.clear();
    std::stable_sort(queue.begin(), queue.end(), [](Component* a, Component* b) {
        return a->m_Order != b->m_Order ? a->m_Order < b->m_Order : a->InstanceId() < b->InstanceId();
    });
    for (Component* c : queue) {
        if (c->m_Destroyed) continue;
        // Cleared even when the component is disabled and its Start is skipped, so that enabling
        // it later can queue it again.
        c->m_StartQueued = false;
        if (c->m_Live && !c->m_Started) {
            c->m_Started = true;
            c->Start();
        }
    }
}

void World::RunFixedStep() {
    Time::s_InFixed = true;
    Time::s_FixedTime += Time::s_FixedDelta;
    ForEachLive(0, [](Component* c) { c->FixedUpdate(); });
    // Systems step after every FixedUpdate and so see what those calls changed. The index loop
    // stays valid if a callback adds or removes a system.
    for (size_t i = 0; i < m_Systems.size(); ++i) m_Systems[i].system->FixedStep(Time::s_FixedDelta);
    Time::s_InFixed = false;
    Time::s_FixedSteps++;
    // Done per step, so a later step in the same frame does not run on objects destroyed in this
    // one.
    ProcessDestroys();
}

void World::Frame(float realDeltaSeconds) {
    // Written as a negation so that NaN, which fails every comparison, becomes 0 just as a
    // negative value does.
    if (!(realDeltaSeconds >= 0.0f)) realDeltaSeconds = 0.0f;
    Time::s_FrameCount++;
    // The cap keeps one long stall from causing a burst of fixed steps. RealTime still advances by
    // the full amount.
    float unscaled = std::min(realDeltaSeconds, Time::s_MaxDelta);
    Time::s_UnscaledDelta = unscaled;
    Time::s_Delta = unscaled * Time::s_TimeScale;
    Time::s_RealTime += realDeltaSeconds;
    Time::s_GameTime += Time::s_Delta;

    for (size_t i = 0; i < m_Systems.size(); ++i) m_Systems[i].system->BeginFrame();
    ProcessLoads();
    if (!m_DelayedDestroys.empty()) {
        double now = Time::s_GameTime;
        for (auto& [at, ref] : m_DelayedDestroys)
            if (at <= now && ref) QueueDestroy(ref.Get());
        std::erase_if(m_DelayedDestroys, [now](auto& e) { return e.first <= now || !e.second; });
    }
    RunStarts();

    // Fixed steps consume scaled time and carry the rest over: with a step of 0.02, a delta of
    // 0.05 runs two steps and keeps 0.01. The tolerance lets 0.0199999 count as a full step; the
    // tiny negative remainder is then set to 0.
    m_FixedAccumulator += Time::s_Delta;
    const double fixed = Time::s_FixedDelta;
    while (m_FixedAccumulator >= fixed - 1e-6) {
        RunFixedStep();
        m_FixedAccumulator -= fixed;
    }
    if (m_FixedAccumulator < 0.0) m_FixedAccumulator = 0.0;

    ForEachLive(1, [](Component* c) { c->Update(); });
    // Walks the full lists because a component may have routines without any update hook. Being
    // enabled or started is not required, only an awoken component on an active object.
    for (auto& [order, list] : m_Components) {
        size_t n = list.size();
        for (size_t i = 0; i < n && i < list.size(); ++i) {
            Component* c = list[i];
            if (!c->m_Destroyed && c->m_Awoken && !c->m_Routines.empty() && c->m_GameObject->ActiveInHierarchy())
                c->StepRoutines();
        }
    }
    ForEachLive(2, [](Component* c) { c->LateUpdate(); });
    for (size_t i = 0; i < m_Systems.size(); ++i) m_Systems[i].system->EndFrame();
    // Comes last, so objects destroyed during Update still exist for LateUpdate and for the
    // systems' EndFrame.
    ProcessDestroys();
}

void World::Simulate(float seconds, float frameSeconds) {
    // Rounds instead of truncating: 1 second at 1/60 must give 60 frames even if the float
    // quotient falls just below. frameSeconds must not be 0.
    int frames = static_cast<int>(std::lround(seconds / frameSeconds));
    for (int i = 0; i < frames; ++i) Frame(frameSeconds);
}

void World::StepFixed(int count) {
    // Dividing by the scale cancels the scaling in Frame: with a step of 0.02 and a scale of 0.5,
    // each frame lasts 0.04 real seconds and 0.02 game seconds. A scale of 0 is replaced by 1 to
    // avoid dividing by zero; game time then stands still.
    float scale = Time::s_TimeScale > 0.0f ? Time::s_TimeScale : 1.0f;
    for (int i = 0; i < count; ++i) Frame(Time::s_FixedDelta / scale);
}
