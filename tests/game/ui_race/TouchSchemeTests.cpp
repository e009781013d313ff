// Each touch scheme drives the player's car through scripted touches or tilt, as a phone would.
#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiDriver.h"
#include "game/ui/race/HudOptions.h"
#include "game/ui/race/RaceHud.h"
#include "game/ui/race/TouchControls.h"
#include "tests/game/race/RaceFixture.h"

namespace {

// Fixture that plays a phone: a scripted device replaces the real input, and Race() then builds
// the scene and the interface for one control scheme. Tests queue touches, keys or tilt on the
// script, run frames, and read the result from the control or the car. The pointers to the car and
// its control stay null until Race() has run.
class TouchRace : public RaceFixture {
protected:
    // Not owned: the input system takes the unique_ptr in SetUp, so this pointer is good only
    // while that input stays installed.
    ScriptedInput* script = nullptr;
    CarController* car = nullptr;
    UserControl* control = nullptr;

    void SetUp() override {
        RaceFixture::SetUp();
        PlayerPrefs::DeleteAll();
        // Whether the keys have taken over from touch is static state, so a keyboard test would
        // otherwise affect the one after it.
        TouchTakeover::Reset();
        Application::SetMobilePlatform(true);
        auto s = std::make_unique<ScriptedInput>();
        script = s.get();
        Input::Install(world, std::move(s));
    }
    void TearDown() override {
        // The platform flag is global too; tests that run later expect a desktop.
        Application::SetMobilePlatform(false);
        PlayerPrefs::DeleteAll();
        RaceFixture::TearDown();
    }
    void Race(ControlType scheme) {
        // The scheme and the platform are set before the interface is built, so a test that wants
        // other options must set them before calling Race().
        GameOptions::SetCurrentControl(scheme);
        Launch(0);
        BuildScene(2);
        BuildRaceInterface(*GameObject::Create("RegimeScene"), *raceRegime);
        world.Frame(1.0f / 60.0f);
        StartRace();
        car = GameController::PlayerCar();
        control = car->GetComponent<UserControl>();
    }
    // Scripted events take effect only when frames run, so each check of the controls comes after
    // a call to this.
    void Frames(int n = 2) {
        for (int i = 0; i < n; ++i) world.Frame(1.0f / 60.0f);
    }
    Vector2 Centre(const std::string& path) {
        GameObject* go = UiDriver::Find(path);
        EXPECT_NE(go, nullptr) << path;
        // A missing object is reported above, and the zero vector lets the test go on without
        // dereferencing null.
        return go ? go->GetComponent<RectTransform>()->ScreenRect().Center() : Vector2{};
    }
};

TEST_F(TouchRace, ArrowButtonsSteerAndPedal) {
    Race(ControlType::Arrows);
    EXPECT_TRUE(UiDriver::IsOpen("TouchControls/Arrows"));
    EXPECT_FALSE(UiDriver::IsOpen("TouchControls/SteerWheel"));
    // A finger id stays down until its Ended event, so gas and left are held together through the
    // following frames.
    script->TouchEvent(1, TouchPhase::Began, Centre("TouchControls/Arrows/Gas"));
    script->TouchEvent(2, TouchPhase::Began, Centre("TouchControls/Arrows/Left"));
    Frames();
    EXPECT_EQ(control->Vertical(), 1.0f);
    EXPECT_EQ(control->Horizontal(), -1.0f);
    EXPECT_EQ(car->CurrentAcceleration(), 1.0f) << "the pedal reaches the car";
    EXPECT_LT(car->CurrentSteerAngle(), 0.0f);
    // Both arrows: left wins; both pedals: throttle wins.
    script->TouchEvent(3, TouchPhase::Began, Centre("TouchControls/Arrows/Right"));
    script->TouchEvent(4, TouchPhase::Began, Centre("TouchControls/Arrows/Brake"));
    Frames();
    EXPECT_EQ(control->Horizontal(), -1.0f);
    EXPECT_EQ(control->Vertical(), 1.0f);
    // Lifting fingers 1 and 2 leaves right and brake held, which shows that both were registered
    // all along and were only outvoted.
    for (int f : {1, 2}) script->TouchEvent(f, TouchPhase::Ended, {});
    Frames();
    EXPECT_EQ(control->Horizontal(), 1.0f);
    EXPECT_EQ(control->Vertical(), -1.0f);
    for (int f : {3, 4}) script->TouchEvent(f, TouchPhase::Ended, {});
    // Released: the keyboard drives again.
    script->PressKey(KeyCode::W);
    // Thirty frames give the key axis half a second, and it only has to pass half its travel, not
    // reach an exact value.
    Frames(30);
    EXPECT_GT(control->Vertical(), 0.5f);
}

TEST_F(TouchRace, SteeringWheelFollowsTheFinger) {
    Race(ControlType::SteerWheel);
    const Vector2 c = Centre("TouchControls/SteerWheel/Wheel");
    GameObject* wheel = UiDriver::Find("TouchControls/SteerWheel/Wheel");
    // 0.4 of the width is a little inside the edge, as the rim lies at 0.5.
    const float r = wheel->GetComponent<RectTransform>()->ScreenRect().width * 0.4f;
    // Down on the rim's right side, then round a quarter turn clockwise: steer right.
    script->TouchEvent(1, TouchPhase::Began, {c.x + r, c.y});
    Frames();
    // Nine moves of 10 degrees lead the finger along the rim. The minus sign makes it clockwise
    // with y pointing up, ending straight below the centre at c.y - r.
    for (int i = 1; i <= 9; ++i) {
        const float a = -static_cast<float>(i) * 10.0f * Mathf::Deg2Rad;
        script->TouchEvent(1, TouchPhase::Moved, {c.x + r * std::cos(a), c.y + r * std::sin(a)});
        Frames(1);
    }
    Frames();
    auto* scheme = UiDriver::Find("TouchControls/SteerWheel")->GetComponent<SteerWheelControlUI>();
    EXPECT_NEAR(scheme->CurrentSteerAngle(), -90.0f, 1.0f);
    // The wheel's angle is negative clockwise, but the axis is positive to the right, so the sign
    // flips: -90 of 270 degrees gives 0.333.
    EXPECT_NEAR(control->Horizontal(), 90.0f / 270.0f, 0.01f);
    EXPECT_GT(car->CurrentSteerAngle(), 0.0f) << "the car steers right";
    // Let go: the wheel returns to the centre at 360 deg/s.
    script->TouchEvent(1, TouchPhase::Ended, {c.x, c.y - r});
    // Twenty frames are a third of a second, enough for 120 degrees at that speed, while 90 are
    // needed.
    Frames(20);
    EXPECT_NEAR(scheme->CurrentSteerAngle(), 0.0f, 1e-3f);
    EXPECT_EQ(control->Horizontal(), 0.0f);
    // A pedal with the wheel centred.
    script->TouchEvent(2, TouchPhase::Began, Centre("TouchControls/SteerWheel/Gas"));
    Frames();
    EXPECT_EQ(car->CurrentAcceleration(), 1.0f);
}

TEST_F(TouchRace, TiltSteersUntilTheKeyboardTakesOver) {
    // Set before the race is built, so that the scheme finds a sensor and keeps its notice closed.
    script->SetHasAccelerometer(true);
    Race(ControlType::Accelerometr);
    EXPECT_FALSE(UiDriver::IsOpen("TouchControls/Tilt/NoAccelerometer"));
    // Sideways acceleration times 90 is taken as degrees. Full lock is at 50, so the axis is (27.5
    // - 5) / (50 - 5) = 0.5.
    script->SetAcceleration({27.5f / 90.0f, 0, -1});  // 27.5 deg: half lock past the 5 deg dead zone
    Frames();
    EXPECT_NEAR(control->Horizontal(), 0.5f, 0.01f);
    script->SetAcceleration({4.0f / 90.0f, 0, -1});
    Frames();
    EXPECT_NEAR(control->Horizontal(), 0.0f, 1e-4f) << "inside the dead zone";
    script->TouchEvent(1, TouchPhase::Began, Centre("TouchControls/Tilt/Gas"));
    Frames();
    EXPECT_EQ(car->CurrentAcceleration(), 1.0f);
    script->TouchEvent(1, TouchPhase::Ended, {});
    // A keyboard press takes over from the tilt.
    script->SetAcceleration({0.5f, 0, -1});
    script->PressKey(KeyCode::LeftArrow);
    Frames(30);
    EXPECT_LT(control->Horizontal(), -0.5f) << "the keys steer, not the tilt";
    // Letting go of the key doesn't return control to the tilt; that takes a touch.
    script->ReleaseKey(KeyCode::LeftArrow);
    // The next touch gives the tilt back.
    script->TouchEvent(2, TouchPhase::Began, Centre("TouchControls/Tilt/Brake"));
    Frames();
    EXPECT_GT(control->Horizontal(), 0.5f);
    EXPECT_EQ(control->Vertical(), -1.0f);
}

// The script is left without an accelerometer here, unlike in the test above.
TEST_F(TouchRace, NoAccelerometerShowsTheNoticeAndKeysDrive) {
    Race(ControlType::Accelerometr);
    EXPECT_TRUE(UiDriver::IsOpen("TouchControls/Tilt/NoAccelerometer"));
    script->PressKey(KeyCode::D);
    Frames(30);
    EXPECT_GT(control->Horizontal(), 0.5f);
}

TEST_F(TouchRace, AutoAccelerateAndTheSchemeSwitchDuringTheRace) {
    HudOptions::SetAutoAccelerate(true);
    Race(ControlType::Arrows);
    Frames();
    EXPECT_EQ(control->Vertical(), 1.0f) << "full throttle with no pedal held";
    // The brake overrides automatic throttle, so the axis goes to -1 and not to a sum of 0.
    script->TouchEvent(1, TouchPhase::Began, Centre("TouchControls/Arrows/Brake"));
    Frames();
    EXPECT_EQ(control->Vertical(), -1.0f);
    script->TouchEvent(1, TouchPhase::Ended, {});
    // The option is changed while the race runs. The next frames must swap the visible panel and
    // also the control object that the car reads.
    GameOptions::SetCurrentControl(ControlType::SteerWheel);
    Frames();
    EXPECT_FALSE(UiDriver::IsOpen("TouchControls/Arrows"));
    EXPECT_TRUE(UiDriver::IsOpen("TouchControls/SteerWheel"));
    EXPECT_EQ(dynamic_cast<SteerWheelControlUI*>(UserControl::CurrentUIControl()),
              UiDriver::Find("TouchControls/SteerWheel")->GetComponent<SteerWheelControlUI>());
}

TEST_F(TouchRace, DesktopHidesTheSchemes) {
    // Undoes the fixture's phone setting, and has to come before Race() builds the interface.
    Application::SetMobilePlatform(false);
    Race(ControlType::Arrows);
    EXPECT_FALSE(UiDriver::IsOpen("TouchControls"));
    script->PressKey(KeyCode::W);
    Frames(30);
    EXPECT_GT(control->Vertical(), 0.5f);
}

}  // namespace
