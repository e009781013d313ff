// What the player sees: a dressed track with a painted car model, drawn offscreen and checked
// pixel by pixel, and the CPU visibility of car models in front of and behind the camera
// (which must hold without a window too).
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/GLBackend.h"
#include "engine/render/RenderWindow.h"
#include "game/content/TrackLayout.h"
#include "game/visuals/FallbackCamera.h"
#include "game/visuals/GameVisuals.h"

namespace {

// A rounded rectangle of a circuit, 12 m wide, flat.
TrackLayout OvalLayout() {
    TrackLayout layout;
    const Vector3 pts[] = {{0, 0, 0},     {0, 0, 120},   {20, 0, 160},  {80, 0, 170}, {130, 0, 150},
                           {140, 0, 100}, {140, 0, 20},  {120, 0, -30}, {60, 0, -40}, {15, 0, -30}};
    for (const Vector3& p : pts) layout.Points.push_back({p, 12.0f, 0.0f});
    return layout;
}

// A car object shaped as the car template builds it: root on the ground, "Body", wheel views.
GameObject* CarSkeleton(const std::string& name, const Vector3& position, const Vector3& forward) {
    GameObject* car = GameObject::Create(name);
    car->GetTransform().SetPositionAndRotation(position, Quaternion::LookRotation(forward, Vector3::Up()));
    GameObject* body = GameObject::Create("Body", &car->GetTransform());
    body->GetTransform().SetLocalPosition({0, 0.8f, 0});
    const char* wheels[4] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; ++i) {
        GameObject* w = GameObject::Create(std::string("WheelView_") + wheels[i], &car->GetTransform());
        w->GetTransform().SetLocalPosition({i % 2 ? 0.8f : -0.8f, 0.33f, i < 2 ? 1.3f : -1.3f});
    }
    return car;
}

struct RaceScene {
    World world;
    TrackLayout layout = OvalLayout();
    TrackGeometry geometry = BuildTrackGeometry(layout);
    Camera* camera = nullptr;
    GameObject* player = nullptr;
    const Color paint{0.08f, 0.30f, 0.92f, 1.0f};

    RaceScene() {
        GameObject* track = GameObject::Create("Track");
        DressTrack(*track, layout, geometry, TrackLook{});
        Vector3 pos, fwd;
        GridSlot(layout, geometry, 0, pos, fwd);
        pos.y = geometry.At(0.0f).Centre.y;
        player = CarSkeleton("Player", pos, fwd);
        CarLook look;
        look.Style = CarBodyStyle::Sport;
        look.Spoiler = true;
        CarVisualParts parts = DressCar(*player, look);
        MaterialPropertyBlock block;  // as SetColorForMaskMaterial paints it
        block.SetColor("_Color", paint);
        block.SetFloat("_Smoothness", 0.7f);
        parts.Body->GetComponent<Renderer>()->SetPropertyBlock(block);

        GameObject* cam = GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform().SetPosition(pos - fwd * 7.0f + Vector3(0, 2.6f, 0));
        cam->GetTransform().LookAt(pos + fwd * 4.0f + Vector3(0, 0.6f, 0));
        camera = cam->AddComponent<Camera>();
        camera->FieldOfView = 55.0f;
    }
    Renderer* BodyOf(GameObject* car) { return car->GetTransform().Find("Body")->GetGameObject()->GetComponent<Renderer>(); }
};

TEST(RaceVisibility, CarBehindTheCameraIsNotVisibleWithoutAWindow) {
    RaceScene s;  // no render system at all: the null case
    const Transform& cam = s.camera->GetTransform();
    Vector3 flatBack = Vector3::ProjectOnPlane(-cam.Forward(), Vector3::Up()).Normalized();
    GameObject* behind = CarSkeleton("Behind", cam.Position() + flatBack * 15.0f - Vector3(0, 2.6f, 0), -flatBack);
    DressCar(*behind, CarLook{});
    s.world.Frame(1.0f / 60.0f);
    EXPECT_TRUE(s.BodyOf(s.player)->IsVisible());
    EXPECT_FALSE(s.BodyOf(behind)->IsVisible());
    // Turning the camera round swaps them.
    s.camera->GetTransform().SetRotation(Quaternion::LookRotation(flatBack, Vector3::Up()));
    EXPECT_TRUE(s.BodyOf(behind)->IsVisible());
    EXPECT_FALSE(s.BodyOf(s.player)->IsVisible());
}

TEST(RaceVisibility, FallbackCameraStandsDownBesideARealCamera) {
    World world;
    GameObject* fallback = GameObject::Create("FallbackCamera");
    fallback->AddComponent<FallbackCamera>();
    Camera* own = fallback->GetComponent<Camera>();
    world.Frame(1.0f / 60.0f);
    EXPECT_TRUE(own->Enabled()) << "alone: it is the view";
    GameObject* rig = GameObject::Create("Rig");
    rig->AddComponent<Camera>();
    world.Frame(1.0f / 60.0f);
    EXPECT_FALSE(own->Enabled()) << "a real camera exists: only one view draws";
    EXPECT_EQ(Camera::AllCameras().size(), 1u);
    rig->SetActive(false);
    world.Frame(1.0f / 60.0f);
    EXPECT_TRUE(own->Enabled());
}

struct Rgb8 {
    int r, g, b;
};

TEST(RaceFrame, RoadCarInPaintAndSkyOffscreen) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    RenderWindow window;
    RenderWindow::Settings ws;
    ws.Width = 640;
    ws.Height = 360;
    ws.Hidden = true;
    ws.VSync = false;
    std::string error;
    if (!window.Open(ws, error)) GTEST_SKIP() << "no GL context: " << error;
    auto backend = CreateGLBackend(error);
    if (!backend) GTEST_SKIP() << "no GL 3.3 backend: " << error;
    Screen::SetSize(640, 360);

    RaceScene s;
    RenderSystem renderer(std::move(backend));
    s.world.AddSystem(&renderer, RenderSystem::kSystemOrder);
    s.world.Frame(1.0f / 60.0f);
    std::vector<unsigned char> px;
    int w = 0, h = 0;
    ASSERT_TRUE(renderer.Backend().ReadPixels(px, w, h));
    std::string png = std::string(RACER_BINARY_DIR) + "/race_frame.png";
    EXPECT_TRUE(WritePng(png, px, w, h, error)) << error;
    auto at = [&](int x, int y) {  // y from the top
        size_t i = (static_cast<size_t>(y) * w + x) * 4;
        return Rgb8{px[i], px[i + 1], px[i + 2]};
    };

    // The car's body: a patch around its screen position, largely in the paint's blue.
    Vector3 body = s.camera->WorldToScreenPoint(s.player->GetTransform().Position() + Vector3(0, 0.6f, 0));
    int cx = static_cast<int>(body.x), cy = h - static_cast<int>(body.y);
    EXPECT_NEAR(cx, w / 2, w / 8) << "the car sits near the middle of the picture";
    int blue = 0, total = 0;
    for (int y = cy - 20; y <= cy + 20; y += 2)
        for (int x = cx - 40; x <= cx + 40; x += 2, ++total) {
            Rgb8 p = at(x, y);
            if (p.b > p.r + 40 && p.b > p.g + 20) ++blue;
        }
    EXPECT_GT(blue, total / 4) << "the body shows the player's paint around (" << cx << ", " << cy << ") in " << png;

    // Road: grey asphalt ahead of the car, left of it.
    Vector3 roadPoint = s.camera->WorldToScreenPoint(s.geometry.PointAt(12.0f, -3.0f));
    Rgb8 road = at(static_cast<int>(roadPoint.x), h - static_cast<int>(roadPoint.y));
    EXPECT_LT(std::abs(road.r - road.g), 16) << "grey";
    EXPECT_LT(std::abs(road.g - road.b), 22) << "grey";
    EXPECT_GT(road.g, 35);
    EXPECT_LT(road.g, 150);

    // Sky in the top third: drawn (not the black the frame is cleared to), blue, a gradient.
    int sky = 0, probes = 0;
    for (int y = 0; y < h / 3; y += 4)
        for (int x = 0; x < w; x += 8, ++probes) {
            Rgb8 p = at(x, y);
            if (p.b > 150 && p.b > p.r + 25) ++sky;
        }
    EXPECT_GT(sky, probes / 4) << "blue sky above the horizon";
    Rgb8 top = at(w * 3 / 4 + 40, 2), lower = at(w * 3 / 4 + 40, h / 4);
    EXPECT_GT(lower.r, top.r + 10) << "paler toward the horizon";

    // Culling agrees with the picture.
    EXPECT_TRUE(s.BodyOf(s.player)->IsVisible());
    EXPECT_GT(renderer.LastStats().Culled, 0) << "parts of the track behind the camera are left out";
    s.world.RemoveSystem(&renderer);
}

}  // namespace
