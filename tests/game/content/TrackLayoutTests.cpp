#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/math/Mathf.h"
#include "game/config/RegimeSettings.h"
#include "game/content/SpeedProfile.h"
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

// A stadium: two 200 m straights joined by half circles of 20 m radius, 8 m wide, driven
// clockwise from the middle of the left straight.
json Stadium() {
    json pts = json::array();
    const float r = 20.0f, half = 100.0f;
    for (float z = -half + 10.0f; z < half; z += 10.0f) pts.push_back({{"x", 0.0f}, {"z", z}});
    for (int i = 0; i <= 12; ++i) {
        const float a = Mathf::PI * static_cast<float>(i) / 12.0f;
        pts.push_back({{"x", r - r * std::cos(a)}, {"z", half + r * std::sin(a)}});
    }
    for (float z = half - 10.0f; z > -half; z -= 10.0f) pts.push_back({{"x", 2.0f * r}, {"z", z}});
    for (int i = 0; i <= 12; ++i) {
        const float a = Mathf::PI * static_cast<float>(i) / 12.0f;
        pts.push_back({{"x", r + r * std::cos(a)}, {"z", -half - r * std::sin(a)}});
    }
    return {{"width", 8}, {"shoulder", 1}, {"points", pts}};
}

TEST(DerivedZones, BrakeBeforeTheBendAndOnlyLiftInIt) {
    const TrackLayout layout = Parse(Stadium());
    const TrackGeometry g = BuildTrackGeometry(layout);
    GameBalance::RegimeSettings race("RaceRegime");
    GameBalance::DriftRegimeSettings drift("DriftRegime");
    for (GameBalance::RegimeSettings* regime : {&race, static_cast<GameBalance::RegimeSettings*>(&drift)}) {
        const bool isDrift = regime == &drift;
        const std::vector<SpeedLimitZoneData> zones = DeriveSpeedZones(layout, g, regime);
        ASSERT_FALSE(zones.empty());
        float bendLimit = 1e9f;
        for (const SpeedLimitZoneData& z : zones) bendLimit = std::min(bendLimit, z.LimitSpeed);
        int braking = 0, lifting = 0;
        for (const SpeedLimitZoneData& z : zones) {
            // Where the zone lies: on a straight before a bend (the centre line still straight at
            // its far end), or well inside a half circle.
            const float mid = 0.5f * (z.Span.From + z.Span.To);
            auto bent = [&](float d) { return std::fabs(g.At(d).Curvature); };
            const bool inBend = bent(z.Span.From + 2.0f) > 0.04f && bent(z.Span.To - 2.0f) > 0.04f;
            const bool onStraight = bent(z.Span.From) < 1e-3f && bent(z.Span.To) < 1e-3f;
            if (onStraight && z.LimitSpeed > bendLimit + 10.0f) {
                EXPECT_TRUE(z.NeedBrake) << "zone at " << mid << " m slows the car for the bend";
                ++braking;
            }
            if (inBend) {
                EXPECT_NEAR(z.LimitSpeed, bendLimit, 3.0f) << "zone at " << mid << " m";
                // All-or-nothing braking mid-bend slides a car wide; drift drivers keep it.
                EXPECT_EQ(z.NeedBrake, isDrift) << "zone at " << mid << " m in the bend";
                ++lifting;
            }
        }
        EXPECT_GE(braking, 2) << (isDrift ? "drift" : "race");
        EXPECT_GE(lifting, 2) << (isDrift ? "drift" : "race");
    }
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

#include "game/content/TrackCrossings.h"

namespace {

// A figure of eight through 24 points: the road crosses itself at the origin, where the second
// pass is `bridge` metres higher than the first.
json Eight(float bridge) {
    json pts = json::array();
    for (int i = 0; i < 24; ++i) {
        const float t = 2.0f * Mathf::PI * static_cast<float>(i) / 24.0f;
        pts.push_back({{"x", 150.0f * std::sin(t)}, {"z", 90.0f * std::sin(t) * std::cos(t)},
                       {"y", 0.5f * bridge * (1.0f - std::cos(t))}});
    }
    return {{"width", 12}, {"points", pts}};
}

// The layout reader and then the crossing check, as the content check runs them.
bool ReadAndCheck(const json& j, const std::string& file, TrackLayout& layout, std::string& error) {
    return ParseTrackLayout(j, file, layout, error) && CheckTrackCrossings(layout, BuildTrackGeometry(layout), file, error);
}

TEST(TrackCrossings, ARoadThatCrossesItselfNeedsABridge) {
    struct Case {
        float bridge;
        const char* refusal;  // nullptr: accepted
    };
    for (Case c : {Case{0.0f, "crosses itself"}, Case{2.0f, "crosses itself"}, Case{9.0f, nullptr}}) {
        TrackLayout layout;
        std::string error;
        const bool ok = ReadAndCheck(Eight(c.bridge), "tracks/Eight.json", layout, error);
        if (!c.refusal) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        ASSERT_FALSE(ok) << c.bridge;
        EXPECT_EQ(error.rfind("tracks/Eight.json: layout.points[", 0), 0u) << error;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_NE(error.find("a crossing needs a bridge at least 4.0 m high"), std::string::npos) << error;
    }
}

TEST(TrackCrossings, StretchesSideBySideMustKeepClearOfEachOthersBarriers) {
    // A long thin loop: two 300 m straights whose centre lines are `gap` metres apart, joined by
    // half circles.
    auto loop = [](float gap) {
        json pts = json::array();
        const float r = 0.5f * gap;
        for (int i = 0; i <= 6; ++i) pts.push_back({{"x", 0}, {"z", 50.0f * i}});
        for (int k = 1; k < 6; ++k) {
            const float a = Mathf::PI * static_cast<float>(k) / 6.0f;
            pts.push_back({{"x", r - r * std::cos(a)}, {"z", 300.0f + r * std::sin(a)}});
        }
        for (int i = 6; i >= 0; --i) pts.push_back({{"x", gap}, {"z", 50.0f * i}});
        for (int k = 1; k < 6; ++k) {
            const float a = Mathf::PI * static_cast<float>(k) / 6.0f;
            pts.push_back({{"x", r + r * std::cos(a)}, {"z", -r * std::sin(a)}});
        }
        return json{{"width", 10}, {"shoulder", 4}, {"points", pts}};
    };
    TrackLayout layout;
    std::string error;
    EXPECT_FALSE(ReadAndCheck(loop(15.0f), "tracks/Loop.json", layout, error));
    EXPECT_NE(error.find("runs into its own barriers"), std::string::npos) << error;
    EXPECT_TRUE(ReadAndCheck(loop(40.0f), "tracks/Loop.json", layout, error)) << error;
}

TEST(TrackCrossings, TheBridgeIsTheUpperRoadOverTheCrossing) {
    TrackLayout layout;
    std::string error;
    ASSERT_TRUE(ReadAndCheck(Eight(9.0f), "tracks/Eight.json", layout, error)) << error;
    const TrackGeometry g = BuildTrackGeometry(layout);
    const std::vector<bool> bridge = BridgeSamples(layout, g);
    ASSERT_EQ(bridge.size(), g.Samples.size());
    int deck = 0;
    for (size_t i = 0; i < bridge.size(); ++i) {
        if (!bridge[i]) continue;
        ++deck;
        EXPECT_GT(g.Samples[i].Centre.y, 7.0f) << "only the upper pass is a bridge, at " << g.Samples[i].Distance;
        EXPECT_LT(std::hypot(g.Samples[i].Centre.x, g.Samples[i].Centre.z), 40.0f);
    }
    EXPECT_GT(deck, 3);
}

}  // namespace
