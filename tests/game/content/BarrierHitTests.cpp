// Cars driven into a track's barriers (the builder's own barrier colliders) at racing speeds and
// angles: the barrier stops or deflects them, it never throws them up or over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/content/TrackMeshes.h"
#include "tests/game/vehicle/VehicleTestFixture.h"

namespace {

class BarrierHit : public VehicleTest {
protected:
    // A straight road along +z at x = 200 with barriers of the given height: their inner faces
    // stand at x = 200 +- (6 + shoulder).
    void Barriers(float height) {
        nlohmann::json pts = nlohmann::json::array();
        for (int i = 0; i < 12; ++i) pts.push_back({{"x", 200}, {"z", 100.0 * i}});
        for (int i = 11; i >= 0; --i) pts.push_back({{"x", 420}, {"z", 100.0 * i + 50}});
        nlohmann::json json = {{"width", 12}, {"shoulder", 2}, {"barrierHeight", height}, {"points", pts}};
        std::string error;
        ASSERT_TRUE(ParseTrackLayout(json, "tracks/Wall.json", layout, error)) << error;
        geometry = BuildTrackGeometry(layout);
        GameObject* go = GameObject::Create("Barriers");
        go->SetLayer(10);
        TrackMesh m = BuildBarrierMesh(layout, geometry);
        go->AddComponent<MeshCollider>()->SetMesh(std::move(m.Vertices), std::move(m.Indices));
    }
    TrackLayout layout;
    TrackGeometry geometry;
};

TEST_F(BarrierHit, ACarDrivenIntoTheBarrierStaysOnTheGround) {
    // Straight in, and turning toward or away from the wall (the car rolled in a bend).
    struct Case {
        float height, kmh, angle, steer;
    };
    std::vector<Case> cases;
    for (float height : {1.2f, 1.5f})
        for (float kmh : {80.0f, 130.0f})
            for (float angle : {12.0f, 30.0f, 60.0f})
                for (float steer : {0.0f, -0.6f, 0.6f}) cases.push_back({height, kmh, angle, steer});
    const std::string car = CarTemplates().front();
    for (const Case& c : cases) {
        // The left barrier's face is at x = 192; the car starts 13 m from it, heading into it.
        const float a = c.angle * Mathf::Deg2Rad;
        const Vector3 heading{-std::sin(a), 0.0f, std::cos(a)};
        CarTestDrive d(*world, car, {205.0f, 0.0f, 300.0f}, Quaternion::LookRotation(heading, Vector3::Up()));
        if (GameObject::Find("Barriers") == nullptr) Barriers(c.height);
        d.Settle();
        d.Car().RB()->SetVelocity(heading * (c.kmh / 3.6f));
        d.SetControls(c.steer, 0.3f, false);
        float highest = 0.0f, lowestUp = 1.0f;
        d.Run(150, [&] {
            const Transform& t = d.Car().GetTransform();
            highest = std::max(highest, t.Position().y);
            lowestUp = std::min(lowestUp, t.Up().y);
            return true;
        });
        const std::string what = std::to_string(c.height) + " m barrier, " + std::to_string(c.kmh) + " km/h at " +
                                 std::to_string(c.angle) + " degrees, steering " + std::to_string(c.steer);
        EXPECT_LT(highest, 0.5f) << what << ": thrown up";
        EXPECT_GT(lowestUp, 0.7f) << what << ": the car rolled";
        EXPECT_GT(d.Car().GetTransform().Position().x, 192.0f) << what << ": over the barrier";
        Destroy(GameObject::Find("Barriers"));
    }
}

}  // namespace
