/*
 * Checks the order in which the world calls component hooks and what happens to objects as they
 * are activated, destroyed, built from templates or moved in the hierarchy. Recording components
 * append a line to one shared list at each hook, and the tests compare that list after running
 * frames by hand. The list is cleared before each fixture test and again wherever setup calls
 * would blur the result. Notifications and random numbers are tested at the end without a world.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace {

// Order matters as much as content here: tests compare the whole list, so an extra or missing call
// fails as well.
std::vector<std::string> g_Calls;

// Logs each hook as id.Hook, so calls from several components can be told apart in the one list.
struct Recorder : Component {
    std::string id;
    explicit Recorder(std::string i) : id(std::move(i)) {}
    void Awake() override { g_Calls.push_back(id + ".Awake"); }
    void OnEnable() override { g_Calls.push_back(id + ".OnEnable"); }
    void Start() override { g_Calls.push_back(id + ".Start"); }
    void FixedUpdate() override { g_Calls.push_back(id + ".FixedUpdate"); }
    void Update() override { g_Calls.push_back(id + ".Update"); }
    void LateUpdate() override { g_Calls.push_back(id + ".LateUpdate"); }
    void OnDisable() override { g_Calls.push_back(id + ".OnDisable"); }
    void OnDestroy() override { g_Calls.push_back(id + ".OnDestroy"); }
};

// Its lower execution order must put it ahead of a plain Recorder even when it is added later.
struct Early : Recorder {
    Early() : Recorder("early") {}
    int ExecutionOrder() const override { return -10; }
};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { g_Calls.clear(); }
    World world;
};

TEST_F(Lifecycle, OneFrameRunsHooksInTheWrittenOrder) {
    auto* go = GameObject::Create("a");
    go->AddComponent<Recorder>("a");
    // Awake and OnEnable run inside AddComponent on an active object, while Start waits for the
    // first frame.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    g_Calls.clear();
    world.Frame(0.02f);  // exactly one fixed step
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST_F(Lifecycle, FixedStepsFollowGameTimeAndExecutionOrderHolds) {
    auto* go = GameObject::Create("a");
    go->AddComponent<Recorder>("a");
    go->AddComponent<Early>();
    // A frame of zero length uses up the Start calls without a fixed step, so the next list holds
    // only repeated hooks.
    world.Frame(0.0f);
    g_Calls.clear();
    world.Frame(0.05f);  // two fixed steps, 0.01 s carried over
    // Each fixed step visits all components before the next step begins; order -10 wins within
    // each pass.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"early.FixedUpdate", "a.FixedUpdate", "early.FixedUpdate",
                                                 "a.FixedUpdate", "early.Update", "a.Update", "early.LateUpdate",
                                                 "a.LateUpdate"}));
    EXPECT_EQ(Time::FixedStepCount(), 2);
    g_Calls.clear();
    // The carried 0.01 s plus this 0.01 s makes one full step of 0.02 s.
    world.Frame(0.01f);  // completes the third step
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "a.FixedUpdate"), 1);
}

// The world walks only components whose class has a hook when it calls it: a hook declared by a
// class in between, a protected one or one behind an overload must still be called, in order
// among the others, and components without hooks change nothing.
struct UpdatesInBase : Component {
    void Update() override { g_Calls.push_back("base.Update"); }
};
// Declares no hook itself, so finding Update means looking at its base class.
struct InheritsUpdate : UpdatesInBase {};
struct ProtectedFixed : Component {
protected:
    void FixedUpdate() override { g_Calls.push_back("protected.FixedUpdate"); }
};
// The int overload makes the plain name LateUpdate ambiguous to a lookup, yet the virtual hook
// must still be found.
struct HiddenLate : Component {
    void LateUpdate() override { g_Calls.push_back("hidden.LateUpdate"); }
    void LateUpdate(int) {}
};
struct Plain : Component {};

TEST_F(Lifecycle, HooksReachEveryClassThatHasThem) {
    auto* go = GameObject::Create("a");
    go->AddComponent<Plain>();
    go->AddComponent<InheritsUpdate>();
    go->AddComponent<Plain>();
    go->AddComponent<ProtectedFixed>();
    go->AddComponent<HiddenLate>();
    go->AddComponent<Recorder>("r");
    world.Frame(0.0f);
    g_Calls.clear();
    world.Frame(0.02f);
    // Within each phase the calls follow the order in which the components were added.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"protected.FixedUpdate", "r.FixedUpdate", "base.Update", "r.Update",
                                                 "hidden.LateUpdate", "r.LateUpdate"}));
    // Added while the world runs, and destroyed: the walks stay in step.
    Destroy(go->GetComponent<InheritsUpdate>());
    // The old component is already marked for destruction, and the new one joins at the end, which
    // is why base.Update comes after r.Update below.
    go->AddComponent<InheritsUpdate>();
    // This frame removes the destroyed component and gets the new one past its Start.
    world.Frame(0.0f);
    g_Calls.clear();
    world.Frame(0.0f);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"r.Update", "base.Update", "hidden.LateUpdate", "r.LateUpdate"}));
}

TEST_F(Lifecycle, DestroyIsDeferredToTheEndOfTheFrameAndEmptiesRefs) {
    auto* go = GameObject::Create("a");
    auto* rec = go->AddComponent<Recorder>("a");
    // Refs notice the destruction of their target, which a raw pointer such as go cannot.
    Ref<GameObject> ref(go);
    Ref<Recorder> cref(rec);
    world.Frame(0.0f);
    g_Calls.clear();
    Destroy(go);
    EXPECT_TRUE(ref);  // still there until the frame step ends
    world.Frame(0.0f);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(cref);
    // Tells a reference whose target died from one that was never set.
    EXPECT_TRUE(cref.WasDestroyed());
    // The object still gets its full frame after Destroy; OnDisable and OnDestroy follow at the
    // end.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
}

TEST_F(Lifecycle, InactiveObjectsWaitForAwakeAndDeactivationDisables) {
    auto* parent = GameObject::Create("p");
    // The child is itself active, but an inactive parent holds back its Awake.
    parent->SetActive(false);
    auto* child = GameObject::Create("c", &parent->GetTransform());
    child->AddComponent<Recorder>("c");
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_FALSE(child->ActiveInHierarchy());
    parent->SetActive(true);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
    g_Calls.clear();
    parent->SetActive(false);
    // Awake is not repeated on later changes; deactivation brings OnDisable alone.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"c.OnDisable"}));
    g_Calls.clear();
    world.Frame(0.02f);
    EXPECT_TRUE(g_Calls.empty());  // no Start, no frame calls while inactive
}

TEST_F(Lifecycle, TemplateAwakeSeesTheWholeObject) {
    struct NeedsChild : Component {
        bool sawWheel = false;
        void Awake() override { sawWheel = GetTransform().Find("Wheel") != nullptr; }
    };
    // The component is added before the wheel exists, so its Awake finds the wheel only if it is
    // held back until the builder has returned.
    Templates::Register("TestCar", [](GameObject& root) {
        root.AddComponent<NeedsChild>();
        GameObject::Create("Wheel", &root.GetTransform());
    });
    GameObject* car = Instantiate("TestCar", {1, 2, 3});
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->GetComponent<NeedsChild>()->sawWheel);
    EXPECT_EQ(car->GetTransform().Position(), Vector3(1, 2, 3));
    // Captures the log from here on, so the failed Instantiate can be checked for both its null
    // result and its message.
    LogCapture log;
    EXPECT_EQ(Instantiate("Missing"), nullptr);
    EXPECT_TRUE(log.Has(LogLevel::Error, "Template 'Missing' not found"));
}

TEST_F(Lifecycle, TransformHierarchyKeepsWorldPose) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    a->GetTransform().SetPosition({10, 0, 0});
    a->GetTransform().SetRotation(Quaternion::Euler(0, 90, 0));
    b->GetTransform().SetPosition({10, 0, 5});
    // Reparenting keeps the world position and recomputes the local one: the world offset (0, 0,
    // 5) becomes x = -5 in the turned parent.
    b->GetTransform().SetParent(&a->GetTransform());
    EXPECT_NEAR(b->GetTransform().Position().z, 5.0f, 1e-4f);
    Vector3 local = b->GetTransform().LocalPosition();
    EXPECT_NEAR(local.x, -5.0f, 1e-4f);  // +z of the world is -x of an object turned right
    EXPECT_NEAR(a->GetTransform().Forward().x, 1.0f, 1e-5f);
    // Going to world space and back must return the starting point, here checked on y.
    Vector3 back = a->GetTransform().InverseTransformPoint(a->GetTransform().TransformPoint({1, 2, 3}));
    EXPECT_NEAR(back.y, 2.0f, 1e-4f);
    EXPECT_EQ(a->GetTransform().Find("b"), &b->GetTransform());
}

TEST(Notifications, RunInOrderAndRemoveByToken) {
    Action<int> action;
    std::vector<int> seen;
    action.Invoke(1);  // no handler: nothing happens
    auto t1 = action.Add([&](int v) { seen.push_back(v * 10); });
    action.Add([&](int v) { seen.push_back(v * 100); });
    action.Invoke(2);
    // Only the first handler goes, so 2 gives 20 and 200 but 3 gives only 300.
    action.Remove(t1);
    action.Invoke(3);
    EXPECT_EQ(seen, (std::vector<int>{20, 200, 300}));
}

TEST(RandomSource, SeededAndWithinBounds) {
    RandomSource a(42), b(42);
    for (int i = 0; i < 1000; ++i) {
        int x = a.Range(0, 5);
        // Equal seeds must give equal sequences, which holds only while both sources make the same
        // draws.
        EXPECT_EQ(x, b.Range(0, 5));
        EXPECT_GE(x, 0);
        // The upper bound of the integer range is exclusive, while Value may return 1 itself.
        EXPECT_LT(x, 5);
        float f = a.Value();
        // The result is dropped; the draw keeps b in step with a for the next comparison.
        b.Value();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    // An empty range returns its lower bound.
    EXPECT_EQ(a.Range(3, 3), 3);
}

}  // namespace
