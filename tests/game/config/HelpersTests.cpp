#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "game/config/ActionExtentions.h"
#include "game/config/ArrayExtensions.h"
#include "game/config/MaskExtentions.h"
#include "game/config/MathExtentions.h"
#include "game/config/OtherExtentions.h"
#include "game/config/Singleton.h"
#include "game/config/TransformExtensions.h"
#include "game/config/UIExtentions.h"

namespace {

TEST(MathExtentions, LoopClampWrapsIntoTheHalfOpenRange) {
    struct Case { int value, min, max, expected; };
    // The value moves by whole widths (max - min) until it lies in [min, max), so max itself
    // becomes min. For -11 in 0..5 that is -11 + 15 = 4; for 7 in 2..4 the width is 2 and 7 - 4 =
    // 3.
    for (const Case& c : std::vector<Case>{{-1, 0, 5, 4}, {5, 0, 5, 0}, {12, 0, 5, 2}, {-11, 0, 5, 4},
                                           {3, 0, 5, 3}, {0, 0, 1, 0}, {7, 2, 4, 3}}) {
        EXPECT_EQ(MathExtentions::LoopClamp(c.value, c.min, c.max), c.expected) << c.value;
    }
    struct FCase { float value, min, max, expected; };
    // The same rule holds for angles: 725 - 2 * 360 = 5 and -180.5 + 360 = 179.5.
    for (const FCase& c : std::vector<FCase>{{7.5f, 0, 5, 2.5f}, {-0.5f, 0, 5, 4.5f}, {5.0f, 0, 5, 0.0f},
                                             {-180.5f, -180, 180, 179.5f}, {725.0f, -180, 180, 5.0f}}) {
        EXPECT_FLOAT_EQ(MathExtentions::LoopClamp(c.value, c.min, c.max), c.expected) << c.value;
    }
    // Floats near 1e30 lie far more than 5 apart, so subtracting 5 leaves the value unchanged and
    // a loop that steps down by the width would never finish.
    const float huge = MathExtentions::LoopClamp(1e30f, 0.0f, 5.0f);  // must end, and stay in range
    EXPECT_TRUE(huge >= 0.0f && huge < 5.0f) << huge;
}

TEST(MathExtentions, ToIntRoundsHalvesToEven) {
    struct Case { float value; int expected; };
    // Halves go to the even neighbour on both sides of zero, and values beyond the int range stop
    // at its limits. The lowest int is written as a subtraction because 2147483648 does not fit in
    // an int.
    for (const Case& c : std::vector<Case>{{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-3.5f, -4}, {0.5f, 0}, {2.4f, 2},
                                           {2.6f, 3}, {-2.6f, -3}, {1e10f, 2147483647}, {-1e10f, -2147483647 - 1}}) {
        EXPECT_EQ(MathExtentions::ToInt(c.value), c.expected) << c.value;
    }
}

TEST(MathExtentions, ClampsLimitTheValueOrItsMagnitude) {
    // Without limits the range is 0 to 1. AbsClamp drops the sign before it clamps, so -7 becomes
    // 7 and then 5, never -5.
    EXPECT_FLOAT_EQ(MathExtentions::Clamp(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(MathExtentions::Clamp(-0.5f), 0.0f);
    EXPECT_FLOAT_EQ(MathExtentions::AbsClamp(-0.25f), 0.25f);
    EXPECT_FLOAT_EQ(MathExtentions::AbsClamp(-7.0f, 1.0f, 5.0f), 5.0f);
    EXPECT_FLOAT_EQ(MathExtentions::AbsClamp(0.5f, 1.0f, 5.0f), 1.0f);
}

TEST(OtherExtentions, RaceTimeText) {
    struct Case { float time; const char* expected; };
    // The sign is dropped, minutes run past 59 instead of turning into hours (3725 s = 62 min 5
    // s), and hundredths are cut off, not rounded: 59.999 stays at 99 and does not carry into the
    // next minute.
    for (const Case& c : std::vector<Case>{{0.0f, "00:00:00"}, {-1.5f, "00:01:50"}, {65.5f, "01:05:50"},
                                           {3725.0f, "62:05:00"}, {59.999f, "00:59:99"}}) {
        EXPECT_EQ(OtherExtentions::ToStringTime(c.time), c.expected) << c.time;
    }
    // A three-digit last field shows thousandths, so .125 prints as 125 and not as the 12
    // hundredths of the default text.
    EXPECT_EQ(OtherExtentions::ToStringTime(65.125f, "{0:00}:{1:00}.{2:000}"), "01:05.125");
}

TEST(MaskExtentions, LayerBitIsTakenModulo32) {
    // Bit 31 is the sign bit, so this mask is negative, and layer 31 must still be found. Layer 35
    // uses bit 35 - 32 = 3, which is set.
    const int mask = (1 << 3) | (1 << 31);
    struct Case { int layer; bool expected; };
    for (const Case& c : std::vector<Case>{{3, true}, {4, false}, {31, true}, {35, true}, {0, false}}) {
        EXPECT_EQ(MaskExtentions::LayerInMask(mask, c.layer), c.expected) << c.layer;
    }
}

TEST(ArrayExtensions, EmptyListsGiveTheEmptyValue) {
    LogCapture log;
    std::vector<int> empty;
    EXPECT_EQ(ArrayExtensions::RandomChoice(empty), 0);
    // A bare nullptr carries no element type, so it is named here. Null and empty lists each log
    // the same error, which makes the count below 2.
    EXPECT_EQ(ArrayExtensions::RandomChoice<int>(nullptr), 0);
    EXPECT_EQ(log.Count(LogLevel::Error, "List is null or empty"), 2);

    std::vector<int> three{10, 20, 30};
    EXPECT_EQ(ArrayExtensions::GetSafe(three, 2), 30);
    // Index 3 equals the size and is the first one out of range; it gives int's zero value, as the
    // negative index does.
    EXPECT_EQ(ArrayExtensions::GetSafe(three, 3), 0);
    EXPECT_EQ(ArrayExtensions::GetSafe(three, -1), 0);
    EXPECT_EQ(ArrayExtensions::GetSafe<int>(nullptr, 0), 0);
}

TEST(ArrayExtensions, RandomChoiceReachesEveryEntryAndIsSeeded) {
    std::vector<int> list{1, 2, 3};
    Random::InitState(7);
    // Four slots let the values 1 to 3 serve as indexes directly; slot 0 stays unused.
    std::vector<int> first, seen(4, 0);
    for (int i = 0; i < 60; ++i) first.push_back(ArrayExtensions::RandomChoice(list));
    for (int v : first) seen[v]++;
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    EXPECT_GT(seen[3], 0);
    // The same seed must replay the same 60 choices, which holds only while RandomChoice takes its
    // numbers from Random alone.
    Random::InitState(7);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(ArrayExtensions::RandomChoice(list), first[i]);
}

TEST(ActionExtentions, SafeInvokeIgnoresMissingHandlers) {
    Action<int, std::string> action;
    ActionExtentions::SafeInvoke(action, 1, "x");  // nothing listens: no effect
    ActionExtentions::SafeInvoke(static_cast<Action<int, std::string>*>(nullptr), 1, "x");
    std::vector<std::string> calls;
    action.Add([&](int n, std::string s) { calls.push_back(std::to_string(n) + s); });
    action.Add([&](int n, std::string) { calls.push_back(std::to_string(n * 2)); });
    // Handlers run in the order they were added: the first gives "3a", the second 3 * 2 = "6".
    ActionExtentions::SafeInvoke(action, 3, "a");
    EXPECT_EQ(calls, (std::vector<std::string>{"3a", "6"}));
}

// Counts its AwakeSingleton calls, so a test can see that an accepted instance was woken exactly
// once.
struct Solo : Singleton<Solo> {
    int awakened = 0;
    void AwakeSingleton() override { ++awakened; }
};

TEST(Singleton, SecondInstanceDestroysItselfUntilTheFirstIsGone) {
    World world;
    auto* first = GameObject::Create("first")->AddComponent<Solo>();
    EXPECT_EQ(Solo::Instance(), first);
    EXPECT_EQ(first->awakened, 1);

    auto* secondObject = GameObject::Create("second");
    // A Ref turns false once its component is destroyed, so it can still be tested after the
    // frame, when a raw pointer would dangle.
    Ref<Solo> second = secondObject->AddComponent<Solo>();
    world.Frame(1.0f / 60.0f);
    EXPECT_FALSE(second) << "the duplicate must destroy itself";
    EXPECT_NE(GameObject::Find("second"), nullptr) << "its object stays";
    EXPECT_EQ(Solo::Instance(), first);

    // Destroying the holder frees the slot: Instance gives null, and the next Solo created takes
    // its place.
    Destroy(first->GetGameObject());
    world.Frame(1.0f / 60.0f);
    EXPECT_EQ(Solo::Instance(), nullptr);
    auto* third = GameObject::Create("third")->AddComponent<Solo>();
    EXPECT_EQ(Solo::Instance(), third);
    EXPECT_EQ(third->awakened, 1);
}

TEST(Singleton, AnAuthoredInstanceCanSurviveSceneLoads) {
    World world;
    SceneManager::RegisterBuilder("SingletonTestScene", [](Scene&) -> SceneBuild { co_return; });
    auto* object = GameObject::Create("kept");
    object->SetActive(false);  // authored first, woken on activation
    // On an active object AddComponent wakes the component at once, as the test above shows, which
    // would be before this flag is set.
    object->AddComponent<Solo>()->dontDestroyOnLoad = true;
    object->SetActive(true);
    Ref<Solo> kept = Solo::Instance();
    ASSERT_TRUE(kept);
    SceneManager::LoadScene("SingletonTestScene");
    world.Frame(1.0f / 60.0f);
    world.Frame(1.0f / 60.0f);
    EXPECT_TRUE(kept) << "the single instance outlives the scene change";
    EXPECT_EQ(Solo::Instance(), kept.Get());
}

TEST(TransformExtensions, ReplaceOneCoordinateOnly) {
    World world;
    auto* parent = GameObject::Create("parent");
    parent->GetTransform().SetPosition({10, 0, 0});
    auto* child = GameObject::Create("child", &parent->GetTransform());
    child->GetTransform().SetLocalPosition({1, 2, 3});

    // The parent sits at x = 10 with no rotation or scale, so global x = 0 means local x = -10,
    // while y and z keep their values.
    TransformExtensions::SetGlobalX(child->GetTransform(), 0.0f);
    EXPECT_EQ(child->GetTransform().LocalPosition(), Vector3(-10, 2, 3));
    TransformExtensions::SetLocalZ(child->GetTransform(), 7.0f);
    EXPECT_EQ(child->GetTransform().Position(), Vector3(0, 2, 7));
    EXPECT_EQ(TransformExtensions::ZeroHeight({1, 5, 2}), Vector3(1, 0, 2));

    // An empty component is enough here: SetActive switches the object that owns it.
    struct Probe : Component {};
    OtherExtentions::SetActive(child->AddComponent<Probe>(), false);
    EXPECT_FALSE(child->ActiveSelf());
}

// Stand-ins with the shape of the interface toolkit's rect and graphic.
struct FakeRect {
    Vector3 position{1, 2, 3};
    Vector2 AnchoredPosition() const { return {position.x, position.y}; }
    void SetAnchoredPosition(Vector2 p) { position.x = p.x; position.y = p.y; }
    Vector3 AnchoredPosition3D() const { return position; }
    void SetAnchoredPosition3D(Vector3 p) { position = p; }
};
struct FakeGraphic {
    Color c{0.2f, 0.4f, 0.6f, 1.0f};
    Color GetColor() const { return c; }
    void SetColor(Color v) { c = v; }
};
// Offers its colour as a plain field without accessors, so SetAlpha has to work with both shapes.
struct FieldGraphic {
    Color color{0.1f, 0.2f, 0.3f, 0.4f};
};

TEST(UIExtentions, SettersChangeOneComponentOnly) {
    FakeRect rect;
    // Each setter must keep what the earlier ones wrote: (1,2,3) becomes (9,2,3), then (9,2,-4),
    // then (9,5,-4).
    TransformExtensions::SetAnchoredX(rect, 9.0f);
    TransformExtensions::SetAnchoredZ(rect, -4.0f);
    TransformExtensions::SetAnchoredY(rect, 5.0f);
    EXPECT_EQ(rect.position, Vector3(9, 5, -4));

    FakeGraphic graphic;
    UIExtentions::SetAlpha(graphic, 0.25f);
    EXPECT_EQ(graphic.c, Color(0.2f, 0.4f, 0.6f, 0.25f));
    FieldGraphic field;
    UIExtentions::SetAlpha(field, 0.0f);
    EXPECT_EQ(field.color, Color(0.1f, 0.2f, 0.3f, 0.0f));
}

}  // namespace
