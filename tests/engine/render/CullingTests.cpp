// CPU frustum visibility and camera screen maths: these decide "is this car on screen" in
// headless runs, so they are tested without any window.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"

namespace {

// Places cubes around a camera and checks which ones it can see, then checks its conversions
// between world and screen. CullingScene sets up a world with one tagged camera, left at its
// starting pose, and one cube mesh and material that the cubes share. The culling tests then move,
// turn, disable or relayer things and ask IsVisible directly, without stepping a frame. One test
// also runs RenderSystem::Cull to confirm that the draw lists give the same answer.
struct CullingScene {
    // GameObject::Create takes no world argument, so a World must exist before the constructor
    // body makes the camera. As the first member it is also destroyed last.
    World world;
    std::shared_ptr<Mesh> cube;
    std::shared_ptr<Material> material = Material::Create("grey", Color::Gray());
    Camera* camera = nullptr;

    CullingScene() {
        MeshBuilder b;
        // The vector is the full size, so each cube reaches 1 m from its centre. The distances
        // expected in the tests rely on that.
        b.AddBox(Vector3::Zero(), Vector3(2, 2, 2));
        cube = b.Build("cube");
        GameObject* camObject = GameObject::Create("Camera");
        camObject->SetTag("MainCamera");
        camera = camObject->AddComponent<Camera>();
        camera->FieldOfView = 60.0f;
        camera->FarClipPlane = 200.0f;
    }
    MeshRenderer* CubeAt(const Vector3& p) {
        MeshRenderer* r = CreateMeshObject("Cube", nullptr, cube, material);
        r->GetGameObject()->GetTransform().SetPosition(p);
        return r;
    }
};

TEST(RenderCulling, FrustumDecidesVisibility) {
    CullingScene s;
    // Half the view height at 20 m is 20 * tan(30°) = 11.5 m, and 16:9 widens that to about 20.5
    // m. A cube at x = 21 starts at x = 20, so it still overlaps the view.
    struct Case {
        const char* what;
        Vector3 position;
        bool visible;
    } cases[] = {
        {"straight ahead", {0, 0, 20}, true},
        {"behind the camera", {0, 0, -20}, false},
        {"just behind, box reaching past the near plane", {0, 0, 0.5f}, true},
        {"beyond the far plane", {0, 0, 205}, false},
        {"far outside the side of the view", {60, 0, 20}, false},
        {"half out of the side of the view (16:9 at 20 m reaches ~20.5 m)", {21, 0, 20}, true},
        {"above the view", {0, 30, 20}, false},
    };
    for (const Case& c : cases) {
        MeshRenderer* r = s.CubeAt(c.position);
        EXPECT_EQ(r->IsVisible(), c.visible) << c.what;
        // Earlier cubes stay in the world, so each is switched off to leave only the current row's
        // cube active.
        r->GetGameObject()->SetActive(false);
    }
}

TEST(RenderCulling, AnyEnabledCameraCountsAndDisabledThingsAreNotSeen) {
    CullingScene s;
    MeshRenderer* behind = s.CubeAt({0, 0, -30});
    EXPECT_FALSE(behind->IsVisible());

    GameObject* rear = GameObject::Create("RearCamera");
    rear->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));
    Camera* rearCam = rear->AddComponent<Camera>();
    EXPECT_TRUE(behind->IsVisible());
    EXPECT_TRUE(behind->IsVisibleTo(*rearCam));
    EXPECT_FALSE(behind->IsVisibleTo(*s.camera));

    // Only the component is disabled. Its object stays active, yet the camera stops counting.
    rearCam->SetEnabled(false);
    EXPECT_FALSE(behind->IsVisible());

    MeshRenderer* ahead = s.CubeAt({0, 0, 10});
    ahead->SetEnabled(false);
    EXPECT_FALSE(ahead->IsVisible());
    ahead->SetEnabled(true);
    EXPECT_TRUE(ahead->IsVisible());
    ahead->GetGameObject()->SetLayer(5);
    // Clears bit 5 and keeps every other layer, so only the cube's new layer is hidden from this
    // camera.
    s.camera->CullingMask = ~(1u << 5);
    EXPECT_FALSE(ahead->IsVisible()) << "layer left out of the culling mask";
}

TEST(RenderCulling, CullDistanceDropsFarRenderersOnly) {
    CullingScene s;
    MeshRenderer* near = s.CubeAt({0, 0, 20});
    MeshRenderer* far = s.CubeAt({0, 0, 60});
    near->CullDistance = far->CullDistance = 40.0f;
    EXPECT_TRUE(near->IsVisible());
    EXPECT_FALSE(far->IsVisible()) << "59 m to its nearest face, limit 40 m";
    // The centre is past 40 m but the near face is at 40.5 - 1 = 39.5 m, which shows the limit is
    // measured to the box.
    far->GetGameObject()->GetTransform().SetPosition({0, 0, 40.5f});
    EXPECT_TRUE(far->IsVisible()) << "its near face is inside the limit";
    RenderSystem system;
    RenderStats stats;
    far->GetGameObject()->GetTransform().SetPosition({0, 0, 60});
    auto lists = system.Cull(stats);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].Opaque.size(), 1u) << "the draw lists agree with IsVisible";
}

TEST(RenderCulling, MovingTheObjectOrTheCameraIsSeenAtOnce) {
    CullingScene s;
    MeshRenderer* r = s.CubeAt({0, 0, 20});
    ASSERT_TRUE(r->IsVisible());
    // No frame runs between the change and the question, so a view or bounds refreshed only once
    // per frame would fail here.
    s.camera->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));
    EXPECT_FALSE(r->IsVisible());
    r->GetGameObject()->GetTransform().SetPosition({0, 0, -20});
    EXPECT_TRUE(r->IsVisible());
}

TEST(RenderCamera, ScreenPointsAndRaysAgree) {
    CullingScene s;
    s.camera->GetTransform().SetPosition({5, 2, -3});
    s.camera->GetTransform().SetRotation(Quaternion::Euler(10, 30, 0));
    const Transform& t = s.camera->GetTransform();

    Vector3 ahead = t.Position() + t.Forward() * 10.0f;
    Vector3 centre = s.camera->WorldToScreenPoint(ahead);
    EXPECT_NEAR(centre.x, Screen::Width() * 0.5f, 0.01f);
    EXPECT_NEAR(centre.y, Screen::Height() * 0.5f, 0.01f);
    EXPECT_NEAR(centre.z, 10.0f, 1e-3f);

    Vector3 right = s.camera->WorldToScreenPoint(ahead + t.Right());
    Vector3 up = s.camera->WorldToScreenPoint(ahead + t.Up());
    EXPECT_GT(right.x, centre.x);
    EXPECT_GT(up.y, centre.y);
    EXPECT_LT(s.camera->WorldToScreenPoint(t.Position() - t.Forward() * 5.0f).z, 0.0f);

    // A ray through the pixel of a world point passes through that point.
    Vector3 p = t.Position() + t.Forward() * 30.0f + t.Right() * 6.0f - t.Up() * 2.0f;
    Vector3 px = s.camera->WorldToScreenPoint(p);
    Ray ray = s.camera->ScreenPointToRay(px);
    Vector3 toP = p - ray.Origin;
    // Removing the part of toP that runs along the ray leaves its perpendicular distance from the
    // ray. This needs Direction to be of unit length.
    Vector3 off = toP - ray.Direction * Vector3::Dot(toP, ray.Direction);
    EXPECT_LT(off.Magnitude(), 1e-3f);
}

TEST(RenderCamera, MainPrefersTheTaggedCamera) {
    World world;
    EXPECT_EQ(Camera::Main(), nullptr);
    Camera* plain = GameObject::Create("A")->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), plain);
    GameObject* tagged = GameObject::Create("B");
    tagged->SetTag("MainCamera");
    Camera* main = tagged->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), main);
    // An inactive object's camera is passed over even when tagged, so the lookup falls back to the
    // untagged one.
    tagged->SetActive(false);
    EXPECT_EQ(Camera::Main(), plain);
}

}  // namespace
