// The animator: triggers, flags, states that play to their end, events and state behaviours.
#include "UiFixture.h"
#include "engine/ui/Animator.h"

TEST_F(UiTest, ShowAndHideTweensRunOnRealTimeWhilePaused) {
    RectTransform* window = UiFactory::CreateElement(root, "Window", {0.5f, 0.5f}, {10, 20}, {400, 300});
    Animator* a = window->GetGameObject()->AddComponent<Animator>();
    Animator::AddShowHide(*a, Animator::ShowHideStyle::SlideFromBottom, 0.25f);
    Time::SetTimeScale(0.0f);  // the game is paused: windows still animate
    Frame();
    CanvasGroup* g = window->GetGameObject()->GetComponent<CanvasGroup>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(a->CurrentState(), "Hidden");
    EXPECT_EQ(g->Alpha, 0.0f);
    a->SetTrigger("Show");
    Frame(8);
    EXPECT_EQ(a->CurrentState(), "Showing");
    EXPECT_GT(g->Alpha, 0.2f);
    EXPECT_LT(g->Alpha, 1.0f);
    EXPECT_LT(window->AnchoredPosition().y, 20.0f);
    Frame(10);
    EXPECT_EQ(a->CurrentState(), "Shown");
    EXPECT_EQ(g->Alpha, 1.0f);
    EXPECT_EQ(window->AnchoredPosition(), Vector2(10, 20));  // back where it was authored
    EXPECT_TRUE(a->GetBool("Visible"));
    // A second Show while shown is used up: it cannot fire after the next Hide.
    a->SetTrigger("Show");
    Frame();
    EXPECT_FALSE(a->IsTriggerSet("Show"));
    // A show that interrupts a hide carries on from the same alpha.
    a->SetTrigger("Hide");
    Frame(6);
    const float mid = g->Alpha;
    EXPECT_LT(mid, 1.0f);
    a->SetTrigger("Show");
    Frame();
    EXPECT_EQ(a->CurrentState(), "Showing");
    EXPECT_NEAR(g->Alpha, mid, 0.12f);
    Frame(20);
    a->SetTrigger("Hide");
    Frame(20);
    EXPECT_EQ(a->CurrentState(), "Hidden");
    EXPECT_EQ(g->Alpha, 0.0f);
    EXPECT_FALSE(a->GetBool("Visible"));
    Time::SetTimeScale(1.0f);
}

TEST_F(UiTest, StatesFollowFlagsAndCallTheirBehavioursAndEvents) {
    struct Counter : AnimatorStateBehaviour {
        int enters = 0, exits = 0;
        void OnStateEnter(Animator&) override { ++enters; }
        void OnStateExit(Animator& a) override {
            ++exits;
            a.ResetTrigger("Pulse");  // the game's "reset this trigger on exit" behaviour
        }
    };
    auto counter = std::make_shared<Counter>();
    GameObject* go = UiFactory::CreateElement(root, "Warning")->GetGameObject();
    Animator* a = go->AddComponent<Animator>();
    int ticks = 0;
    a->AddState({"Idle", 0, false, {{TweenProperty::Scale, {{0, 1}}}}, {}, {}});
    a->AddState({"Blink", 0.5f, true, {{TweenProperty::Scale, {{0, 1}, {0.25f, 1.5f}, {0.5f, 1}}}},
                 {{0.25f, [&] { ++ticks; }}}, {counter}});
    a->AddTransition({"Idle", "Blink", "", "WrongWay", true});
    a->AddTransition({"Blink", "Idle", "", "WrongWay", false});
    Frame();
    EXPECT_EQ(a->CurrentState(), "Idle");
    a->SetBool("WrongWay", true);
    a->SetTrigger("Pulse");
    Frame(60);  // one second of a half-second loop: the event fires twice
    EXPECT_EQ(a->CurrentState(), "Blink");
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(counter->enters, 1);
    a->SetBool("WrongWay", false);
    Frame();
    EXPECT_EQ(a->CurrentState(), "Idle");
    EXPECT_EQ(counter->exits, 1);
    EXPECT_FALSE(a->IsTriggerSet("Pulse"));
    EXPECT_EQ(go->GetTransform().LocalScale().x, 1.0f);
}
