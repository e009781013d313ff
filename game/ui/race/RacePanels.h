#pragma once
// The heads-up display of the local player's race, read from the current race each frame:
//   RacePanelUI   race regime: times, lap, place with its ordinal suffix, wrong-way warning,
//                 and the live gap to the best-lap ghost;
//   DriftPanelUI  drift regime: time, lap, total / best / current drift score, multiplier and
//                 its two fill gauges, wrong-way warning;
//   CarStateUI    both regimes: speed in km/h, gear, rev-counter needle.
// Texts refresh every UpdateFrameCount + 1 frames; gauges, needle and warnings every frame.
// Each panel initialises its regime's end-of-race screen when it starts and hides its in-race
// group when the race ends.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

class Text;
class Image;
class RectTransform;
class CarStatistic;
class CarStatisticsDriftRegime;
class DriftRaceEntity;
class RaceEntity;
class GameController;
class RaceEndGameStatisticsUI;
class DriftEndGameStatisticsUI;

class RacePanelUI : public Component {
public:
    int UpdateFrameCount = 3;
    Ref<Text> TotalRaceTimeText;
    Ref<Text> CurrentLapTimeText;
    Ref<Text> BestLapTimeText;
    Ref<Text> LapText;
    Ref<GameObject> WrongDirectionObject;
    Ref<GameObject> InGameStatistics;
    Ref<RaceEndGameStatisticsUI> EndGameStatistics;
    Ref<Text> Pos;
    int CurrentFrame = 0;
    /// "/ 8": the number of cars beside the place (may stay unset).
    Ref<Text> CarsCountText;
    /// The live gap to the best-lap ghost, "+0.42" behind, "-0.42" ahead (may stay unset).
    Ref<Text> GhostGapText;
    /// Shown with the gap (its label and the gap); the gap text's own object when unset.
    Ref<GameObject> GhostGapRow;

    GameController* GetGameController() const;
    ::RaceEntity* RaceEntity() const;
    CarStatistic* PlayerStatistics() const;

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void UpdateStatistics();
    void OnEndGame();

private:
    void UpdateGhostGap();
    uint64_t m_EndToken = 0;
    Ref<GameController> m_Controller;
    float m_ShownGap = 0.0f;
    bool m_GapValid = false;
};

class DriftPanelUI : public Component {
public:
    int UpdateFrameCount = 3;
    Ref<Text> TotalRaceTimeText;
    Ref<Text> LapText;
    Ref<Text> TotalScoreText;
    Ref<Text> BestScoreText;
    Ref<Text> CurrentScoreText;
    Ref<Text> MultiplierScoreText;
    Ref<GameObject> WrongDirectionObject;
    Ref<Image> DriftTimeImage;
    Ref<Image> MultiplierTimeImage;
    Ref<GameObject> InGameStatistics;
    Ref<DriftEndGameStatisticsUI> EndGameStatistics;
    int CurrentFrame = 0;
    ::DriftRaceEntity* DriftRaceEntity = nullptr;

    GameController* GetGameController() const;
    CarStatisticsDriftRegime* PlayerStatistics() const;

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void UpdateStatistics();
    void OnEndGame();

private:
    uint64_t m_EndToken = 0;
    Ref<GameController> m_Controller;
    bool m_FrameWork = true;
};

class CarStateUI : public Component {
public:
    int UpdateFrameCount = 3;
    Ref<Text> SpeedText;
    Ref<Text> CurrentGearText;
    Ref<RectTransform> TahometerArrow;
    float MinArrowAngle = 0.0f;
    float MaxArrowAngle = -315.0f;
    int CurrentFrame = 0;

    void Update() override;
    void UpdateGamePanel();
    void UpdateArrow();
};

namespace HudText {
/// "000": km/h of a speed in m/s, at least three digits.
std::string Speed(float metresPerSecond);
/// "R" for -1, else the gear number.
std::string Gear(int gear);
/// The live gap: "+0.42" / "-0.42", "0.00" within 5 ms.
std::string Gap(float seconds);
}  // namespace HudText
