/*
 * Builds and updates two live standings panels, one for races and one for drift events, from the
 * statistics lists of the current race entity. On Start each panel hides or removes itself when it
 * has nothing to show, and otherwise subscribes to rating changes and added cars. An added car
 * leads to UpdatePlayersList, which makes the absent rows and places them at once; a rating change
 * leads to UpdateRating, which refills the rows and slides them. The map from statistic to row
 * ties the two steps together, so a row has to exist before a rating update can place it.
 * OnDestroy removes the subscriptions, whose callbacks capture the panel.
 */
#include "game/ui/race/RatingPanels.h"

#include <cmath>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/math/Mathf.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTheme.h"
#include "game/race/GameController.h"
#include "game/race/RaceEntity.h"
#include "game/race/WorldLoading.h"
#include "game/ui/race/RaceResults.h"

namespace {

// Steps along the straight line to the target and returns the target itself once it is within
// reach, so a slide ends exactly in place. With a speed of 400 and a 0.016 s frame, maxDelta is
// 6.4; a move by (4, -36) is about 36.2 long and takes six steps.
Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDelta) {
    const Vector2 d = target - current;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // The zero-length test keeps the division below from dividing by zero, even if maxDelta is
    // negative.
    if (len <= maxDelta || len == 0.0f) return target;
    return current + d * (maxDelta / len);
}

// Moves one row a step per frame until its x matches the target's. The parameters are taken by
// value because a coroutine keeps its own copies across waits, while references could outlive what
// they refer to.
template <class Row>
Routine SlideRow(Ref<Row> row, Vector2 target, float speed) {
    while (Row* r = row.Get()) {
        RectTransform* rt = r->Rect();
        if (!rt || Mathf::Approximately(rt->AnchoredPosition().x, target.x)) break;
        co_await WaitForNextFrame();
        // The row is looked up again after the wait because it may have gone during the frame; the
        // pointer from before the wait must not be reused.
        r = row.Get();
        if (!r || !(rt = r->Rect())) break;
        rt->SetAnchoredPosition(MoveTowards(rt->AnchoredPosition(), target, speed * Time::DeltaTime()));
    }
}

}  // namespace

// Takes the colour from the theme but replaces its alpha, so the player's row is slightly more
// opaque (0.85) than the others (0.75). A row without a background is left alone.
void MarkPlayerRow(Image* background, bool isPlayer) {
    if (!background) return;
    const UiTheme& theme = UiTheme::Current();
    Color c = isPlayer ? theme.Accent : theme.PanelLight;
    c.a = isPlayer ? 0.85f : 0.75f;
    background->SetColor(c);
}

// ---- rows ----

void RaceRatingPlayerUI::Awake() { m_Rect = GetComponent<RectTransform>(); }
// Fetches the transform again while the cached reference is empty, so callers need not wait for
// Awake.
RectTransform* RaceRatingPlayerUI::Rect() {
    if (!m_Rect) m_Rect = GetComponent<RectTransform>();
    return m_Rect.Get();
}
// Each text is optional and skipped when unset. The race panel passes an empty time, which blanks
// that text.
void RaceRatingPlayerUI::UpdateData(const std::string& playerName, int position, const std::string& time) {
    if (Text* t = PlayerNameText.Get()) t->SetText(playerName);
    if (Text* t = PositionText.Get()) t->SetText(std::to_string(position));
    if (Text* t = TimeText.Get()) t->SetText(time);
}

void DriftRatingPlayerUI::Awake() { m_Rect = GetComponent<RectTransform>(); }
RectTransform* DriftRatingPlayerUI::Rect() {
    if (!m_Rect) m_Rect = GetComponent<RectTransform>();
    return m_Rect.Get();
}
void DriftRatingPlayerUI::UpdateData(const std::string& playerName, int score) {
    if (Text* t = PlayerNameText.Get()) t->SetText(playerName);
    if (Text* t = ScoreText.Get()) t->SetText(std::to_string(score));
}

// ---- race panel ----

void RaceRatingOfPlayersUI::Start() {
    // The cast gives null both when there is no race entity and when it is of another type; in
    // either case the panel hides without subscribing.
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    if (!entity) {
        GetGameObject()->SetActive(false);
        return;
    }
    // A lone car has no standings. A multiplayer race keeps the panel even then, because more cars
    // can be announced later through MultiplayerCarAdded.
    if (entity->CarsStatistics().size() <= 1 && !WorldLoading::IsMultiplayer) {
        GetGameObject()->SetActive(false);
        return;
    }
    // The template only serves as a model and as the source of the parent, so it is hidden;
    // UpdatePlayersList activates the made rows itself.
    if (RaceRatingPlayerUI* t = PlayerUIRef.Get()) t->GetGameObject()->SetActive(false);
    if (GameController* gc = GameController::Instance()) {
        // The tokens are kept because OnDestroy needs them to remove these callbacks, which would
        // otherwise call into a destroyed panel.
        m_RatingToken = gc->RatingOfPlayersChanged.Add([this] { UpdateRating(); });
        m_Controller = gc;
        m_AddedToken = entity->MultiplayerCarAdded.Add([this] { UpdatePlayersList(); });
        m_Entity = entity;
        m_Subscribed = true;
    }
    UpdatePlayersList();
}

void RaceRatingOfPlayersUI::OnDestroy() {
    // A panel that left Start early holds no valid tokens, so there is nothing to remove.
    if (!m_Subscribed) return;
    if (GameController* gc = m_Controller.Get()) gc->RatingOfPlayersChanged.Remove(m_RatingToken);
    // The entity of this race may already be replaced by the next race's.
    if (BaseRaceEntity* e = GameController::RaceEntity(); e && e == m_Entity) e->MultiplayerCarAdded.Remove(m_AddedToken);
}

// Can be called repeatedly: cars that already have a map entry keep their row, and new ones get
// one. Nothing is done without an entity, a template and a recipe.
void RaceRatingOfPlayersUI::UpdatePlayersList() {
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    RaceRatingPlayerUI* templ = PlayerUIRef.Get();
    if (!entity || !templ || !RowRecipe) return;
    Transform* parent = templ->GetTransform().Parent();
    for (CarStatistic* s : entity->CarsStatistics()) {
        if (PanelCarStatisticsDict.count(s)) continue;
        RaceRatingPlayerUI* row = RowRecipe(parent ? *parent : templ->GetTransform());
        // A failed recipe leaves no map entry, so the next call tries that car again.
        if (!row) continue;
        row->GetGameObject()->SetActive(true);
        PanelCarStatisticsDict[s] = row;
    }
    // Forced placement puts new rows straight into their places instead of sliding them in from
    // wherever the recipe left them.
    UpdateRating(true);
}

// Refills and places the rows in the order of the entity's list, whose index gives the place. Rows
// slide unless placement is forced or the panel is inactive, in which case they are set directly.
void RaceRatingOfPlayersUI::UpdateRating(bool forceSetPositions) {
    // Earlier slides are stopped first; otherwise an old and a new routine could pull the same row
    // towards different places.
    StopAllRoutines();
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    if (!entity) return;
    const std::vector<CarStatistic*>& list = entity->CarsStatistics();
    const bool slide = !forceSetPositions && GetGameObject()->ActiveInHierarchy();
    for (size_t i = 0; i < list.size(); ++i) {
        auto it = PanelCarStatisticsDict.find(list[i]);
        // A missing entry and an entry whose row is gone both end up as null, and the loop logs
        // the name and goes on with the next car.
        RaceRatingPlayerUI* row = it == PanelCarStatisticsDict.end() ? nullptr : it->second.Get();
        if (!row) {
            Log::Error("Panel for player({0}) not found", list[i]->PlayerName());
            continue;
        }
        // The list index counts from zero while the shown place counts from one: with the default
        // offset, index 2 lies at FirstPanelPosition + (8, -72) and shows place 3.
        const Vector2 target = FirstPanelPosition + OffsetToNextPosition * static_cast<float>(i);
        row->UpdateData(list[i]->PlayerName(), static_cast<int>(i) + 1, "");
        MarkPlayerRow(row->Background.Get(), list[i] == entity->PlayerStatistics());
        // With MaxPanels at 6, index 5 is still shown and index 6 is hidden.
        row->GetGameObject()->SetActive(static_cast<int>(i) + 1 <= MaxPanels);
        if (slide) {
            StartRoutine(MoveToPosition(row, target));
        } else if (RectTransform* rt = row->Rect()) {
            rt->SetAnchoredPosition(target);
        }
    }
}

Routine RaceRatingOfPlayersUI::MoveToPosition(Ref<RaceRatingPlayerUI> row, Vector2 target) {
    return SlideRow(row, target, MovePanelSpeed);
}

// ---- drift panel ----

void DriftRatingOfPlayersUI::Start() {
    // The type needs its leading :: because the member of the same name hides it inside this
    // class.
    DriftRaceEntity = dynamic_cast<::DriftRaceEntity*>(GameController::RaceEntity());
    if (!DriftRaceEntity) {
        // Unlike the race panel, a wrong entity type is logged here and the component is
        // destroyed, not just hidden.
        Log::Error("The RaceEntity is not DriftRaceEntity");
        ::Destroy(this);
        return;
    }
    if (DriftRaceEntity->DriftStatistics().size() <= 1 && !WorldLoading::IsMultiplayer) {
        GetGameObject()->SetActive(false);
        return;
    }
    if (GameController* gc = GameController::Instance()) {
        m_RatingToken = gc->RatingOfPlayersChanged.Add([this] { UpdateRating(); });
        m_Controller = gc;
        m_AddedToken = DriftRaceEntity->MultiplayerCarAdded.Add([this] { UpdatePlayersList(); });
        m_Entity = DriftRaceEntity;
        m_Subscribed = true;
    }
    UpdatePlayersList();
    if (DriftRatingPlayerUI* t = PlayerUIRef.Get()) t->GetGameObject()->SetActive(false);
}

void DriftRatingOfPlayersUI::OnDestroy() {
    if (!m_Subscribed) return;
    if (GameController* gc = m_Controller.Get()) gc->RatingOfPlayersChanged.Remove(m_RatingToken);
    if (BaseRaceEntity* e = GameController::RaceEntity(); e && e == m_Entity) e->MultiplayerCarAdded.Remove(m_AddedToken);
}

void DriftRatingOfPlayersUI::UpdatePlayersList() {
    // The cached pointer is compared with the current entity before it is used, since the race may
    // have moved on to another one. Two null pointers pass this test and are caught by the next.
    if (DriftRaceEntity != GameController::RaceEntity()) return;
    DriftRatingPlayerUI* templ = PlayerUIRef.Get();
    if (!DriftRaceEntity || !templ || !RowRecipe) return;
    Transform* parent = templ->GetTransform().Parent();
    for (CarStatisticsDriftRegime* s : DriftRaceEntity->DriftStatistics()) {
        if (PanelCarStatisticsDict.count(s)) continue;
        DriftRatingPlayerUI* row = RowRecipe(parent ? *parent : templ->GetTransform());
        if (!row) continue;
        row->GetGameObject()->SetActive(true);
        PanelCarStatisticsDict[s] = row;
    }
    UpdateRating(true);
}

void DriftRatingOfPlayersUI::UpdateRating(bool forceSetPositions) {
    StopAllRoutines();
    // A callback from an earlier race stops here without touching the cached entity, though
    // running slides have already been stopped.
    if (!DriftRaceEntity || DriftRaceEntity != GameController::RaceEntity()) return;
    const std::vector<CarStatisticsDriftRegime*>& list = DriftRaceEntity->DriftStatistics();
    const bool slide = !forceSetPositions && GetGameObject()->ActiveInHierarchy();
    for (size_t i = 0; i < list.size(); ++i) {
        auto it = PanelCarStatisticsDict.find(list[i]);
        DriftRatingPlayerUI* row = it == PanelCarStatisticsDict.end() ? nullptr : it->second.Get();
        if (!row) {
            Log::Error("Panel for player({0}) not found", list[i]->PlayerName());
            continue;
        }
        const Vector2 target = FirstPanelPosition + OffsetToNextPosition * static_cast<float>(i);
        // A drift row has no text of its own for the place, so it is put before the name, as in
        // "3:Name".
        row->UpdateData(Format("{0}:{1}", static_cast<int>(i) + 1, list[i]->PlayerName()),
                        RaceResults::RoundHalfEven(list[i]->TotalScore()));
        MarkPlayerRow(row->Background.Get(), list[i] == DriftRaceEntity->PlayerDriftStatistics());
        row->GetGameObject()->SetActive(static_cast<int>(i) + 1 <= MaxPanels);
        if (slide) {
            StartRoutine(MoveToPosition(row, target));
        } else if (RectTransform* rt = row->Rect()) {
            rt->SetAnchoredPosition(target);
        }
    }
}

Routine DriftRatingOfPlayersUI::MoveToPosition(Ref<DriftRatingPlayerUI> row, Vector2 target) {
    return SlideRow(row, target, MovePanelSpeed);
}
