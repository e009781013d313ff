/*
 * Fills the in-race display by polling the current race from each component's Update; the one
 * event the two race panels listen to is the end of the race, which hides their in-race group.
 * Warnings, gauges and the needle follow every frame, while a frame counter holds the texts back
 * to every few frames. The race panel and the car gauge look up their source on each call, whereas
 * the drift panel keeps the entity found in Start and compares it with the current one before use.
 * An update without a source returns early, and widgets left unset are skipped.
 */
#include "game/ui/race/RacePanels.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/math/Mathf.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTheme.h"
#include "game/config/B.h"
#include "game/config/OtherExtentions.h"
#include "game/race/GameController.h"
#include "game/race/RaceEntity.h"
#include "game/ui/race/BestLapGhost.h"
#include "game/ui/race/EndGameScreens.h"
#include "game/ui/race/RaceResults.h"
#include "game/vehicle/CarController.h"

using OtherExtentions::ToStringTime;

namespace HudText {

// The factor 3.6 turns m/s into km/h: 5 m/s is 18 km/h and shows as "018", so the text keeps its
// width at low speed.
std::string Speed(float metresPerSecond) { return Format("{0:000}", metresPerSecond * 3.6f); }

std::string Gear(int gear) { return gear == -1 ? std::string("R") : std::to_string(gear); }

// The sign is written by hand and the number is formatted from its absolute value, so it cannot
// appear twice. The dead band comes first because 0.004 would otherwise read "+0.00".
std::string Gap(float seconds) {
    if (std::fabs(seconds) < 0.005f) return "0.00";
    return Format("{0}{1:0.00}", seconds > 0 ? "+" : "-", std::fabs(seconds));
}

}  // namespace HudText

namespace {
void SetText(const Ref<Text>& t, std::string s) {
    if (Text* text = t.Get()) text->SetText(std::move(s));
}
// Calls into the object only when its state differs, so the panels can ask for the same state
// every frame.
void SetActive(const Ref<GameObject>& o, bool active) {
    if (GameObject* g = o.Get(); g && g->ActiveSelf() != active) g->SetActive(active);
}
}  // namespace

// ---- race panel ----

GameController* RacePanelUI::GetGameController() const { return GameController::Instance(); }
// The cast yields null when the current race is of another kind, and the callers then skip their
// update. The leading :: is needed because this method hides the class of the same name.
RaceEntity* RacePanelUI::RaceEntity() const { return dynamic_cast<::RaceEntity*>(GameController::RaceEntity()); }
CarStatistic* RacePanelUI::PlayerStatistics() const {
    ::RaceEntity* e = RaceEntity();
    return e ? e->PlayerStatistics() : nullptr;
}

void RacePanelUI::Start() {
    if (RaceEndGameStatisticsUI* end = EndGameStatistics.Get()) end->Init();
    SetActive(InGameStatistics, true);
    if (GameController* gc = GetGameController()) {
        m_EndToken = gc->OnEndGameAction.Add([this] { OnEndGame(); });
        // Remembered so that OnDestroy removes the handler from the controller it was added to,
        // even if another instance is current by then.
        m_Controller = gc;
    }
    SetActive(WrongDirectionObject, false);
}

void RacePanelUI::OnDestroy() {
    // The handler captures this panel, so it has to be gone from the action before the panel is.
    if (GameController* gc = m_Controller.Get()) gc->OnEndGameAction.Remove(m_EndToken);
}

void RacePanelUI::OnEndGame() { SetActive(InGameStatistics, false); }

void RacePanelUI::Update() {
    CarStatistic* stats = PlayerStatistics();
    if (!stats) return;
    SetActive(WrongDirectionObject, stats->IsWrongDirection());
    // Runs before the text refresh, which reads the gap and validity set here in the same frame.
    UpdateGhostGap();
    // With UpdateFrameCount at 3 the counter climbs 0, 1, 2, 3 over three frames and the fourth
    // frame refreshes the texts. A count of 0 refreshes every frame.
    if (CurrentFrame < UpdateFrameCount) {
        ++CurrentFrame;
    } else {
        UpdateStatistics();
        CurrentFrame = 0;
    }
}

void RacePanelUI::UpdateGhostGap() {
    BestLapGhost* ghost = BestLapGhost::Current();
    float gap = 0.0f;
    const bool valid = ghost && ghost->GhostGap(gap);
    // The first valid gap is taken as it is; later ones close a share of 6 x frame time of the
    // distance. At 60 frames per second that share is 0.1, so a shown 0.50 moves to 0.48 when the
    // gap is 0.30. The clamp keeps a frame longer than 1/6 s from overshooting the gap.
    if (valid) {
        // Follows the measured gap smoothly so a near-tie does not flicker between signs.
        m_ShownGap = m_GapValid ? m_ShownGap + (gap - m_ShownGap) * std::clamp(6.0f * Time::DeltaTime(), 0.0f, 1.0f) : gap;
    }
    // Stored only after the smoothing, which needs the previous frame's value to recognise a gap
    // that has just appeared.
    m_GapValid = valid;
    GameObject* row = GhostGapRow.Get();
    if (!row && GhostGapText) row = GhostGapText->GetGameObject();
    if (row && row->ActiveSelf() != valid) row->SetActive(valid);
}

void RacePanelUI::UpdateStatistics() {
    CarStatistic* stats = PlayerStatistics();
    ::RaceEntity* entity = RaceEntity();
    if (!stats || !entity) return;
    SetText(TotalRaceTimeText, ToStringTime(stats->TotalRaceTime()));
    SetText(CurrentLapTimeText, ToStringTime(stats->CurrentLapTime()));
    SetText(BestLapTimeText, ToStringTime(stats->BestLapTime()));
    SetText(LapText, Format("{0}/{1}", stats->CurrentLap(), stats->LapsCount()));
    const auto& list = entity->CarsStatistics();
    // The place is the player's index in the entity's list plus one, so it depends on that list
    // holding the player and being kept in running order. Index 2 gives "3rd".
    const int p = static_cast<int>(std::find(list.begin(), list.end(), stats) - list.begin()) + 1;
    SetText(Pos, Format("{0}{1}", p, RaceResults::GetOrdinalSuffix(p)));
    SetText(CarsCountText, Format("/ {0}", static_cast<int>(list.size())));
    // The colour uses the same 5 ms limits as HudText::Gap, so a gap shown as "0.00" keeps the
    // neutral text colour.
    if (Text* t = GhostGapText.Get(); t && m_GapValid) {
        t->SetText(HudText::Gap(m_ShownGap));
        const UiTheme& theme = UiTheme::Current();
        // Ahead in the theme's good colour, behind in its warning colour; the sign says it too.
        t->SetColor(m_ShownGap > 0.005f ? theme.Warning : m_ShownGap < -0.005f ? theme.Good : theme.TextColor);
    }
}

// ---- drift panel ----

GameController* DriftPanelUI::GetGameController() const { return GameController::Instance(); }
CarStatisticsDriftRegime* DriftPanelUI::PlayerStatistics() const {
    // The stored pointer is compared before it is followed, so an entity that is no longer the
    // current one is not read.
    if (!DriftRaceEntity || DriftRaceEntity != GameController::RaceEntity()) return nullptr;
    return DriftRaceEntity->PlayerDriftStatistics();
}

void DriftPanelUI::Start() {
    DriftRaceEntity = dynamic_cast<::DriftRaceEntity*>(GameController::RaceEntity());
    if (!DriftRaceEntity) {
        Log::Error("[DriftPanelUI] RaceEntity is not DriftRaceEntity");
        // Switches Update off for good, as the entity is looked up only in this method. The end
        // screen and the end handler are still set up below.
        m_FrameWork = false;
    }
    if (DriftEndGameStatisticsUI* end = EndGameStatistics.Get()) end->Init();
    SetActive(InGameStatistics, true);
    if (GameController* gc = GetGameController()) {
        m_EndToken = gc->OnEndGameAction.Add([this] { OnEndGame(); });
        m_Controller = gc;
    }
}

void DriftPanelUI::OnDestroy() {
    if (GameController* gc = m_Controller.Get()) gc->OnEndGameAction.Remove(m_EndToken);
}

void DriftPanelUI::OnEndGame() { SetActive(InGameStatistics, false); }

void DriftPanelUI::Update() {
    if (!m_FrameWork) return;
    CarStatisticsDriftRegime* stats = PlayerStatistics();
    if (!stats) return;
    SetActive(WrongDirectionObject, stats->IsWrongDirection());
    if (Image* i = DriftTimeImage.Get()) i->FillAmount = stats->DriftTimeProcent();
    if (Image* i = MultiplierTimeImage.Get()) {
        const int max = CarStatisticsDriftRegime::Settings().MaxMultiplier;
        // At the highest multiplier the gauge is held full instead of showing progress to a next
        // step.
        i->FillAmount = stats->CurrentMultiplier() == max ? 1.0f : stats->MultiplierProcent();
    }
    if (CurrentFrame < UpdateFrameCount) {
        ++CurrentFrame;
    } else {
        UpdateStatistics();
        CurrentFrame = 0;
    }
}

void DriftPanelUI::UpdateStatistics() {
    CarStatisticsDriftRegime* stats = PlayerStatistics();
    if (!stats) return;
    SetText(LapText, Format("{0}/{1}", stats->CurrentLap(), stats->LapsCount()));
    SetText(TotalScoreText, RaceResults::ScoreText(stats->TotalScore()));
    SetText(BestScoreText, RaceResults::ScoreText(stats->BestScore()));
    SetText(CurrentScoreText, RaceResults::ScoreText(stats->CurrentScore()));
    if (Text* t = MultiplierScoreText.Get()) {
        // The multiplier is visible only while a drift is earning points; the comparison is
        // approximate because the score is a float.
        const bool scoring = !Mathf::Approximately(stats->CurrentScore(), 0.0f);
        if (t->GetGameObject()->ActiveSelf() != scoring) t->GetGameObject()->SetActive(scoring);
        t->SetText(Format("x{0}", stats->CurrentMultiplier()));
    }
    SetText(TotalRaceTimeText, ToStringTime(stats->TotalRaceTime()));
}

// ---- car gauge ----

void CarStateUI::Update() {
    CarController* car = GameController::PlayerCar();
    if (!car) return;
    if (CurrentFrame < UpdateFrameCount) {
        ++CurrentFrame;
    } else {
        UpdateGamePanel();
        CurrentFrame = 0;
    }
    // Outside the frame counter, so the needle moves smoothly while the digits change less often.
    UpdateArrow();
}

void CarStateUI::UpdateGamePanel() {
    CarController* car = GameController::PlayerCar();
    if (!car) return;
    SetText(SpeedText, HudText::Speed(car->CurrentSpeed()));
    SetText(CurrentGearText, HudText::Gear(car->CurrentGear()));
}

void CarStateUI::UpdateArrow() {
    CarController* car = GameController::PlayerCar();
    RectTransform* arrow = TahometerArrow.Get();
    if (!car || !arrow) return;
    const float max = car->GetMaxRPM();
    // A maximum of zero rests the needle at MinArrowAngle instead of dividing by it. Otherwise the
    // angle is interpolated: with the default angles, 3000 of 6000 rpm gives 0.5 and -157.5
    // degrees.
    const float ratio = max > 0.0f ? car->EngineRPM() / max : 0.0f;
    const float angle = MinArrowAngle + ratio * (MaxArrowAngle - MinArrowAngle);
    arrow->GetTransform().SetLocalRotation(Quaternion::Euler(0.0f, 0.0f, angle));
}
