// Pictures made in code and the track outline sampled from a display circuit.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "game/ai/WaypointCircuit.h"
#include "game/ui/menus/Pictures.h"
#include "game/ui/menus/TrackOutline.h"

namespace {

TEST(MenuPictures, EveryIconIsDrawnAndTheRegimesDiffer) {
    struct Case {
        const char* name;
        Picture picture;
    } cases[] = {{"lock", Pictures::Lock(64)},
                 {"money", Pictures::Money(64)},
                 {"race", Pictures::Regime("RegimeRace", 64)},
                 {"drift", Pictures::Regime("RegimeDrift", 64)}};
    for (const Case& c : cases) {
        EXPECT_GT(c.picture.Coverage(), 0.2f) << c.name;
        EXPECT_LT(c.picture.Coverage(), 0.95f) << c.name << ": an icon, not a filled square";
        EXPECT_EQ(c.picture.At(0, 0).a, 0.0f) << c.name << ": transparent corners";
    }
    // The indexes follow the order of the table: 1 is money, 2 race and 3 drift. A case inserted
    // before them changes what is compared here.
    EXPECT_NE(cases[2].picture.Pixels, cases[3].picture.Pixels);
    // (32, 32) is the middle of a 64-pixel picture.
    EXPECT_GT(cases[1].picture.At(32, 32).r, 0.3f) << "the coin's face is gold";
}

TEST(MenuPictures, TheOutlinePictureFollowsThePointsAndMarksTheStart) {
    // A square lap, start at the bottom-left corner.
    const std::vector<Vector2> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    const Picture p = Pictures::TrackOutline(square, 100, 100, Color::White(), Color::Red());
    // Picture rows count downwards while the lap's y counts upwards, so the edge at y = 100 is
    // found near row 8 and the start at (0, 0) near column 8, row 91. The lap is inset from the
    // border by about 8 pixels.
    EXPECT_GT(p.At(50, 8).a, 0.9f) << "top edge drawn";
    EXPECT_EQ(p.At(50, 50).a, 0.0f) << "the inside stays empty";
    const Color start = p.At(8, 91);
    EXPECT_GT(start.r, 0.9f);
    EXPECT_LT(start.g, 0.2f) << "the start dot is red";
    // A single point makes no line, and the picture stays fully empty, without even a start dot.
    EXPECT_EQ(Pictures::TrackOutline({{0, 0}}, 32, 32, Color::White(), Color::Red()).Coverage(), 0.0f);
}

class Outline : public ::testing::Test {
protected:
    WaypointCircuit* Straight(float length) {
        GameObject* root = GameObject::Create("Circuit");
        // The root stays inactive until both waypoints are listed, so the circuit becomes active
        // with its full route.
        root->SetActive(false);
        auto* c = root->AddComponent<WaypointCircuit>();
        // Without smoothing the route keeps to the straight line between the waypoints, which lets
        // the tests work out positions by hand.
        c->SetSmoothRoute(false);
        for (float z : {0.0f, length}) {
            GameObject* wp = GameObject::Create("wp", &root->GetTransform());
            wp->GetTransform().SetPosition({3.0f, 1.0f, z});
            c->Waypoints().emplace_back(wp);
        }
        root->SetActive(true);
        return c;
    }
    World world;
};

TEST_F(Outline, OnePointEveryPathStepBelowTheLength) {
    WaypointCircuit* c = Straight(995.0f);
    const TrackOutlineData o = BuildTrackOutline(*c, "Riverside", 10.0f, 1.5f);
    // 99 points have 98 gaps of 10 m between them, so once the first is shifted to 0 the last lies
    // at 98 * 10 = 980 m.
    ASSERT_EQ(o.Points.size(), 99u);
    // Stored as (x, z, y), then shifted to start at 0 and scaled: the last is at 980 m.
    EXPECT_NEAR(o.Points.back().y / o.Scale, 980.0f, 1e-2f);
    // Dividing by the scale gives metres again; the waypoints' height of 1 m is not shifted away.
    EXPECT_NEAR(o.Points.back().z / o.Scale, 1.0f, 1e-4f) << "height goes to the depth";
    // The largest coordinate, 980, is mapped to the radius of 1.5, a scale of about 0.00153.
    EXPECT_NEAR(o.Scale, 1.5f / 980.0f, 1e-6f) << "MaxRadius over the largest |coordinate|";
    EXPECT_EQ(o.ParentPosition, Vector3::Zero());
}

TEST_F(Outline, NamedTracksKeepTheirFixedPlacementWhateverTheirSize) {
    WaypointCircuit* c = Straight(300.0f);
    const TrackOutlineData test = BuildTrackOutline(*c, "Test Track", 10.0f, 1.5f);
    // A scale worked out from this 300 m route would be a little over 0.005, so 0.0065 shows that
    // the fixed value was taken.
    EXPECT_FLOAT_EQ(test.Scale, 0.0065f);
    EXPECT_EQ(test.ParentPosition, Vector3(0.25f, 0.2f, 0.0f));
    EXPECT_EQ(BuildTrackOutline(*c, "Spark", 10.0f, 1.5f).ParentPosition, Vector3(0.25f, 2.0f, 0.0f));
    // A step of zero cannot advance along the route, so the answer has to be an empty list rather
    // than an endless one.
    EXPECT_TRUE(BuildTrackOutline(*c, "Riverside", 0.0f, 1.5f).Points.empty()) << "no step, no points";
}

}  // namespace
