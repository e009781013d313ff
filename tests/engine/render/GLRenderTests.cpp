// The OpenGL backend, offscreen (SDL_VIDEODRIVER=offscreen, EGL + Mesa). Skipped only when no
// GL context can be made on this machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/GLBackend.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderWindow.h"

namespace {

// Draws small scenes into a hidden window and reads the pixels back to judge colour, blur,
// blending, edge smoothing, trails and shadows. The GLScene fixture opens the window, creates the
// backend, hands it to a RenderSystem and hooks that into the world, and the test is skipped if
// the window or the backend cannot be made. Draw steps one frame and refills the shared pixel
// buffer, and At reads from that buffer, so a changed scene shows up only after another Draw.
struct Pixel {
    int r, g, b;
};

class GLScene : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a value already set in the environment, so a run can choose
        // another driver. This has to happen before the window is opened, when SDL picks its video
        // driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("XDG_RUNTIME_DIR", "/tmp", 0);
        RenderWindow::Settings s;
        s.Width = 320;
        s.Height = 180;
        s.Hidden = true;
        s.VSync = false;
        std::string error;
        if (!window.Open(s, error)) GTEST_SKIP() << "no GL context: " << error;
        auto backend = CreateGLBackend(error);
        if (!backend) GTEST_SKIP() << "no GL 3.3 backend: " << error;
        // Matches the window size, so that points from WorldToScreenPoint can be used as pixel
        // positions in At.
        Screen::SetSize(320, 180);
        system = std::make_unique<RenderSystem>(std::move(backend));
        // The world gets a plain pointer while the fixture keeps ownership, so TearDown has to
        // unhook the system before it is destroyed.
        world.AddSystem(system.get(), RenderSystem::kSystemOrder);

        GameObject* cam = GameObject::Create("Camera");
        cam->SetTag("MainCamera");
        camera = cam->AddComponent<Camera>();
        GameObject* sun = GameObject::Create("Sun");
        sun->GetTransform().SetRotation(Quaternion::Euler(50, 30, 0));
        sun->AddComponent<Light>();
    }
    void TearDown() override {
        world.DestroyAll();
        // TearDown also runs after a skip in SetUp, when system may still be null.
        if (system) world.RemoveSystem(system.get());
    }
    Pixel At(int x, int y) {  // y from the top
        // Rows are w pixels long with four bytes each. The fourth byte is left out of Pixel.
        size_t i = (static_cast<size_t>(y) * w + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    void Draw() {
        world.Frame(1.0f / 60.0f);
        ASSERT_TRUE(system->Backend().ReadPixels(pixels, w, h));
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 180);
    }

    World world;
    RenderWindow window;
    // Members are destroyed in reverse order, so the system and the backend it owns go before the
    // window.
    std::unique_ptr<RenderSystem> system;
    Camera* camera = nullptr;
    std::vector<unsigned char> pixels;
    int w = 0, h = 0;
};

TEST_F(GLScene, SkyGradientAndPaintOverride) {
    auto white = Material::Create("Paint", Color::White(), 0.2f);
    MeshBuilder b;
    b.AddBox({}, {2, 2, 2});
    MeshRenderer* box = CreateMeshObject("Box", nullptr, b.Build(), white);
    box->GetGameObject()->GetTransform().SetPosition({0, 0, 8});
    MaterialPropertyBlock paint;
    // Strong blue with little red. The white material alone would give nearly equal channels, so
    // the margins below tell the two apart.
    paint.SetColor("_Color", Color(0.1f, 0.2f, 0.9f));
    box->SetPropertyBlock(paint);
    Draw();

    Pixel centre = At(160, 90);
    EXPECT_GT(centre.b, centre.r + 60) << "the box shows its override colour, not the white material";
    EXPECT_GT(centre.b, centre.g + 40);
    // Column 10 is well to the left of the box, and row 85 is just above the middle row, where a
    // level camera has its horizon.
    Pixel top = At(10, 2), horizon = At(10, 85);
    EXPECT_GT(top.b, 100) << "sky, not black";
    EXPECT_NE(top.r, horizon.r) << "a gradient, not one flat colour";
    EXPECT_GT(horizon.r, top.r) << "lighter toward the horizon";
}

TEST_F(GLScene, BlurSoftensEdgesAndTransparentParticlesBlend) {
    auto mat = Material::Create("Black", Color::Black(), 0.0f, ShadingModel::Unlit);
    MeshBuilder b;
    b.AddBox({}, {2, 20, 1});
    MeshRenderer* bar = CreateMeshObject("Bar", nullptr, b.Build(), mat);
    bar->GetGameObject()->GetTransform().SetPosition({0, 0, 10});
    Draw();
    // Find the bar's left edge on the middle row: a hard step from sky to black.
    int edge = -1;
    // Scans from the sky toward the centre, so the first dark pixel is the bar's left edge. If
    // none is found, edge stays -1 and the assert stops the test before it is used as a position.
    for (int x = 100; x < 160; ++x)
        if (At(x, 90).b < 20) { edge = x; break; }
    ASSERT_GT(edge, 0);
    Pixel outside = At(edge - 3, 90);
    EXPECT_GT(outside.b, 100);

    auto* blur = camera->GetGameObject()->AddComponent<BlurEffect>();
    blur->Iterations = 3;
    blur->Spread = 2.0f;
    blur->Amount = 1.0f;
    Draw();
    Pixel blurred = At(edge - 3, 90);
    EXPECT_LT(blurred.b, outside.b - 15) << "dark bleeds across the edge";
    blur->Amount = 0.0f;
    Draw();
    EXPECT_NEAR(At(edge - 3, 90).b, outside.b, 2) << "amount 0 is sharp again";

    // White smoke in front of the black bar lightens it.
    GameObject* smoke = GameObject::Create("Smoke");
    // Between the camera and the bar, whose front face is at z = 9.5.
    smoke->GetTransform().SetPosition({0, 0, 6});
    auto* ps = smoke->AddComponent<ParticleSystem>();
    ps->SetSharedMaterial(Material::Create("Smoke", Color::White(), 0.0f, ShadingModel::Unlit));
    ps->StartSpeed = 0.0f;
    ps->StartSize = 3.0f;
    ps->StartColor = Color(1, 1, 1, 0.8f);
    ps->Emit(1);
    Draw();
    Pixel through = At(160, 90);
    EXPECT_GT(through.r, 60) << "smoke drawn over the bar";
    EXPECT_LT(through.r, 250) << "blended, not opaque";
}

TEST_F(GLScene, TopQualitySmoothsJaggedEdges) {
    auto mat = Material::Create("Black", Color::Black(), 0.0f, ShadingModel::Unlit);
    MeshBuilder b;
    b.AddBox({}, {3, 3, 0.2f});
    MeshRenderer* tilted = CreateMeshObject("Tilted", nullptr, b.Build(), mat);
    // The tilt makes the edges cut across pixels at a slant, so many pixels are only partly
    // covered.
    tilted->GetGameObject()->GetTransform().SetPositionAndRotation({0, 0, 8}, Quaternion::Euler(0, 0, 20));
    // Pixels part way between the sky and the black box, over the middle rows.
    auto between = [&] {
        int n = 0;
        for (int y = 55; y < 86; ++y)  // above the horizon: only sky and box
            for (int x = 100; x < 220; ++x) {
                int v = At(x, y).b;
                // The box is unlit black and the sky in these rows is brighter than the upper
                // bound, so a value in between comes from a pixel that mixes the two.
                if (v > 30 && v < 150) ++n;
            }
        return n;
    };
    // The quality level is static and outlives the test, so the old value is put back before the
    // checks.
    const int saved = QualitySettings::GetQualityLevel();
    QualitySettings::SetQualityLevel(0);
    Draw();
    int sharp = between();
    QualitySettings::SetQualityLevel(static_cast<int>(QualitySettings::Names().size()) - 1);
    Draw();
    int smooth = between();
    QualitySettings::SetQualityLevel(saved);
    EXPECT_EQ(sharp, 0) << "no blending below the top level";
    EXPECT_GT(smooth, 40) << "edge pixels blended on the top level";
}

TEST_F(GLScene, SkidTrailLiesOnTheGroundAndFades) {
    // Camera 3 m up looking down the road; a light ground; a dark trail laid along +z.
    camera->GetTransform().SetPosition({0, 3, -2});
    camera->GetTransform().LookAt({0, 0, 6});
    MeshBuilder b;
    b.SetColor(Color(0.8f, 0.8f, 0.8f));
    // The vertex colour 0.8 on a white unlit material gives about 204 of 255, which is why bare
    // ground is expected above 180.
    b.AddQuad({-20, 0, -5}, {-20, 0, 40}, {20, 0, 40}, {20, 0, -5}, Vector3::Up());
    CreateMeshObject("Ground", nullptr, b.Build(), Material::Create("Ground", Color::White(), 0.0f, ShadingModel::Unlit));

    GameObject* wheel = GameObject::Create("Wheel");
    auto* trail = wheel->AddComponent<TrailRenderer>();
    trail->SetSharedMaterial(Material::Create("SkidMark", Color(0.05f, 0.05f, 0.05f, 0.9f), 0.0f, ShadingModel::Unlit));
    trail->Alignment = LineAlignment::Surface;
    trail->StartWidth = trail->EndWidth = 0.6f;
    trail->FadeTime = 2.0f;
    trail->StartColor = Color::White();
    trail->EndColor = Color(1, 1, 1, 0);
    // Lays the trail from z = 2 to z = 8 in about half a second, well within FadeTime. The sampled
    // spot at z = 6 is passed at i = 20.
    for (int i = 0; i <= 30; ++i) {
        wheel->GetTransform().SetPosition({0, 0, 2.0f + i * 0.2f});
        world.Frame(1.0f / 60.0f);
    }
    Draw();
    // The trail's middle, straight below the view centre line, is dark; beside it the ground.
    Vector3 mid = camera->WorldToScreenPoint({0, 0, 6});
    Vector3 beside = camera->WorldToScreenPoint({2, 0, 6});
    // Screen points count y from the bottom and At counts from the top, hence the flip.
    Pixel onTrail = At(static_cast<int>(mid.x), h - static_cast<int>(mid.y));
    Pixel ground = At(static_cast<int>(beside.x), h - static_cast<int>(beside.y));
    EXPECT_GT(ground.r, 180);
    EXPECT_LT(onTrail.r, ground.r - 80) << "a dark mark on the road";
    // Two seconds later every point has faded out.
    trail->Emitting = false;
    // Emission was stopped first, so no fresh point is laid while 2.1 s pass and the 2 s fade runs
    // out.
    world.Simulate(2.1f);
    Draw();
    EXPECT_GT(At(static_cast<int>(mid.x), h - static_cast<int>(mid.y)).r, 180);
}

}  // namespace

// The shadow pass leaves out casters whose shadow cannot reach the view; one that is itself out
// of sight but throws its shadow into view must still be drawn into the map.
TEST_F(GLScene, CasterOutOfViewStillShadowsTheGroundInView) {
    QualitySettings::SetQualityLevel(static_cast<int>(QualitySettings::Names().size()) - 1);
    ASSERT_TRUE(QualitySettings::ShadowsEnabled());
    // At 30 degrees a shadow lands height / tan(30°) further along +z. From 6 m up that is about
    // 10.4 m, which carries the caster's shadow from z = -14 to around z = -3.6.
    Light::Sun()->GetTransform().SetRotation(Quaternion::Euler(30, 0, 0));  // low, shining toward +z
    camera->GetTransform().SetPosition({0, 20, 0});
    // With a 60 degree view the lower edge points 20 degrees behind straight down. It meets the
    // ground near z = -7.3, so the shadow is in view while the caster is not.
    camera->GetTransform().SetRotation(Quaternion::Euler(80, 0, 0));  // down, a little forward
    camera->FieldOfView = 60.0f;

    auto grey = Material::Create("Grey", Color(0.7f, 0.7f, 0.7f), 0.0f);
    MeshBuilder b;
    b.AddBox({0, -0.05f, 0}, {80, 0.1f, 80});
    // With the ground not casting, the box is the only source of shadow.
    CreateMeshObject("Ground", nullptr, b.Build(), grey)->CastShadows = false;
    MeshBuilder c;
    c.AddBox({}, {4, 2, 4});
    MeshRenderer* caster = CreateMeshObject("Caster", nullptr, c.Build(), grey);
    caster->GetGameObject()->GetTransform().SetPosition({0, 6, -14});  // behind the view, up in the air

    caster->GetGameObject()->SetActive(false);
    Draw();
    // A copy, because the next Draw overwrites pixels. This frame without the caster is the
    // reference.
    std::vector<unsigned char> lit = pixels;
    caster->GetGameObject()->SetActive(true);
    Draw();
    // The one object drawn is the ground.
    EXPECT_EQ(system->LastStats().Drawn, 1) << "the caster itself is out of the camera's view";

    int darker = 0;
    // Compares the red byte of each pixel in the two frames. Only the caster was switched between
    // them, so the darker pixels are its shadow.
    for (size_t i = 0; i + 2 < pixels.size(); i += 4)
        if (lit[i] > pixels[i] + 25) ++darker;
    EXPECT_GT(darker, 300) << "its shadow falls on the ground in view";
}
