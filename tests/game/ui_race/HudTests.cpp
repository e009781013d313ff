// The race interface in a headless race: HUD texts, sliding standings, the countdown, and the
// end screen that books once and puts the focus on Restart.
#include "engine/core/Format.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Templates.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiDriver.h"
#include "game/profile/PlayerProfile.h"
#include "game/config/OtherExtentions.h"
#include "game/ui/race/EndGameScreens.h"
#include "game/ui/race/HudGraphics.h"
#include "game/ui/race/HudOptions.h"
#include "game/ui/race/RaceHud.h"
#include "game/ui/race/RacePanels.h"
#include "game/ui/race/RatingPanels.h"
#include "tests/game/race/RaceFixture.h"

namespace {

// Builds a race with its interface and reads the result through object paths, as
// "RaceHud/InGame/Place/Pos". Renaming an object in the interface therefore breaks these tests.
class HudRace : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        PlayerPrefs::DeleteAll();
        // Which race was booked is remembered outside the world, so it is cleared here; otherwise
        // a test could start with its race counted as booked.
        ForgetBookedRace();
        Input::Install(world, std::make_unique<ScriptedInput>());
        RegisterRaceInterface();
    }
    void TearDown() override {
        // This text is static, and a test that stops half way would leave the countdown showing in
        // the next one.
        GameController::EndGameTimerText.clear();
        PlayerPrefs::DeleteAll();
        RaceFixture::TearDown();
    }
    // Without a regime the plain race regime is used. Laps and prize money belong to the track and
    // are set before this call. The interface is built after the scene and before the first frame,
    // and the race then starts at once.
    void Race(int ais, GameBalance::RegimeSettings* regime = nullptr) {
        Launch(ais, regime);
        BuildScene(4);
        BuildRaceInterface(*GameObject::Create("RegimeScene"), regime ? *regime : *raceRegime);
        world.Frame(1.0f / 60.0f);
        StartRace();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Frame(1.0f / 60.0f);
    }
    static std::string TextAt(const std::string& path) { return UiDriver::ReadText(path).value_or("<none>"); }
};

TEST(HudText, GaugeAndGapFormats) {
    // The gauge shows the speed times 3.6, without decimals and padded to three digits: 2 gives
    // 7.2 and so "007", 100 gives "360".
    for (auto [speed, text] : std::vector<std::pair<float, const char*>>{{2, "007"}, {0, "000"}, {100, "360"}})
        EXPECT_EQ(HudText::Speed(speed), text) << speed;
    EXPECT_EQ(HudText::Gear(-1), "R");
    EXPECT_EQ(HudText::Gear(3), "3");
    EXPECT_EQ(HudText::Gap(0.421f), "+0.42");
    EXPECT_EQ(HudText::Gap(-1.5f), "-1.50");
    // 0.004 rounds to zero at two decimals, and the sign goes with it.
    EXPECT_EQ(HudText::Gap(0.004f), "0.00") << "a near-tie shows no sign";
}

TEST_F(HudRace, PanelTextsAndTheCountdown) {
    track->m_LapsCount = 2;
    // Set up by hand instead of through Race, which would start the race before the countdown
    // could be read.
    Launch(2);
    BuildScene(4)->CountdownObject = "RaceCountdown";  // as the track builder sets it
    BuildRaceInterface(*GameObject::Create("RegimeScene"), *raceRegime);
    Frames(2);
    // The race controller shows the countdown template once the scene is loaded.
    std::optional<std::string> count;
    // Stops at the first frame in which the label can be read, within half a second, so the count
    // is caught at its first number.
    for (int i = 0; i < 30 && !count; ++i) {
        Frames(1);
        count = UiDriver::ReadText("RaceCountdown/Count");
    }
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, "3");
    StartRace();
    Frames(1);
    EXPECT_EQ(TextAt("RaceCountdown/Count"), "GO!");
    Frames(8);
    const std::string pos = TextAt("RaceHud/InGame/Place/Pos");
    // Just after the start any order of the three cars is valid, so the test checks the form of
    // the place and not which one it is.
    EXPECT_TRUE(pos == "1st" || pos == "2nd" || pos == "3rd") << pos;
    // Two opponents and the player.
    EXPECT_EQ(TextAt("RaceHud/InGame/Place/Count"), "/ 3");
    EXPECT_EQ(TextAt("RaceHud/InGame/Times/LAP"), "1/2");
    // No lap is finished yet, so the best lap reads as zero.
    EXPECT_EQ(TextAt("RaceHud/InGame/Times/BEST LAP"), "00:00:00");
    EXPECT_EQ(TextAt("RaceHud/InGame/CarGauge/Speed"), "000");
    EXPECT_TRUE(UiDriver::IsOpen("RaceHud/InGame/Standings"));
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/InGame/WrongWay"));
}

TEST_F(HudRace, StandingsRowsSlideToTheirNewPlaces) {
    Race(2);
    auto* panel = UiDriver::Find("RaceHud/InGame/Standings")->GetComponent<RaceRatingOfPlayersUI>();
    ASSERT_EQ(panel->PanelCarStatisticsDict.size(), 3u);
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    CarStatistic* last = entity->CarsStatistics().back();
    // Rows are keyed by car and not by place, so this pointer follows the same car while it moves
    // up the list.
    RectTransform* row = panel->PanelCarStatisticsDict[last]->Rect();
    const Vector2 before = row->AnchoredPosition();
    // Third place lies two offsets below the first row.
    EXPECT_EQ(before, panel->FirstPanelPosition + panel->OffsetToNextPosition * 2.0f);
    // The last car drives to the front.
    DriveTo(last->Car(), 0.0f, 60.0f);
    // Two frames catch the row on its way: already above its old place and not yet at the top.
    // Thirty more let it arrive exactly.
    Frames(2);
    ASSERT_EQ(entity->CarsStatistics().front(), last);
    const Vector2 mid = row->AnchoredPosition();
    EXPECT_GT(mid.y, before.y) << "moving up";
    EXPECT_NE(mid, panel->FirstPanelPosition) << "sliding, not jumping";
    Frames(30);
    EXPECT_EQ(row->AnchoredPosition(), panel->FirstPanelPosition);
    EXPECT_EQ(panel->PanelCarStatisticsDict[last]->PositionText->GetText(), "1");
}

TEST_F(HudRace, TheTrackMapFollowsItsSettingDuringTheRace) {
    Race(1);
    EXPECT_TRUE(UiDriver::IsOpen("RaceHud/InGame/TrackMap"));
    // Changed while the race runs; the map has to follow within two frames in both directions,
    // without the interface being built again.
    HudOptions::SetShowTrackMap(false);
    Frames(2);
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/InGame/TrackMap"));
    HudOptions::SetShowTrackMap(true);
    Frames(2);
    EXPECT_TRUE(UiDriver::IsOpen("RaceHud/InGame/TrackMap"));
}

TEST_F(HudRace, ALoneCarHasNoStandings) {
    Race(0);
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/InGame/Standings"));
}

TEST_F(HudRace, EndScreenBooksOnceAndFocusesRestart) {
    // Both values are set before Race, which builds the scene from this track.
    track->m_LapsCount = 1;
    track->m_MoneyForFirstPlace = 1000.0f;
    Race(1);
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/EndScreen"));
    world.Simulate(5.0f);
    // A little more than the one lap, so the player finishes first and earns the full prize.
    DriveTo(GameController::PlayerCar(), 0.0f, 401.0f);
    Frames(3);
    ASSERT_TRUE(UiDriver::IsOpen("RaceHud/EndScreen"));
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/InGame"));
    auto* end = UiDriver::Find("RaceHud/EndScreen")->GetComponent<RaceEndGameStatisticsUI>();
    ASSERT_TRUE(end->Filled());
    // Compares the last part of the path, so the focus is checked by button name wherever the
    // button sits.
    EXPECT_EQ(UiDriver::FocusedPath().substr(UiDriver::FocusedPath().rfind('/') + 1), "Restart");
    EXPECT_EQ(end->Sheet().Reward, 1000);
    // The preferences were wiped in SetUp, so the balance is the prize alone.
    EXPECT_EQ(PlayerProfile::Money(), 1000);
    EXPECT_EQ(TextAt("RaceHud/EndScreen/Panel/Money"), "+$1000");
    // With no earlier race the time is zero and the line below starts with a dash; ten characters
    // cover the eight of the time, the line break and the dash.
    EXPECT_EQ(TextAt("RaceHud/EndScreen/Panel/PrevRaceTime").substr(0, 10), "00:00:00\n-");
    // Another second with the end screen open, in which a booking repeated per frame would raise
    // the balance.
    Frames(60);
    EXPECT_EQ(PlayerProfile::Money(), 1000) << "booked once";
    // The chart page and the career window open and close with the focus back on their buttons.
    std::string error;
    ASSERT_TRUE(UiDriver::Click("RaceHud/EndScreen/Panel/Buttons/Chart", error)) << error;
    Frames(2);
    EXPECT_TRUE(UiDriver::IsOpen("RaceHud/ChartPage"));
    ASSERT_TRUE(UiDriver::Click("RaceHud/ChartPage/Panel/Close", error)) << error;
    Frames(2);
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/ChartPage"));
    ASSERT_TRUE(UiDriver::Click("RaceHud/EndScreen/Panel/Buttons/Career", error)) << error;
    Frames(2);
    // Both sides use the same formatting of the profile's time, so the check holds however long
    // the race took.
    EXPECT_EQ(TextAt("RaceHud/Career/Panel/Time racing"), OtherExtentions::ToStringTime(PlayerProfile::RaceTime()));
}

TEST_F(HudRace, DriftRegimeHud) {
    track->m_LapsCount = 1;
    Race(1, driftRegime);
    Frames(5);
    EXPECT_TRUE(UiDriver::Find("RaceHud")->GetComponent<DriftPanelUI>() != nullptr);
    // No drift has scored yet, so the current score is zero and the multiplier stays hidden.
    EXPECT_EQ(TextAt("RaceHud/InGame/Drift/Current"), "0");
    EXPECT_EQ(TextAt("RaceHud/InGame/Times/LAP"), "1/1");
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/InGame/Drift/Multiplier")) << "shown only while a drift scores";
    world.Simulate(3.0f);
    DriveTo(GameController::PlayerCar(), 0.0f, 401.0f);
    Frames(3);
    ASSERT_TRUE(UiDriver::IsOpen("RaceHud/EndScreen"));
    // The end screen has the same path as in a plain race but carries a different component.
    EXPECT_TRUE(UiDriver::Find("RaceHud/EndScreen")->GetComponent<DriftEndGameStatisticsUI>()->Filled());
    // The sheet shows 400 although the car was driven to the 401 m mark.
    EXPECT_EQ(TextAt("RaceHud/EndScreen/Panel/DISTANCE (m)"), "400");
}

TEST_F(HudRace, TheOnlineFinishCountdownShowsWhileItRuns) {
    Race(1);
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/InGame/FinishCountdown"));
    // What the online race's finish timer sets each second, and clears when it is over.
    GameController::EndGameTimerText = Format(GameController::Instance()->EndGameTextPrefix, 20);
    Frames(1);
    ASSERT_TRUE(UiDriver::IsOpen("RaceHud/InGame/FinishCountdown"));
    EXPECT_EQ(TextAt("RaceHud/InGame/FinishCountdown/Text"), "The first player finished.\nThe game will end in 20 seconds");
    // A new number while the panel is open shows that the text is read again, not just when it
    // opens.
    GameController::EndGameTimerText = Format(GameController::Instance()->EndGameTextPrefix, 19);
    Frames(1);
    EXPECT_EQ(TextAt("RaceHud/InGame/FinishCountdown/Text"), "The first player finished.\nThe game will end in 19 seconds");
    GameController::EndGameTimerText.clear();
    Frames(1);
    EXPECT_FALSE(UiDriver::IsOpen("RaceHud/InGame/FinishCountdown"));
}

TEST_F(HudRace, NameLabelsCarryTheDriversNames) {
    // No race is built here: the template and the hook come from the registration in SetUp.
    ASSERT_TRUE(Templates::Has("UI/NickNameInWorld"));
    GameObject* label = Instantiate("UI/NickNameInWorld");
    ASSERT_NE(label, nullptr);
    // Checked before the call below, so a missing hook fails the test here instead of being called
    // while empty.
    ASSERT_TRUE(CarHooks::SetNameLabelText);
    CarHooks::SetNameLabelText(*label, "Alex");
    EXPECT_EQ(label->GetComponent<NickNameInWorld>()->LabelText, "Alex");
}

}  // namespace
