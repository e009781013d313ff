/*
 * Shows the profile's career totals as a menu window. The factory builds the panel inactive, with
 * a caption and an empty value text per row, and hands the value texts to the component; each
 * opening then refills them from the profile before the base class shows the window.
 */
#include "game/ui/race/CareerWindow.h"

#include "engine/core/Format.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"
#include "game/config/OtherExtentions.h"
#include "game/profile/PlayerProfile.h"
#include "game/ui/menus/MenuKit.h"

void CareerWindow::Open() {
    Fill();
    WindowWithShowHideAnimators::Open();
}

// A text that is not set is skipped, so a window built with fewer rows still fills the rest.
void CareerWindow::Fill() {
    if (Text* t = BestTotalScoreText.Get()) t->SetText(std::to_string(PlayerProfile::TotalScore()));
    if (Text* t = BestScoreText.Get()) t->SetText(Format("{0}: {1}", PlayerProfile::BestScoreCar(), PlayerProfile::BestScore()));
    if (Text* t = BestRaceTimeText.Get()) t->SetText(OtherExtentions::ToStringTime(PlayerProfile::RaceTime()));
    if (Text* t = TotalDistanceText.Get()) t->SetText(Format("{0}", PlayerProfile::TotalDistance()));
}

Window* CreateCareerWindow(Transform& parent) {
    const UiTheme& theme = UiTheme::Current();
    Image* panel = UiFactory::CreatePanel(&parent, "Career", {0.5f, 0.5f}, {0, -10}, {640, 420});
    GameObject* go = panel->GetGameObject();
    go->SetActive(false);
    auto* w = go->AddComponent<CareerWindow>();
    Transform* p = &panel->GetTransform();
    MenuKit::Title(p, "Career", -36);
    float y = -110;
    // Each call places one row at the current y and moves y down by 64, so the order of the calls
    // is the order on screen: -110, -174, -238, -302.
    auto row = [&](const std::string& caption) {
        Text* label = MenuKit::Label(p, caption + "Label", caption, {0.0f, 1.0f}, {200, y}, {320, 40});
        label->SetColor(theme.TextDim);
        Text* value = MenuKit::Label(p, caption, "", {1.0f, 1.0f}, {-170, y}, {280, 40}, theme.FontLarge * 0.85f,
                                     TextAnchor::MiddleRight);
        value->Style = FontStyle::Bold;
        y -= 64;
        return value;
    };
    w->BestTotalScoreText = row("Total drift score");
    w->BestScoreText = row("Best drift");
    w->BestRaceTimeText = row("Time racing");
    w->TotalDistanceText = row("Distance driven (m)");
    MenuKit::CenterPivots(p);
    return w;
}
