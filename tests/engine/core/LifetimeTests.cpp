// Lifetime edge cases: hooks and routines that change the object tree while the world is
// walking it. Run under the address sanitizer these also catch use-after-free.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace {

std::vector<std::string> g_Calls;

// Runs a hook body given by the test; records every call.
struct Hooked : Component {
    std::string id;
    std::function<void(Hooked&)> onAwake, onEnable, onDestroy;
    explicit Hooked(std::string i) : id(std::move(i)) {}
    void Awake() override {
        g_Calls.push_back(id + ".Awake");
        if (onAwake) onAwake(*this);
    }
    void OnEnable() override {
        g_Calls.push_back(id + ".OnEnable");
        if (onEnable) onEnable(*this);
    }
    void Start() override { g_Calls.push_back(id + ".Start"); }
    void OnDisable() override { g_Calls.push_back(id + ".OnDisable"); }
    void OnDestroy() override {
        g_Calls.push_back(id + ".OnDestroy");
        if (onDestroy) onDestroy(*this);
    }
};

// Adds a helper in Awake and relies on it from OnEnable on.
struct NeedsHelper : Component {
    Hooked* helper = nullptr;
    bool helperSeenInOnEnable = false;
    void Awake() override { helper = GetGameObject()->AddComponent<Hooked>("helper"); }
    void OnEnable() override { helperSeenInOnEnable = helper != nullptr; }
};

struct Runner : Component {
    int resumes = 0;
    std::vector<int> big = std::vector<int>(64, 7);  // read after each wait: a freed frame shows
    Routine Inner() {
        for (;;) {
            co_await WaitForNextFrame();
            resumes += big[3] == 7;
        }
    }
    Routine Outer() { co_await Inner(); }
    Routine DestroysItself() {
        co_await WaitForNextFrame();
        Destroy(this);
        ++resumes;  // the rest of this segment still runs; nothing after the next wait does
        co_await WaitForNextFrame();
        ++resumes;
    }
    Routine DeactivatesAtOnce() {
        GetGameObject()->SetActive(false);
        co_await WaitForNextFrame();
        ++resumes;
    }
};

class Lifetime : public ::testing::Test {
protected:
    void SetUp() override { g_Calls.clear(); }
    World world;
};

TEST_F(Lifetime, ComponentAddedInAwakeDoesNotEnableItsAdderEarly) {
    auto* needs = GameObject::Create("car")->AddComponent<NeedsHelper>();
    EXPECT_TRUE(needs->helperSeenInOnEnable);
    EXPECT_TRUE(needs->IsActiveAndEnabled());
    EXPECT_TRUE(needs->helper->IsActiveAndEnabled());
}

TEST_F(Lifetime, DeactivationInAwakeHoldsBackEnableAndStartUntilReactivated) {
    auto* c = GameObject::Create("c");
    c->AddComponent<Hooked>("c")->onAwake = nullptr;  // added while active: Awake, OnEnable
    auto* late = GameObject::Create("late");
    struct SelfDeactivating : Hooked {
        SelfDeactivating() : Hooked("late") {
            onAwake = [](Hooked& h) { h.GetGameObject()->SetActive(false); };
        }
    };
    late->AddComponent<SelfDeactivating>();
    late->AddComponent<Hooked>("late2");
    g_Calls.erase(g_Calls.begin(), g_Calls.begin() + 2);
    world.Frame(0.02f);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"late.Awake", "c.Start"}));
    g_Calls.clear();
    late->SetActive(true);
    world.Frame(0.02f);
    EXPECT_EQ(g_Calls,
              (std::vector<std::string>{"late.OnEnable", "late2.Awake", "late2.OnEnable", "late.Start", "late2.Start"}));
}

TEST_F(Lifetime, OnDestroyMayDestroyOtherObjectsEvenInACycle) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    auto* c = GameObject::Create("c");
    Ref<GameObject> ra(a), rb(b), rc(c);
    a->AddComponent<Hooked>("a")->onDestroy = [b](Hooked&) { Destroy(b); };
    b->AddComponent<Hooked>("b")->onDestroy = [a, c](Hooked&) {
        Destroy(a);  // already being destroyed: ignored
        Destroy(c);
    };
    c->AddComponent<Hooked>("c");
    world.Frame(0.0f);
    g_Calls.clear();
    Destroy(a);
    world.Frame(0.0f);
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rb);
    EXPECT_FALSE(rc);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"a.OnDisable", "a.OnDestroy", "b.OnDisable", "b.OnDestroy",
                                                 "c.OnDisable", "c.OnDestroy"}));
    EXPECT_EQ(world.ObjectCount(), 0);
}

TEST_F(Lifetime, ChildrenMovedOrAddedDuringOnDestroyLeaveNoDanglingParent) {
    // A dying car detaches its trail to let it fade, and spawns a wreck marker under itself.
    auto* keeper = GameObject::Create("keeper");
    auto* car = GameObject::Create("car");
    auto* trail = GameObject::Create("trail", &car->GetTransform());
    Ref<GameObject> rtrail(trail), rwreck;
    car->AddComponent<Hooked>("car")->onDestroy = [&](Hooked& h) {
        trail->GetTransform().SetParent(&keeper->GetTransform());
        rwreck = GameObject::Create("wreck", &h.GetTransform());
    };
    world.Frame(0.0f);
    Destroy(car);
    world.Frame(0.0f);
    // Both were children of the car when it died, so both go with it and nothing keeps a
    // pointer to the freed car or trail.
    EXPECT_FALSE(rtrail);
    EXPECT_FALSE(rwreck);
    EXPECT_EQ(keeper->GetTransform().ChildCount(), 0);
    EXPECT_EQ(world.ObjectCount(), 1);
}

TEST_F(Lifetime, RoutinesEndWithTheirOwner) {
    struct Case {
        const char* name;
        std::function<void(World&, Runner&)> end;  // ends the owner while its routine waits
    };
    SceneManager::RegisterBuilder("LifetimeA", [](Scene&) -> SceneBuild { co_return; });
    SceneManager::RegisterBuilder("LifetimeB", [](Scene&) -> SceneBuild { co_return; });
    const Case cases[] = {
        {"destroy component", [](World&, Runner& r) { Destroy(&r); }},
        {"destroy object", [](World&, Runner& r) { Destroy(r.GetGameObject()); }},
        {"destroy parent", [](World&, Runner& r) { Destroy(r.GetTransform().Parent()->GetGameObject()); }},
        {"unload scene", [](World&, Runner& r) { SceneManager::UnloadScene(r.GetGameObject()->GetScene()); }},
        {"single load", [](World&, Runner&) { SceneManager::LoadSceneAsync("LifetimeB"); }},
        {"end of world", [](World& w, Runner&) { w.DestroyAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = SceneManager::LoadSceneAsync("LifetimeA");
        world.Frame(0.0f);
        ASSERT_TRUE(op->IsDone());
        auto* parent = GameObject::Create("parent");
        auto* r = GameObject::Create("runner", &parent->GetTransform())->AddComponent<Runner>();
        Ref<Runner> ref(r);
        r->StartRoutine(r->Outer());
        world.Frame(0.0f);
        ASSERT_EQ(r->resumes, 1);
        c.end(world, *r);
        for (int i = 0; i < 3; ++i) world.Frame(0.0f);
        EXPECT_FALSE(ref);
    }
}

TEST_F(Lifetime, RoutineThatDestroysItsOwnerFinishesOnlyItsSegment) {
    auto* r = GameObject::Create("runner")->AddComponent<Runner>();
    Ref<Runner> ref(r);
    r->StartRoutine(r->DestroysItself());
    world.Frame(0.0f);
    EXPECT_FALSE(ref);
    world.Frame(0.0f);
}

TEST_F(Lifetime, RoutineThatDeactivatesItsObjectBeforeItsFirstWaitIsStopped) {
    auto* r = GameObject::Create("runner")->AddComponent<Runner>();
    EXPECT_EQ(r->StartRoutine(r->DeactivatesAtOnce()), 0u);
    EXPECT_EQ(r->RunningRoutineCount(), 0);
    r->GetGameObject()->SetActive(true);
    world.Frame(0.0f);
    EXPECT_EQ(r->resumes, 0);
}

}  // namespace

namespace {

TEST(WorldEnd, ObjectsSpawnedByOnDestroyAreDestroyedWithTheWorld) {
    // A car that leaves a wreck behind when it goes; at the end of the world the wreck too must
    // get its hooks while the world and its systems still exist.
    g_Calls.clear();
    {
        World world;
        auto* car = GameObject::Create("car")->AddComponent<Hooked>("car");
        car->onDestroy = [](Hooked&) { GameObject::Create("wreck")->AddComponent<Hooked>("wreck"); };
    }
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"car.Awake", "car.OnEnable", "car.OnDisable", "car.OnDestroy",
                                                 "wreck.Awake", "wreck.OnEnable", "wreck.OnDisable",
                                                 "wreck.OnDestroy"}));
}

}  // namespace
