// Resets on the shipped tracks with a real car: walking each route and resetting every few
// metres, banked bends included, must leave the car upright on its four wheels on the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/config/B.h"
#include "game/config/ContentLoader.h"
#include "game/config/MaskExtentions.h"
#include "game/config/Resources.h"
#include "game/content/CarTemplates.h"
#include "game/content/TrackScenes.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"

namespace {

// Fixture run once per track name. The content, car templates, track scenes, loading requests and
// car hooks live in process-wide registries, so each test rebuilds them from the content directory
// and clears them again. The world is a member, so it is still there when TearDown destroys its
// objects.
class ShippedTrackReset : public ::testing::TestWithParam<const char*> {
protected:
    // A failed ASSERT here ends SetUp and gtest skips the test body, so the tests can rely on
    // loaded content. The fixed seed makes the runs repeatable.
    void SetUp() override {
        CarHooks::Reset();
        PlayerPrefs::DeleteAll();
        Random::InitState(5);
        std::string error;
        GameBalance::Resources::SetAutoLoad(false);
        GameBalance::Resources::UnloadAll();
        ASSERT_TRUE(GameBalance::LoadContent(GameBalance::ContentDirectory(), {}, error)) << error;
        ASSERT_TRUE(RegisterCarTemplates(error)) << error;
        ASSERT_TRUE(RegisterTrackScenes(error)) << error;
    }
    // Objects go first, while the resources and hooks they may still use exist.
    void TearDown() override {
        world.DestroyAll();
        GameBalance::Resources::UnloadAll();
        WorldLoading::Reset();
        CarHooks::Reset();
    }
    World world;
};

TEST_P(ShippedTrackReset, EveryFewMetresTheCarLandsUprightOnTheRoad) {
    GameBalance::TrackPreset* track = nullptr;
    // Null entries are skipped. An unknown name leaves track null, which the ASSERT below turns
    // into a failure.
    for (auto& t : B::GameSettings()->Tracks())
        if (t && t->Name() == GetParam()) track = t.Get();
    ASSERT_NE(track, nullptr);
    GameOptions::SetEnableAI(false);
    WorldLoading::SetLoadingTrack(track);
    WorldLoading::SetPlayerCar(GameBalance::Resources::FindAll<GameBalance::CarPreset>().front());
    SceneLoader::LoadScene(track->SceneName(), track->RegimeSettings()->RegimeSceneName());
    // Loading takes a number of frames. The loop ends as soon as the scene is loaded and the
    // player's car exists, or gives up after 600 frames (10 s of game time) and lets the ASSERT
    // report the missing car.
    for (int i = 0; i < 600 && !(SceneLoader::IsLoaded() && GameController::PlayerCar()); ++i) world.Frame(1.0f / 60.0f);
    CarController* car = GameController::PlayerCar();
    ASSERT_NE(car, nullptr);
    PositioningCar* pc = PositioningCarOf(*car);
    WaypointCircuit* circuit = pc->Circuit();
    ASSERT_NE(circuit, nullptr);
    const int roadMask = B::LayerSettings()->RoadMask();

    int resets = 0, bad = 0;
    std::string report;
    // Samples the route at 2, 9, 16 m and so on. A 1000 m circuit gives 143 resets, the last at
    // 996 m.
    for (float d = 2.0f; d < circuit->Length(); d += 7.0f) {
        // The progress point follows a car standing on the route at d.
        pc->UpdateProgress(circuit->GetRoutePosition(d), 0.0f);
        car->ResetPosition();
        // The pose is judged after 40 physics steps, so a car that tips over or falls through
        // after the reset is caught too.
        world.StepFixed(40);
        ++resets;
        const Transform& t = car->GetTransform();
        RaycastHit under;
        bool onSomething = false;
        // The ray runs along the car's own down axis, from 1 m above its origin to 2 m below it,
        // so it also meets a banked road squarely. Colliders with a rigidbody are passed over,
        // because the car's own body could otherwise count as the ground.
        for (const RaycastHit& h : Physics::RaycastAll(t.Position() + t.Up() * 1.0f, -t.Up(), 3.0f, roadMask))
            if (!onSomething && h.collider && !h.collider->AttachedRigidbody()) {
                under = h;
                onSomething = true;
            }
        int wheelsOnRoad = 0;
        for (const Wheel& w : car->Wheels())
            if (w.HasHit && w.Hit.collider && MaskExtentions::LayerInMask(roadMask, w.Hit.collider->GetGameObject()->Layer()))
                ++wheelsOnRoad;
        // Upright is measured against the surface normal, not the world's up, so a car lying flat
        // on a banked bend passes. A dot product of 0.95 allows about 18 degrees of tilt. Without
        // a hit the normal is never read.
        const bool upright = onSomething && Vector3::Dot(t.Up(), under.normal) > 0.95f;
        // Settled on the surface (it may roll down a slope in neutral, but not bounce or fall).
        const bool still = onSomething && std::fabs(Vector3::Dot(car->RB()->Velocity(), under.normal)) < 0.3f;
        if (!upright || wheelsOnRoad < 4 || !still) {
            // Each failure is counted, but just the first five are described, to keep the message
            // readable.
            if (++bad <= 5)
                report += "at " + std::to_string(d) + " m: upright " + std::to_string(upright) + ", wheels on the road " +
                          std::to_string(wheelsOnRoad) + ", speed " + std::to_string(car->RB()->Velocity().Magnitude()) +
                          ", height " + std::to_string(t.Position().y) + "\n";
        }
    }
    // Guards against a pass with hardly any samples: 101 resets need a route longer than 702 m.
    EXPECT_GT(resets, 100);
    EXPECT_EQ(bad, 0) << bad << " of " << resets << " resets went wrong, first ones:\n" << report;
}

TEST_P(ShippedTrackReset, AResetPassesOverASpotAnotherCarStandsOn) {
    GameBalance::TrackPreset* track = nullptr;
    for (auto& t : B::GameSettings()->Tracks())
        if (t && t->Name() == GetParam()) track = t.Get();
    ASSERT_NE(track, nullptr);
    GameOptions::SetEnableAI(false);
    WorldLoading::SetLoadingTrack(track);
    GameBalance::CarPreset* preset = GameBalance::Resources::FindAll<GameBalance::CarPreset>().front();
    WorldLoading::SetPlayerCar(preset);
    SceneLoader::LoadScene(track->SceneName(), track->RegimeSettings()->RegimeSceneName());
    for (int i = 0; i < 600 && !(SceneLoader::IsLoaded() && GameController::PlayerCar()); ++i) world.Frame(1.0f / 60.0f);
    CarController* car = GameController::PlayerCar();
    ASSERT_NE(car, nullptr);
    PositioningCar* pc = PositioningCarOf(*car);
    pc->UpdateProgress(pc->Circuit()->GetRoutePosition(300.0f), 0.0f);
    car->ResetPosition();
    world.StepFixed(40);
    // Another car parked where the reset put this one; this one waits further back.
    const Vector3 spot = car->GetTransform().Position();
    GameObject* other = Instantiate(preset->CarPrefab(), spot, car->GetTransform().Rotation());
    ASSERT_NE(other, nullptr);
    // Moved away before the next physics step, so the overlap of the two cars at the same spot is
    // never simulated.
    car->RB()->SetPosition(pc->Circuit()->GetRoutePosition(260.0f) + Vector3{0, 0.5f, 0});  // behind: its furthest point stays
    world.StepFixed(40);
    const Vector3 otherAt = other->GetTransform().Position();
    car->ResetPosition();
    // Read before any step, so it is the spot the reset chose and not where physics pushed the
    // car.
    const Vector3 landed = car->GetTransform().Position();
    EXPECT_GT(Vector3::Distance(landed, otherAt), 2.5f) << "not dropped into the parked car";
    float highest = -1e9f;
    // Stepping singly catches a short jump that a look at the end would miss. Overlapping bodies
    // would be pushed apart and show up here as height.
    for (int i = 0; i < 50; ++i) {
        world.StepFixed(1);
        highest = std::max({highest, car->GetTransform().Position().y - landed.y, other->GetTransform().Position().y - otherAt.y});
    }
    EXPECT_LT(highest, 0.5f) << "neither car is thrown";
    EXPECT_GT(car->GetTransform().Up().y, 0.9f);
    EXPECT_GT(other->GetTransform().Up().y, 0.9f);
}

// Each track name runs both tests. The lambda puts the name into the test's name, so a failure
// tells which track it was.
INSTANTIATE_TEST_SUITE_P(Shipped, ShippedTrackReset, ::testing::Values("Speedway", "Hillside", "DriftPark", "Harbour"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
