// The single-player path from the start screen to a race and back, walked by every kind of
// player: start screen, main menu, settings (computer cars off), track (buy Drift Park with
// money), car (buy the Sakura Coupe, paint it), race start, pause, restart, pause, exit to the
// menu; then money, purchases and options are in the store as the next run reads it.
#include "tests/e2e/menus/MenuFlowFixture.h"

#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/config/TrackPreset.h"
#include "game/profile/PlayerProfile.h"
#include "game/ui/menus/SelectCarMenuUI.h"
#include "game/ui/menus/SelectTrackUI.h"

namespace {

// Enough for both purchases with 20000 - 2500 - 15000 = 2500 left over, so a price taken twice or
// not at all shows in the balance.
constexpr int kStartMoney = 20000;
// The prices repeat the shipped content and have to change together with it.
constexpr int kTrackPrice = 2500;   // Drift Park
constexpr int kCarPrice = 15000;    // Sakura Coupe
constexpr int kPaint = 2;

std::string TextAt(const std::string& path) { return UiDriver::ReadText(path).value_or("<none>"); }

}  // namespace

// Needs the device to be set, and a connected controller where one is used. Each stage starts from
// the window the one before it left open, so a fatal check ends the whole walk.
void MenuFlow::WalkTheSinglePlayerPath() {
    // Written to the emptied store before the first scene loads, so the menus start with this
    // balance.
    PlayerPrefs::SetInt("Money", kStartMoney);
    LoadingScreenUI::LoadScene(MenuScenes::kStartScene, LoadSceneMode::Single);
    // The screen can be open while the load is still running, so both are waited for before the
    // first input.
    ASSERT_TRUE(Until([] { return UiDriver::IsOpen("StartScreen") && !LoadingScreenUI::IsLoading(); }));
    Frames(5);
    Wake();
    ASSERT_TRUE(Until([&] { return Showing("MainMenu"); })) << "the first input opens the main menu, asking nothing";
    Frames(2);
    EXPECT_FALSE(UiDriver::IsOpen("MenuCanvas/Money/Panel")) << "no money on the first page";
    EXPECT_FALSE(PlayerProfile::NickName().empty());

    // The nickname, through the automation driver's typing (a bad one first).
    if (device == DeviceKind::Automation) {
        // Kept to show that a refused name leaves the stored one as it was.
        const std::string before = PlayerProfile::NickName();
        Use("MainMenu/Driver/Edit");
        ASSERT_TRUE(Until([&] { return Showing("NickName"); }));
        Frames(30);
        std::string error;
        auto* field = UiDriver::Find("NickName/Field")->GetComponent<InputField>();
        // Cleared first, since the field's text is compared below with exactly what is typed.
        field->SetText("");
        // 30 characters against a limit of 20.
        ASSERT_TRUE(UiDriver::Type("NickName/Field", "A name far too long for anyone", error)) << error;
        Use("NickName/Save");
        EXPECT_EQ(PlayerProfile::NickName(), before) << "a refused name changes nothing";
        EXPECT_EQ(TextAt("NickName/Error"), "The nickname can have at most 20 characters");
        EXPECT_EQ(TextAt("NickName/Field"), "A name far too long for anyone") << "the typed text stays for fixing";
        EXPECT_TRUE(Showing("NickName"));
        field->SetText("");
        Use("NickName/Save");
        EXPECT_EQ(TextAt("NickName/Error"), "The nickname cannot be empty");
        ASSERT_TRUE(UiDriver::Type("NickName/Field", "Ace Driver", error)) << error;  // after the empty one
        Use("NickName/Save");
        ASSERT_TRUE(Until([&] { return Showing("MainMenu"); }));
        EXPECT_EQ(PlayerProfile::NickName(), "Ace Driver");
        EXPECT_EQ(TextAt("MainMenu/Driver/Name"), "Ace Driver");
    }

    // Settings: computer cars off (kept for the next run), back to the main menu.
    Use("MainMenu/Buttons/Settings");
    ASSERT_TRUE(Until([&] { return Showing("Settings"); }));
    // The store was emptied in SetUp, so the option starts at its default, on, and one use turns
    // it off.
    Use("Settings/Game/ComputerCarsRow/ComputerCars");
    EXPECT_FALSE(GameOptions::EnableAI());
    Back();
    ASSERT_TRUE(Until([&] { return Showing("MainMenu"); })) << "back from the settings";

    // Track: step to Drift Park, buy it, choose it.
    Use("MainMenu/Buttons/Play");
    ASSERT_TRUE(Until([&] { return Showing("SelectTrack"); }));
    // Kept past the change of window, to compare its choice with the track being loaded further
    // down.
    auto* tracks = UiDriver::Find("SelectTrack")->GetComponent<SelectTrackUI>();
    Frames(2);
    EXPECT_TRUE(UiDriver::IsOpen("MenuCanvas/Money/Panel")) << "the money shows past the first page";
    EXPECT_EQ(TextAt("MenuCanvas/Money/Panel/Amount"), "$20000");
    // Six steps are more than the four tracks in the list, so a missing track ends the loop and
    // fails the check below instead of running on. Keys and controller step with left and right
    // directly, without moving the focus to the Next button.
    for (int i = 0; i < 6 && TextAt("SelectTrack/TrackName") != "Drift Park"; ++i) {
        if (device == DeviceKind::Keyboard) Tap(KeyCode::RightArrow);
        else if (device == DeviceKind::Controller) Tap(ControllerButton::DPadRight);
        else Use("SelectTrack/Next");
    }
    ASSERT_EQ(TextAt("SelectTrack/TrackName"), "Drift Park");
    EXPECT_EQ(TextAt("SelectTrack/Select"), "Buy");
    // One button does two jobs: the first use buys the track and stays in the window, the second
    // chooses it and opens the cars.
    Use("SelectTrack/Select");
    // 20000 - 2500 = 17500.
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
    // Buys the car, as with the track, and leaves 17500 - 15000 = 2500. The window stays open for
    // the paint.
    Use("SelectCar/Select");
    EXPECT_EQ(PlayerProfile::Money(), kStartMoney - kTrackPrice - kCarPrice);
    Use("SelectCar/PaintTab");
    // Swatches are named by their index, the same number that the profile stores as the colour.
    Use("SelectCar/Paint/Swatch " + std::to_string(kPaint));
    EXPECT_EQ(PlayerProfile::GetCarColorIndex(cars->SelectedCar()), kPaint);

    // Race start.
    GameBalance::CarPreset* chosen = cars->SelectedCar();
    Use("SelectCar/Select");
    ASSERT_TRUE(Until([] { return GameController::RaceIsStarted(); }, 30.0f)) << "the race starts";
    EXPECT_EQ(WorldLoading::PlayerCar(), chosen);
    ASSERT_NE(GameController::PlayerCar(), nullptr);
    EXPECT_EQ(GameController::PlayerCar()->GetGameObject()->Name(), chosen->CarPrefab()) << "the coupe is on the grid";
    // Only the player's own car: the option switched off in the settings has reached the race.
    EXPECT_EQ(static_cast<int>(GameController::AllCars().size()), 1) << "computer cars are off";

    // Pause, restart.
    Pause();
    // The message lists the state that decides whether the window can open, so a failure can be
    // told apart from a load that is still running.
    ASSERT_TRUE(Until([&] { return Showing("PauseMenu"); }, 3.0f))
        << "the pause window opens; race menu " << UiDriver::IsOpen("RaceMenu") << ", time scale " << Time::TimeScale()
        << ", loaded " << LoadingScreenUI::IsLoaded() << " loading " << LoadingScreenUI::IsLoading();
    EXPECT_EQ(Time::TimeScale(), 0.0f) << "single player: the race stops";
    Use("PauseMenu/Restart");
    // The start of the load is waited for first. The old race still counts as started, so the next
    // wait alone could pass before the restart had begun.
    ASSERT_TRUE(Until([] { return LoadingScreenUI::IsLoading(); }, 2.0f));
    ASSERT_TRUE(Until([] { return GameController::RaceIsStarted() && LoadingScreenUI::IsLoaded(); }, 30.0f))
        << "the race starts again";
    // The pause set the scale to 0; without this reset the new race would stand still.
    EXPECT_EQ(Time::TimeScale(), 1.0f);

    // Pause, leave to the menu.
    Pause();
    ASSERT_TRUE(Until([&] { return Showing("PauseMenu"); }, 3.0f));
    Use("PauseMenu/Exit");
    ASSERT_TRUE(Until([&] { return Showing("MainMenu"); }, 30.0f)) << "back in the main menu";
    // Leaving from the pause has to restore the scale as well, or the menu would run with time
    // stopped.
    EXPECT_EQ(Time::TimeScale(), 1.0f);

    // What the next run finds in the store.
    GameBalance::CarPreset* coupe = chosen;
    // From here on the values are read from the reopened store, not from the state the walk left
    // in memory.
    Reopen();
    EXPECT_EQ(PlayerPrefs::GetInt("Money"), kStartMoney - kTrackPrice - kCarPrice);
    EXPECT_TRUE(PlayerPrefs::HasKey("DriftPark_Bought"));
    EXPECT_TRUE(PlayerPrefs::HasKey(coupe->Name() + "_Bought"));
    EXPECT_EQ(PlayerPrefs::GetInt("cci_" + coupe->Name()), kPaint);
    // The default of 1 makes a missing key read as on, so a 0 proves that the option was written.
    EXPECT_EQ(PlayerPrefs::GetInt("EnableAI", 1), 0);
    if (device == DeviceKind::Automation) EXPECT_EQ(PlayerPrefs::GetString("nn"), "Ace Driver");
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
    // Connected before the walk starts, since its first input already comes from this controller.
    input->ConnectController(0);
    device = DeviceKind::Controller;
    WalkTheSinglePlayerPath();
}

TEST_F(MenuFlow, MouseOnly) {
    device = DeviceKind::Mouse;
    WalkTheSinglePlayerPath();
}

TEST_F(MenuFlow, TouchOnlyOnAPhone) {
    // Set before the walk loads its first scene, so the menus are built for a phone from the
    // start.
    Application::SetMobilePlatform(true);
    device = DeviceKind::Touch;
    WalkTheSinglePlayerPath();
}

// The track and car lists wrap by their own length, and an empty list leaves the window usable.
TEST_F(MenuFlow, TrackAndCarListsWrapByTheirSizeAndMayBeEmpty) {
    // Loads the menu scene directly, so no first input is needed. The test uses the driver and the
    // windows' own methods, not a device.
    LoadingScreenUI::LoadScene("MainMenuScene", LoadSceneMode::Single);
    ASSERT_TRUE(Until([&] { return Showing("MainMenu"); }));
    std::string error;
    ASSERT_TRUE(UiDriver::Click("MainMenu/Buttons/Play", error)) << error;
    ASSERT_TRUE(Until([&] { return Showing("SelectTrack"); }));
    auto* tracks = UiDriver::Find("SelectTrack")->GetComponent<SelectTrackUI>();
    const int count = static_cast<int>(tracks->Tracks().size());
    ASSERT_EQ(count, 4);
    // One back from index 0 wraps to 3, the last of four.
    tracks->PrevTrack();
    EXPECT_EQ(tracks->CurrentTrackIndex(), count - 1) << "back from the first: the last of four";
    tracks->NextTrack();
    EXPECT_EQ(tracks->CurrentTrackIndex(), 0);
    // As many steps as there are tracks: 1, 2, 3 and back to 0.
    for (int i = 0; i < count; ++i) tracks->NextTrack();
    EXPECT_EQ(tracks->CurrentTrackIndex(), 0);

    // A copy, because the next line empties the list the window itself works on.
    auto saved = tracks->Tracks();
    tracks->Tracks().clear();
    tracks->NextTrack();
    EXPECT_EQ(TextAt("SelectTrack/TrackName"), "No tracks to race");
    EXPECT_FALSE(UiDriver::Click("SelectTrack/Select", error)) << "nothing to select";
    UiDriver::Back();
    EXPECT_TRUE(Until([&] { return Showing("MainMenu"); })) << "the window can still be left";
    // Put back through the same window object, which still exists after it was closed, so that the
    // track can be selected below.
    tracks->Tracks() = saved;

    // Half a second of frames for the windows to settle before the next click.
    Frames(30);
    ASSERT_TRUE(UiDriver::Click("MainMenu/Buttons/Play", error))
        << error << " track window open " << UiDriver::IsOpen("SelectTrack") << " usable "
        << [] { std::string r; for (auto& e : UiDriver::UsableElements()) r += e + ", "; return r; }();
    ASSERT_TRUE(Until([&] { return Showing("SelectTrack"); }));
    Frames(30);
    ASSERT_TRUE(UiDriver::Click("SelectTrack/Select", error)) << error;
    ASSERT_TRUE(Until([&] { return Showing("SelectCar"); }))
        << TextAt("SelectTrack/TrackName") << " / " << TextAt("SelectTrack/Select") << " / "
        << (WindowsController::Instance() && WindowsController::Instance()->CurrentWindow()
                ? WindowsController::Instance()->CurrentWindow()->GetGameObject()->Name()
                : std::string("none"));
    auto* cars = UiDriver::Find("SelectCar")->GetComponent<SelectCarMenuUI>();
    const int carCount = static_cast<int>(cars->Cars().size());
    // With a single car a step back would stay at index 0 and prove nothing about wrapping.
    ASSERT_GE(carCount, 2);
    cars->PrevCar();
    EXPECT_EQ(cars->CurrentCarIndex(), carCount - 1);
    auto savedCars = cars->Cars();
    cars->Cars().clear();
    // Stepping in an empty list has no index to wrap to; it has to show the message and take the
    // car out of the showroom.
    cars->NextCar();
    EXPECT_EQ(TextAt("SelectCar/Caption"), "No cars to drive");
    EXPECT_EQ(cars->CarInScene(), nullptr);
    // The lookup finds the swatch although it is hidden, so the check is on its active flag and
    // not on its absence.
    GameObject* swatch = UiDriver::Find("SelectCar/Paint/Swatch 0");
    ASSERT_NE(swatch, nullptr);
    EXPECT_FALSE(swatch->ActiveSelf()) << "no swatch left to paint a car that is gone";
    cars->Cars() = savedCars;
}
