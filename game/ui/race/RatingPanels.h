#pragma once
// Live standings: a column of rows, one per car, that slide to their new places when the race
// order changes. The race entity keeps the order; the panels never sort. A row's place is
// FirstPanelPosition + OffsetToNextPosition x index (anchored position, canvas units); rows
// with a place above MaxPanels are hidden but still follow their place.
//
// Sliding ends when the row's x reaches the target's: the layout gives consecutive places a
// small horizontal offset so that rows visibly slide (a purely vertical offset would leave a
// re-placed row where it was until the next forced placement).
//
// The rows are also used, without a panel, by the end-of-race screens.
#include <functional>
#include <map>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/math/Vector.h"

class Text;
class Image;
class RectTransform;
class CarStatistic;
class CarStatisticsDriftRegime;
class DriftRaceEntity;
class BaseRaceEntity;
class GameController;

class RaceRatingPlayerUI : public Component {
public:
    Ref<Text> PlayerNameText;
    Ref<Text> PositionText;
    Ref<Text> TimeText;  ///< may stay unset
    /// The row's background, tinted for the player's own row (not in the standings rules: the
    /// player finds their row at a glance).
    Ref<Image> Background;

    RectTransform* Rect();
    void UpdateData(const std::string& playerName, int position, const std::string& time);

    void Awake() override;

private:
    Ref<RectTransform> m_Rect;
};

class DriftRatingPlayerUI : public Component {
public:
    Ref<Text> PlayerNameText;
    Ref<Text> ScoreText;
    Ref<Image> Background;

    RectTransform* Rect();
    void UpdateData(const std::string& playerName, int score);

    void Awake() override;

private:
    Ref<RectTransform> m_Rect;
};

/// Colours a row's background for the player's car or another.
void MarkPlayerRow(Image* background, bool isPlayer);

/// The scene has no object copying: a panel's rows are made by a recipe that builds a row like
/// the template row under the given parent (the template's parent).
using RaceRowRecipe = std::function<RaceRatingPlayerUI*(Transform& parent)>;
using DriftRowRecipe = std::function<DriftRatingPlayerUI*(Transform& parent)>;

class RaceRatingOfPlayersUI : public Component {
public:
    Ref<RaceRatingPlayerUI> PlayerUIRef;
    RaceRowRecipe RowRecipe;
    Vector2 FirstPanelPosition;
    Vector2 OffsetToNextPosition{4.0f, -36.0f};
    float MovePanelSpeed = 400.0f;
    int MaxPanels = 6;
    std::map<const CarStatistic*, Ref<RaceRatingPlayerUI>> PanelCarStatisticsDict;

    void Start() override;
    void OnDestroy() override;

    void UpdatePlayersList();
    void UpdateRating() { UpdateRating(false); }
    void UpdateRating(bool forceSetPositions);

private:
    Routine MoveToPosition(Ref<RaceRatingPlayerUI> row, Vector2 target);
    uint64_t m_RatingToken = 0, m_AddedToken = 0;
    bool m_Subscribed = false;
    const BaseRaceEntity* m_Entity = nullptr;  // compared only, never dereferenced
    Ref<GameController> m_Controller;
};

class DriftRatingOfPlayersUI : public Component {
public:
    Ref<DriftRatingPlayerUI> PlayerUIRef;
    DriftRowRecipe RowRecipe;
    Vector2 FirstPanelPosition;
    Vector2 OffsetToNextPosition{4.0f, -36.0f};
    float MovePanelSpeed = 400.0f;
    int MaxPanels = 6;
    ::DriftRaceEntity* DriftRaceEntity = nullptr;
    std::map<const CarStatisticsDriftRegime*, Ref<DriftRatingPlayerUI>> PanelCarStatisticsDict;

    void Start() override;
    void OnDestroy() override;

    void UpdatePlayersList();
    void UpdateRating() { UpdateRating(false); }
    void UpdateRating(bool forceSetPositions);

private:
    Routine MoveToPosition(Ref<DriftRatingPlayerUI> row, Vector2 target);
    uint64_t m_RatingToken = 0, m_AddedToken = 0;
    bool m_Subscribed = false;
    const BaseRaceEntity* m_Entity = nullptr;  // compared only, never dereferenced
    Ref<GameController> m_Controller;
};
