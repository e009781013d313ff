// What the car hands to the parts above it: the name label, the collision sound, the paint.
#include "engine/core/Templates.h"
#include "game/config/B.h"
#include "tests/game/vehicle/VehicleTestFixture.h"

namespace {

// These tests replace CarHooks callbacks with recording lambdas, run whole cars in the fixture's
// World and check what reached the hooks, the paint probes and the fake skid effects. Hooks are
// installed before the car is created, because label creation already consults them. The lambdas
// capture test locals by reference, so a test steers a running car by changing a local such as the
// visibility flag. PaintProbe keeps the last preset and a call count, which tells one repaint from
// several.
class PaintProbe final : public Component, public ISetColor {
public:
    GameBalance::CarColorPreset Last;
    int Calls = 0;
    void SetColor(const GameBalance::CarColorPreset& c) override {
        Last = c;
        ++Calls;
    }
};

}  // namespace

TEST_F(VehicleTest, NameLabelIsCreatedHiddenAndFollowsTheShowNamesToggle) {
    GameBalance::MultiplayerSettings* mp = B::MultiplayerSettings();
    ASSERT_NE(mp, nullptr);
    // The settings record is edited in place through the pointer, so the old template name is kept
    // here and written back at the end of the test. Without that, later tests using the same
    // record would still see the test label.
    const std::string savedTemplate = mp->m_NickNameInWorld;
    mp->m_NickNameInWorld = "Test/NameLabel";
    Templates::Register("Test/NameLabel", [](GameObject&) {});
    std::string text;
    std::function<void(bool)> toggle;
    bool userControl = false;
    CarHooks::HasRaceEntity = [] { return true; };
    CarHooks::PlayerNameOf = [](const CarController&) { return std::string("Emma(b)"); };
    CarHooks::SetNameLabelText = [&](GameObject&, const std::string& t) { text = t; };
    int asked = 0;
    CarHooks::SubscribeShowNickNames = [&](std::function<void(bool)> f) {
        // Calls 1 and 2 answer false and the third stores the callback and answers true. The car
        // must therefore retry after a refusal and stop asking after a success: five steps would
        // allow more calls, yet the count has to end at exactly 3.
        if (++asked < 3) return false;  // the pause menu appears on the third frame
        toggle = std::move(f);
        return true;
    };
    CarHooks::HasUserControl = [&](const CarController&) { return userControl; };

    CarTestDrive d(*world, CarTemplates().front());
    d.Run(5);
    GameObject* label = d.Car().NickNameText.Get();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetTransform().Parent(), &d.Car().GetTransform());
    EXPECT_FLOAT_EQ(label->GetTransform().LocalPosition().y, mp->NickNameY());
    EXPECT_EQ(text, "Emma(b)");
    EXPECT_FALSE(label->ActiveSelf());
    EXPECT_EQ(asked, 3);
    ASSERT_TRUE(toggle);
    toggle(true);
    EXPECT_TRUE(label->ActiveSelf());
    // The flag changes after the label exists, so this passes only if the toggle asks
    // HasUserControl when it is called rather than remembering the answer from creation.
    userControl = true;
    toggle(false);
    EXPECT_TRUE(label->ActiveSelf()) << "the player's own car ignores the toggle";
    mp->m_NickNameInWorld = savedTemplate;
}

TEST_F(VehicleTest, OnlineCarsGetNoLabelButTheCollisionSound) {
    GameBalance::MultiplayerSettings* mp = B::MultiplayerSettings();
    const std::string savedTemplate = mp->m_NickNameInWorld;
    mp->m_NickNameInWorld = "Test/NameLabel";
    Templates::Register("Test/NameLabel", [](GameObject&) {});
    // A race entity and a valid template are both present, as in the label test, so the
    // multiplayer answer is what keeps the label away.
    CarHooks::IsMultiplayer = [] { return true; };
    CarHooks::HasRaceEntity = [] { return true; };
    int sounds = 0;
    CarHooks::PlayCollisionSound = [&](CarController&, const Collision*) { ++sounds; };
    CarTestDrive d(*world, CarTemplates().front());
    d.Run(3);
    EXPECT_FALSE(d.Car().NickNameText);
    // Raised by hand with a null collision: the test needs the action to reach the sound hook
    // once, and the hook here never reads the collision.
    d.Car().CollisionAction.Invoke(d.Car(), nullptr);
    EXPECT_EQ(sounds, 1);
    mp->m_NickNameInWorld = savedTemplate;
}

TEST_F(VehicleTest, SetColorPaintsEveryPartInactiveOnesIncluded) {
    CarTestDrive d(*world, CarTemplates().front());
    GameObject* body = d.Car().GetTransform().Find("Body")->GetGameObject();
    // The probes join the hierarchy after the car is built, so SetColor has to find them when it
    // is called. The second sits on an inactive grandchild, which a search limited to active
    // objects would miss.
    auto* a = body->AddComponent<PaintProbe>();
    GameObject* hidden = GameObject::Create("Spoiler", &body->GetTransform());
    auto* b = hidden->AddComponent<PaintProbe>();
    hidden->SetActive(false);
    GameBalance::CarColorPreset red{Color(1, 0, 0, 1), 0.7f};
    d.Car().SetColor(red);
    EXPECT_EQ(a->Calls, 1);
    EXPECT_EQ(b->Calls, 1);
    EXPECT_EQ(b->Last, red);
}

namespace {

// Each request creates a new trail object, so the size of Trails equals the number of requests.
// Smoke adds up particle counts rather than calls, and returned trails are only counted, never
// reused or destroyed.
class FakeSkidEffects final : public ISkidEffects {
public:
    int Smoke = 0, Freed = 0;
    std::vector<GameObject*> Trails;
    void EmitSmoke(int, const Vector3&, int count) override { Smoke += count; }
    GameObject* GetTrail(const Vector3& position) override {
        GameObject* t = GameObject::Create("Trail");
        t->GetTransform().SetPosition(position);
        Trails.push_back(t);
        return t;
    }
    void SetFreeTrail(GameObject*) override { ++Freed; }
};

}  // namespace

TEST_F(VehicleTest, SkiddingWheelsLeaveTrailsAndSmokeOnlyWhenSeen) {
    FakeSkidEffects fx;
    bool visible = false;
    CarHooks::SkidEffects = [&] { return &fx; };
    CarHooks::IsRendererVisible = [&](GameObject&) { return visible; };
    CarTestDrive d(*world, CarTemplates().front(), {0, 0, -450});
    d.Settle();
    d.SetControls(0, 1, false);
    // The callback returns true to keep going, so this accelerates until 60 km/h or for 1000 steps
    // at most.
    d.Run(1000, [&] { return d.Car().SpeedInHour() < 60.0f; });
    d.SetControls(0, 0, true);  // locked rear wheels slide
    world->Frame(1.0f / 60.0f);
    d.Run(20);
    world->Frame(1.0f / 60.0f);
    EXPECT_EQ(fx.Smoke, 0) << "off screen: no smoke";
    ASSERT_GE(fx.Trails.size(), 2u) << "but the rear wheels draw trails";
    const Wheel& rear = d.Car().Wheels()[2];
    ASSERT_TRUE(rear.Trail);
    EXPECT_EQ(rear.Trail->GetTransform().Parent(), &rear.PhysicsWheel->GetTransform());
    // Placed at contact height + TrailOffsetY, then carried by the wheel (it moves a little since).
    EXPECT_NEAR(rear.Trail->GetTransform().Position().y, rear.Hit.point.y + B::GraphicsSettings()->TrailOffsetY(), 0.03f);
    visible = true;
    world->Frame(1.0f / 60.0f);
    EXPECT_GT(fx.Smoke, 0);
    size_t trails = fx.Trails.size();
    world->Frame(1.0f / 60.0f);
    EXPECT_EQ(fx.Trails.size(), trails) << "one trail per skid, not per frame";

    // A slip exactly at the threshold is no skid: the trail goes back to the pool.
    Wheel& w = d.Car().Wheels()[2];
    // Setting the threshold to the wheel's own current slip makes both sides equal, which
    // separates a strict comparison from an inclusive one. UpdateVisual is called directly so that
    // no physics step can change the slip in between.
    w.SlipForGenerateParticle = w.CurrentMaxSlip();
    w.UpdateVisual(true);
    EXPECT_FALSE(w.Trail);
    // At least one, not exactly one, since other wheels may have returned trails earlier in the
    // run.
    EXPECT_GE(fx.Freed, 1);
}
