/*
 * Runs the screens that follow a race. The race and drift screens subscribe to the race controller
 * in Init and hide themselves; its end-of-game callback shows them at once, sets the focus and
 * starts a routine that waits for the cars to finish before it books the results and fills the
 * texts. The career and chart pages open over an end screen, hide its panel meanwhile and give the
 * focus back on closing. The chart page and the lap list read the best-lap recorder and do without
 * it when there is none.
 */
#include "game/ui/race/EndGameScreens.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTheme.h"
#include "game/config/B.h"
#include "game/config/OtherExtentions.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/race/RaceEntity.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"
#include "game/ui/race/BestLapGhost.h"
#include "game/ui/race/ChartGraphic.h"
#include "game/ui/race/RatingPanels.h"
#include "game/vehicle/CarController.h"

using OtherExtentions::ToStringTime;

namespace {

void SetText(const Ref<Text>& t, const std::string& s) {
    if (Text* text = t.Get()) text->SetText(s);
}
void SetText(const Ref<Text>& t, const std::string& s, Color c) {
    if (Text* text = t.Get()) {
        text->SetText(s);
        text->SetColor(c);
    }
}

// Cars that are gone or carry no PositioningCar do not hold the results back, and with no cars at
// all the answer is true.
bool AllCarsFinished() {
    for (CarController* car : GameController::AllCars()) {
        if (!car || car->IsDestroyed()) continue;
        PositioningCar* pc = car->GetComponent<PositioningCar>();
        if (pc && !pc->IsFinished()) return false;
    }
    return true;
}

// Zero when there is no circuit; the booking calls receive that value as it is.
float CircuitLength() {
    WaypointCircuit* c = PositioningSystem::PositioningAndAiPath();
    return c ? c->Length() : 0.0f;
}

void LoadMainMenu(const std::string& scene) {
    if (!SceneManager::HasBuilder(scene)) {
        // Runs started from the command line without the menus: leaving ends the game.
        Log::Info("No scene '{0}': leaving the game", scene);
        Application::Quit(0);
        return;
    }
    SceneLoader::LoadScene(scene, LoadSceneMode::Single);
}

// Without a button or an event system the selection stays as it was.
void Focus(Button* button) {
    if (!button) return;
    if (EventSystem* es = EventSystem::Current()) {
        es->SetSelected(button);
        es->SetFirstSelected(button);
    }
}

}  // namespace

// ---- overlays ----

void EndScreenOverlay::SetCovered(bool covered) {
    // The end screen's panel goes while a page is over it: two translucent panels over each
    // other read as one muddle.
    if (GameObject* g = Covers.Get()) g->SetActive(!covered);
}

// ---- show animation ----

void UiShowAnimator::SetTrigger(const std::string& name) {
    // Other trigger names are ignored. Updating right away puts the object in its faded, slightly
    // shrunken start state at once, not only at the next Update; triggering again restarts the
    // animation.
    if (name != "Show") return;
    m_Start = Time::RealTime();
    Update();
}

void UiShowAnimator::Update() {
    // A negative start time means that no animation is running.
    if (m_Start < 0.0) return;
    // A Duration of zero or less jumps to the end state. Otherwise progress eases out: halfway, k
    // = 0.5 gives ease 0.75, so alpha 0.75 and scale 0.98.
    const float k = Duration > 0.0f ? std::clamp(static_cast<float>(Time::RealTime() - m_Start) / Duration, 0.0f, 1.0f) : 1.0f;
    const float ease = 1.0f - (1.0f - k) * (1.0f - k);
    CanvasGroup* group = GetComponent<CanvasGroup>();
    if (!group) group = GetGameObject()->AddComponent<CanvasGroup>();
    group->Alpha = ease;
    const float s = 0.92f + 0.08f * ease;
    GetTransform().SetLocalScale({s, s, 1.0f});
    // Cleared only after the final values are applied, so the object ends at full alpha and size
    // and later frames leave both alone.
    if (k >= 1.0f) m_Start = -1.0;
}

// ---- race screen ----

void RaceEndGameStatisticsUI::Init() {
    if (Button* b = ExitToMainMenuButton.Get()) b->OnClick.Add([this] { Exit(); });
    // The controller is remembered along with the token, so that OnDestroy unsubscribes from the
    // same one even if another has become the current instance.
    if (GameController* gc = GameController::Instance()) {
        m_EndToken = gc->OnEndGameAction.Add([this] { OnEndGame(); });
        m_Controller = gc;
    }
    if (Button* b = RestartGameButton.Get()) {
        // Besides blocking the click, this is what makes OnEndGame give the focus to the exit
        // button.
        if (WorldLoading::IsMultiplayer) b->SetInteractable(false);
        else b->OnClick.Add([this] { RestartGame(); });
    }
    GetGameObject()->SetActive(false);
}

// The callback captures this component, so it has to be removed before the component is gone. A
// controller that went first leaves nothing to remove.
void RaceEndGameStatisticsUI::OnDestroy() {
    if (GameController* gc = m_Controller.Get()) gc->OnEndGameAction.Remove(m_EndToken);
}

// The screen appears with its buttons usable straight away; the standings follow once the routine
// sees every car finished.
void RaceEndGameStatisticsUI::OnEndGame() {
    GetGameObject()->SetActive(true);
    Button* restart = RestartGameButton.Get();
    Focus(restart && restart->Interactable() ? restart : ExitToMainMenuButton.Get());
    if (UiShowAnimator* a = EndGameStatisticHolder.Get()) a->SetTrigger("Show");
    StartRoutine(FillRoutine());
}

void RaceEndGameStatisticsUI::RestartGame() { SceneLoader::ReloadCurrentScene(); }
void RaceEndGameStatisticsUI::Exit() { LoadMainMenu(MainMenuSceneName); }

// Without launch parameters the routine ends here: the buttons work, but nothing is booked and
// Filled stays false. Otherwise it checks the cars once per frame.
Routine RaceEndGameStatisticsUI::FillRoutine() {
    if (!WorldLoading::HasLoadingParams()) co_return;
    while (!AllCarsFinished()) co_await WaitForNextFrame();
    Fill();
}

// All rows are hidden first and only those with a result are shown again, so a small field leaves
// no empty rows. If the race entity is of another type, the rows stay hidden and nothing is
// booked.
void RaceEndGameStatisticsUI::Fill() {
    for (auto& row : Players)
        if (RaceRatingPlayerUI* r = row.Get()) r->GetGameObject()->SetActive(false);
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    if (!entity) return;
    // Has to come before the booking, which builds the sheet from this entity.
    entity->CheckRatingOfPlayers();
    m_Sheet = BookRaceResults(*entity, WorldLoading::LoadingTrack(), WorldLoading::LapsCount(), CircuitLength(), true);
    m_Filled = true;
    // Results beyond the available rows are not shown, and an unset row uses up its place: with
    // Players[1] unset, the second result is skipped and the third still goes to the third row.
    for (size_t i = 0; i < m_Sheet.Rows.size() && i < Players.size(); ++i) {
        RaceRatingPlayerUI* r = Players[i].Get();
        if (!r) continue;
        r->GetGameObject()->SetActive(true);
        r->UpdateData(m_Sheet.Rows[i].Name, m_Sheet.Rows[i].Position, m_Sheet.Rows[i].Time);
        MarkPlayerRow(r->Background.Get(), m_Sheet.Rows[i].IsPlayer);
    }
    SetText(PrevRaceTimeText, m_Sheet.RaceTimeRecord.Text,
            m_Sheet.RaceTimeRecord.NewRecord ? ResultBetterColor : ResultWorseColor);
    SetText(PrevBestLapText, m_Sheet.BestLapRecord.Text,
            m_Sheet.BestLapRecord.NewRecord ? ResultBetterColor : ResultWorseColor);
    SetText(MoneyCaptionText, m_Sheet.MoneyCaptionText);
    SetText(RaceTimeText, m_Sheet.RaceTimeText);
    SetText(BestLapText, m_Sheet.BestLapText);
    // Without a recorder the lap list keeps the text it had.
    if (BestLapGhost* ghost = BestLapGhost::Current())
        SetText(LapTimesText, EndScreenText::LapTimes(ghost->LapTimes(), m_Sheet.RecordLapBefore));
}

// ---- drift screen ----

void DriftEndGameStatisticsUI::Init() {
    // With another kind of race the component disables itself, but Init carries on: the object
    // still has to be hidden, and OnEndGame checks Enabled before it shows anything.
    DriftRaceEntity = dynamic_cast<::DriftRaceEntity*>(GameController::RaceEntity());
    if (!DriftRaceEntity) {
        Log::Error("[DriftPanelUI] RaceEntity is not DriftRaceEntity");
        SetEnabled(false);
    }
    if (Button* b = RestartGameButton.Get()) {
        if (WorldLoading::IsMultiplayer) b->SetInteractable(false);
        else b->OnClick.Add([this] { RestartGame(); });
    }
    if (Button* b = ExitToMainMenuButton.Get()) b->OnClick.Add([this] { Exit(); });
    if (GameController* gc = GameController::Instance()) {
        m_EndToken = gc->OnEndGameAction.Add([this] { OnEndGame(); });
        m_Controller = gc;
    }
    GetGameObject()->SetActive(false);
}

void DriftEndGameStatisticsUI::OnDestroy() {
    if (GameController* gc = m_Controller.Get()) gc->OnEndGameAction.Remove(m_EndToken);
}

void DriftEndGameStatisticsUI::OnEndGame() {
    if (!Enabled()) return;
    GetGameObject()->SetActive(true);
    Button* restart = RestartGameButton.Get();
    Focus(restart && restart->Interactable() ? restart : ExitToMainMenuButton.Get());
    if (UiShowAnimator* a = EndGameStatisticHolder.Get()) a->SetTrigger("Show");
    StartRoutine(FillRoutine());
}

void DriftEndGameStatisticsUI::RestartGame() { SceneLoader::ReloadCurrentScene(); }
void DriftEndGameStatisticsUI::Exit() {
    // The scene name comes from the game settings, with a fixed name when there are none.
    const GameBalance::GameSettings* gs = B::GameSettings();
    LoadMainMenu(gs ? gs->MainMenuSceneName() : std::string("MainMenuScene"));
}

// Waits until all cars have finished and the player is no longer in a drift. DriftRaceEntity is a
// raw pointer, so each pass first compares it with the controller's current entity before using
// it; if the race has changed, the routine ends without booking.
Routine DriftEndGameStatisticsUI::FillRoutine() {
    for (;;) {
        if (DriftRaceEntity != GameController::RaceEntity()) co_return;
        CarStatisticsDriftRegime* player = DriftRaceEntity ? DriftRaceEntity->PlayerDriftStatistics() : nullptr;
        if (!(player && player->InDrift()) && AllCarsFinished()) break;
        co_await WaitForNextFrame();
    }
    Fill();
}

void DriftEndGameStatisticsUI::Fill() {
    for (auto& row : Players)
        if (DriftRatingPlayerUI* r = row.Get()) r->GetGameObject()->SetActive(false);
    if (!DriftRaceEntity) return;
    std::string carName;
    // The preset's caption is preferred; without a preset the name of the player's car object
    // serves, and without either the name stays empty.
    if (const GameBalance::CarPreset* preset = WorldLoading::PlayerCar()) carName = preset->CarCaption();
    else if (CarController* car = GameController::PlayerCar()) carName = car->GetGameObject()->Name();
    // Whether launch parameters exist is passed on here, because this routine also gets this far
    // without them; the race screen has already returned in that case and passes true.
    DriftResultsSheet sheet = BookDriftResults(*DriftRaceEntity, WorldLoading::LoadingTrack(), WorldLoading::LapsCount(),
                                               CircuitLength(), WorldLoading::HasLoadingParams(), carName);
    m_Filled = true;
    for (size_t i = 0; i < sheet.Rows.size() && i < Players.size(); ++i) {
        DriftRatingPlayerUI* r = Players[i].Get();
        if (!r) continue;
        r->GetGameObject()->SetActive(true);
        r->UpdateData(sheet.Rows[i].Name, RaceResults::RoundHalfEven(sheet.Rows[i].Value));
        MarkPlayerRow(r->Background.Get(), sheet.Rows[i].IsPlayer);
    }
    // The total score, time and distance texts take the better colour regardless of the result;
    // only the best score picks its colour by whether a record fell.
    SetText(PrevTotalScoreText, sheet.PrevTotalScoreText, ResultBetterColor);
    SetText(PrevBestScoreText, sheet.PrevBestScoreText, sheet.BestScoreRecord ? ResultBetterColor : ResultWorseColor);
    SetText(PrevRaceTimeText, sheet.PrevRaceTimeText, ResultBetterColor);
    SetText(PrevTotalDistanceText, sheet.PrevTotalDistanceText, ResultBetterColor);
    SetText(MoneyCaptionText, sheet.MoneyCaptionText);
    SetText(EndTotalScoreText, sheet.EndTotalScoreText);
    SetText(EndBestScoreText, sheet.EndBestScoreText);
    SetText(EndTotalTimeText, sheet.EndTotalTimeText);
    SetText(TotalDistanceText, sheet.TotalDistanceText);
}

// ---- career totals ----

void BestResultsUI::Bind() {
    // The flag is set only once a button was there to bind, so an opening before the button is
    // assigned tries again next time, while repeated openings never add a second handler.
    if (m_Bound) return;
    if (Button* b = CloseButton.Get()) {
        b->OnClick.Add([this] { Close(); });
        m_Bound = true;
    }
}

// The totals are read from the profile at every opening, so they include what the end screen has
// booked by then.
void BestResultsUI::Open() {
    Bind();
    SetCovered(true);
    GetGameObject()->SetActive(true);
    GetTransform().SetAsLastSibling();
    SetText(BestTotalScoreText, std::to_string(PlayerProfile::TotalScore()));
    SetText(BestScoreText, Format("{0}: {1}", PlayerProfile::BestScoreCar(), PlayerProfile::BestScore()));
    SetText(BestRaceTimeText, ToStringTime(PlayerProfile::RaceTime()));
    SetText(TotalDistanceText, Format("{0}", PlayerProfile::TotalDistance()));
    Focus(CloseButton.Get());
    if (UiShowAnimator* a = GetComponent<UiShowAnimator>()) a->SetTrigger("Show");
}

// The covered panel is active again before the focus goes back to the button that opened the page.
void BestResultsUI::Close() {
    GetGameObject()->SetActive(false);
    SetCovered(false);
    Focus(ReturnFocusTo.Get());
}

// ---- chart page ----

void RaceChartPage::Bind() {
    if (m_Bound) return;
    if (Button* b = CloseButton.Get()) {
        b->OnClick.Add([this] { Close(); });
        m_Bound = true;
    }
}

// The charts are rebuilt from the recorder at every opening, so laps added since the last one
// appear.
void RaceChartPage::Open() {
    Bind();
    FillFromRace();
    SetCovered(true);
    GetGameObject()->SetActive(true);
    GetTransform().SetAsLastSibling();
    Focus(CloseButton.Get());
    if (UiShowAnimator* a = GetComponent<UiShowAnimator>()) a->SetTrigger("Show");
}

void RaceChartPage::Close() {
    GetGameObject()->SetActive(false);
    SetCovered(false);
    Focus(ReturnFocusTo.Get());
}

// Both charts are cleared before the recorder is consulted, so without one they come out empty
// instead of keeping old curves, and the captions leave out the record.
void RaceChartPage::FillFromRace() {
    BestLapGhost* ghost = BestLapGhost::Current();
    const UiTheme& theme = UiTheme::Current();
    if (ChartGraphic* chart = LapChart.Get()) {
        chart->Clear();
        if (ghost && !ghost->LapTimes().empty()) {
            ChartSeries bars;
            bars.Bars = true;
            bars.Color = theme.Accent;
            // The x value is the lap number, counted from 1, which the chart prints as the bar's
            // "Lap" label.
            for (size_t i = 0; i < ghost->LapTimes().size(); ++i)
                bars.Points.push_back({static_cast<float>(i + 1), ghost->LapTimes()[i]});
            chart->Series.push_back(bars);
            // The record from before the race is used, so a lap that has just beaten it is still
            // compared with the old time. Without a record, ReferenceY stays at the 0 set by Clear
            // and no line is drawn.
            if (!ghost->RecordBefore().Empty()) chart->ReferenceY = ghost->RecordBefore().LapTime;
        }
    }
    SetText(LapCaption, ghost && !ghost->RecordBefore().Empty()
                            ? Format("Lap times (s); line: track record {0}", ToStringTime(ghost->RecordBefore().LapTime))
                            : std::string("Lap times (s)"));
    if (ChartGraphic* chart = SpeedChart.Get()) {
        chart->Clear();
        auto trace = [](const GhostLap& lap, Color c) {
            ChartSeries s;
            s.Color = c;
            // Converts m/s to km/h: 50 becomes 180.
            for (const GhostSample& g : lap.Samples) s.Points.push_back({g.Distance, g.Speed * 3.6f});
            return s;
        };
        // The record goes in first because the chart paints its series in order, which leaves this
        // race's lap on top where the two cross.
        if (ghost && !ghost->RecordBefore().Empty()) chart->Series.push_back(trace(ghost->RecordBefore(), theme.TextDim));
        if (ghost && !ghost->BestOfRace().Empty()) chart->Series.push_back(trace(ghost->BestOfRace(), theme.Accent));
    }
    SetText(SpeedCaption, ghost && !ghost->RecordBefore().Empty()
                              ? std::string("Speed (km/h) over the lap (m): best lap of this race (orange), record (grey)")
                              : std::string("Speed (km/h) over the lap (m): best lap of this race"));
}

namespace EndScreenText {

// Builds one line per lap and a closing record line. The comparison is strict, so the earliest of
// equal laps is marked: 62.0, 60.5, 60.5 marks lap 2. With no laps neither loop runs and the
// record line stands alone; a recordBefore of zero or less counts as no record.
std::string LapTimes(const std::vector<float>& laps, float recordBefore) {
    std::string out;
    size_t best = 0;
    for (size_t i = 1; i < laps.size(); ++i)
        if (laps[i] < laps[best]) best = i;
    for (size_t i = 0; i < laps.size(); ++i) {
        if (!out.empty()) out += "\n";
        out += Format("Lap {0}  {1}{2}", static_cast<int>(i + 1), ToStringTime(laps[i]), i == best ? "  best" : "");
    }
    if (!out.empty()) out += "\n";
    out += recordBefore > 0.0f ? Format("Record  {0}", ToStringTime(recordBefore)) : std::string("Record  none yet");
    return out;
}

}  // namespace EndScreenText
