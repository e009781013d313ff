#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/math/Mathf.h"
#include "game/content/TrackLayout.h"

using nlohmann::json;

namespace {

// A circle of radius 100 m through 16 points, driven clockwise seen from above (right turns).
json Circle(float bank = 0.0f) {
    json pts = json::array();
    for (int i = 0; i < 16; ++i) {
        float a = 2.0f * Mathf::PI * static_cast<float>(i) / 16.0f;
        // Start at (0, 0, 0) heading +z, turning toward +x.
        pts.push_back({{"x", 100.0f - 100.0f * std::cos(a)}, {"z", 100.0f * std::sin(a)}, {"bank", bank}});
    }
    return {{"width", 14}, {"points", pts}};
}

TrackLayout Parse(const json& j) {
    TrackLayout layout;
    std::string error;
    EXPECT_TRUE(ParseTrackLayout(j, "tracks/Circle.json", layout, error)) << error;
    return layout;
}

TEST(TrackLayout, CircleGeometry) {
    TrackLayout layout = Parse(Circle());
    TrackGeometry g = BuildTrackGeometry(layout);
    EXPECT_NEAR(g.Length, 2.0f * Mathf::PI * 100.0f, 2.0f);
    ASSERT_FALSE(g.Samples.empty());
    const TrackSample& s0 = g.Samples[0];
    EXPECT_NEAR(s0.Centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(s0.Forward.z, 1.0f, 1e-2f);
    EXPECT_NEAR(s0.Right.x, 1.0f, 1e-2f);  // right-hand side of a car heading +z is +x
    for (const TrackSample& s : g.Samples) EXPECT_NEAR(s.Curvature, 0.01f, 1.5e-3f);  // right turns, about 1/R (the spline is not a true circle)
    // Distance wraps at the lap.
    EXPECT_NEAR(Vector3::Distance(g.PointAt(g.Length + 5.0f, 0), g.PointAt(5.0f, 0)), 0.0f, 1e-2f);
}

TEST(TrackLayout, PositiveBankLowersTheRightEdge) {
    TrackGeometry g = BuildTrackGeometry(Parse(Circle(10.0f)));
    Vector3 left = g.PointAt(50.0f, -7.0f), right = g.PointAt(50.0f, 7.0f);
    EXPECT_NEAR(left.y - right.y, 14.0f * std::sin(10.0f * Mathf::Deg2Rad), 0.05f);
    EXPECT_GT(g.At(50.0f).Up.y, 0.98f);
}

TEST(TrackLayout, GridSlotsLieBehindTheLineInTwoStaggeredColumns) {
    TrackLayout layout = Parse(Circle());
    TrackGeometry g = BuildTrackGeometry(layout);
    Vector3 p0, f0, p1, f1, p2, f2;
    GridSlot(layout, g, 0, p0, f0);
    GridSlot(layout, g, 1, p1, f1);
    GridSlot(layout, g, 2, p2, f2);
    EXPECT_LT(p0.z, 0.0f);        // behind the start line, which heads +z
    EXPECT_LT(p0.x, 0.0f);        // pole on the left
    EXPECT_GT(p1.x, p0.x + 4.0f); // second column to the right
    EXPECT_LT(p1.z, p0.z);        // and staggered back
    EXPECT_LT(p2.z, p1.z);
    EXPECT_GT(f0.z, 0.9f);
}

TEST(TrackLayout, WaypointDistancesCloseTheLap) {
    auto d = WaypointDistances(100.0f, 8.0f);
    ASSERT_EQ(d.size(), 14u);  // 13 even steps of 100/13 m, then the lap length again
    EXPECT_FLOAT_EQ(d.front(), 0.0f);
    EXPECT_FLOAT_EQ(d.back(), 100.0f);
    EXPECT_NEAR(d[1], 100.0f / 13.0f, 1e-4f);
}

TEST(TrackLayout, BrokenLayoutsNameTheField) {
    struct Case {
        const char* patch;  // merged into a valid circle
        const char* message;
    } cases[] = {
        {R"({"points": []})", "tracks/Circle.json: layout.points: must be a list of at least three points"},
        {R"({"width": "wide"})", "tracks/Circle.json: layout.width: must be a number"},
        {R"({"width": 1})", "tracks/Circle.json: layout.width: must lie between 4 and 60"},
        {R"({"lenght": 3})", "tracks/Circle.json: layout.lenght: unknown field"},
        {R"({"grid": {"slots": 0}})", "tracks/Circle.json: layout.grid.slots: must lie between 1 and 64"},
        {R"({"speedLimits": [{"from": 50, "to": 40}]})", "tracks/Circle.json: layout.speedLimits[0].to: must be greater than from"},
        {R"({"speedLimits": [{"from": 5, "to": 40, "group": "x"}]})", "tracks/Circle.json: layout.speedLimits[0].group: names no zone group"},
        {R"({"switches": [{"at": 5, "enable": "a", "disable": "b"}], "zoneGroups": [{"name": "a"}]})", "tracks/Circle.json: layout.switches[0].disable: names no zone group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        json j = Circle();
        j.merge_patch(json::parse(c.patch));
        TrackLayout layout;
        std::string error;
        EXPECT_FALSE(ParseTrackLayout(j, "tracks/Circle.json", layout, error));
        EXPECT_EQ(error, c.message);
    }
    json bad = Circle();
    bad["points"][3] = {{"x", 1}};
    TrackLayout layout;
    std::string error;
    EXPECT_FALSE(ParseTrackLayout(bad, "tracks/Circle.json", layout, error));
    EXPECT_EQ(error, "tracks/Circle.json: layout.points[3]: needs x and z");
}

}  // namespace
