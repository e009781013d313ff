// Ray, sphere and overlap queries.
#include "PhysicsFixture.h"

namespace {

using QueryTest = PhysicsFixture;

// The three boxes lie on one vertical line, so a ray down from y = 10 tells by its hit height
// which of them the filters let through.
TEST_F(QueryTest, RaycastSkipsTriggersAndHonoursTheMask) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40}, 0);                     // floor, top at 0
    StaticBox({0, 2, 0}, {2, 1, 2}, 3);                           // layer-3 slab, top at 2.5
    // It shares layer 0 with the floor and lies above it, so for mask 1 << 0 only the trigger flag
    // keeps it from being the first hit.
    StaticBox({0, 5, 0}, {2, 1, 2}, 0)->GetComponent<BoxCollider>()->SetIsTrigger(true);  // trigger at 5
    struct Case {
        int mask;
        float expectY;
    };
    const Case cases[] = {
        {Physics::AllLayers, 2.5f},
        {1 << 0, 0.0f},  // the slab's layer is masked out
        {1 << 3, 2.5f},
        {1 << 5, -1.0f}, // nothing on that layer
    };
    for (const Case& c : cases) {
        RaycastHit hit;
        bool got = Physics::Raycast({0, 10, 0}, {0, -1, 0}, hit, 20.0f, c.mask);
        // An expectY of -1 stands for a miss; the surfaces to be hit are at 0 or above, so -0.5
        // separates the two.
        if (c.expectY < -0.5f) {
            EXPECT_FALSE(got) << c.mask;
            continue;
        }
        ASSERT_TRUE(got) << c.mask;
        EXPECT_NEAR(hit.point.y, c.expectY, 1e-3f) << c.mask;
        EXPECT_NEAR(hit.distance, 10.0f - c.expectY, 1e-3f);
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
        EXPECT_FALSE(hit.collider->IsTrigger());
    }
    EXPECT_FALSE(Physics::Raycast({0, 10, 0}, {0, -1, 0}, 4.0f)) << "max distance stops short of the slab";
    auto all = Physics::RaycastAll({0, 10, 0}, {0, -1, 0}, 20.0f);
    ASSERT_EQ(all.size(), 2u) << "the trigger is not among them";
    EXPECT_LT(all[0].distance, all[1].distance);
}

// No step runs before the rays, so the queries have to see the new colliders and the child
// positions at once. The car at x = 10 puts the spheres at x = 9 and 11, clear of the mesh, which
// ends at x = 2.
TEST_F(QueryTest, HitsReportBodyChildColliderAndMeshTriangle) {
    MeshCollider* mesh = GroundMesh(0.0f, 4, 1.0f);
    GameObject* car = GameObject::Create("car");
    car->GetTransform().SetPosition({10, 1, 0});
    auto* rb = car->AddComponent<Rigidbody>();
    rb->SetUseGravity(false);
    GameObject* a = GameObject::Create("a", &car->GetTransform());
    a->GetTransform().SetLocalPosition({-1, 0, 0});
    auto* ca = a->AddComponent<SphereCollider>();
    GameObject* b = GameObject::Create("b", &car->GetTransform());
    b->GetTransform().SetLocalPosition({1, 0, 0});
    auto* cb = b->AddComponent<SphereCollider>();
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({11, 5, 0}, Vector3::Down(), hit));
    EXPECT_EQ(hit.collider, cb);
    // The collider sits on a child, the body on its parent: the hit has to name both.
    EXPECT_EQ(hit.rigidbody, rb);
    ASSERT_TRUE(Physics::Raycast({9, 5, 0}, Vector3::Down(), hit));
    EXPECT_EQ(hit.collider, ca);
    ASSERT_TRUE(Physics::Raycast({0.2f, 5, -1.7f}, Vector3::Down(), hit));
    EXPECT_EQ(hit.collider, mesh);
    EXPECT_EQ(hit.rigidbody, nullptr);
    EXPECT_GE(hit.triangleIndex, 0);
    EXPECT_LT(hit.triangleIndex, mesh->TriangleCount());
}

TEST_F(QueryTest, SphereCastAndOverlap) {
    StaticBox({0, -0.5f, 0}, {40, 1, 40});
    StaticBox({0, 1, 10}, {4, 2, 1});  // wall face at z = 9.5
    GameObject* trig = StaticBox({0, 1, 5}, {4, 2, 1});
    trig->GetComponent<BoxCollider>()->SetIsTrigger(true);
    RaycastHit hit;
    // The trigger at z = 4.5 lies in the path and must be passed. The distance is that of the
    // sphere's centre: 9.5 - 0.5 = 9.
    ASSERT_TRUE(Physics::SphereCast({0, 1, 0}, 0.5f, Vector3::Forward(), hit, 50.0f));
    EXPECT_NEAR(hit.distance, 9.0f, 0.05f) << "sphere surface meets the wall face";
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
    // Passing beside the wall: the sphere's reach decides.
    EXPECT_TRUE(Physics::SphereCast({2.3f, 1, 0}, 0.5f, Vector3::Forward(), hit, 50.0f));
    // The wall ends at x = 2: a sphere at 2.3 reaches in to 1.8 and hits, one at 2.6 only to 2.1.
    EXPECT_FALSE(Physics::SphereCast({2.6f, 1, 0}, 0.5f, Vector3::Forward(), hit, 50.0f));

    EXPECT_EQ(Physics::OverlapSphere({0, 1, 5}, 0.5f).size(), 0u) << "triggers only when asked";
    EXPECT_EQ(Physics::OverlapSphere({0, 1, 5}, 0.5f, Physics::AllLayers, true).size(), 1u);
    EXPECT_EQ(Physics::OverlapSphere({0, 1, 6.2f}, 0.5f, Physics::AllLayers, true).size(), 0u) << "near the trigger, not in it";
    EXPECT_EQ(Physics::OverlapSphere({0, 1, 5}, 0.5f, ~1, true).size(), 0u) << "the trigger's layer is masked out";
    EXPECT_EQ(Physics::OverlapSphere({0, 0.2f, 0}, 0.5f).size(), 1u) << "touches the floor";
}

}  // namespace
