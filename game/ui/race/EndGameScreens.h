#pragma once
// The end-of-race screens: hidden during the race, shown on the race controller's end-of-game
// notification; once every car has finished they fill the standings, book money, records and
// career totals (RaceResults.h, once per race) and offer Restart and Main menu. Restart has
// the focus after a single-player race (what players reach for); online, where a race cannot be
// restarted from here, the exit button has it.
//
// Beyond the standings the race screen shows the player's lap times with the track's record
// beside them, and opens the chart page (lap times, speed trace of the best lap against the
// record's) and the career totals window.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/math/Color.h"
#include "game/ui/race/RaceResults.h"

class Text;
class Button;
class CanvasGroup;
class RaceRatingPlayerUI;
class DriftRatingPlayerUI;
class DriftRaceEntity;
class GameController;
class ChartGraphic;

/// The "Show" trigger of a screen's appearance: fades and scales its object in over
/// Duration seconds of real time.
class UiShowAnimator : public Component {
public:
    float Duration = 0.3f;
    void SetTrigger(const std::string& name);
    void Update() override;

private:
    double m_Start = -1.0;
};

class RaceEndGameStatisticsUI : public Component {
public:
    std::string MainMenuSceneName = "MainMenuScene";
    Ref<UiShowAnimator> EndGameStatisticHolder;
    Ref<Button> RestartGameButton;
    Ref<Button> ExitToMainMenuButton;
    Ref<Text> RaceTimeText;
    Ref<Text> PrevRaceTimeText;
    Ref<Text> BestLapText;
    Ref<Text> PrevBestLapText;
    Ref<Text> MoneyCaptionText;
    Color ResultWorseColor{0.95f, 0.55f, 0.25f, 1.0f};
    Color ResultBetterColor{0.35f, 0.75f, 1.0f, 1.0f};
    std::vector<Ref<RaceRatingPlayerUI>> Players;
    /// The player's laps of this race, one per line (may stay unset).
    Ref<Text> LapTimesText;
    Ref<Button> ChartButton;
    Ref<Button> CareerButton;

    void Init();
    void OnEndGame();
    void RestartGame();
    void Exit();
    void OnDestroy() override;

    bool Filled() const { return m_Filled; }
    const RaceResultsSheet& Sheet() const { return m_Sheet; }

private:
    Routine FillRoutine();
    void Fill();
    uint64_t m_EndToken = 0;
    Ref<GameController> m_Controller;
    bool m_Filled = false;
    RaceResultsSheet m_Sheet;
};

class DriftEndGameStatisticsUI : public Component {
public:
    Ref<UiShowAnimator> EndGameStatisticHolder;
    Ref<Button> RestartGameButton;
    Ref<Button> ExitToMainMenuButton;
    Ref<Text> MoneyCaptionText;
    Ref<Text> EndTotalScoreText;
    Ref<Text> PrevTotalScoreText;
    Ref<Text> EndBestScoreText;
    Ref<Text> PrevBestScoreText;
    Ref<Text> EndTotalTimeText;
    Ref<Text> PrevRaceTimeText;
    Ref<Text> TotalDistanceText;
    Ref<Text> PrevTotalDistanceText;
    Color ResultWorseColor{0.95f, 0.55f, 0.25f, 1.0f};
    Color ResultBetterColor{0.35f, 0.75f, 1.0f, 1.0f};
    std::vector<Ref<DriftRatingPlayerUI>> Players;
    ::DriftRaceEntity* DriftRaceEntity = nullptr;
    Ref<Button> CareerButton;

    void Init();
    void OnEndGame();
    void RestartGame();
    void Exit();
    void OnDestroy() override;

    bool Filled() const { return m_Filled; }

private:
    Routine FillRoutine();
    void Fill();
    uint64_t m_EndToken = 0;
    Ref<GameController> m_Controller;
    bool m_Filled = false;
};

/// A page opened over the end screen (career totals, chart): hides the end screen's panel
/// (Covers) while it is open.
class EndScreenOverlay : public Component {
public:
    Ref<GameObject> Covers;

protected:
    void SetCovered(bool covered);
};

/// The career totals the end screens book: total drift score, best drift and its car, time
/// spent racing, distance driven.
class BestResultsUI : public EndScreenOverlay {
public:
    Ref<Text> BestTotalScoreText;
    Ref<Text> BestScoreText;
    Ref<Text> BestRaceTimeText;
    Ref<Text> TotalDistanceText;
    Ref<Button> CloseButton;
    /// Shown again when the window closes (the button that opened it gets the focus back).
    Ref<Button> ReturnFocusTo;

    void Open();
    void Close();

private:
    void Bind();
    bool m_Bound = false;
};

/// The results page with the lap-time chart and the speed trace of this race's best lap
/// against the track record's (the ghost on file when the race started).
class RaceChartPage : public EndScreenOverlay {
public:
    Ref<ChartGraphic> LapChart;
    Ref<ChartGraphic> SpeedChart;
    Ref<Text> LapCaption;
    Ref<Text> SpeedCaption;
    Ref<Button> CloseButton;
    Ref<Button> ReturnFocusTo;

    void Open();
    void Close();
    /// Fills the charts from the best-lap recorder of the race (nothing shown without one).
    void FillFromRace();

private:
    void Bind();
    bool m_Bound = false;
};

namespace EndScreenText {
/// "Lap 1  00:32:10" lines, the best lap marked, with the track record last.
std::string LapTimes(const std::vector<float>& laps, float recordBefore);
}  // namespace EndScreenText
