/*
 * Checks how a WaypointCircuit turns a list of waypoints into distances, positions and directions
 * along a route. The circuit builds its cache when its object becomes active, so the waypoints and
 * the smoothing choice have to be set before that. Square does this for four corners, whose three
 * legs give a route of 30 m, and most expected numbers follow from that length. Distances outside
 * 0 to 30 wrap around.
 */
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "game/ai/WaypointCircuit.h"

namespace {

// The tolerance applies to each axis separately, not to the distance between the points.
void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A square of four waypoints 10 m apart, driven counter-clockwise seen from above.
struct Square {
    World world;
    WaypointCircuit* circuit = nullptr;
    explicit Square(bool smooth) {
        auto* root = GameObject::Create("Circuit");
        const Vector3 corners[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
        std::vector<Ref<GameObject>> items;
        for (const Vector3& c : corners) {
            auto* wp = GameObject::Create("Waypoint", &root->GetTransform());
            wp->GetTransform().SetPosition(c);
            items.emplace_back(wp);
        }
        // Waypoints first, then the circuit: Awake caches at once on an active object.
        auto* holder = GameObject::Create("Holder");
        holder->SetActive(false);
        circuit = holder->AddComponent<WaypointCircuit>();
        circuit->SetSmoothRoute(smooth);
        circuit->Waypoints() = items;
        holder->SetActive(true);
    }
};

TEST(WaypointCircuit, DistancesStopAtTheLastWaypoint) {
    Square s(false);
    EXPECT_EQ(s.circuit->NumPoints, 4);
    // Entry i is the distance from the start to waypoint i, so four points give four entries for
    // three legs.
    EXPECT_EQ(s.circuit->Distances, (std::vector<float>{0, 10, 20, 30}));
    EXPECT_FLOAT_EQ(s.circuit->Length(), 30.0f);  // the closing leg is not counted
}

TEST(WaypointCircuit, LinearSamplingAndWrap) {
    Square s(false);
    struct Case {
        float dist;
        Vector3 expected;
    } cases[] = {
        {0, {0, 0, 0}},      {5, {5, 0, 0}},       {10, {10, 0, 0}},  {25, {5, 0, 10}},
        {30, {0, 0, 0}},     {35, {5, 0, 0}},      {-1, {1, 0, 10}},  {-31, {1, 0, 10}},
        {65, {5, 0, 0}},
    };
    // Example: -1 wraps to 29, which is 9 m into the leg from (10, 0, 10) to (0, 0, 10), so x is
    // 1. -31 wraps twice to the same 29, and 30 is already the start again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dist);
        ExpectNear(s.circuit->GetRoutePosition(c.dist), c.expected);
    }
}

TEST(WaypointCircuit, SmoothSamplingPassesThroughWaypoints) {
    Square s(true);
    ExpectNear(s.circuit->GetRoutePosition(0), {0, 0, 0});
    ExpectNear(s.circuit->GetRoutePosition(10), {10, 0, 0});
    ExpectNear(s.circuit->GetRoutePosition(20), {10, 0, 10});
    // Between waypoints the spline bulges away from the straight chord.
    Vector3 mid = s.circuit->GetRoutePosition(15);
    // Both outer neighbours lie at x 0, which pushes the curve outwards: the usual Catmull-Rom
    // weights give (9 x 10 + 9 x 10) / 16 = 11.25 halfway.
    EXPECT_GT(mid.x, 10.0f);
}

TEST(WaypointCircuit, CatmullRomEndsAtTheInnerPoints) {
    Vector3 p0{-1, 0, 0}, p1{0, 0, 0}, p2{1, 0, 1}, p3{2, 0, 3};
    // Meeting p1 at 0 and p2 at 1 is what lets neighbouring segments join without a gap.
    ExpectNear(WaypointCircuit::CatmullRom(p0, p1, p2, p3, 0), p1);
    ExpectNear(WaypointCircuit::CatmullRom(p0, p1, p2, p3, 1), p2);
}

TEST(WaypointCircuit, RoutePointDirectionIsTheChordAhead) {
    Square s(false);
    auto rp = s.circuit->GetRoutePoint(5);
    ExpectNear(rp.position, {5, 0, 0});
    ExpectNear(rp.direction, {1, 0, 0});
    // 0.05 m before the end of the route the chord crosses the wrap toward waypoint 0:
    // from (0.05, 0, 10) to (0.05, 0, 0), pointing along -z.
    auto wrap = s.circuit->GetRoutePoint(29.95f);
    ExpectNear(wrap.direction, {0, 0, -1}, 1e-3f);
}

TEST(WaypointCircuit, FewerThanTwoWaypointsBuildNoCache) {
    World world;
    auto* wp = GameObject::Create("Waypoint");
    auto* holder = GameObject::Create("Holder");
    holder->SetActive(false);
    auto* circuit = holder->AddComponent<WaypointCircuit>();
    circuit->Waypoints().emplace_back(wp);
    holder->SetActive(true);
    // The count is set even though nothing is cached, so NumPoints alone does not tell whether the
    // route can be sampled. GetLastPoint still answers with the only waypoint.
    EXPECT_EQ(circuit->NumPoints, 1);
    EXPECT_TRUE(circuit->Distances.empty());
    EXPECT_EQ(circuit->Length(), 0.0f);
    EXPECT_EQ(circuit->GetLastPoint(), wp);
}

}  // namespace
