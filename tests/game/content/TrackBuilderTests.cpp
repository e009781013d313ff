/*
 * Builds a small oval track from a layout made in memory and checks the scene that results:
 * surface layers, race objects, speed zones and the menu outline. The fixture registers the
 * settings and a single track preset, then Load gives the preset its layout, registers the track
 * scenes, opens the oval and runs two frames. Registration has to precede opening, since it is
 * what turns the layout into a scene. The tests then find objects by name and compare them with
 * the track's own geometry. The last test stops at registration, which must refuse a broken
 * layout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "game/ai/SpeedZones.h"
#include "game/config/B.h"
#include "game/config/Resources.h"
#include "game/content/TrackInfo.h"
#include "game/content/TrackScenes.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/race/WorldLoading.h"

using nlohmann::json;

namespace {

// An oval of 150 x 90 m half axes through 24 points, driven clockwise from (0, 0, 90).
json Oval(bool drift) {
    json pts = json::array();
    for (int i = 0; i < 24; ++i) {
        // The angle is measured from +z: i = 0 gives (0, 90) and i = 6 gives (150, 0), which makes
        // the direction clockwise seen from above.
        const double a = 2.0 * 3.14159265358979 * i / 24.0;
        pts.push_back({{"x", 150.0 * std::sin(a)}, {"z", 90.0 * std::cos(a)}});
    }
    // Half the width plus the shoulder, 7 + 6, puts the barriers' inner faces 13 m from the centre
    // line; the offsets probed below rely on this.
    json layout = {{"width", 14}, {"shoulder", 6}, {"points", pts}};
    layout["zoneGroups"] = {{{"name", "a"}, {"active", true}}, {{"name", "b"}, {"active", false}}};
    // The first limit belongs to group b, which starts inactive; the second names no group and
    // leaves out "brake", so it shows the default.
    layout["speedLimits"] = {{{"from", 100}, {"to", 140}, {"limit", 70}, {"brake", true}, {"group", "b"}},
                             {{"from", 200}, {"to", 230}, {"limit", 60}}};
    layout["switches"] = {{{"at", 50}, {"enable", "b"}, {"disable", "a"}}};
    if (drift) layout["driftBarriers"] = true;
    return layout;
}

class TrackBuilder : public ::testing::Test {
protected:
    World world;
    GameBalance::TrackPreset* track = nullptr;
    GameBalance::GameSettings* game = nullptr;

    // Resources owns the records; track and game are plain pointers that stay valid only until
    // TearDown unloads them.
    void SetUp() override {
        using namespace GameBalance;
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
        WorldLoading::Reset();
        game = Resources::Add(std::make_unique<GameSettings>("GameSettings"));
        auto* root = Resources::Add(std::make_unique<Settings>("Settings"));
        root->m_GameSettings = game;
        auto* regime = Resources::Add(std::make_unique<RegimeSettings>("RaceRegime"));
        regime->m_RegimeSceneName = "TestRegimeScene";
        track = Resources::Add(std::make_unique<TrackPreset>("Oval"));
        track->m_SceneName = "TestOval";
        track->m_RegimeSettings = regime;
        // Layout errors start with this path, as the last test checks.
        track->SetSourceFile("tracks/Oval.json");
        game->m_Tracks = {track};
    }
    void TearDown() override {
        world.DestroyAll();
        GameBalance::Resources::UnloadAll();
    }
    void Load(bool drift) {
        track->m_LayoutData = Oval(drift);
        std::string error;
        ASSERT_TRUE(RegisterTrackScenes(error)) << error;
        LogCapture quiet;  // the scene opened directly has no car: "[Debug Scene] PlayerCar not found "
        SceneManager::LoadScene("TestOval");
        world.Frame(1.0f / 60.0f);
        world.Frame(1.0f / 60.0f);
        ASSERT_NE(GameObject::Find("Track"), nullptr);
    }
    // Casts from 5 m above p to 15 m below it and returns the layer of what it hits, or -1 for
    // nothing. A barrier standing on the ground is met before the ground.
    static int LayerUnder(const Vector3& p) {
        RaycastHit hit;
        if (!Physics::Raycast(p + Vector3{0, 5, 0}, Vector3::Down(), hit, 20.0f)) return -1;
        return hit.collider->GetGameObject()->Layer();
    }
};

TEST_F(TrackBuilder, SurfacesSitOnTheirLayers) {
    Load(false);
    auto* info = GameObject::Find("Track")->GetComponent<TrackInfo>();
    const TrackGeometry& g = info->Geometry;
    // Distances along the lap, which is roughly 766 m. Across it, positive offsets are to the
    // right: 6.5 is still road (edge at 7), 9 is shoulder, and 13.3 is just past the barrier's
    // inner face at 13.
    for (float d : {0.0f, 60.0f, 170.0f, 333.0f}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(LayerUnder(g.PointAt(d, 0.0f)), info->RoadLayer);
        EXPECT_EQ(LayerUnder(g.PointAt(d, -6.5f)), info->RoadLayer);
        EXPECT_EQ(LayerUnder(g.PointAt(d, 9.0f)), info->BrakingGroundLayer);
        EXPECT_EQ(LayerUnder(g.PointAt(d, -9.0f)), info->BrakingGroundLayer);
        EXPECT_EQ(LayerUnder(g.PointAt(d, 13.3f)), info->BarrierLayer);
        EXPECT_EQ(LayerUnder(g.PointAt(d, 30.0f)), -1) << "nothing beyond the barriers";
    }
    EXPECT_EQ(GameObject::Find("Barriers")->Tag(), "Untagged");
}

TEST_F(TrackBuilder, RaceObjectsOfTheScene) {
    Load(true);
    const TrackGeometry& g = GameObject::Find("Track")->GetComponent<TrackInfo>()->Geometry;
    auto* gc = GameController::Instance();
    ASSERT_NE(gc, nullptr);
    // The oval sets no grid, so eight is the default number of slots.
    EXPECT_EQ(gc->CarPositions.size(), 8u);
    for (auto& slot : gc->CarPositions) {
        EXPECT_FALSE(slot->ActiveSelf());
        // Projects the offset from the start line onto the driving direction; below -5 means more
        // than 5 m behind the line.
        EXPECT_LT(Vector3::Dot(slot->GetTransform().Position() - g.PointAt(0, 0), g.At(0).Forward), -5.0f)
            << "behind the line";
    }
    WaypointCircuit* progress = PositioningSystem::PositioningAndAiPath();
    ASSERT_NE(progress, nullptr);
    EXPECT_NEAR(progress->Length(), g.Length, 0.01f * g.Length) << "the circuit's length is the lap";
    // The computer cars and the visuals follow two separate circuits.
    EXPECT_NE(PositioningSystem::Instance()->GetPathForVisual(), progress);

    GameObject* reset = GameObject::Find("ResetCarTrigger");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->Tag(), "ResetCarTrigger");
    EXPECT_TRUE(reset->GetComponent<BoxCollider>()->IsTrigger());
    EXPECT_LT(reset->GetTransform().Position().y, g.MinHeight - 10.0f);

    GameObject* a = GameObject::Find("ZoneGroup a");
    ASSERT_NE(a, nullptr);
    // Objects are numbered from zero in layout order. Group b is reached through the switch that
    // enables it, which also proves the link.
    auto* sw = GameObject::Find("SpeedSwitch 000")->GetComponent<AdjustSpeedTrigger>();
    EXPECT_EQ(sw->speedTriggerDisable.Get(), a);
    ASSERT_NE(sw->speedTriggerEnable.Get(), nullptr);
    EXPECT_FALSE(sw->speedTriggerEnable->ActiveSelf()) << "group b starts off";
    auto* always = GameObject::Find("SpeedLimit 001")->GetComponent<LimitSpeedTriggerZone>();
    EXPECT_FLOAT_EQ(always->LimitSpeed(), 60.0f);
    EXPECT_FALSE(always->NeedBrake());

    // With driftBarriers set, the tag sits on the chunks below "Barriers";
    // SurfacesSitOnTheirLayers covers the case without it.
    for (Transform* chunk : GameObject::Find("Barriers")->GetTransform().Children())
        EXPECT_EQ(chunk->GetGameObject()->Tag(), "ResetDriftCollision");
}

// The outline is taken before the scene exists, so it comes from the preset's layout alone. Its
// length must agree with the circuit used for positioning, and its points with the visual one.
TEST_F(TrackBuilder, TheMenuOutlineMatchesTheBuiltCircuits) {
    track->m_LayoutData = Oval(false);
    std::vector<Vector3> outline;
    float length = 0.0f;
    ASSERT_TRUE(GetTrackOutline(*track, outline, length));
    Load(false);
    WaypointCircuit* progress = PositioningSystem::PositioningAndAiPath();
    WaypointCircuit* visual = PositioningSystem::Instance()->GetPathForVisual();
    EXPECT_NEAR(length, progress->Length(), 0.01f);
    // Stops the test on a size mismatch, because the loop indexes both lists together.
    ASSERT_EQ(outline.size(), visual->Points.size());
    for (size_t i = 0; i < outline.size(); ++i) EXPECT_NEAR(Vector3::Distance(outline[i], visual->Points[i]), 0.0f, 1e-3f);
}

TEST_F(TrackBuilder, ABrokenLayoutRegistersNothing) {
    track->m_LayoutData = {{"points", json::array()}};
    std::string error;
    EXPECT_FALSE(RegisterTrackScenes(error));
    EXPECT_EQ(error, "tracks/Oval.json: layout.points: must be a list of at least three points");
}

}  // namespace
