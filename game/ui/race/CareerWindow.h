#pragma once
// The career totals window of the main menu ("Career"): total drift score, best drift with its
// car, time spent racing and distance driven, as the end-of-race screens book them. A window of
// the menus' stack, so Back closes it.
#include "game/ui/menus/Window.h"

class Text;

class CareerWindow : public WindowWithShowHideAnimators {
public:
    Ref<Text> BestTotalScoreText;
    Ref<Text> BestScoreText;
    Ref<Text> BestRaceTimeText;
    Ref<Text> TotalDistanceText;

    void Open() override;
    /// Fills the texts from the profile.
    void Fill();
};

/// Builds the window under `parent` (the main menu canvas), hidden.
Window* CreateCareerWindow(Transform& parent);
