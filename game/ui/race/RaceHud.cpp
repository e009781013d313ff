/*
 * Builds the interface of a race in code: one canvas whose InGame group holds what is shown while
 * driving, with the results screens and their windows beside that group. BuildRaceInterface picks
 * the drift or the race layout from the type of the regime settings, and the chosen builder
 * creates the elements and hands them to the fields of panel components. Those components do the
 * later updating, so the builders mostly place things and wire references. Small components here
 * poll an option, a static text or the race clock and show or hide their targets.
 * RegisterRaceInterface connects all this to scene building, templates, menus and cars, and has to
 * run before they need it.
 */
#include "game/ui/race/RaceHud.h"

#include <cmath>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"
#include "game/config/RegimeSettings.h"
#include "game/content/TrackScenes.h"
#include "game/race/GameController.h"
#include "game/ui/menus/MainMenu.h"
#include "game/ui/race/BestLapGhost.h"
#include "game/ui/race/CareerWindow.h"
#include "game/ui/race/ChartGraphic.h"
#include "game/ui/race/EndGameScreens.h"
#include "game/ui/race/HudGraphics.h"
#include "game/ui/race/HudOptions.h"
#include "game/ui/race/RacePanels.h"
#include "game/ui/race/RatingPanels.h"
#include "game/ui/race/TouchControls.h"
#include "game/ui/race/TouchSettings.h"
#include "game/vehicle/CarHooks.h"

namespace {

using UiFactory::CreateElement;

const UiTheme& Theme() { return UiTheme::Current(); }
// The colour is taken by value, so changing its alpha leaves the theme's own entry alone.
Color WithAlpha(Color c, float a) {
    c.a = a;
    return c;
}

// Anchors are fractions of the parent with y pointing up. Offsets are counted from them, so
// something hung from the top has a negative y and something on the right edge a negative x: {-16,
// -16} at kTopRight lies 16 units inside both edges.
constexpr Vector2 kTopLeft{0, 1}, kTopRight{1, 1}, kBottomLeft{0, 0}, kBottomRight{1, 0}, kCentre{0.5f, 0.5f};
// Top of the HUD's right column.
constexpr float kRightTop = -16.0f;
// The race menu's row of buttons (camera, reset, pause) sits at the top centre: the drift
// panel there starts below it.
constexpr float kBelowRaceMenu = -84.0f;
constexpr Vector2 kTop{0.5f, 1}, kBottom{0.5f, 0}, kLeft{0, 0.5f}, kRight{1, 0.5f};

Text* MakeText(Transform* parent, const std::string& name, const std::string& text, float size, Vector2 anchor,
               Vector2 pos, Vector2 box, TextAnchor align = TextAnchor::MiddleLeft, bool bold = false) {
    Text* t = UiFactory::CreateText(parent, name, text, size, anchor, pos, box);
    t->Alignment = align;
    t->Style = bold ? FontStyle::Bold : FontStyle::Regular;
    // The size passed in is the largest one: a long text may shrink to 60 percent of it, for
    // example from 26 to 15.6, before it no longer fits. A caller that drives FontSize itself has
    // to switch BestFit off again, as the start countdown does.
    t->BestFit = true;
    t->MinFontSize = size * 0.6f;
    return t;
}

Text* DimLabel(Transform* parent, const std::string& text, Vector2 anchor, Vector2 pos, Vector2 box,
               TextAnchor align = TextAnchor::MiddleLeft) {
    Text* t = MakeText(parent, "Label", text, Theme().FontSmall, anchor, pos, box, align);
    t->SetColor(Theme().TextDim);
    return t;
}

Image* HudPanel(Transform* parent, const std::string& name, Vector2 anchor, Vector2 pos, Vector2 size) {
    Image* p = UiFactory::CreatePanel(parent, name, anchor, pos, size);
    p->SetColor(WithAlpha(Theme().Panel, 0.72f));
    // HUD panels only display, so they must not catch presses meant for the touch buttons or
    // anything else under them.
    p->RaycastTarget = false;
    return p;
}

RectTransform* Stretched(Transform* parent, const std::string& name) {
    RectTransform* rt = CreateElement(parent, name);
    // Zero margins make the element follow the parent's size. A caller can still inset it
    // afterwards with a negative SizeDelta.
    rt->Stretch(0.0f);
    return rt;
}

Image* Backdrop(Transform* parent) {
    Image* b = UiFactory::CreateImage(parent, "Backdrop", {0, 0, 0, 0.55f});
    b->GetComponent<RectTransform>()->Stretch(0.0f);
    return b;
}

/// A pressable touch button: a rounded translucent plate with an arrow or a caption.
CustomButton* TouchButton(Transform* parent, const std::string& name, const std::string& caption, Vector2 anchor,
                          Vector2 pos, Vector2 size, int arrow = -1) {
    // The plate is both the visible body and the object that carries the button, so the whole
    // rectangle reacts to a press. A non-negative arrow selects a direction and the caption is
    // then ignored; the default of -1 selects the caption.
    Image* plate = UiFactory::CreateImage(parent, name, Color::White(), anchor, pos, size);
    plate->ImageShape = Image::Shape::RoundedRect;
    plate->CornerRadius = 18.0f;
    GameObject* go = plate->GetGameObject();
    CustomButton* b = go->AddComponent<CustomButton>();
    ColorBlock colors;
    colors.NormalColor = {0.10f, 0.11f, 0.14f, 0.55f};
    colors.HighlightedColor = {0.16f, 0.18f, 0.22f, 0.6f};
    colors.PressedColor = WithAlpha(Theme().Accent, 0.85f);
    // A button that stays selected after release looks like an idle one, so only the finger that
    // is down lights it up.
    colors.SelectedColor = colors.NormalColor;
    colors.FadeDuration = 0.04f;
    b->Colors = colors;
    b->TargetGraphic = plate;
    if (arrow >= 0) {
        RectTransform* icon = Stretched(&go->GetTransform(), "Icon");
        auto* g = icon->GetGameObject()->AddComponent<ArrowGraphic>();
        // The number is cast without a check, so the 0 to 3 passed by BuildTouchControls must keep
        // matching the order of ArrowGraphic::Direction.
        g->Pointing = static_cast<ArrowGraphic::Direction>(arrow);
        g->SetColor({1, 1, 1, 0.95f});
    } else {
        Text* t = MakeText(&go->GetTransform(), "Text", caption, Theme().FontNormal, kCentre, {}, size * 0.9f,
                           TextAnchor::MiddleCenter, true);
        (void)t;
    }
    return b;
}

Button* MenuButton(Transform* parent, const std::string& name, const std::string& caption, Vector2 anchor, Vector2 pos,
                   Vector2 size = {220, 56}) {
    return UiFactory::CreateButton(parent, name, caption, anchor, pos, size);
}

// ---- standings ----

RaceRatingPlayerUI* MakeRaceRow(Transform& parent, Vector2 size, bool withTime) {
    Image* bg = UiFactory::CreateImage(&parent, "Row", WithAlpha(Theme().PanelLight, 0.75f), kTopLeft, {}, size);
    // Square rows: a rounded box costs the software rasteriser four times the vertices.
    bg->RaycastTarget = false;
    // The row is created at the parent's top left corner and returned there; whoever asks for it
    // has to place it. PositionText and PlayerNameText are filled for each row, TimeText only when
    // withTime is set.
    auto* row = bg->GetGameObject()->AddComponent<RaceRatingPlayerUI>();
    Transform* t = &bg->GetTransform();
    row->Background = bg;
    row->PositionText = MakeText(t, "Position", "1", 20, kLeft, {6, 0}, {34, size.y - 4}, TextAnchor::MiddleCenter, true);
    // The name starts at x 46 and must stop short of the time. In a row 540 wide it gets 330 and
    // ends at 376, while the 150 wide time box begins at 540 - 10 - 150 = 380. Without a time a
    // row of 250 leaves it 200, ending at 246.
    const float nameWidth = withTime ? size.x - 210 : size.x - 50;
    row->PlayerNameText = MakeText(t, "Name", "", 20, kLeft, {46, 0}, {nameWidth, size.y - 4});
    if (withTime) row->TimeText = MakeText(t, "Time", "", 20, kRight, {-10, 0}, {150, size.y - 4}, TextAnchor::MiddleRight);
    return row;
}

DriftRatingPlayerUI* MakeDriftRow(Transform& parent, Vector2 size) {
    Image* bg = UiFactory::CreateImage(&parent, "Row", WithAlpha(Theme().PanelLight, 0.75f), kTopLeft, {}, size);
    // Square rows: a rounded box costs the software rasteriser four times the vertices.
    bg->RaycastTarget = false;
    auto* row = bg->GetGameObject()->AddComponent<DriftRatingPlayerUI>();
    Transform* t = &bg->GetTransform();
    row->Background = bg;
    // The name box ends exactly where the score box begins: in a row 250 wide it spans 10 to 150,
    // and the score spans 150 to 240. Changing either width means changing the other.
    row->PlayerNameText = MakeText(t, "Name", "", 20, kLeft, {10, 0}, {size.x - 110, size.y - 4});
    row->ScoreText = MakeText(t, "Score", "0", 20, kRight, {-10, 0}, {90, size.y - 4}, TextAnchor::MiddleRight, true);
    return row;
}

// On a phone the steering wheel and arrows sit under the standings: fewer rows there.
int StandingsRows(bool mobile) { return mobile ? 3 : 6; }

void BuildRaceStandings(Transform* parent, Vector2 pos, bool mobile) {
    RectTransform* group = CreateElement(parent, "Standings", kTopLeft, pos, {300, 240});
    auto* panel = group->GetGameObject()->AddComponent<RaceRatingOfPlayersUI>();
    const Vector2 rowSize{250, 30};
    // The panel gets a recipe for more rows as well as one finished row in PlayerUIRef. Both use
    // the same rowSize, captured by value because the recipe outlives this function; different
    // sizes would make the rows uneven.
    panel->RowRecipe = [rowSize](Transform& p) { return MakeRaceRow(p, rowSize, false); };
    panel->PlayerUIRef = MakeRaceRow(group->GetTransform(), rowSize, false);
    // The vertical step is the row height of 30 plus a gap of 4, so it has to change together with
    // rowSize.
    panel->OffsetToNextPosition = {4.0f, -34.0f};
    panel->MaxPanels = StandingsRows(mobile);
}

void BuildDriftStandings(Transform* parent, Vector2 pos, bool mobile) {
    RectTransform* group = CreateElement(parent, "Standings", kTopLeft, pos, {300, 240});
    auto* panel = group->GetGameObject()->AddComponent<DriftRatingOfPlayersUI>();
    const Vector2 rowSize{250, 30};
    // Same arrangement as the race standings, with score rows in place of position rows.
    panel->RowRecipe = [rowSize](Transform& p) { return MakeDriftRow(p, rowSize); };
    panel->PlayerUIRef = MakeDriftRow(group->GetTransform(), rowSize);
    panel->OffsetToNextPosition = {4.0f, -34.0f};
    panel->MaxPanels = StandingsRows(mobile);
}

// ---- shared HUD parts ----

void BuildCarGauge(Transform* parent, bool mobile) {
    // On a phone the gauge is smaller and moves to the bottom centre, because the pedals take the
    // bottom right corner and the steering the bottom left.
    const float size = mobile ? 170.0f : 210.0f;
    RectTransform* g = mobile ? CreateElement(parent, "CarGauge", kBottom, {0, 10}, {size, size})
                              : CreateElement(parent, "CarGauge", kBottomRight, {-16, 16}, {size, size});
    auto* dial = g->GetGameObject()->AddComponent<TachoDialGraphic>();
    auto* gauge = g->GetGameObject()->AddComponent<CarStateUI>();
    // The needle's end angles are copied from the dial, so the needle and the printed scale agree.
    // Setting them separately would make the gauge misread as soon as one side changed.
    gauge->MinArrowAngle = dial->MinAngle;
    gauge->MaxArrowAngle = dial->MaxAngle;
    Transform* t = &g->GetTransform();
    Image* needle = UiFactory::CreateImage(t, "Needle", Theme().Accent, kCentre, {}, {6, size * 0.40f});
    needle->RaycastTarget = false;
    RectTransform* nrt = needle->GetComponent<RectTransform>();
    // The pivot goes to the needle's lower end while its position stays zero, which puts that end
    // on the dial's centre. It then swings about its base; with a centred pivot it would spin like
    // a propeller. At a gauge size of 210 it is 84 long, inside the radius of 105.
    nrt->Pivot = {0.5f, 0.0f};
    Image* hub = UiFactory::CreateImage(t, "Hub", Theme().Accent, kCentre, {}, {18, 18});
    hub->ImageShape = Image::Shape::Circle;
    hub->RaycastTarget = false;
    gauge->TahometerArrow = nrt;
    gauge->CurrentGearText = MakeText(t, "Gear", "0", size * 0.16f, kCentre, {0, size * 0.22f}, {60, size * 0.2f},
                                      TextAnchor::MiddleCenter, true);
    gauge->SpeedText = MakeText(t, "Speed", "000", size * 0.22f, kCentre, {0, -size * 0.17f}, {size * 0.7f, size * 0.24f},
                                TextAnchor::MiddleCenter, true);
    DimLabel(t, "km/h", kCentre, {0, -size * 0.33f}, {80, 22}, TextAnchor::MiddleCenter);
}

/// Shows its target while an option is on (the settings of the pause menu change it mid-race).
class FollowOption : public Component {
public:
    // Must not be the object this component sits on: once switched off, that object would get no
    // more updates and could not switch itself on again.
    Ref<GameObject> Target;
    bool (*Option)() = nullptr;
    void Update() override {
        GameObject* t = Target.Get();
        if (!t || !Option) return;
        const bool on = Option();
        // Comparing first means SetActive runs only when the option has changed, not on every
        // frame.
        if (t->ActiveSelf() != on) t->SetActive(on);
    }
};

void BuildTrackMap(Transform* parent, Vector2 pos, Vector2 size) {
    Image* bg = HudPanel(parent, "TrackMap", kTopRight, pos, size);
    RectTransform* m = Stretched(&bg->GetTransform(), "Map");
    // On a stretched element SizeDelta is added to the parent's size, so -16 leaves a border of 8
    // on each side: a panel of 200 gives a map of 184.
    m->SizeDelta = {-16, -16};
    m->GetGameObject()->AddComponent<TrackMapGraphic>();
    // The follower goes on the parent, which stays active while the map's panel is hidden.
    auto* follow = parent->GetGameObject()->AddComponent<FollowOption>();
    follow->Target = bg->GetGameObject();
    follow->Option = &HudOptions::ShowTrackMap;
    // The first state is applied at once, so a map that is switched off does not flash up before
    // the follower's first update.
    if (!HudOptions::ShowTrackMap()) bg->GetGameObject()->SetActive(false);
}

GameObject* BuildWrongWay(Transform* parent) {
    Image* w = UiFactory::CreateImage(parent, "WrongWay", WithAlpha(Theme().Warning, 0.9f), kTop, {0, -110}, {360, 64});
    w->ImageShape = Image::Shape::RoundedRect;
    w->RaycastTarget = false;
    MakeText(&w->GetTransform(), "Text", "WRONG WAY", 36, kCentre, {}, {340, 56}, TextAnchor::MiddleCenter, true);
    return w->GetGameObject();
}

/// Online: the finish countdown that runs on every client once the first car has finished,
/// shown while the online race keeps its text set.
class FinishCountdownUI : public Component {
public:
    // The banner is held apart from the component for the same reason as the target of
    // FollowOption: it is inactive most of the time, and this component has to keep running to
    // show it.
    Ref<GameObject> Banner;
    Ref<Text> Label;
    void Update() override {
        GameObject* b = Banner.Get();
        if (!b) return;
        const std::string& text = GameController::EndGameTimerText;
        // An empty text is the signal to hide, so no separate flag can disagree with it.
        if (b->ActiveSelf() != !text.empty()) b->SetActive(!text.empty());
        // The label is touched only when the text differs, and it is left alone while the text is
        // empty, so the hidden banner keeps its last words.
        if (Text* t = Label.Get(); t && !text.empty() && t->GetText() != text) t->SetText(text);
    }
};

// Below the wrong-way banner and the drift panel, between the left and right columns (the
// start countdown that shares this height is gone long before any car finishes).
void BuildFinishCountdown(Transform* parent) {
    // The drift panel starts at -84 and is 132 high, so it ends at -216; starting at -228 leaves a
    // gap of 12 below it.
    Image* b = HudPanel(parent, "FinishCountdown", kTop, {0, -228}, {460, 84});
    b->ImageShape = Image::Shape::RoundedRect;
    b->SetColor(WithAlpha(Theme().Panel, 0.85f));
    Text* t = MakeText(&b->GetTransform(), "Text", "", 26, kCentre, {}, {440, 76}, TextAnchor::MiddleCenter, true);
    t->WrapLines = true;
    // Added to the parent because the banner itself is switched off below and would then never be
    // updated.
    auto* ui = parent->GetGameObject()->AddComponent<FinishCountdownUI>();
    ui->Banner = b->GetGameObject();
    ui->Label = t;
    b->GetGameObject()->SetActive(false);
}

/// A label on the left and its value on the right, one row of a HUD panel.
Text* ValueRow(Transform* panel, const std::string& label, float y, float width, float valueSize = 26) {
    // The label text also names the value's object. Both boxes hang from the top corners with the
    // same y, so callers stack rows by passing falling values, such as -10, -46 and -82 for a step
    // of 36.
    DimLabel(panel, label, kTopLeft, {14, y}, {120, 30});
    return MakeText(panel, label, "00:00:00", valueSize, kTopRight, {-14, y}, {width - 130, 30}, TextAnchor::MiddleRight, true);
}

// ---- touch controls ----

void BuildTouchControls(Transform* parent) {
    // The scale is sampled once while building, unlike the track map switch, which is polled. It
    // multiplies the button sizes but not the margin or the gaps: at 1.6 a button is 208 wide and
    // still 28 from the edge.
    const float s = HudOptions::ButtonScale();
    const Vector2 b{130 * s, 130 * s};
    const float m = 28.0f;
    RectTransform* root = Stretched(parent, "TouchControls");
    Transform* rt = &root->GetTransform();
    // Each scheme has its own pair of pedals, written into that scheme's fields through the
    // references, so the pedals vanish with the scheme that owns them. The gas is nearest the edge
    // and a quarter taller; at scale 1 the brake's right edge is 28 + 130 + 20 = 178 from the
    // screen's.
    auto pedals = [&](Transform* panel, Ref<CustomButton>& gas, Ref<CustomButton>& brake) {
        gas = TouchButton(panel, "Gas", "", kBottomRight, {-m, m}, {b.x, b.y * 1.25f}, 2);
        brake = TouchButton(panel, "Brake", "", kBottomRight, {-m - b.x - 20, m}, b, 3);
    };
    {
        RectTransform* p = Stretched(rt, "Arrows");
        // The group is off while its control component gets its buttons, so the component is never
        // active with empty fields. Each of the three schemes follows this order, and
        // SetActive(true) has to stay last. All three end up active inside the root; choosing
        // between them is not done here.
        p->GetGameObject()->SetActive(false);
        auto* c = p->GetGameObject()->AddComponent<ArrowsControlUI>();
        Transform* pt = &p->GetTransform();
        c->TurnLeftButton = TouchButton(pt, "Left", "", kBottomLeft, {m, m}, b, 0);
        c->TurnRigthButton = TouchButton(pt, "Right", "", kBottomLeft, {m + b.x + 20, m}, b, 1);
        pedals(pt, c->AccelerationButton, c->DecelerationButton);
        p->GetGameObject()->SetActive(true);
    }
    {
        RectTransform* p = Stretched(rt, "SteerWheel");
        p->GetGameObject()->SetActive(false);
        auto* c = p->GetGameObject()->AddComponent<SteerWheelControlUI>();
        Transform* pt = &p->GetTransform();
        const float w = 250 * s;
        RectTransform* wheel = CreateElement(pt, "Wheel", kBottomLeft, {m, m}, {w, w});
        auto* g = wheel->GetGameObject()->AddComponent<SteerWheelGraphic>();
        auto* button = wheel->GetGameObject()->AddComponent<CustomButton>();
        ColorBlock colors;
        colors.PressedColor = {1.0f, 0.9f, 0.75f, 1};
        button->Colors = colors;
        button->TargetGraphic = g;
        // The wheel turns about its centre.
        wheel->Pivot = {0.5f, 0.5f};
        // The wheel was created with its corner at the margin. With the pivot now in the middle,
        // half its size is added to keep it in place: at 250 wide the centre goes to 28 + 125 =
        // 153 and the corner stays at 28.
        wheel->SetAnchoredPosition({m + w * 0.5f, m + w * 0.5f});
        c->SteerWheelButton = button;
        pedals(pt, c->AccelerationButton, c->DecelerationButton);
        p->GetGameObject()->SetActive(true);
    }
    {
        RectTransform* p = Stretched(rt, "Tilt");
        p->GetGameObject()->SetActive(false);
        auto* c = p->GetGameObject()->AddComponent<AccelerometerControlUI>();
        Transform* pt = &p->GetTransform();
        pedals(pt, c->AccelerationButton, c->DecelerationButton);
        // The notice takes the corner where the other two schemes have their steering, so it does
        // not cover the pedals.
        Image* notice = HudPanel(pt, "NoAccelerometer", kBottomLeft, {m, m}, {420, 90});
        MakeText(&notice->GetTransform(), "Text", "No tilt sensor on this device:\nsteer with the keys or a controller.",
                 20, kCentre, {}, {400, 80}, TextAnchor::MiddleCenter)
            ->WrapLines = true;
        c->AccelerometerNotSupportObject = notice->GetGameObject();
        p->GetGameObject()->SetActive(true);
    }
    // Pause is the race menu's button at the top centre, away from both thumbs (steering
    // on the left, pedals on the right).
    if (!Application::IsMobilePlatform()) root->GetGameObject()->SetActive(false);
}

// ---- end screens ----

struct EndFrame {
    // The full-screen root with the backdrop inside. The screen's component is added to it, and
    // switching it off hides the backdrop and the panel together.
    GameObject* screen;
    // The visible box; content is placed against its edges, not those of the screen.
    Transform* panel;
    UiShowAnimator* animator;
};

// Shared start of the four result windows. The frame comes back active, so each one has to be
// switched off after its fields are filled, or it would cover the race from the start.
EndFrame BuildEndFrame(Transform* canvas, const std::string& name, const std::string& title, Vector2 size) {
    RectTransform* screen = Stretched(canvas, name);
    Backdrop(&screen->GetTransform());
    // A little below the centre: the race menu's buttons stay at the top centre of the screen.
    Image* panel = UiFactory::CreatePanel(&screen->GetTransform(), "Panel", kCentre, {0, -26}, size);
    // The animator sits on the panel and not on the screen root, so its GetGameObject gives the
    // panel without the backdrop; the regime builders rely on this when they set Covers.
    auto* anim = panel->GetGameObject()->AddComponent<UiShowAnimator>();
    panel->GetGameObject()->AddComponent<CanvasGroup>();
    MakeText(&panel->GetTransform(), "Title", title, 38, kTop, {0, -18}, {600, 50}, TextAnchor::MiddleCenter, true);
    return {screen->GetGameObject(), &panel->GetTransform(), anim};
}

BestResultsUI* BuildCareerWindow(Transform* canvas) {
    EndFrame f = BuildEndFrame(canvas, "Career", "CAREER", {600, 400});
    auto* ui = f.screen->AddComponent<BestResultsUI>();
    float y = -96;
    // Each call places one row and moves y down by 54, so the order of the calls is the order on
    // screen. The four rows start at -96, -150, -204 and -258, and the last ends at -294, above
    // the Close button whose top is at -320.
    auto row = [&](const std::string& label) {
        DimLabel(f.panel, label, kTopLeft, {40, y}, {260, 36});
        Text* t = MakeText(f.panel, label, "", 26, kTopRight, {-40, y}, {260, 36}, TextAnchor::MiddleRight, true);
        y -= 54;
        return t;
    };
    ui->BestTotalScoreText = row("Total drift score");
    ui->BestScoreText = row("Best drift");
    ui->BestRaceTimeText = row("Time racing");
    ui->TotalDistanceText = row("Distance driven (m)");
    ui->CloseButton = MenuButton(f.panel, "Close", "Close", kBottom, {0, 24});
    f.screen->SetActive(false);
    return ui;
}

RaceChartPage* BuildChartPage(Transform* canvas) {
    EndFrame f = BuildEndFrame(canvas, "ChartPage", "LAP CHART", {1040, 620});
    auto* page = f.screen->AddComponent<RaceChartPage>();
    page->LapCaption = MakeText(f.panel, "LapCaption", "Lap times (s)", 20, kTopLeft, {40, -74}, {960, 28});
    page->LapCaption->SetColor(Theme().TextDim);
    // The two charts and their captions are stacked by fixed numbers: the lap chart ends at -296,
    // the speed caption starts at -312, and the speed chart ends at -524. The Close button reaches
    // up to -540, so a taller chart needs a taller panel.
    RectTransform* lap = CreateElement(f.panel, "LapChart", kTopLeft, {40, -106}, {960, 190});
    page->LapChart = lap->GetGameObject()->AddComponent<ChartGraphic>();
    page->SpeedCaption = MakeText(f.panel, "SpeedCaption", "Speed", 20, kTopLeft, {40, -312}, {960, 28});
    page->SpeedCaption->SetColor(Theme().TextDim);
    RectTransform* speed = CreateElement(f.panel, "SpeedChart", kTopLeft, {40, -344}, {960, 180});
    page->SpeedChart = speed->GetGameObject()->AddComponent<ChartGraphic>();
    page->CloseButton = MenuButton(f.panel, "Close", "Close", kBottom, {0, 24});
    f.screen->SetActive(false);
    return page;
}

RaceEndGameStatisticsUI* BuildRaceEndScreen(Transform* canvas) {
    EndFrame f = BuildEndFrame(canvas, "EndScreen", "RACE RESULTS", {1060, 620});
    auto* ui = f.screen->AddComponent<RaceEndGameStatisticsUI>();
    ui->EndGameStatisticHolder = f.animator;
    Transform* p = f.panel;
    DimLabel(p, "POS", kTopLeft, {30, -78}, {50, 24});
    DimLabel(p, "DRIVER", kTopLeft, {76, -78}, {200, 24});
    DimLabel(p, "TIME / GAP", kTopLeft, {420, -78}, {140, 24}, TextAnchor::MiddleRight);
    // The rows fill the left half, from x 24 to 564, with a step of 44 for rows 38 high. The
    // eighth starts at -106 - 308 = -414 and ends at -452. They are appended from top to bottom,
    // so index 0 of Players is the top row.
    for (int i = 0; i < 8; ++i) {
        RaceRatingPlayerUI* row = MakeRaceRow(*p, {540, 38}, true);
        row->Rect()->SetAnchoredPosition({24, -106.0f - 44.0f * static_cast<float>(i)});
        ui->Players.emplace_back(row);
    }
    // Left edges of the two columns on the right. The boxes at x1 are 210 wide and end at 1030,
    // which leaves 30 of the panel's 1060.
    const float x0 = 600, x1 = 820;
    DimLabel(p, "YOUR TIME", kTopLeft, {x0, -78}, {200, 24});
    ui->RaceTimeText = MakeText(p, "RaceTime", "", 30, kTopLeft, {x0, -102}, {200, 38}, TextAnchor::MiddleLeft, true);
    DimLabel(p, "TRACK RECORD", kTopLeft, {x1, -78}, {210, 24});
    ui->PrevRaceTimeText = MakeText(p, "PrevRaceTime", "", 22, kTopLeft, {x1, -102}, {210, 60}, TextAnchor::UpperLeft);
    DimLabel(p, "BEST LAP", kTopLeft, {x0, -176}, {200, 24});
    ui->BestLapText = MakeText(p, "BestLap", "", 30, kTopLeft, {x0, -200}, {200, 38}, TextAnchor::MiddleLeft, true);
    DimLabel(p, "LAP RECORD", kTopLeft, {x1, -176}, {210, 24});
    ui->PrevBestLapText = MakeText(p, "PrevBestLap", "", 22, kTopLeft, {x1, -200}, {210, 60}, TextAnchor::UpperLeft);
    DimLabel(p, "YOUR LAPS", kTopLeft, {x0, -274}, {200, 24});
    // Several laps share this box, which ends at -448, just above the EARNED label at -456.
    // Shrinking the font is what makes room for more laps.
    ui->LapTimesText = MakeText(p, "LapTimes", "", 19, kTopLeft, {x0, -298}, {430, 150}, TextAnchor::UpperLeft);
    ui->LapTimesText->BestFit = true;
    DimLabel(p, "EARNED", kTopLeft, {x0, -456}, {200, 24});
    ui->MoneyCaptionText = MakeText(p, "Money", "", 40, kTopLeft, {x0, -480}, {300, 48}, TextAnchor::MiddleLeft, true);
    ui->MoneyCaptionText->SetColor(Theme().Good);

    Transform* buttons = &CreateElement(p, "Buttons", kBottom, {0, 22}, {1000, 60})->GetTransform();
    // Button centres are 250 apart and the buttons 220 wide, which leaves gaps of 30; the outer
    // edges at 485 from the middle stay within the holder's half width of 500.
    ui->RestartGameButton = MenuButton(buttons, "Restart", "Restart", kCentre, {-375, 0});
    ui->ChartButton = MenuButton(buttons, "Chart", "Lap chart", kCentre, {-125, 0});
    ui->CareerButton = MenuButton(buttons, "Career", "Career", kCentre, {125, 0});
    ui->ExitToMainMenuButton = MenuButton(buttons, "MainMenu", "Main menu", kCentre, {375, 0});
    // Returned still active: BuildRaceRegimeHud connects the chart and career buttons first and
    // then hides it.
    return ui;
}

DriftEndGameStatisticsUI* BuildDriftEndScreen(Transform* canvas) {
    EndFrame f = BuildEndFrame(canvas, "EndScreen", "DRIFT RESULTS", {1060, 620});
    auto* ui = f.screen->AddComponent<DriftEndGameStatisticsUI>();
    ui->EndGameStatisticHolder = f.animator;
    Transform* p = f.panel;
    DimLabel(p, "DRIVER", kTopLeft, {34, -78}, {200, 24});
    DimLabel(p, "SCORE", kTopLeft, {420, -78}, {140, 24}, TextAnchor::MiddleRight);
    for (int i = 0; i < 8; ++i) {
        DriftRatingPlayerUI* row = MakeDriftRow(*p, {540, 38});
        row->Rect()->SetAnchoredPosition({24, -106.0f - 44.0f * static_cast<float>(i)});
        ui->Players.emplace_back(row);
    }
    const float x0 = 600, x1 = 820;
    float y = -78;
    // Each call fills two fields through the references, one for this race and one for the career,
    // and lowers y by 96. After four calls y has gone from -78 to -462, which is where the EARNED
    // label lands. A fifth pair would push the money text into the buttons.
    auto pair = [&](const std::string& left, Ref<Text>& value, const std::string& right, Ref<Text>& career) {
        DimLabel(p, left, kTopLeft, {x0, y}, {200, 24});
        value = MakeText(p, left, "", 28, kTopLeft, {x0, y - 24}, {200, 36}, TextAnchor::MiddleLeft, true);
        DimLabel(p, right, kTopLeft, {x1, y}, {210, 24});
        career = MakeText(p, right, "", 22, kTopLeft, {x1, y - 24}, {210, 60}, TextAnchor::UpperLeft);
        y -= 96;
    };
    pair("SCORE", ui->EndTotalScoreText, "CAREER SCORE", ui->PrevTotalScoreText);
    pair("BEST DRIFT", ui->EndBestScoreText, "CAREER BEST", ui->PrevBestScoreText);
    pair("TIME", ui->EndTotalTimeText, "CAREER TIME", ui->PrevRaceTimeText);
    pair("DISTANCE (m)", ui->TotalDistanceText, "CAREER DISTANCE", ui->PrevTotalDistanceText);
    DimLabel(p, "EARNED", kTopLeft, {x0, y}, {200, 24});
    ui->MoneyCaptionText = MakeText(p, "Money", "", 40, kTopLeft, {x0, y - 24}, {300, 48}, TextAnchor::MiddleLeft, true);
    ui->MoneyCaptionText->SetColor(Theme().Good);

    Transform* buttons = &CreateElement(p, "Buttons", kBottom, {0, 22}, {1000, 60})->GetTransform();
    // Three buttons with the same step as on the race screen; there is no chart button because the
    // drift layout builds no chart page.
    ui->RestartGameButton = MenuButton(buttons, "Restart", "Restart", kCentre, {-250, 0});
    ui->CareerButton = MenuButton(buttons, "Career", "Career", kCentre, {0, 0});
    ui->ExitToMainMenuButton = MenuButton(buttons, "MainMenu", "Main menu", kCentre, {250, 0});
    return ui;
}

// ---- the two regimes ----

void BuildRaceRegimeHud(Transform* canvas, Transform* inGame, GameObject* canvasObject, bool mobile) {
    // The panel component goes on the canvas object, not on InGame, because InGame is one of the
    // things it is given to control. Hiding InGame therefore does not stop the component.
    auto* panel = canvasObject->AddComponent<RacePanelUI>();
    const float w = 300;
    // The height fits five rows: the ghost row starts at -154 and ends at -184, leaving 12. The
    // panel's lower edge lies at -212 on the screen, and the standings start at -226, so a sixth
    // row would have to move them.
    Image* times = HudPanel(inGame, "Times", kTopLeft, {16, -16}, {w, 196});
    Transform* t = &times->GetTransform();
    panel->LapText = ValueRow(t, "LAP", -10, w, 30);
    panel->TotalRaceTimeText = ValueRow(t, "TIME", -46, w);
    panel->CurrentLapTimeText = ValueRow(t, "THIS LAP", -82, w);
    panel->BestLapTimeText = ValueRow(t, "BEST LAP", -118, w);
    // The ghost row (label and gap) shows only while there is a ghost to compare with.
    RectTransform* ghostRow = CreateElement(t, "GhostRow", kTopLeft, {0, -154}, {w, 30});
    // The row already carries the vertical offset, so its two texts are anchored to its own left
    // and right edges with y 0.
    DimLabel(&ghostRow->GetTransform(), "GHOST", kLeft, {14, 0}, {120, 30});
    panel->GhostGapText =
        MakeText(&ghostRow->GetTransform(), "Gap", "0.00", 26, kRight, {-14, 0}, {w - 130, 30}, TextAnchor::MiddleRight, true);
    panel->GhostGapRow = ghostRow->GetGameObject();
    ghostRow->GetGameObject()->SetActive(false);

    Image* place = HudPanel(inGame, "Place", kTopRight, {-16, kRightTop}, {200, 76});
    // The place is right-aligned and ends at x 126, and the count starts at 132, so the two read
    // as one phrase, as in \"1st / 1\", however wide the place is.
    panel->Pos = MakeText(&place->GetTransform(), "Pos", "1st", 46, kLeft, {8, 0}, {118, 66}, TextAnchor::MiddleRight, true);
    panel->CarsCountText = MakeText(&place->GetTransform(), "Count", "/ 1", 24, kLeft, {132, -8}, {64, 36});
    panel->CarsCountText->SetColor(Theme().TextDim);

    // The place panel ends at -16 - 76 = -92, so the map at -104 hangs 12 below it.
    BuildTrackMap(inGame, {-16, kRightTop - 88}, {200, 200});
    BuildRaceStandings(inGame, {16, -226}, mobile);
    BuildCarGauge(inGame, mobile);
    panel->WrongDirectionObject = BuildWrongWay(inGame);
    panel->InGameStatistics = inGame->GetGameObject();

    RaceEndGameStatisticsUI* end = BuildRaceEndScreen(canvas);
    panel->EndGameStatistics = end;
    RaceChartPage* chart = BuildChartPage(canvas);
    BestResultsUI* career = BuildCareerWindow(canvas);
    // The windows get the button that opens them as ReturnFocusTo. This needs the end screen to be
    // built before them.
    chart->ReturnFocusTo = end->ChartButton;
    career->ReturnFocusTo = end->CareerButton;
    chart->Covers = end->EndGameStatisticHolder->GetGameObject();
    career->Covers = end->EndGameStatisticHolder->GetGameObject();
    // The handler keeps a Ref and not a plain pointer, so a click after the page is gone finds
    // null and does nothing.
    end->ChartButton->OnClick.Add([page = Ref<RaceChartPage>(chart)] {
        if (RaceChartPage* p = page.Get()) p->Open();
    });
    end->CareerButton->OnClick.Add([window = Ref<BestResultsUI>(career)] {
        if (BestResultsUI* w = window.Get()) w->Open();
    });
    // Hidden last, once its buttons are connected and the other windows refer to it.
    end->GetGameObject()->SetActive(false);
}

void BuildDriftRegimeHud(Transform* canvas, Transform* inGame, GameObject* canvasObject, bool mobile) {
    auto* panel = canvasObject->AddComponent<DriftPanelUI>();
    const float w = 280;
    // Two rows only, so the panel ends at -104 and the standings move up to -118, against -226 in
    // the race layout.
    Image* times = HudPanel(inGame, "Times", kTopLeft, {16, -16}, {w, 88});
    panel->LapText = ValueRow(&times->GetTransform(), "LAP", -10, w, 30);
    panel->TotalRaceTimeText = ValueRow(&times->GetTransform(), "TIME", -46, w);

    Image* drift = HudPanel(inGame, "Drift", kTop, {0, kBelowRaceMenu}, {360, 132});
    Transform* d = &drift->GetTransform();
    // Moved 30 left of the middle to make room for the multiplier: the score spans 40 to 260 of
    // the panel's 360, and the multiplier 264 to 344.
    panel->CurrentScoreText = MakeText(d, "Current", "0", 48, kTop, {-30, -6}, {220, 60}, TextAnchor::MiddleCenter, true);
    panel->MultiplierScoreText = MakeText(d, "Multiplier", "x1", 34, kTopRight, {-16, -12}, {80, 48},
                                          TextAnchor::MiddleRight, true);
    panel->MultiplierScoreText->SetColor(Theme().Accent);
    // Makes a faint track and a coloured fill of the same size and place, and returns the fill.
    // The fill starts empty and grows through FillAmount, never through its width. The 14 high bar
    // is set 4 lower than its 22 high label, so both share a middle line.
    auto bar = [&](const std::string& name, const std::string& label, float y, Color c) {
        DimLabel(d, label, kTopLeft, {16, y}, {110, 22});
        Image* back = UiFactory::CreateImage(d, name + "Back", {1, 1, 1, 0.15f}, kTopLeft, {130, y - 4}, {214, 14});
        back->RaycastTarget = false;
        Image* fill = UiFactory::CreateImage(d, name, c, kTopLeft, {130, y - 4}, {214, 14});
        fill->Type = Image::ImageType::Filled;
        fill->Method = Image::FillMethod::Horizontal;
        fill->FillAmount = 0.0f;
        fill->RaycastTarget = false;
        return fill;
    };
    panel->DriftTimeImage = bar("DriftTime", "DRIFT", -72, Theme().Accent);
    panel->MultiplierTimeImage = bar("MultiplierTime", "MULTIPLIER", -100, {0.35f, 0.75f, 1.0f, 1});

    Image* scores = HudPanel(inGame, "Scores", kTopRight, {-16, kRightTop}, {w, 88});
    panel->TotalScoreText = ValueRow(&scores->GetTransform(), "TOTAL", -10, w, 30);
    panel->BestScoreText = ValueRow(&scores->GetTransform(), "BEST DRIFT", -46, w);

    // The scores panel ends at -104, 12 lower than the race layout's place panel, so the map
    // starts 12 lower too.
    BuildTrackMap(inGame, {-16, kRightTop - 100}, {200, 200});
    BuildDriftStandings(inGame, {16, -118}, mobile);
    BuildCarGauge(inGame, mobile);
    panel->WrongDirectionObject = BuildWrongWay(inGame);
    panel->InGameStatistics = inGame->GetGameObject();

    DriftEndGameStatisticsUI* end = BuildDriftEndScreen(canvas);
    panel->EndGameStatistics = end;
    BestResultsUI* career = BuildCareerWindow(canvas);
    career->ReturnFocusTo = end->CareerButton;
    career->Covers = end->EndGameStatisticHolder->GetGameObject();
    end->CareerButton->OnClick.Add([window = Ref<BestResultsUI>(career)] {
        if (BestResultsUI* w = window.Get()) w->Open();
    });
    end->GetGameObject()->SetActive(false);
}

// ---- countdown ----

class RaceCountdownUI : public Component {
public:
    Ref<Text> Label;
    // The count is measured from this moment, so the object has to be created when the
    // controller's countdown begins; a late start would show numbers that are too high.
    void Awake() override { m_Shown = Time::GameTime(); }
    void Update() override {
        Text* t = Label.Get();
        GameController* gc = GameController::Instance();
        if (!t || !gc) return;
        // The subtraction is done in double and only the small difference becomes a float, which
        // keeps it exact when the game has been running for a long time.
        const float elapsed = static_cast<float>(Time::GameTime() - m_Shown);
        // The controller decides when the race starts, not the local count, so GO! cannot appear
        // while the cars are still held.
        if (GameController::RaceIsStarted()) {
            t->SetText("GO!");
            t->SetColor(UiTheme::Current().Good);
            t->FontSize = 130.0f;
            return;
        }
        const float remaining = std::max(0.0f, gc->CountdownTime - elapsed);
        // Rounding up shows 3 for 2.3 seconds left. The small allowance keeps a value such as
        // 3.00005 from showing 4 for a frame, and the lower limit of 1 holds the last number on
        // screen until the race has started, so 0 is not shown.
        const int n = std::max(1, static_cast<int>(std::ceil(remaining - 1e-4f)));
        t->SetText(std::to_string(n));
        const float frac = remaining - std::floor(remaining);
        // Each number appears large and shrinks over its second: with 2.8 left the size is 110 *
        // 1.2 = 132, and it falls to 110 as 2.0 is reached.
        t->FontSize = 110.0f * (1.0f + 0.25f * frac);
    }

private:
    double m_Shown = 0.0;
};

void CountdownRecipe(GameObject& root) {
    root.AddComponent<RectTransform>();
    // Drawn above the HUD, whose canvas has the order 10.
    root.AddComponent<Canvas>()->SortOrder = 30;
    auto* ui = root.AddComponent<RaceCountdownUI>();
    Text* t = MakeText(&root.GetTransform(), "Count", "3", 110, kCentre, {0, 60}, {400, 180}, TextAnchor::MiddleCenter, true);
    // RaceCountdownUI changes FontSize on each update, and fitting the text to its box would work
    // against that.
    t->BestFit = false;
    ui->Label = t;
}

// Keeps a second call from adding the scene dresser again, which would build the interface twice
// in each scene.
bool g_Registered = false;

}  // namespace

void BuildRaceInterface(GameObject& regimeRoot, const GameBalance::RegimeSettings& regime) {
    // The pointer form of dynamic_cast gives null for another type instead of throwing, so every
    // regime that is not a drift regime gets the race layout.
    const bool drift = dynamic_cast<const GameBalance::DriftRegimeSettings*>(&regime) != nullptr;
    const bool mobile = Application::IsMobilePlatform();
    Canvas* canvas = UiFactory::CreateCanvas("RaceHud", 10, &regimeRoot.GetTransform());
    Transform* ct = &canvas->GetTransform();
    RectTransform* inGame = Stretched(ct, "InGame");
    // Created before the rest of InGame, so the name labels are its first child.
    RectTransform* labels = Stretched(&inGame->GetTransform(), "NameLabels");
    labels->GetGameObject()->AddComponent<NameLabelsGraphic>();
    if (drift) BuildDriftRegimeHud(ct, &inGame->GetTransform(), canvas->GetGameObject(), mobile);
    else BuildRaceRegimeHud(ct, &inGame->GetTransform(), canvas->GetGameObject(), mobile);
    // The best lap is kept on every track; the drift HUD shows the ghost car without a gap.
    GameObject::Create("BestLapGhost", &regimeRoot.GetTransform())->AddComponent<BestLapGhost>();
    // Both parts are children of InGame like the rest of the driving HUD, so hiding that group
    // also takes away the countdown banner and the touch buttons. The controls are added last,
    // after the panels that share the screen with them.
    BuildFinishCountdown(&inGame->GetTransform());
    BuildTouchControls(&inGame->GetTransform());
}

void RegisterRaceInterface() {
    if (g_Registered) return;
    g_Registered = true;
    // From here on BuildRaceInterface is called by the scene code with the regime's root and
    // settings; nothing in this file calls it directly.
    AddRegimeSceneDresser(BuildRaceInterface);
    Templates::Register("RaceCountdown", CountdownRecipe);
    // The menus reach the race windows through these function slots, so they need not know the
    // race interface's builders.
    MenuHooks::CreateResultsWindow = CreateCareerWindow;
    MenuHooks::AddGameSettings = [](Transform& page, float top) { BuildTouchSettings(page, top); };
    MenuHooks::AddDisplaySettings = [](Transform& page, float top) { BuildHudSettings(page, top); };
    Templates::Register("UI/NickNameInWorld", [](GameObject& root) { root.AddComponent<NickNameInWorld>(); });
    CarHooks::SetNameLabelText = [](GameObject& label, const std::string& text) {
        // A label without the component is ignored, so the hook can be called on an object that
        // was not made from the template above.
        if (auto* n = label.GetComponent<NickNameInWorld>()) {
            n->LabelText = text;
            n->LabelColor = Color::White();
        }
    };
}
