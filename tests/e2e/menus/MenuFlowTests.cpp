// The single-player path from the start screen to a race and back, walked by every kind of
// player: start screen, main menu, settings (computer cars off), track (buy Drift Park with
// money), car (buy the Sakura Coupe, paint it), race start, pause, restart, pause, exit to the
// menu; then money, purchases and options are in the store as the next run reads it.
#include "tests/e2e/menus/MenuFlowFixture.h"

#include "engine/ui/Text.h"
#include "game/config/TrackPreset.h"
#include "game/profile/PlayerProfile.h"
#include "game/ui/menus/SelectCarMenuUI.h"
#include "game/ui/menus/SelectTrackUI.h"

namespace {

constexpr int kStartMoney = 20000;
constexpr int kTrackPrice = 2500;   // Drift Park
constexpr int kCarPrice = 15000;    // Sakura Coupe
constexpr int kPaint = 2;

std::string TextAt(const std::string& path) { return UiDriver::ReadText(path).value_or("<none>"); }

}  // namespace

void MenuFlow::WalkTheSinglePlayerPath() {
    PlayerPrefs::SetInt("Money", kStartMoney);
    LoadingScreenUI::LoadScene(MenuScenes::kStartScene, LoadSceneMode::Single);
    ASSERT_TRUE(Until([] { return UiDriver::IsOpen("StartScreen") && !LoadingScreenUI::IsLoading(); }));
    Frames(5);
    Wake();
    ASSERT_TRUE(Until([&] { return Showing("MainMenu"); })) << "the first input opens the main menu, asking nothing";
    EXPECT_FALSE(PlayerProfile::NickName().empty());

    // Settings: computer cars off (kept for the next run), back to the main menu.
    Use("MainMenu/Buttons/Settings");
    ASSERT_TRUE(Until([&] { return Showing("Settings"); }));
    Use("Settings/Game/ComputerCarsRow/ComputerCars");
    EXPECT_FALSE(GameOptions::EnableAI());
    Back();
    ASSERT_TRUE(Until([&] { return Showing("MainMenu"); })) << "back from the settings";

    // Track: step to Drift Park, buy it, choose it.
    Use("MainMenu/Buttons/Play");
    ASSERT_TRUE(Until([&] { return Showing("SelectTrack"); }));
    auto* tracks = UiDriver::Find("SelectTrack")->GetComponent<SelectTrackUI>();
    for (int i = 0; i < 6 && TextAt("SelectTrack/TrackName") != "Drift Park"; ++i) {
        if (device == DeviceKind::Keyboard) Tap(KeyCode::RightArrow);
        else if (device == DeviceKind::Controller) Tap(ControllerButton::DPadRight);
        else Use("SelectTrack/Next");
    }
    ASSERT_EQ(TextAt("SelectTrack/TrackName"), "Drift Park");
    EXPECT_EQ(TextAt("SelectTrack/Select"), "Buy");
    Use("SelectTrack/Select");
    EXPECT_EQ(PlayerProfile::Money(), kStartMoney - kTrackPrice);
    EXPECT_EQ(TextAt("SelectTrack/Select"), "Select") << "bought: the button turns to choosing";
    Use("SelectTrack/Select");
    ASSERT_TRUE(Until([&] { return Showing("SelectCar"); }));
    EXPECT_EQ(WorldLoading::LoadingTrack(), tracks->CurrentTrackPreset());

    // Car: step to the coupe, buy it, paint it.
    for (int i = 0; i < 6 && TextAt("SelectCar/Caption") != "Sakura Coupe"; ++i) {
        if (device == DeviceKind::Keyboard) Tap(KeyCode::RightArrow);
        else if (device == DeviceKind::Controller) Tap(ControllerButton::DPadRight);
        else Use("SelectCar/Next");
    }
    ASSERT_EQ(TextAt("SelectCar/Caption"), "Sakura Coupe");
    auto* cars = UiDriver::Find("SelectCar")->GetComponent<SelectCarMenuUI>();
    ASSERT_NE(cars->CarInScene(), nullptr) << "the car stands in the showroom";
    Use("SelectCar/Select");
    EXPECT_EQ(PlayerProfile::Money(), kStartMoney - kTrackPrice - kCarPrice);
    Use("SelectCar/PaintTab");
    Use("SelectCar/Paint/Swatch " + std::to_string(kPaint));
    EXPECT_EQ(PlayerProfile::GetCarColorIndex(cars->SelectedCar()), kPaint);

    // Race start.
    GameBalance::CarPreset* chosen = cars->SelectedCar();
    Use("SelectCar/Select");
    ASSERT_TRUE(Until([] { return GameController::RaceIsStarted(); }, 30.0f)) << "the race starts";
    EXPECT_EQ(WorldLoading::PlayerCar(), chosen);
    ASSERT_NE(GameController::PlayerCar(), nullptr);
    EXPECT_EQ(GameController::PlayerCar()->GetGameObject()->Name(), chosen->CarPrefab()) << "the coupe is on the grid";
    EXPECT_EQ(static_cast<int>(GameController::AllCars().size()), 1) << "computer cars are off";

    // Pause, restart.
    Pause();
    ASSERT_TRUE(Until([&] { return Showing("PauseMenu"); }, 3.0f))
        << "the pause window opens; race menu " << UiDriver::IsOpen("RaceMenu") << ", time scale " << Time::TimeScale()
        << ", loaded " << LoadingScreenUI::IsLoaded() << " loading " << LoadingScreenUI::IsLoading();
    EXPECT_EQ(Time::TimeScale(), 0.0f) << "single player: the race stops";
    Use("PauseMenu/Restart");
    ASSERT_TRUE(Until([] { return LoadingScreenUI::IsLoading(); }, 2.0f));
    ASSERT_TRUE(Until([] { return GameController::RaceIsStarted() && LoadingScreenUI::IsLoaded(); }, 30.0f))
        << "the race starts again";
    EXPECT_EQ(Time::TimeScale(), 1.0f);

    // Pause, leave to the menu.
    Pause();
    ASSERT_TRUE(Until([&] { return Showing("PauseMenu"); }, 3.0f));
    Use("PauseMenu/Exit");
    ASSERT_TRUE(Until([&] { return Showing("MainMenu"); }, 30.0f)) << "back in the main menu";
    EXPECT_EQ(Time::TimeScale(), 1.0f);

    // What the next run finds in the store.
    GameBalance::CarPreset* coupe = chosen;
    Reopen();
    EXPECT_EQ(PlayerPrefs::GetInt("Money"), kStartMoney - kTrackPrice - kCarPrice);
    EXPECT_TRUE(PlayerPrefs::HasKey("DriftPark_Bought"));
    EXPECT_TRUE(PlayerPrefs::HasKey(coupe->Name() + "_Bought"));
    EXPECT_EQ(PlayerPrefs::GetInt("cci_" + coupe->Name()), kPaint);
    EXPECT_EQ(PlayerPrefs::GetInt("EnableAI", 1), 0);
}

TEST_F(MenuFlow, TheAutomationDriverWalksTheWholeSinglePlayerPath) {
    device = DeviceKind::Automation;
    WalkTheSinglePlayerPath();
}

TEST_F(MenuFlow, KeyboardOnly) {
    device = DeviceKind::Keyboard;
    WalkTheSinglePlayerPath();
}

TEST_F(MenuFlow, ControllerOnly) {
    input->ConnectController(0);
    device = DeviceKind::Controller;
    WalkTheSinglePlayerPath();
}

TEST_F(MenuFlow, MouseOnly) {
    device = DeviceKind::Mouse;
    WalkTheSinglePlayerPath();
}

TEST_F(MenuFlow, TouchOnlyOnAPhone) {
    Application::SetMobilePlatform(true);
    device = DeviceKind::Touch;
    WalkTheSinglePlayerPath();
}
