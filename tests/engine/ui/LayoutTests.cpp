// Rect layout: anchors, pivot, stretch, canvas scaling, scale and rotation, hit tests.
#include <cmath>

#include "UiFixture.h"

namespace {

// Checks the rectangles that anchors, pivot, size, scale and rotation give, in screen pixels with
// y up. Most cases change a RectTransform and read ScreenRect at once, because the rectangle
// follows its inputs without a frame being stepped. The world anchor is the exception: it moves
// its label during a frame. Window size and text scale are global, so cases that change them
// affect every rectangle or text measured afterwards. This helper allows 0.01 pixel for float
// rounding.
void ExpectRect(const UiRect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 0.01f);
    EXPECT_NEAR(r.y, y, 0.01f);
    EXPECT_NEAR(r.width, w, 0.01f);
    EXPECT_NEAR(r.height, h, 0.01f);
}

}  // namespace

TEST_F(UiTest, CanvasScalesToTheWindowByWidthOrHeight) {
    struct Case {
        int w, h;
        float match, scale;
    } cases[] = {
        {1280, 720, 0.5f, 1.0f},   {2560, 1440, 0.5f, 2.0f}, {640, 360, 1.0f, 0.5f},
        {1280, 1440, 0.0f, 1.0f},  // width decides: a tall window keeps 1280 units across
        {1280, 1440, 1.0f, 2.0f},  // height decides
        {2560, 720, 0.5f, std::sqrt(2.0f)},
    };
    // The scale is measured against 1280 x 720, and values between 0 and 1 blend the two ratios by
    // powers. For 2560 x 720 the ratios are 2 and 1, so a match of 0.5 gives 2^0.5 * 1^0.5 =
    // 1.414.
    for (const Case& c : cases) {
        Screen::SetSize(c.w, c.h);
        canvas->MatchWidthOrHeight = c.match;
        EXPECT_NEAR(canvas->ScaleFactor(), c.scale, 1e-4f) << c.w << "x" << c.h << " match " << c.match;
        EXPECT_NEAR(canvas->Size().x * c.scale, static_cast<float>(c.w), 0.01f);
    }
}

TEST_F(UiTest, AnchorsPivotAndSizePlaceAnElement) {
    RectTransform* panel = UiFactory::CreateElement(root, "Panel", {0.5f, 0.5f}, {0, 0}, {400, 300});
    // Centred in 1280 x 720: x = (1280 - 400) / 2 = 440 and y = (720 - 300) / 2 = 210.
    ExpectRect(panel->ScreenRect(), 440, 210, 400, 300);

    struct Case {
        Vector2 aMin, aMax, pivot, pos, size;
        UiRect expected;  // screen pixels
    } cases[] = {
        {{0, 0}, {0, 0}, {0, 0}, {10, 20}, {50, 40}, {450, 230, 50, 40}},            // bottom-left of the panel
        {{1, 1}, {1, 1}, {1, 1}, {-10, -10}, {50, 40}, {780, 460, 50, 40}},          // top-right, inset
        {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, 0}, {100, 20}, {590, 490, 100, 20}},   // top centre
        {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}, {450, 220, 380, 280}},    // stretched, margin 10
        {{0, 0}, {1, 0}, {0.5f, 0}, {0, 5}, {0, 30}, {440, 215, 400, 30}},           // bottom strip
    };
    // SizeDelta is added to the span between the anchors, so it is the plain size only where they
    // coincide. Stretched, -20 on a 400 x 300 panel gives 380 x 280. In the top-right row the
    // panel's corner is (840, 510); the inset of 10 and the size 50 x 40 put the origin at (780,
    // 460).
    for (const Case& c : cases) {
        RectTransform* e = UiFactory::CreateElement(&panel->GetTransform(), "E");
        e->SetAnchors(c.aMin, c.aMax, c.pivot);
        e->SetAnchoredPosition(c.pos);
        e->SizeDelta = c.size;
        ExpectRect(e->ScreenRect(), c.expected.x, c.expected.y, c.expected.width, c.expected.height);
    }

    // The whole tree follows the canvas scale.
    Screen::SetSize(2560, 1440);
    ExpectRect(panel->ScreenRect(), 880, 420, 800, 600);
}

TEST_F(UiTest, ScaleAndRotationTurnTheHitArea) {
    Button* b = MakeButton("B", {540, 330}, {200, 60});
    RectTransform* rt = b->Rect();
    rt->Pivot = {0.5f, 0.5f};
    // With the pivot in the middle the position names the centre, so the button still covers
    // 540..740 by 330..390, and turning or scaling keeps (640, 360) fixed.
    rt->SetAnchoredPosition({640, 360});
    EXPECT_TRUE(rt->ContainsScreenPoint({735, 360}));
    EXPECT_FALSE(rt->ContainsScreenPoint({640, 420}));
    b->GetTransform().SetLocalEulerAngles({0, 0, 90});  // now 60 wide and 200 high
    EXPECT_FALSE(rt->ContainsScreenPoint({735, 360}));
    EXPECT_TRUE(rt->ContainsScreenPoint({640, 450}));
    // A quarter turn swaps the sides around the centre: x = 640 - 30 = 610 and y = 360 - 100 =
    // 260.
    ExpectRect(rt->ScreenRect(), 610, 260, 60, 200);
    b->GetTransform().SetLocalEulerAngles({0, 0, 0});
    b->GetTransform().SetLocalScale({1.5f, 1.5f, 1});
    ExpectRect(rt->ScreenRect(), 490, 315, 300, 90);
    // Scale carries to children.
    Text* caption = UiFactory::ButtonCaption(b);
    ASSERT_NE(caption, nullptr);
    // The caption is narrower than its button by Padding in unscaled units, so the 1.5 applies to
    // both: 1.5 * (200 - Padding).
    EXPECT_NEAR(caption->Rect()->ScreenRect().width, 300 - 1.5f * UiTheme::Current().Padding, 0.01f);
}

TEST_F(UiTest, AnchoredHelpersOfTheGameWork) {
    RectTransform* e = UiFactory::CreateElement(root, "E");
    e->SetAnchoredPosition3D({1, 2, 3});
    EXPECT_EQ(e->AnchoredPosition(), Vector2(1, 2));
    EXPECT_EQ(e->AnchoredPosition3D().z, 3);
}

TEST_F(UiTest, TextWrapsAndShrinksToFit) {
    Text* t = UiFactory::CreateText(root, "T", "A rather long caption that cannot fit", 24, {0.5f, 0.5f}, {}, {200, 60});
    t->WrapLines = true;
    EXPECT_GT(t->Lines().size(), 1u);
    // The box is 200 wide; the extra half unit is tolerance for measuring.
    for (const auto& line : t->Lines()) EXPECT_LE(UiFonts::LineWidth(line, t->EffectiveFontSize(), t->Style), 200.5f) << line;
    t->WrapLines = false;
    EXPECT_FALSE(t->Fits());
    t->BestFit = true;
    t->MinFontSize = 6;
    EXPECT_TRUE(t->Fits());
    EXPECT_LT(t->EffectiveFontSize(), 24.0f);
    // The text-size setting scales every text that follows it.
    t->BestFit = false;
    const float w = t->PreferredSize().x;
    UiTheme::SetTextScale(1.5f);
    EXPECT_NEAR(t->PreferredSize().x, w * 1.5f, w * 0.02f);
    UiTheme::SetTextScale(4.0f);
    // The setting is limited to 1.5, so asking for 4 leaves it there.
    EXPECT_EQ(UiTheme::Current().TextScale, 1.5f);
    UiTheme::SetTextScale(1.0f);
}

TEST_F(UiTest, WorldAnchorKeepsALabelOverItsTargetAndHidesItBehindTheCamera) {
    GameObject* cam = GameObject::Create("Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>();
    GameObject* car = GameObject::Create("Car");
    car->GetTransform().SetPosition({0, 0, 20});
    Text* label = UiFactory::CreateText(root, "Label", "Ann", 20);
    WorldAnchor* anchor = label->GetGameObject()->AddComponent<WorldAnchor>();
    anchor->Target = car;
    anchor->WorldOffset = {0, 0, 0};
    Frame();
    EXPECT_TRUE(anchor->OnScreen());
    const Vector2 c = label->Rect()->ScreenRect().Center();
    // The car is straight ahead of the camera, so its projection is the middle of the 1280 x 720
    // screen.
    EXPECT_NEAR(c.x, 640, 0.5f);
    EXPECT_NEAR(c.y, 360, 0.5f);
    car->GetTransform().SetPosition({3, 0, 20});  // to the right of the view
    Frame();
    EXPECT_GT(label->Rect()->ScreenRect().Center().x, 700);
    car->GetTransform().SetPosition({0, 0, -20});  // behind the camera
    Frame();
    EXPECT_FALSE(anchor->OnScreen());
    // The label is hidden through the alpha of a CanvasGroup, which the test did not add itself.
    EXPECT_EQ(label->GetComponent<CanvasGroup>()->Alpha, 0.0f);
}
