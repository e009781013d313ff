// Rigid bodies, contacts, layers, triggers and collision callbacks.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PhysicsFixture.h"
#include "engine/core/Time.h"

namespace {

struct Recorder : Component {
    std::vector<std::string> events;
    std::vector<Collision> collisions;
    void OnCollisionEnter(const Collision& c) override {
        collisions.push_back(c);
        events.push_back("collide:" + c.gameObject->Name());
    }
    void OnTriggerEnter(Collider& c) override { events.push_back("enter:" + c.GetGameObject()->Name()); }
    void OnTriggerExit(Collider& c) override { events.push_back("exit:" + c.GetGameObject()->Name()); }
};

using BodyTest = PhysicsFixture;

struct RestCase {
    const char* name;
    bool meshGround;
    bool sphere;
    float restY;  // expected height of the body's origin at rest
};

class RestTest : public PhysicsFixture, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestTest, FallsAndComesToRest) {
    const RestCase& c = GetParam();
    if (c.meshGround) GroundMesh(0.0f, 20, 2.0f);
    else StaticBox({0, -0.5f, 0}, {40, 1, 40});
    Rigidbody* rb = c.sphere ? DynamicSphere({0.3f, 1.2f, -0.7f}, 0.5f, 10) : DynamicBox({0.3f, 1.2f, -0.7f}, {1, 1, 1}, 10);
    world.StepFixed(10);
    EXPECT_LT(rb->Position().y, 1.15f) << "it falls";
    world.StepFixed(200);
    EXPECT_NEAR(rb->Position().y, c.restY, 0.03f);
    EXPECT_LT(rb->Velocity().Magnitude(), 0.05f);
    EXPECT_NEAR(rb->Position().x, 0.3f, 0.02f) << "no drift sideways";
}

INSTANTIATE_TEST_SUITE_P(Grounds, RestTest,
                         ::testing::Values(RestCase{"BoxOnBox", false, false, 0.5f},
                                           RestCase{"SphereOnBox", false, true, 0.5f},
                                           RestCase{"BoxOnMesh", true, false, 0.5f},
                                           RestCase{"SphereOnMesh", true, true, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyTest, IgnoredLayerPairFallsThroughAndOthersStillCollide) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40}, /*layer*/ 9);
    Physics::IgnoreLayerCollision(8, 9, true);
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(9, 8)) << "the matrix is symmetric";
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(8, 8));
    Rigidbody* ghost = DynamicBox({0, 2, 0}, {1, 1, 1}, 1, /*layer*/ 8);
    Rigidbody* solid = DynamicBox({5, 2, 0}, {1, 1, 1}, 1, /*layer*/ 0);
    world.StepFixed(100);
    EXPECT_LT(ghost->Position().y, -3.0f);
    EXPECT_NEAR(solid->Position().y, 0.5f, 0.03f);

    // Switching the pair back on takes effect for bodies already overlapping in the broadphase.
    Physics::IgnoreLayerCollision(8, 9, false);
    Rigidbody* late = DynamicBox({-5, 2, 0}, {1, 1, 1}, 1, 8);
    world.StepFixed(100);
    EXPECT_NEAR(late->Position().y, 0.5f, 0.03f);
}

TEST_F(BodyTest, LayerChangeAtRunTimeIsHonoured) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40}, 9);
    Physics::IgnoreLayerCollision(8, 9, true);
    Rigidbody* rb = DynamicBox({0, 0.6f, 0}, {1, 1, 1}, 1, 0);
    world.StepFixed(50);
    ASSERT_NEAR(rb->Position().y, 0.5f, 0.03f);
    rb->GetGameObject()->SetLayer(8);
    world.StepFixed(50);
    EXPECT_LT(rb->Position().y, -1.0f);
}

TEST_F(BodyTest, TriggerEntersAndExitsOnceEachOnBothSides) {
    GameObject* zone = StaticBox({0, 0, 5}, {4, 4, 2});
    zone->SetName("zone");
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    auto* zoneRec = zone->AddComponent<Recorder>();
    Rigidbody* rb = DynamicBox({0, 0, 0}, {1, 1, 1}, 1);
    rb->GetGameObject()->SetName("car");
    rb->SetUseGravity(false);
    auto* carRec = rb->GetGameObject()->AddComponent<Recorder>();
    rb->SetVelocity({0, 0, 5});
    world.StepFixed(150);  // 3 s: passes through the 2 m zone and well beyond
    EXPECT_GT(rb->Position().z, 10.0f) << "a trigger does not stop the body";
    EXPECT_EQ(zoneRec->events, (std::vector<std::string>{"enter:car", "exit:car"}));
    EXPECT_EQ(carRec->events, (std::vector<std::string>{"enter:zone", "exit:zone"}));
}

TEST_F(BodyTest, TriggerOnChildOfBodyReachesTheBodysComponents) {
    GameObject* zone = StaticBox({0, 0, 5}, {4, 4, 2});
    zone->SetName("zone");
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    GameObject* car = GameObject::Create("car");
    auto* rb = car->AddComponent<Rigidbody>();
    GameObject* shell = GameObject::Create("shell", &car->GetTransform());
    shell->GetTransform().SetLocalPosition({0, 0.5f, 0});
    shell->AddComponent<BoxCollider>();
    auto* carRec = car->AddComponent<Recorder>();
    rb->SetUseGravity(false);
    rb->SetVelocity({0, 0, 5});
    world.StepFixed(150);
    EXPECT_EQ(carRec->events, (std::vector<std::string>{"enter:zone", "exit:zone"}));
}

// Turned boxes meet where their faces, corners or edges first touch, not where their bounds do.
struct TurnedTriggerCase {
    const char* name;
    Vector3 zoneEuler, zoneSize;  // the trigger, centred at the origin
    bool sphere;                  // else a 1 m cube
    Vector3 bodyEuler, from, velocity;
    bool zoneFrame;  // from and velocity are given in the zone's frame
    float enterAt, exitAt;  // distance travelled at the first touch and at parting; < 0: never
};

class TurnedTriggerTest : public PhysicsFixture, public ::testing::WithParamInterface<TurnedTriggerCase> {};

TEST_P(TurnedTriggerTest, EntersAtFirstTouchAndExitsOnceApart) {
    const TurnedTriggerCase& c = GetParam();
    const Quaternion turn = Quaternion::Euler(c.zoneEuler);
    GameObject* zone = StaticBox({0, 0, 0}, c.zoneSize, 0, turn);
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    const Vector3 from = c.zoneFrame ? turn * c.from : c.from;
    Rigidbody* rb = c.sphere ? DynamicSphere(from, 0.5f, 1) : DynamicBox(from, {1, 1, 1}, 1);
    rb->GetTransform().SetRotation(Quaternion::Euler(c.bodyEuler));
    rb->SetUseGravity(false);
    rb->SetVelocity(c.zoneFrame ? turn * c.velocity : c.velocity);
    struct At : Component {
        Rigidbody* body = nullptr;
        Vector3 from;
        std::vector<float> enters, exits;
        float Travelled() const { return (body->Position() - from).Magnitude(); }
        void OnTriggerEnter(Collider&) override { enters.push_back(Travelled()); }
        void OnTriggerExit(Collider&) override { exits.push_back(Travelled()); }
    };
    auto* at = zone->AddComponent<At>();
    at->body = rb;
    at->from = from;
    world.StepFixed(200);  // 4 s
    const float step = c.velocity.Magnitude() * 0.02f;
    if (c.enterAt < 0.0f) {
        EXPECT_TRUE(at->enters.empty()) << "the body passes through the zone's bounds only";
        EXPECT_TRUE(at->exits.empty());
        return;
    }
    ASSERT_EQ(at->enters.size(), 1u);
    ASSERT_EQ(at->exits.size(), 1u);
    // Events come at the end of the step that found the touch: up to two steps after it.
    EXPECT_GE(at->enters[0], c.enterAt - 0.01f);
    EXPECT_LE(at->enters[0], c.enterAt + 2.0f * step + 0.01f);
    EXPECT_GE(at->exits[0], c.exitAt - 0.01f);
    // Shapes other than boxes go through Bullet's contact manifolds, which keep a touching point
    // for a while after the shapes part: the exit comes late there (about 1.3 m at 2 m/s).
    if (!c.sphere) EXPECT_LE(at->exits[0], c.exitAt + 2.0f * step + 0.03f);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TurnedTriggerTest,
    ::testing::Values(
        // A cube turned 45 degrees leads with its edge: touches 0.707 m ahead of its centre.
        TurnedTriggerCase{"TurnedCubeIntoAFace", {0, 0, 0}, {4, 4, 2}, false, {0, 45, 0}, {0, 0, -4}, {0, 0, 2}, false, 4.0f - 1.0f - 0.7071f, 4.0f + 1.0f + 0.7071f},
        // Two ridges crossing at right angles: only the axis across both edges parts them.
        TurnedTriggerCase{"RidgeOverRidge", {45, 0, 0}, {1, 1, 1}, false, {0, 0, 45}, {0, 3, 0}, {0, -2, 0}, false, 3.0f - 1.4142f, 3.0f + 1.4142f},
        // Alongside a long zone turned 45 degrees: inside its bounds all the way, never touching.
        TurnedTriggerCase{"AlongsideATurnedZone", {0, 45, 0}, {20, 2, 2}, false, {0, 0, 0}, {-6, 0, 4}, {3, 0, 0}, true, -1.0f, -1.0f},
        // A turned cube through a turned zone, square to the zone's faces.
        TurnedTriggerCase{"TurnedCubeThroughATurnedZone", {0, 30, 0}, {4, 4, 2}, false, {0, 30, 0}, {0, 0, -4}, {0, 0, 2}, true, 4.0f - 1.0f - 0.5f, 4.0f + 1.0f + 0.5f},
        // A sphere goes Bullet's general way (its exit is only checked not to come early).
        TurnedTriggerCase{"SphereIntoAZone", {0, 30, 0}, {4, 4, 2}, true, {0, 0, 0}, {0, 0, -4}, {0, 0, 2}, true, 4.0f - 1.0f - 0.5f, 4.0f + 1.0f + 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

// A zone's life while a body rests in it or passes through: the events each side gets, and
// the step of each. Box bodies and other shapes meet a zone by different paths.
struct ZoneLifeCase {
    const char* name;
    bool sphere;
    Vector3 velocity;  // of the body, which starts at the origin
    // Acts on the zone (a 4 m cube at the origin, child of an active group) before step `step`.
    void (*act)(GameObject& zone, GameObject& group, int step);
    std::vector<std::string> events;  // the body's, each as "enter ZONE@STEP" or "exit ZONE@STEP"
};

class ZoneLifeTest : public PhysicsFixture, public ::testing::WithParamInterface<ZoneLifeCase> {};

TEST_P(ZoneLifeTest, EventsFollowWhatHappensToTheZone) {
    const ZoneLifeCase& c = GetParam();
    GameObject* group = GameObject::Create("group");
    GameObject* zone = GameObject::Create("zone", &group->GetTransform());
    auto* box = zone->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    box->SetSize({4, 4, 4});
    Rigidbody* rb = c.sphere ? DynamicSphere({0, 0, 0}, 0.5f, 1) : DynamicBox({0, 0, 0}, {1, 1, 1}, 1);
    rb->SetUseGravity(false);
    rb->SetVelocity(c.velocity);
    struct Log : Component {
        int step = 0;
        std::vector<std::string> events;
        void OnTriggerEnter(Collider& z) override { events.push_back("enter " + z.GetGameObject()->Name() + "@" + std::to_string(step)); }
        void OnTriggerExit(Collider& z) override { events.push_back("exit " + z.GetGameObject()->Name() + "@" + std::to_string(step)); }
    };
    auto* log = rb->GetGameObject()->AddComponent<Log>();
    for (int step = 0; step < 100; ++step) {
        log->step = step;
        if (c.act) c.act(*zone, *group, step);
        world.StepFixed(1);
    }
    EXPECT_EQ(log->events, c.events);
}

// Zone actions of the table.
void AddedLateThenDestroyed(GameObject& zone, GameObject&, int step) {
    if (step == 0) zone.SetActive(false);  // as if it did not exist yet
    if (step == 10) zone.SetActive(true);
    if (step == 20) Destroy(&zone);  // gone while the body is in it: no exit
}
void MovedOntoAndOff(GameObject& zone, GameObject&, int step) {
    if (step == 0) zone.GetTransform().SetPosition({10, 0, 0});
    if (step == 10) zone.GetTransform().SetPosition({0, 0, 0});
    if (step == 20) zone.GetTransform().SetPosition({0, 10, 0});
}
void FollowsThenLeaves(GameObject& zone, GameObject&, int step) {
    // Moves with the body (2 m/s along z) for 20 steps, then stops: the body leaves its far face.
    if (step < 20) zone.GetTransform().SetPosition({0, 0, 0.04f * static_cast<float>(step)});
}
void DeactivatedAndBack(GameObject& zone, GameObject&, int step) {
    if (step == 10) zone.SetActive(false);  // leaves without an exit
    if (step == 20) zone.SetActive(true);   // and is entered again
}
void GroupSwitchedOnAroundTheBody(GameObject&, GameObject& group, int step) {
    if (step == 0) group.SetActive(false);
    if (step == 10) group.SetActive(true);
    if (step == 20) group.SetActive(false);
}
void ShrunkAwayAndBack(GameObject& zone, GameObject&, int step) {
    auto* box = zone.GetComponent<BoxCollider>();
    if (step == 10) {
        box->SetSize({1, 1, 1});
        box->SetCenter({5, 0, 0});
    }
    if (step == 20) box->SetCenter({0, 0, 0});
}
void MovedToAnIgnoredLayer(GameObject& zone, GameObject&, int step) {
    if (step == 0) Physics::IgnoreLayerCollision(7, 0, true);
    if (step == 10) zone.SetLayer(7);
    if (step == 20) zone.SetLayer(0);
}
void ASecondZoneOverlapsTheFirst(GameObject&, GameObject& group, int step) {
    if (step != 0) return;
    GameObject* next = GameObject::Create("next", &group.GetTransform());
    next->GetTransform().SetPosition({0, 0, 3.5f});
    auto* box = next->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    box->SetSize({4, 4, 4});
}
void LayerIgnoredForAWhile(GameObject& zone, GameObject&, int step) {
    if (step == 0) zone.SetLayer(7);
    if (step == 10) Physics::IgnoreLayerCollision(7, 0, true);
    if (step == 20) Physics::IgnoreLayerCollision(7, 0, false);
}

std::vector<ZoneLifeCase> ZoneLifeCases() {
    std::vector<ZoneLifeCase> cases;
    for (bool sphere : {false, true}) {
        auto add = [&](const char* name, Vector3 v, void (*act)(GameObject&, GameObject&, int),
                       std::vector<std::string> events) { cases.push_back({name, sphere, v, act, std::move(events)}); };
        add("RestsInside", {}, nullptr, {"enter zone@0"});
        add("AddedLateThenDestroyed", {}, AddedLateThenDestroyed, {"enter zone@10"});
        add("MovedOntoAndOff", {}, MovedOntoAndOff, {"enter zone@10", "exit zone@20"});
        // Leaves once the zone stops: its far face at 0.76 + 2 m, the body's back 0.5 m behind
        // its centre, apart by 2 cm at 3.28 m travelled (0.04 m a step). A sphere's rounded
        // margin lets it go a step sooner.
        add("FollowsItsBody", {0, 0, 2}, FollowsThenLeaves, {"enter zone@0", sphere ? "exit zone@82" : "exit zone@83"});
        add("DeactivatedAndBack", {}, DeactivatedAndBack, {"enter zone@0", "enter zone@20"});
        add("GroupSwitchedOnAroundTheBody", {}, GroupSwitchedOnAroundTheBody, {"enter zone@10"});
        add("ShrunkAwayAndBack", {}, ShrunkAwayAndBack, {"enter zone@0", "exit zone@10", "enter zone@20"});
        add("LayerIgnoredForAWhile", {}, LayerIgnoredForAWhile, {"enter zone@0", "exit zone@10", "enter zone@20"});
        add("MovedToAnIgnoredLayer", {}, MovedToAnIgnoredLayer, {"enter zone@0", "exit zone@10", "enter zone@20"});
        // At 0.2 m a step into a zone that overlaps the first from 1.5 to 2 m: the later zone is
        // entered while the body is still in the first, which it leaves afterwards.
        add("ASecondZoneOverlapsTheFirst", {0, 0, 10}, ASecondZoneOverlapsTheFirst,
            {"enter zone@0", "enter next@5", "exit zone@13", "exit next@31"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneLifeTest, ::testing::ValuesIn(ZoneLifeCases()), [](const auto& info) {
    return std::string(info.param.sphere ? "Sphere" : "Box") + info.param.name;
});

TEST_F(BodyTest, CollisionEnterOnceWithOtherColliderAndImpactVelocity) {
    GameObject* ground = StaticBox({0, -0.5f, 0}, {40, 1, 40});
    ground->SetName("ground");
    auto* groundRec = ground->AddComponent<Recorder>();
    Rigidbody* ball = DynamicSphere({0, 5.5f, 0}, 0.5f, 2);
    auto* ballRec = ball->GetGameObject()->AddComponent<Recorder>();
    world.StepFixed(250);  // falls 5 m in about 1 s, then rests for 4 s
    ASSERT_EQ(ballRec->collisions.size(), 1u) << "one enter, no flicker while resting";
    ASSERT_EQ(groundRec->collisions.size(), 1u);
    const Collision& c = ballRec->collisions[0];
    EXPECT_EQ(c.collider.Get(), ground->GetComponent<BoxCollider>());
    EXPECT_FALSE(c.rigidbody) << "static geometry has no body";
    float impact = std::sqrt(2.0f * 9.81f * 5.0f);
    EXPECT_NEAR(c.relativeVelocity.y, -impact, 0.6f) << "this side minus the other: the ball moves down";
    ASSERT_GE(c.ContactCount(), 1);
    EXPECT_GT(c.GetContact(0).normal.y, 0.9f) << "normal from the ground toward the ball";
    EXPECT_NEAR(c.GetContact(0).point.y, 0.0f, 0.1f);
    EXPECT_GT(c.impulse.y, 0.0f);
    const Collision& g = groundRec->collisions[0];
    EXPECT_EQ(g.collider.Get(), ball->GetComponent<SphereCollider>());
    EXPECT_EQ(g.rigidbody.Get(), ball);
    EXPECT_NEAR(g.relativeVelocity.y, impact, 0.6f);
    EXPECT_LT(g.GetContact(0).normal.y, -0.9f);
}

TEST_F(BodyTest, CompoundChildCollidersBelongToTheBody) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40});
    GameObject* car = GameObject::Create("car");
    car->GetTransform().SetPosition({0, 3, 0});
    auto* rb = car->AddComponent<Rigidbody>();
    rb->SetMass(100);
    // Collider added on a child after the body: it still becomes part of the body.
    GameObject* chassis = GameObject::Create("chassis", &car->GetTransform());
    chassis->GetTransform().SetLocalPosition({0, 1.0f, 0});
    chassis->AddComponent<BoxCollider>()->SetSize({2, 0.5f, 4});
    auto* rec = car->AddComponent<Recorder>();
    world.StepFixed(150);
    // Chassis bottom at 1.0 - 0.25 above the root: the root rests 0.75 below ground level.
    EXPECT_NEAR(rb->Position().y, -0.75f, 0.03f);
    EXPECT_NEAR(chassis->GetTransform().Position().y, 0.25f, 0.03f) << "children follow the body";
    ASSERT_EQ(rec->collisions.size(), 1u);
    EXPECT_EQ(rec->collisions[0].GetContact(0).thisCollider, chassis->GetComponent<BoxCollider>());
    EXPECT_EQ(chassis->GetComponent<BoxCollider>()->AttachedRigidbody(), rb);
}

TEST_F(BodyTest, BodyAt250KmhStaysOutsideAThinWall) {
    // At 250 km/h the body moves 1.39 m per step, far more than the wall is thick.
    for (float thickness : {0.3f, 0.1f}) {
        GameObject* wall = StaticBox({0, 0, 30}, {20, 6, thickness});
        float face = 30.0f - thickness * 0.5f;
        Rigidbody* car = DynamicBox({0, 0, 0}, {1.8f, 1.2f, 4.4f}, 1200);
        car->SetUseGravity(false);
        car->SetVelocity({0, 0, 250.0f / 3.6f});
        for (int i = 0; i < 100; ++i) {
            world.StepFixed(1);
            ASSERT_LT(car->Position().z, face) << "thickness " << thickness << " step " << i;
        }
        EXPECT_LT(car->Position().z, face - 2.2f + 0.05f) << "ends up in front of the wall";
        Destroy(wall);
        Destroy(car->GetGameObject());
        world.StepFixed(1);
    }
}

TEST_F(BodyTest, ForceModesAndPointVelocity) {
    struct Case {
        ForceMode mode;
        Vector3 v;       // input
        float expectVx;  // velocity after one step of a 2 kg body
    };
    const Case cases[] = {
        {ForceMode::Force, {100, 0, 0}, 100.0f / 2.0f * 0.02f},
        {ForceMode::Acceleration, {100, 0, 0}, 100.0f * 0.02f},
        {ForceMode::Impulse, {10, 0, 0}, 5.0f},
        {ForceMode::VelocityChange, {10, 0, 0}, 10.0f},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        Rigidbody* rb = DynamicSphere({x += 10.0f, 50, 0}, 0.5f, 2);
        rb->SetUseGravity(false);
        rb->AddForce(c.v, c.mode);
        world.StepFixed(1);
        EXPECT_NEAR(rb->Velocity().x, c.expectVx, 1e-3f) << static_cast<int>(c.mode);
        world.StepFixed(1);
        EXPECT_NEAR(rb->Velocity().x, c.expectVx, 1e-3f) << "forces last one step only";
    }
    Rigidbody* spin = DynamicSphere({0, 50, 0}, 0.5f, 2);
    spin->SetUseGravity(false);
    spin->SetAngularVelocity({0, 2, 0});  // turning right seen from above
    Vector3 pv = spin->GetPointVelocity(spin->Position() + Vector3{0, 0, 1});
    EXPECT_NEAR(pv.x, 2.0f, 1e-4f) << "a point ahead of the centre moves to the right";
}

TEST_F(BodyTest, TeleportsKeepTheBodyWhereGameCodePutsIt) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40});
    Rigidbody* rb = DynamicBox({0, 0.5f, 0}, {1, 1, 1}, 10);
    world.StepFixed(20);
    rb->SetPosition({10, 0.5f, 3});
    rb->SetRotation(Quaternion::Euler(0, 90, 0));
    EXPECT_NEAR(rb->GetTransform().Position().x, 10.0f, 1e-5f);
    world.StepFixed(20);
    EXPECT_NEAR(rb->Position().x, 10.0f, 0.02f);
    EXPECT_NEAR(rb->Position().z, 3.0f, 0.02f);
    // Moving the Transform directly teleports as well.
    rb->GetTransform().SetPosition({-7, 0.5f, 0});
    world.StepFixed(20);
    EXPECT_NEAR(rb->Position().x, -7.0f, 0.02f);
}

TEST_F(BodyTest, KinematicBodyFollowsItsTransformAndPushes) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40});
    Rigidbody* pusher = DynamicBox({0, 0.5f, 0}, {1, 1, 1}, 10);
    pusher->SetIsKinematic(true);
    Rigidbody* box = DynamicBox({2, 0.5f, 0}, {1, 1, 1}, 1);
    world.StepFixed(10);
    for (int i = 0; i < 100; ++i) {
        pusher->MovePosition(pusher->Position() + Vector3{0.03f, 0, 0});
        world.StepFixed(1);
    }
    EXPECT_NEAR(pusher->Position().x, 3.0f, 1e-3f);
    EXPECT_GT(box->Position().x, 3.4f) << "the dynamic box was pushed ahead";
}

TEST_F(BodyTest, SleepsAtRestAndForcesWakeIt) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40});
    Rigidbody* rb = DynamicBox({0, 0.5f, 0}, {1, 1, 1}, 10);
    world.StepFixed(200);
    EXPECT_TRUE(rb->IsSleeping());
    rb->AddForce({0, 0, 2000});
    EXPECT_FALSE(rb->IsSleeping());
    world.StepFixed(5);
    EXPECT_GT(rb->Position().z, 0.01f);
}

TEST_F(BodyTest, DisabledColliderTakesNoPart) {
    GameObject* floor = StaticBox({0, -0.5f, 0}, {40, 1, 40});
    floor->GetComponent<BoxCollider>()->SetEnabled(false);
    Rigidbody* rb = DynamicBox({0, 1, 0}, {1, 1, 1}, 1);
    world.StepFixed(50);
    EXPECT_LT(rb->Position().y, -1.0f);
    EXPECT_FALSE(Physics::Raycast({0, 10, 0}, Vector3::Down(), 8.0f));
}

TEST_F(BodyTest, CallbacksMayDeactivateOrDestroyWhatTheyTouch) {
    // A reset zone that switches off whatever enters it, and a floor that destroys what lands.
    struct Switcher : Component {
        int enters = 0;
        void OnTriggerEnter(Collider& other) override {
            ++enters;
            Rigidbody* rb = other.AttachedRigidbody();
            (rb ? rb->GetGameObject() : other.GetGameObject())->SetActive(false);
        }
    };
    struct Crusher : Component {
        int hits = 0;
        void OnCollisionEnter(const Collision& c) override {
            ++hits;
            Destroy(c.gameObject.Get());
        }
    };
    GameObject* zone = StaticBox({0, 0, 3}, {4, 4, 1});
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    auto* sw = zone->AddComponent<Switcher>();
    GameObject* floor = StaticBox({10, -0.5f, 0}, {4, 1, 4});
    auto* cr = floor->AddComponent<Crusher>();
    Rigidbody* a = DynamicBox({0, 0, 0}, {1, 1, 1}, 1);
    a->SetUseGravity(false);
    a->SetVelocity({0, 0, 5});
    Ref<GameObject> b = DynamicSphere({10, 2, 0}, 0.5f, 1)->GetGameObject();
    world.StepFixed(100);
    EXPECT_EQ(sw->enters, 1);
    EXPECT_FALSE(a->GetGameObject()->ActiveSelf());
    EXPECT_EQ(cr->hits, 1);
    EXPECT_FALSE(b) << "destroyed at the end of the step";
    // Back on somewhere else: it takes part again and meets the zone a second time.
    a->GetGameObject()->SetActive(true);
    a->SetPosition({0, 0, -5});
    a->SetVelocity({0, 0, 5});
    world.StepFixed(100);
    EXPECT_EQ(sw->enters, 2);
}

TEST_F(BodyTest, ResizingCollidersAtRunTimeReshapesBodiesAndGround) {
    GameObject* floor = StaticBox({0, -0.5f, 0}, {40, 1, 40});
    Rigidbody* rb = DynamicBox({0, 0.5f, 0}, {1, 1, 1}, 5);
    rb->SetSleepThreshold(0.0f);
    world.StepFixed(30);
    ASSERT_NEAR(rb->Position().y, 0.5f, 0.03f);
    rb->GetComponent<BoxCollider>()->SetSize({2, 2, 2});
    floor->GetComponent<BoxCollider>()->SetSize({40, 3, 40});  // the floor's top rises to 1
    world.StepFixed(100);
    EXPECT_NEAR(rb->Position().y, 2.0f, 0.05f);
    rb->GetComponent<BoxCollider>()->SetEnabled(false);  // no shape left: it falls through
    world.StepFixed(60);
    EXPECT_LT(rb->Position().y, 0.0f);
}

TEST_F(BodyTest, CapsulesAndConvexHullsRestOnTheirShapes) {
    StaticBox({0, -0.5f, 0}, {60, 1, 60});
    struct Case {
        int axis;         // capsule direction; -1: a convex hull of a 2 x 1 x 4 box
        float restY;      // expected height of the origin
    };
    const Case cases[] = {{0, 0.3f}, {1, 1.0f}, {2, 0.3f}, {-1, 0.5f}};
    std::vector<Rigidbody*> bodies;
    float x = -20.0f;
    for (const Case& c : cases) {
        GameObject* g = GameObject::Create("shape");
        g->GetTransform().SetPosition({x += 8.0f, 1.5f, 0});
        if (c.axis >= 0) {
            auto* cap = g->AddComponent<CapsuleCollider>();
            cap->SetRadius(0.3f);
            cap->SetHeight(2.0f);
            cap->SetDirection(c.axis);
        } else {
            auto* mc = g->AddComponent<MeshCollider>();
            std::vector<Vector3> v;
            for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 2.0f : -2.0f});
            mc->SetMesh(v, {0, 1, 2});
            mc->SetConvex(true);
        }
        auto* rb = g->AddComponent<Rigidbody>();
        rb->SetMass(10);
        if (c.axis == 1) rb->SetConstraints(FreezeRotation);  // a standing capsule would topple
        bodies.push_back(rb);
    }
    world.StepFixed(150);
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_NEAR(bodies[i]->Position().y, cases[i].restY, 0.05f) << i;
}

// Runs a pile of bodies and returns a hash of every body's pose and velocity bits per step.
std::vector<uint64_t> RunPile() {
    World world;
    GameObject* g = GameObject::Create("ground");
    g->GetTransform().SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>()->SetSize({40, 1, 40});
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 12; ++i) {
        GameObject* b = GameObject::Create("b");
        b->GetTransform().SetPositionAndRotation({0.3f * (i % 3), 0.6f + 1.1f * i, 0.2f * (i % 2)},
                                                 Quaternion::Euler(7.0f * i, 13.0f * i, 0));
        b->AddComponent<BoxCollider>();
        auto* rb = b->AddComponent<Rigidbody>();
        rb->SetMass(1.0f + i);
        bodies.push_back(rb);
    }
    std::vector<uint64_t> hashes;
    for (int s = 0; s < 300; ++s) {
        world.StepFixed(1);
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](float f) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            h = (h ^ bits) * 1099511628211ull;
        };
        for (Rigidbody* rb : bodies) {
            Vector3 p = rb->Position(), v = rb->Velocity();
            Quaternion q = rb->Rotation();
            for (float f : {p.x, p.y, p.z, v.x, v.y, v.z, q.x, q.y, q.z, q.w}) mix(f);
        }
        hashes.push_back(h);
    }
    return hashes;
}

TEST(PhysicsDeterminism, SamePileTwiceGivesTheSameStateEveryStep) {
    auto a = RunPile();
    auto b = RunPile();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "step " << i;
}

}  // namespace
