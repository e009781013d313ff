/*
 * Builds the menu scenes, the race menu and the overlay templates in code, and registers them
 * under the names by which they are later asked for. Register comes first and acts once; the
 * builders run when a scene or template is wanted, and the two scene builders are coroutines that
 * pause between stages. A window builder creates an inactive panel, fills the window component's
 * references, and calls OnCreate once they are set; the main menu window waits for its scene to
 * link it to the other windows first. Callbacks hold Ref handles and test them before use, since
 * the objects behind them can go away earlier.
 */
#include "game/ui/menus/MenuScenes.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Application.h"
#include "engine/core/Format.h"
#include "engine/core/Scene.h"
#include "engine/core/Templates.h"
#include "engine/render/Camera.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputField.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"
#include "game/cameras/CameraInMainMenu.h"
#include "game/config/B.h"
#include "game/content/TrackScenes.h"
#include "game/profile/PlayerOptions.h"
#include "game/profile/TotalMoney.h"
#include "game/ui/menus/InGameMenu.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/ui/menus/MainMenu.h"
#include "game/ui/menus/NickNameWindow.h"
#include "game/ui/menus/SelectCarMenuUI.h"
#include "game/ui/menus/SelectTrackUI.h"
#include "game/ui/menus/SettingsUI.h"
#include "game/ui/menus/SoundControllerInUI.h"
#include "game/visuals/GameVisuals.h"

namespace {

using namespace UiFactory;
using MenuKit::Label;
using MenuKit::MakeButton;

// Asks for the current theme at each call and keeps no copy, so a screen is built with the fonts
// and colours in force at that moment.
const UiTheme& T() { return UiTheme::Current(); }

/// The menus are laid out for 720 units of height: every window keeps its height and wide
/// screens (phones held sideways, 21:9) get more room at the sides; 4:3 still has 960 units.
Canvas* MenuCanvas(Canvas& canvas, int sortOrder) {
    // The orders in use are 0 for the start and main menu scenes, 50 for the race menu, 900 for
    // the message box and 1000 for the loading screen. A new canvas has to find its place among
    // them.
    canvas.SortOrder = sortOrder;
    // Only the height decides the scale: a 1920 x 1080 window gives a factor of 1.5 and a canvas
    // 1280 units wide.
    canvas.MatchWidthOrHeight = 1.0f;
    return &canvas;
}
Transform* Tr(Component* c) { return &c->GetTransform(); }

/// A window panel, inactive until opened.
template <class W>
W* MakeWindow(Transform* parent, const std::string& name, Vector2 anchor, Vector2 position, Vector2 size) {
    Image* panel = CreatePanel(parent, name, anchor, position, size);
    GameObject* go = panel->GetGameObject();
    // Switched off before the animator and the window component are added, so neither joins an
    // active object and the builder can fill in the references before the window is opened.
    go->SetActive(false);
    Animator::AddShowHide(*go->AddComponent<Animator>(), Animator::ShowHideStyle::FadeAndScale, 0.25f);
    W* w = go->AddComponent<W>();
    // The clips are looked up while the window is being built, which is why Register sets up the
    // built-in clips before it registers any builder.
    w->ShowClip = AudioClips::Find(ClipNames::UiShow);
    w->HideClip = AudioClips::Find(ClipNames::UiHide);
    return w;
}

ButtonState State(const std::string& caption, Color normal) {
    ButtonState s;
    s.ButtonStr = caption;
    s.Colors = T().ButtonColors();
    // The pressed and disabled colours stay those of the theme. The other two are the normal
    // colour moved towards white: a channel of 0.30 becomes 0.475 when selected and 0.405 when
    // highlighted.
    s.Colors.NormalColor = normal;
    s.Colors.SelectedColor = Color::Lerp(normal, Color::White(), 0.25f);
    s.Colors.HighlightedColor = Color::Lerp(normal, Color::White(), 0.15f);
    return s;
}

void ShopStates(WindowWithShopLogic& w, const std::string& unlockedCaption) {
    // Only the caption of the unlocked state differs between the shops, "Select" for tracks and
    // "Race!" for cars. The window picks among these three states, so they are set before its
    // OnCreate.
    w.UnlockedState = State(unlockedCaption, Color{0.30f, 0.75f, 0.40f, 1.0f});
    w.MoneyLockState = State("Buy", Color{0.98f, 0.66f, 0.18f, 1.0f});
    w.TrackLockState = State("Locked", Color{0.45f, 0.47f, 0.52f, 1.0f});
}

/// The lock, price and completion marks and the hint of a shop window, at `y` in its panel.
void ShopMarks(WindowWithShopLogic& w, Transform* panel, float y) {
    // y counts up from the bottom edge of the panel. At y = 150 the marks span 122 to 178 and the
    // hint 90 to 122, which leaves it just above a button whose top is at 84.
    RectTransform* locked = CreateElement(panel, "Locked", {0.5f, 0.0f}, {-150, y}, {56, 56});
    MenuKit::IconImage(Tr(locked), "LockIcon", "Lock", {0.5f, 0.5f}, {0, 0}, 52);
    w.LockedHolder = locked->GetGameObject();
    RectTransform* price = CreateElement(panel, "Price", {0.5f, 0.0f}, {40, y}, {300, 56});
    MenuKit::IconImage(Tr(price), "MoneyIcon", "Money", {0.0f, 0.5f}, {24, 0}, 44);
    w.PriceText = Label(Tr(price), "Amount", "$0", {0.0f, 0.5f}, {170, 0}, {240, 48}, T().FontLarge);
    w.PriceHolder = price->GetGameObject();
    // Takes exactly the same place as the price, so the two holders must not be visible together.
    // The lock stands to the left of both and can go with either.
    RectTransform* track = CreateElement(panel, "CompleteTrack", {0.5f, 0.0f}, {40, y}, {300, 56});
    Label(Tr(track), "Caption", "Win first:", {0.0f, 0.5f}, {60, 0}, {120, 40}, T().FontSmall);
    w.CompleteTrackText = Label(Tr(track), "Track", "", {0.0f, 0.5f}, {210, 0}, {180, 40});
    w.CompleteTrackHolder = track->GetGameObject();
    Text* hint = Label(panel, "Hint", "", {0.5f, 0.0f}, {0, y - 44}, {560, 32}, T().FontSmall, TextAnchor::MiddleCenter);
    hint->SetColor(T().Warning);
    w.HintText = hint;
}

// ---------------------------------------------------------------- templates

void BuildLoadingScreen(GameObject& root) {
    // The template's root is handed in from outside, so its transform and canvas are added here by
    // hand instead of through CreateCanvas.
    root.AddComponent<RectTransform>();
    MenuCanvas(*root.AddComponent<Canvas>(), 1000);
    auto* group = root.AddComponent<CanvasGroup>();
    Image* bg = CreateImage(&root.GetTransform(), "Background", T().Background);
    bg->GetComponent<RectTransform>()->Stretch();
    Text* title = CreateText(&root.GetTransform(), "Title", "RACER", T().FontTitle, {0.5f, 0.5f}, {0, 90}, {600, 80});
    title->Style = FontStyle::Bold;
    Text* text = CreateText(&root.GetTransform(), "Percent", "Loading: 0%", T().FontLarge, {0.5f, 0.5f}, {0, 0}, {600, 50});
    Image* track = CreateImage(&root.GetTransform(), "Bar", T().PanelLight, {0.5f, 0.5f}, {0, -50}, {520, 14});
    track->ImageShape = Image::Shape::RoundedRect;
    track->CornerRadius = 7;
    Image* fill = CreateImage(Tr(track), "Fill", T().Accent);
    fill->GetComponent<RectTransform>()->Stretch();
    fill->ImageShape = Image::Shape::RoundedRect;
    fill->CornerRadius = 7;
    // The fill is stretched over the whole bar and cut by FillAmount, so no sizes change as
    // loading goes on: an amount of 0.4 colours 208 of the 520 units. It starts empty.
    fill->Type = Image::ImageType::Filled;
    fill->FillAmount = 0.0f;
    auto* screen = root.AddComponent<LoadingScreenUI>();
    Ref<Text> textRef = text;
    Ref<Image> fillRef = fill;
    Ref<CanvasGroup> groupRef = group;
    screen->Show = [textRef, fillRef, groupRef](const std::string& t, float alpha) {
        if (Text* x = textRef.Get()) x->SetText(t);
        // The bar reads the progress itself and does not take it from the text passed in; 40
        // percent gives an amount of 0.4. The caption may therefore say anything without upsetting
        // the bar.
        if (Image* f = fillRef.Get()) f->FillAmount = static_cast<float>(LoadingScreenUI::Percent()) / 100.0f;
        if (CanvasGroup* g = groupRef.Get()) {
            g->Alpha = alpha;
            // During a fade the screen stops catching the pointer once it is at half opacity or
            // below, so the menu beneath can be used before the fade has ended.
            g->BlocksRaycasts = alpha > 0.5f;
        }
    };
    MenuKit::CenterPivots(&root.GetTransform());
}

void BuildMessageBox(GameObject& root) {
    root.AddComponent<RectTransform>();
    MenuCanvas(*root.AddComponent<Canvas>(), 900);
    root.AddComponent<UiModal>();
    // Everything under one "MessageBox" element: the root's name is the template's.
    RectTransform* box = CreateElement(&root.GetTransform(), "MessageBox");
    box->Stretch();
    // Created before the panel and stretched over the whole box, so that it lies behind the
    // message and darkens what is under it.
    Image* dim = CreateImage(Tr(box), "Dim", Color{0, 0, 0, 0.6f});
    dim->GetComponent<RectTransform>()->Stretch();
    Image* panel = CreatePanel(Tr(box), "Panel", {0.5f, 0.5f}, {0, 0}, {640, 280});
    Text* message = CreateText(Tr(panel), "Message", "", T().FontNormal, {0.5f, 1.0f}, {0, -90}, {580, 140});
    message->WrapLines = true;
    message->BestFit = true;
    Button* apply = MakeButton(Tr(panel), "Apply", "Apply", {0.5f, 0.0f}, {-150, 56}, {260, 56});
    // The object is named Cancel although it starts with the caption OK. Paths use the object
    // name, while the caption texts go to MessageBox below so that they can be changed for each
    // message.
    Button* cancel = MakeButton(Tr(panel), "Cancel", "OK", {0.5f, 0.0f}, {150, 56}, {260, 56});
    auto* mb = root.AddComponent<MessageBox>();
    mb->MessageText = message;
    mb->ApplyButton = apply;
    mb->CancelButton = cancel;
    mb->ApplyButtonText = ButtonCaption(apply);
    mb->CancelButtonText = ButtonCaption(cancel);
    MenuKit::CenterPivots(&root.GetTransform());
}

// ---------------------------------------------------------------- settings

SettingsUI* BuildSettings(Transform* canvas, const std::string& name) {
    // The main menu and the race menu each build a settings window of their own from this
    // function. What differs between the two is set by the caller on the returned window.
    auto* w = MakeWindow<SettingsUI>(canvas, name, {0.5f, 0.5f}, {0, -10}, {940, 640});
    Transform* p = Tr(w);
    w->ClickClip = AudioClips::Find(ClipNames::UiClick);
    MenuKit::Title(p, "Settings", -34);
    RectTransform* tabs = CreateElement(p, "Tabs", {0.5f, 1.0f}, {0, -88}, {880, 52});
    const char* names[] = {"Game", "Display", "Sound", "Controls"};
    // Tab and page are made in the same turn, so index i means the same page in TabButtons and
    // Pages. The sections below take their page by number, so a change to the order of the names
    // must be made there as well. The tabs stand at -330, -110, 110 and 330, with 20 units between
    // them.
    for (int i = 0; i < 4; ++i) {
        Button* tab = MakeButton(Tr(tabs), names[i], names[i], {0.5f, 0.5f}, {-330.0f + 220.0f * i, 0}, {200, 48});
        tab->Colors.DisabledColor = T().Accent;  // the open page's tab
        w->TabButtons.emplace_back(tab);
        RectTransform* page = CreateElement(p, names[i], {0.5f, 0.5f}, {0, -50}, {900, 520});
        w->Pages.emplace_back(page->GetGameObject());
    }
    // Rows are 48 units high and mostly 62 apart, starting at -30 from the top of the page. The
    // caption of the touch scheme row repeats the stepper's proportions with this width, so it
    // lines up with the captions above and below.
    const float rowW = 640;
    // Game
    Transform* game = &w->Pages[0]->GetTransform();
    w->QualityDropDown = MenuKit::Stepper(game, "Quality", "Graphics quality", QualitySettings::Names(), {0, -30}, rowW);
    Label(game, "SchemeCaption", "Touch controls", {0.5f, 1.0f}, {-rowW * 0.3f, -92}, {rowW * 0.4f, 40});
    w->ArrowsControlButton = MakeButton(game, "Arrows", "Arrows", {0.5f, 1.0f}, {-10, -92}, {140, 44});
    w->SteerWheelControlButton = MakeButton(game, "SteerWheel", "Wheel", {0.5f, 1.0f}, {140, -92}, {140, 44});
    w->AccelerometrControlButton = MakeButton(game, "Tilt", "Tilt", {0.5f, 1.0f}, {290, -92}, {140, 44});
    for (Button* b : {w->ArrowsControlButton.Get(), w->SteerWheelControlButton.Get(), w->AccelerometrControlButton.Get()})
        b->Colors.DisabledColor = T().Accent;  // the chosen scheme cannot be pressed: it lights up
    // With the captions in the order Off, On the stepper's index is 0 or 1 and can be read as a
    // switch. The fullscreen and sound steppers follow the same order, so keep it when changing
    // the words.
    w->EnableAiToogle = MenuKit::Stepper(game, "ComputerCars", "Computer cars", {"Off", "On"}, {0, -154}, rowW);
    Button* nick = MakeButton(game, "NickName", "Change nickname", {0.5f, 1.0f}, {0, -226}, {320, 52});
    w->ChangeNickNameButton = nick;
    // The hook is optional and receives the height at which its first row should go. It runs
    // before OnCreate, so it has to be set before the scene is built, and whatever it adds is
    // already in place when the window sets itself up.
    if (MenuHooks::AddGameSettings) MenuHooks::AddGameSettings(*game, -282);
    // Display
    Transform* display = &w->Pages[1]->GetTransform();
    w->FullscreenStepper = MenuKit::Stepper(display, "Fullscreen", "Fullscreen", {"Off", "On"}, {0, -30}, rowW);
    std::vector<std::string> sizes;
    // The captions are added in the order of WindowSizes(), so the stepper's index is also the
    // index into that list. The frame caps and text sizes below work the same way; sorting or
    // filtering the captions alone would break the match.
    for (const WindowSize& s : PlayerOptions::WindowSizes()) sizes.push_back(Format("{0} x {1}", s.Width, s.Height));
    w->WindowSizeStepper = MenuKit::Stepper(display, "WindowSize", "Window size", sizes, {0, -92}, rowW);
    std::vector<std::string> caps;
    for (int fps : PlayerOptions::FrameCaps()) caps.push_back(Format("{0} fps", fps));
    w->FrameCapStepper = MenuKit::Stepper(display, "FrameCap", "Frame cap", caps, {0, -154}, rowW);
    std::vector<std::string> textSizes;
    for (const TextSizeChoice& t : PlayerOptions::TextSizes()) textSizes.push_back(t.Caption);
    w->TextSizeStepper = MenuKit::Stepper(display, "TextSize", "Text size", textSizes, {0, -216}, rowW);
    if (MenuHooks::AddDisplaySettings) MenuHooks::AddDisplaySettings(*display, -278);
    // Sound
    Transform* sound = &w->Pages[2]->GetTransform();
    w->MuteSoundToogle = MenuKit::Stepper(sound, "Sound", "Sound", {"Off", "On"}, {0, -30}, rowW);
    std::vector<std::string> steps;
    // Eleven steps from 0% to 100%, so the index times ten is the percentage: index 7 reads 70%.
    for (int i = 0; i <= 10; ++i) steps.push_back(Format("{0}%", i * 10));
    const char* volumeCaptions[] = {"Master volume", "Game volume", "Interface volume"};
    const auto& groups = PlayerOptions::VolumeGroups();
    // The stepper at index i belongs to volume group i, and the captions are matched by position.
    // The modulo keeps the caption lookup inside its three entries whatever the number of groups,
    // while the object name comes from the group itself. Three groups end at -216.
    for (size_t i = 0; i < groups.size(); ++i)
        w->VolumeSteppers.emplace_back(MenuKit::Stepper(sound, "Volume" + groups[i], volumeCaptions[i % 3], steps,
                                                        {0, -92.0f - 62.0f * static_cast<float>(i)}, rowW));
    // Controls
    Transform* controls = &w->Pages[3]->GetTransform();
    auto* page = w->Pages[3]->AddComponent<ControlsPage>();
    const char* heads[] = {"Key", "Key", "Pad", "Pad"};
    // The heads use the same column formula as the slot buttons in the rows, -20 + 130 * s, which
    // gives -20, 110, 240 and 370. Change both together or the columns drift apart. The head
    // captions have four entries, so kSlots may not grow past that without adding more.
    for (int s = 0; s < ControlsModel::kSlots; ++s)
        Label(controls, std::string("Head") + std::to_string(s), heads[s], {0.5f, 1.0f}, {-20.0f + 130.0f * s, -14}, {120, 22},
              T().FontSmall, TextAnchor::MiddleCenter)
            ->SetColor(T().TextDim);
    const auto& actions = InputBindings::ActionNames();
    for (size_t i = 0; i < actions.size(); ++i) {
        // Below the column heads, which sit below the tab row.
        const float y = -48.0f - 33.0f * static_cast<float>(i);
        // Rows are 32 units high and 33 apart. Thirteen of them fit: the thirteenth ends 460 below
        // the top of the page, and the Reset button starts at 484. More actions than that need a
        // tighter spacing.
        RectTransform* row = CreateElement(controls, actions[i], {0.5f, 1.0f}, {0, y}, {880, 32});
        ControlsPage::RowView view;
        view.Caption = Label(Tr(row), "Caption", "", {0.0f, 0.5f}, {150, 0}, {290, 30}, T().FontSmall);
        for (int s = 0; s < ControlsModel::kSlots; ++s) {
            Image* img = CreateImage(Tr(row), std::to_string(s), Color::White(), {0.5f, 0.5f}, {-20.0f + 130.0f * s, 0},
                                     {122, 30});
            img->ImageShape = Image::Shape::RoundedRect;
            img->CornerRadius = 6;
            auto* slot = img->GetGameObject()->AddComponent<BindingSlotButton>();
            slot->Colors = T().ButtonColors();
            slot->TargetGraphic = img;
            slot->Action = actions[i];
            slot->Slot = s;
            // A plain pointer into the page component, shared by every slot so that they all work
            // on one model. It stays valid because the slots live below the page's own object and
            // go with it.
            slot->Model = &page->Model;
            Text* t = CreateText(Tr(img), "Text", "-", T().FontSmall);
            t->GetComponent<RectTransform>()->Stretch(3);
            t->BestFit = true;
            Ref<ControlsPage> pageRef = page;
            Ref<BindingSlotButton> slotRef = slot;
            // The capture begins before the page is refreshed, so the redraw already shows the
            // model in its waiting state. If the page or the slot is gone, the click does nothing.
            slot->OnClick.Add([pageRef, slotRef] {
                ControlsPage* pg = pageRef.Get();
                BindingSlotButton* b = slotRef.Get();
                if (!pg || !b) return;
                pg->Model.BeginCapture(b->Action, b->Slot);
                b->Select();
                pg->Refresh();
            });
            view.Slots[s] = slot;
        }
        // Rows are added in the order of ActionNames(), so a row's index is the index of its
        // action.
        page->Rows.push_back(view);
    }
    page->MessageText = Label(controls, "Message", "", {0.5f, 0.0f}, {-120, 16}, {620, 30}, T().FontSmall);
    Button* reset = MakeButton(controls, "Reset", "Reset to defaults", {0.5f, 0.0f}, {330, 16}, {220, 40});
    page->ResetButton = reset;
    Ref<ControlsPage> pageRef = page;
    reset->OnClick.Add([pageRef] {
        if (ControlsPage* pg = pageRef.Get()) {
            // Resetting changes only the model, so the page has to be refreshed afterwards for the
            // slots to show the defaults.
            pg->Model.ResetToDefaults();
            pg->Refresh();
        }
    });
    // Stays at the end: by now the steppers, buttons and pages are all assigned, along with
    // whatever the hooks have added.
    w->OnCreate();
    return w;
}

// ---------------------------------------------------------------- start scene

SceneBuild BuildStartScene(Scene&) {
    GameObject* cam = GameObject::Create("StartCamera");
    cam->GetTransform().SetPosition({3.2f, 1.8f, -7.0f});
    // The direction is worked out from the camera's position, so the position has to be set first.
    cam->GetTransform().LookAt({0.0f, 0.6f, 0.0f});
    cam->AddComponent<Camera>()->FieldOfView = 50.0f;
    cam->AddComponent<BlurEffect>();
    cam->AddComponent<AudioListener>();
    CreateShowroom();
    // The 3D part of the scene is finished here. The coroutine hands out 0.5 and goes on with the
    // interface when it is resumed.
    co_yield 0.5f;
    Canvas* canvas = MenuCanvas(*CreateCanvas("StartScreen"), 0);
    Transform* c = Tr(canvas);
    Image* band = CreateImage(c, "Shade", Color{0.04f, 0.05f, 0.08f, 0.55f});
    band->GetComponent<RectTransform>()->Stretch();
    // The shade covers the full canvas and would otherwise take every pointer hit meant for
    // something beneath it.
    band->RaycastTarget = false;
    Text* title = CreateText(c, "Title", "RACER", 96.0f, {0.5f, 0.5f}, {0, 90}, {800, 130});
    title->Style = FontStyle::Bold;
    CreateText(c, "Subtitle", "Race. Drift. Buy the next car.", T().FontLarge, {0.5f, 0.5f}, {0, 10}, {800, 50})
        ->SetColor(T().TextDim);
    RectTransform* prompt = CreateElement(c, "Prompt", {0.5f, 0.0f}, {0, 140}, {800, 60});
    // The two prompts fill the same rectangle and would overlap if both were visible. Their
    // objects are passed to AttentionUI below, one for each kind of device.
    Text* pc = CreateText(Tr(prompt), "PC", "Press any key or button to start", T().FontLarge);
    pc->GetComponent<RectTransform>()->Stretch();
    Text* phone = CreateText(Tr(prompt), "Mobile", "Tap the screen to start", T().FontLarge);
    phone->GetComponent<RectTransform>()->Stretch();
    Text* version = CreateText(c, "Version", "", T().FontSmall, {1.0f, 0.0f}, {-130, 24}, {240, 30});
    version->Alignment = TextAnchor::MiddleRight;
    version->SetColor(T().TextDim);
    version->GetGameObject()->AddComponent<VersionText>()->m_VersionText = version;
    auto* attention = canvas->GetGameObject()->AddComponent<AttentionUI>();
    attention->ClickClip = AudioClips::Find(ClipNames::UiClick);
    attention->PCTextObject = pc->GetGameObject();
    attention->MobileTextObject = phone->GetGameObject();
    MenuKit::CenterPivots(c);
    // Without game settings the scene name already held by AttentionUI stays. Register uses the
    // same setting to name the main menu scene, so both places must keep reading it from there.
    if (const GameBalance::GameSettings* gs = B::GameSettings()) attention->NextSceneName = gs->MainMenuSceneName();
    // The whole screen is one button too, so a script (or anything that clicks by path) can
    // start the game: "click StartScreen/Start". Keys never land on it; any key starts anyway.
    Image* area = CreateImage(c, "Start", Color{0, 0, 0, 0});
    // It is created after CenterPivots has run, which makes no difference, since that leaves
    // stretched elements alone. The image has zero alpha and serves only as an area to press.
    area->GetComponent<RectTransform>()->Stretch();
    auto* start = area->GetGameObject()->AddComponent<Button>();
    start->Nav.Mode = Selectable::NavigationMode::None;
    Ref<AttentionUI> attentionRef = attention;
    start->OnClick.Add([attentionRef] {
        if (AttentionUI* a = attentionRef.Get()) a->Begin();
    });
    co_return;
}

// ---------------------------------------------------------------- main menu scene

MainMenuUI* BuildMainMenuWindow(Transform* c) {
    // Unlike the other window builders here, this one does not call OnCreate: the windows its
    // buttons lead to are built later, and the scene builder calls it once they are linked.
    auto* w = MakeWindow<MainMenuUI>(c, "MainMenu", {0.0f, 0.5f}, {250, -30}, {420, 520});
    Transform* p = Tr(w);
    w->DellayFirstShow = 0.0f;
    // The positive y puts the title above the panel: it spans 30 to 110 units over the top edge,
    // which still fits inside the height of the canvas.
    Text* title = CreateText(p, "Title", "RACER", 64.0f, {0.5f, 1.0f}, {0, 70}, {420, 80});
    title->Style = FontStyle::Bold;
    RectTransform* driver = CreateElement(p, "Driver", {0.5f, 1.0f}, {0, -46}, {380, 60});
    Label(Tr(driver), "Caption", "Driver", {0.0f, 0.5f}, {40, 12}, {80, 24}, T().FontSmall)->SetColor(T().TextDim);
    w->NickNameText = Label(Tr(driver), "Name", "", {0.0f, 0.5f}, {130, -12}, {260, 34});
    w->NickNameButton = MakeButton(Tr(driver), "Edit", "Edit", {1.0f, 0.5f}, {-50, 0}, {96, 44});
    RectTransform* buttons = CreateElement(p, "Buttons", {0.5f, 0.5f}, {0, -36}, {360, 380});
    // These are object names, used in paths, while the captions are what the player reads;
    // Results, for instance, is shown as "Career". Both arrays and the assignments after the loop
    // rely on the same order.
    const char* names[] = {"Play", "Online", "Settings", "Results", "Quit"};
    const char* captions[] = {"Single player", "Online", "Settings", "Career", "Quit"};
    Button* made[5];
    for (int i = 0; i < 5; ++i)
        made[i] = MakeButton(Tr(buttons), names[i], captions[i], {0.5f, 1.0f}, {0, -34.0f - 74.0f * i}, {340, 60});
    w->StartGameButton = made[0];
    w->StartMultiplayerButton = made[1];
    w->SettingsButton = made[2];
    w->ResultsButton = made[3];
    w->QuitButton = made[4];
    return w;
}

SelectTrackUI* BuildTrackWindow(Transform* c) {
    auto* w = MakeWindow<SelectTrackUI>(c, "SelectTrack", {0.5f, 0.5f}, {0, -20}, {900, 600});
    Transform* p = Tr(w);
    ShopStates(*w, "Select");
    MenuKit::Title(p, "Choose a track", -34);
    Text* name = Label(p, "TrackName", "", {0.5f, 1.0f}, {0, -92}, {600, 50}, T().FontLarge, TextAnchor::MiddleCenter);
    name->Style = FontStyle::Bold;
    w->TrackNameText = name;
    w->PrevTrackButton = MakeButton(p, "Prev", "<", {0.0f, 0.5f}, {56, 30}, {72, 120});
    w->NextTrackButton = MakeButton(p, "Next", ">", {1.0f, 0.5f}, {-56, 30}, {72, 120});
    Image* mapBg = CreateImage(p, "Map", T().PanelLight, {0.5f, 0.5f}, {-150, 30}, {400, 300});
    mapBg->ImageShape = Image::Shape::RoundedRect;
    RectTransform* lineRt = CreateElement(Tr(mapBg), "Outline");
    // Leaves the line an area of 380 x 280 inside the map. The polyline keeps a further margin of
    // its own, so the track never touches the edge of the background.
    lineRt->Stretch(10);
    auto* line = lineRt->GetGameObject()->AddComponent<PolylineGraphic>();
    line->SetColor(T().TextColor);
    line->Thickness = 4.0f;
    line->StartColor = T().Accent;
    w->TrackPath = line;
    RectTransform* info = CreateElement(p, "Info", {0.5f, 0.5f}, {200, 30}, {260, 300});
    // The race icon is only what the image starts with; the window holds the image so that it can
    // show the regime of the chosen track.
    w->RegimeImage = MenuKit::IconImage(Tr(info), "RegimeIcon", "RegimeRace", {0.5f, 1.0f}, {0, -56}, 96);
    w->RegimeText = Label(Tr(info), "Regime", "", {0.5f, 1.0f}, {0, -130}, {240, 40}, T().FontLarge, TextAnchor::MiddleCenter);
    // A font size of 0 makes Label use the theme's normal size.
    w->LapCountText = Label(Tr(info), "Laps", "", {0.5f, 1.0f}, {0, -184}, {240, 36}, 0, TextAnchor::MiddleCenter);
    w->AICountText = Label(Tr(info), "AIs", "", {0.5f, 1.0f}, {0, -226}, {240, 36}, 0, TextAnchor::MiddleCenter);
    ShopMarks(*w, p, 150);
    Button* select = MakeButton(p, "Select", "Select", {0.5f, 0.0f}, {0, 52}, {320, 64});
    w->SelectButton = select;
    w->ButtonText = ButtonCaption(select);
    // Left and right step the tracks; up and down move between the buttons of the window.
    for (Button* b : {w->PrevTrackButton.Get(), w->NextTrackButton.Get()}) b->Nav.Mode = Selectable::NavigationMode::None;
    // Comes after the marks, buttons and shop states are assigned, so the window finds everything
    // it refers to.
    w->OnCreate();
    return w;
}

SelectCarMenuUI* BuildCarWindow(Transform* c, GameObject* carPosition) {
    // Anchored to the right edge, where it covers 22 to 502 units from the side and leaves the
    // rest of the screen to the car on the turntable.
    auto* w = MakeWindow<SelectCarMenuUI>(c, "SelectCar", {1.0f, 0.5f}, {-262, -44}, {480, 600});
    Transform* p = Tr(w);
    ShopStates(*w, "Race!");
    w->CarPosition = carPosition;
    Text* caption = Label(p, "Caption", "", {0.5f, 1.0f}, {0, -44}, {300, 50}, T().FontLarge, TextAnchor::MiddleCenter);
    caption->Style = FontStyle::Bold;
    w->CarCaptionText = caption;
    w->SetPrevCarButton = MakeButton(p, "Prev", "<", {0.0f, 1.0f}, {46, -44}, {64, 56});
    w->SetNextCarButton = MakeButton(p, "Next", ">", {1.0f, 1.0f}, {-46, -44}, {64, 56});
    // Starts under the Stats tab, at the same x of -100, to match the panel that is in view at
    // first.
    Image* highlight = CreateImage(p, "TabHighlight", T().Accent, {0.5f, 1.0f}, {-100, -128}, {200, 6});
    w->SelectedButtonBackground = highlight->GetGameObject();
    w->SelectParamsPanelButton = MakeButton(p, "StatsTab", "Stats", {0.5f, 1.0f}, {-100, -100}, {190, 48});
    w->SelectColorPanelButton = MakeButton(p, "PaintTab", "Paint", {0.5f, 1.0f}, {100, -100}, {190, 48});
    for (Button* b : {w->SelectParamsPanelButton.Get(), w->SelectColorPanelButton.Get()})
        b->Colors.DisabledColor = Color{0.30f, 0.34f, 0.42f, 1.0f};
    w->ShownPanelPos = {0, 30};
    // 900 units down is far below the edge of a canvas 720 units high, so a panel parked here is
    // out of sight without being switched off. The paint panel is created at this place.
    w->HiddenPanelPos = {0, -900};
    // Stats panel
    RectTransform* stats = CreateElement(p, "Stats", {0.5f, 0.5f}, {0, 40}, {440, 240});
    auto* params = stats->GetGameObject()->AddComponent<CarParamsUI>();
    const char* bars[] = {"Power", "Control", "Mass"};
    // Addresses of the component's own fields, in the same order as the bar names, so one loop can
    // build a bar and store its fill in the right field. The bars stand at 100, 60 and 20.
    Ref<Image>* targets[] = {&params->PowerSlider, &params->ControlSlider, &params->MassSlider};
    for (int i = 0; i < 3; ++i) {
        const float y = 100.0f - 40.0f * i;
        Label(Tr(stats), std::string(bars[i]) + "Caption", bars[i], {0.5f, 0.5f}, {-150, y}, {120, 32}, T().FontSmall);
        Image* bg = CreateImage(Tr(stats), bars[i], T().PanelLight, {0.5f, 0.5f}, {60, y}, {290, 14});
        bg->ImageShape = Image::Shape::RoundedRect;
        bg->CornerRadius = 7;
        Image* fill = CreateImage(Tr(bg), "Fill", T().Accent);
        fill->GetComponent<RectTransform>()->Stretch();
        fill->ImageShape = Image::Shape::RoundedRect;
        fill->CornerRadius = 7;
        fill->Type = Image::ImageType::Filled;
        *targets[i] = fill;
    }
    Text* desc = Label(Tr(stats), "Description", "", {0.5f, 0.5f}, {0, -50}, {420, 110}, T().FontSmall,
                       TextAnchor::UpperLeft);
    desc->WrapLines = true;
    params->DescriptionText = desc;
    w->CarParammsPanel = params;
    // Paint panel
    RectTransform* paint = CreateElement(p, "Paint", {0.5f, 0.5f}, {0, -900}, {440, 260});
    auto* colors = paint->GetGameObject()->AddComponent<CarSetColorUI>();
    colors->OffsetBetweenPresets = 10.0f;
    Label(Tr(paint), "Hint", "Pick a paint: it is kept for this car", {0.5f, 0.5f}, {0, 90}, {420, 32}, T().FontSmall,
          TextAnchor::MiddleCenter)
        ->SetColor(T().TextDim);
    // Captures nothing, so the copy stored in MakeSwatch below can still be called long after this
    // function has returned. The template and the later swatches therefore come from the same code
    // and look alike.
    auto makeSwatch = [](Transform* parent, const std::string& name) -> ColorPresentUI* {
        Image* frame = CreateImage(parent, name, Color::White(), {0.0f, 0.5f}, {40, 10}, {48, 48});
        frame->ImageShape = Image::Shape::Circle;
        auto* b = frame->GetGameObject()->AddComponent<Button>();
        b->Colors = UiTheme::Current().ButtonColors();
        b->TargetGraphic = frame;
        Image* colour = CreateImage(&frame->GetTransform(), "Color", Color::White());
        colour->GetComponent<RectTransform>()->Stretch(5);
        colour->ImageShape = Image::Shape::Circle;
        // The images on top of the frame ignore the pointer, so a press anywhere on the swatch
        // reaches the button on the frame.
        colour->RaycastTarget = false;
        Image* shine = CreateImage(&colour->GetTransform(), "Shine", Color{1, 1, 1, 0.5f}, {0.35f, 0.65f}, {0, 0}, {12, 12});
        shine->ImageShape = Image::Shape::Circle;
        shine->RaycastTarget = false;
        Image* selected = CreateImage(&frame->GetTransform(), "Selected", UiTheme::Current().Accent, {0.5f, 0.0f}, {0, -8},
                                      {30, 5});
        selected->RaycastTarget = false;
        auto* swatch = frame->GetGameObject()->AddComponent<ColorPresentUI>();
        swatch->MainColorImage = colour;
        swatch->SmoothnessImage = shine;
        swatch->SelectedObject = selected->GetGameObject();
        // Swatches made later miss the pass over the whole canvas, so each one centres its own
        // parts. The template goes through both passes, and the second only sets the same pivots
        // again.
        MenuKit::CenterPivots(&frame->GetTransform());
        return swatch;
    };
    ColorPresentUI* ref = makeSwatch(Tr(paint), "SwatchTemplate");
    // The template is kept only as a pattern, so it stays hidden while its reference is passed on.
    ref->GetGameObject()->SetActive(false);
    colors->ColorPresentRef = ref;
    colors->MakeSwatch = makeSwatch;
    w->CarSetColorPanel = colors;
    ShopMarks(*w, p, 136);
    Button* select = MakeButton(p, "Select", "Race!", {0.5f, 0.0f}, {0, 48}, {320, 60});
    w->SelectButton = select;
    w->ButtonText = ButtonCaption(select);
    for (Button* b : {w->SetPrevCarButton.Get(), w->SetNextCarButton.Get()}) b->Nav.Mode = Selectable::NavigationMode::None;
    w->OnCreate();
    return w;
}

NickNameWindow* BuildNickNameWindow(Transform* c) {
    auto* w = MakeWindow<NickNameWindow>(c, "NickName", {0.5f, 0.5f}, {0, 0}, {620, 320});
    Transform* p = Tr(w);
    MenuKit::Title(p, "Your nickname", -36);
    // The limit in the text comes from the same constant as the field's limit below, so the two
    // cannot drift apart.
    Label(p, "Rules", Format("Shown to other players. Up to {0} characters.", NickNameRules::kMaxLength), {0.5f, 1.0f},
          {0, -80}, {560, 30}, T().FontSmall, TextAnchor::MiddleCenter)
        ->SetColor(T().TextDim);
    InputField* field = CreateInputField(p, "Field", "Your nickname", {0.5f, 0.5f}, {0, 10}, {520, 56});
    // The field takes a little more than the rules allow, so an over-long name gets its answer.
    field->CharacterLimit = NickNameRules::kMaxLength + 10;
    w->Field = field;
    Text* error = Label(p, "Error", "", {0.5f, 0.5f}, {0, -40}, {560, 30}, T().FontSmall, TextAnchor::MiddleCenter);
    error->SetColor(T().Warning);
    w->ErrorText = error;
    w->SaveButton = MakeButton(p, "Save", "Save", {0.5f, 0.0f}, {-130, 50}, {220, 56});
    w->CancelButton = MakeButton(p, "Cancel", "Cancel", {0.5f, 0.0f}, {130, 50}, {220, 56});
    w->OnCreate();
    return w;
}

SceneBuild BuildMainMenuScene(Scene&) {
    // The showroom: the car on the turntable at the origin, the camera gliding between its menu
    // place and the showcase mount.
    CreateShowroom();
    GameObject* carPosition = GameObject::Create("CarPosition");
    carPosition->GetTransform().SetEulerAngles({0, 215, 0});
    GameObject* mount = GameObject::Create("ShowcaseMount");
    mount->GetTransform().SetPosition({1.9f, 1.45f, -5.6f});
    // Neither camera place aims straight at the car in the origin: this one looks at x = 1.05 and
    // the menu camera at x = -0.8. That moves the car aside for the window at the right edge here
    // and for the main menu at the left edge there.
    mount->GetTransform().LookAt({1.05f, 0.55f, 0.0f});
    GameObject* cam = GameObject::Create("MenuCamera");
    cam->GetTransform().SetPosition({-1.2f, 2.6f, -9.0f});
    cam->GetTransform().LookAt({-0.8f, 0.9f, 0.0f});
    cam->AddComponent<Camera>()->FieldOfView = 50.0f;
    auto* blur = cam->AddComponent<BlurEffect>();
    blur->Iterations = 3;
    blur->Spread = 1.5f;
    cam->AddComponent<AudioListener>();
    auto* rig = cam->AddComponent<CameraInMainMenu>();
    rig->CameraBlur = blur;
    rig->PositionInSelectCarMenu = mount;
    // The camera asks through this function whether the pointer is on a menu element, so it needs
    // no knowledge of the interface. With no event system the pointer counts as free.
    rig->PointerOverInterface = [](Vector2 p) {
        EventSystem* es = EventSystem::Current();
        return es && es->HitTest(p) != nullptr;
    };
    co_yield 0.4f;

    Canvas* canvas = MenuCanvas(*CreateCanvas("MenuCanvas"), 0);
    Transform* c = Tr(canvas);
    // Added before any window exists, as windows are opened through it later; its main window and
    // back button are filled in once they have been made.
    auto* controller = canvas->GetGameObject()->AddComponent<WindowsController>();
    // Money, top right (shown once past the first page).
    RectTransform* moneyHolder = CreateElement(c, "Money", {1.0f, 1.0f}, {-136, -40}, {240, 52});
    Image* money = CreatePanel(Tr(moneyHolder), "Panel", {0.5f, 0.5f}, {0, 0}, {240, 52});
    MenuKit::IconImage(Tr(money), "Icon", "Money", {0.0f, 0.5f}, {30, 0}, 38);
    Text* moneyText = Label(Tr(money), "Amount", "$0", {0.0f, 0.5f}, {148, 0}, {160, 42}, T().FontLarge);
    auto* totalMoney = moneyHolder->GetGameObject()->AddComponent<TotalMoney>();
    Ref<Text> moneyRef = moneyText;
    totalMoney->SetText = [moneyRef](const std::string& s) {
        if (Text* t = moneyRef.Get()) t->SetText(s);
    };
    // The panel is passed and not the holder: TotalMoney sits on the holder, so hiding the panel
    // does not switch off the component that has to show it again.
    totalMoney->TextObject = money->GetGameObject();
    Button* back = MakeButton(c, "Back", "< Back", {0.0f, 0.0f}, {84, 44}, {140, 52});
    back->OnClick.Add([] {
        // The button only asks the event system to go back, so it need not know which window is
        // open.
        if (EventSystem* es = EventSystem::Current()) es->RequestBack();
    });
    back->Nav.Mode = Selectable::NavigationMode::None;  // Escape and controller B go back already
    controller->BackButton = back->GetGameObject();
    Text* version = CreateText(c, "Version", "", T().FontSmall, {1.0f, 0.0f}, {-130, 20}, {240, 28});
    version->Alignment = TextAnchor::MiddleRight;
    version->SetColor(T().TextDim);
    version->GetGameObject()->AddComponent<VersionText>()->m_VersionText = version;
    co_yield 0.6f;

    MainMenuUI* menu = BuildMainMenuWindow(c);
    SelectTrackUI* track = BuildTrackWindow(c);
    SelectCarMenuUI* car = BuildCarWindow(c, carPosition);
    SettingsUI* settings = BuildSettings(c, "Settings");
    NickNameWindow* nick = BuildNickNameWindow(c);
    // The links between windows are set here, after all of them exist, because each builder knows
    // only its own window.
    track->SelectCarkWindow = car;
    auto* showroomCar = carPosition->AddComponent<ShowroomCar>();
    showroomCar->CarPosition = carPosition;
    showroomCar->CarWindow = car;
    menu->SelectTrackWindow = track;
    menu->SettingsWindow = settings;
    menu->NickNameWindow = nick;
    Ref<NickNameWindow> nickRef = nick;
    // The settings window has no knowledge of the nickname window; the main menu supplies the way
    // to open it. The race menu has no such window and hides the button instead.
    settings->OpenNickNameEditor = [nickRef] {
        if (WindowsController* wc = WindowsController::Instance()) wc->OpenWindow(nickRef.Get());
    };
    // Both hooks are optional. Without one the matching window reference stays as it was, and the
    // menu has to cope with that in OnCreate.
    if (MenuHooks::CreateMultiplayerWindow) menu->MultiplayerWindow = MenuHooks::CreateMultiplayerWindow(*c);
    if (MenuHooks::CreateResultsWindow) menu->ResultsWindow = MenuHooks::CreateResultsWindow(*c);
    // Held back until now so that the menu sees every window it can lead to, including those from
    // the hooks.
    menu->OnCreate();
    controller->MainWindow = menu;
    // Runs after the hooks, so elements they have put under this canvas are centred as well.
    MenuKit::CenterPivots(c);
    co_return;
}

// ---------------------------------------------------------------- race menu

void BuildRaceMenu(GameObject& regimeRoot) {
    (void)regimeRoot;
    // The menu gets a canvas of its own and does not hang under the regime's root, so the
    // parameter is not needed.
    Canvas* canvas = MenuCanvas(*CreateCanvas("RaceMenu"), 50);
    Transform* c = Tr(canvas);
    canvas->GetGameObject()->AddComponent<WindowsController>();
    auto* menu = canvas->GetGameObject()->AddComponent<InGameMenu>();
    // The three buttons fill the 240 units exactly: 0 to 68, 78 to 162 and 172 to 240, with gaps
    // of 10.
    RectTransform* buttons = CreateElement(c, "Buttons", {0.5f, 1.0f}, {0, -40}, {240, 64});
    menu->SetNextCameraButton = MakeButton(Tr(buttons), "Camera", "Cam", {0.0f, 0.5f}, {34, 0}, {68, 56});
    menu->RestartCarButton = MakeButton(Tr(buttons), "ResetCar", "Reset", {0.5f, 0.5f}, {0, 0}, {84, 56});
    menu->PauseButton = MakeButton(Tr(buttons), "Pause", "II", {1.0f, 0.5f}, {-34, 0}, {68, 56});
    for (Button* b : {menu->SetNextCameraButton.Get(), menu->RestartCarButton.Get(), menu->PauseButton.Get()})
        b->Nav.Mode = Selectable::NavigationMode::None;  // pointer and touch only: keys drive the car
    // Made after the buttons at the top, which it should cover, and before the pause and settings
    // windows, which belong in front of it. Moving it changes what it darkens.
    Image* blocker = CreateImage(c, "Blocker", Color{0, 0, 0, 0.55f});
    blocker->GetComponent<RectTransform>()->Stretch();
    menu->BlockerImage = blocker->GetGameObject();
    auto* pause = MakeWindow<WindowWithShowHideAnimators>(c, "PauseMenu", {0.5f, 0.5f}, {0, 0}, {440, 520});
    pause->DellayFirstShow = 0.0f;
    Transform* p = Tr(pause);
    MenuKit::Title(p, "Paused", -40);
    const char* names[] = {"Continue", "Restart", "Settings", "Exit"};
    const char* captions[] = {"Continue", "Restart race", "Settings", "Exit to menu"};
    Button* made[4];
    // The buttons stand at -110, -182, -254 and -326, which leaves room for the names stepper at
    // -420. The assignments below depend on the order of the two arrays.
    for (int i = 0; i < 4; ++i) made[i] = MakeButton(p, names[i], captions[i], {0.5f, 1.0f}, {0, -110.0f - 72.0f * i}, {340, 58});
    menu->ContinueButton = made[0];
    menu->RestartButton = made[1];
    menu->SettingsButton = made[2];
    menu->ExitButton = made[3];
    menu->ShowNickNamesToggle = MenuKit::Stepper(p, "Names", "Names", {"Hidden", "Shown"}, {0, -420}, 380);
    // Starts at "Shown" without raising OnChanged, so no listener mistakes it for a choice by the
    // player.
    menu->ShowNickNamesToggle->SetIndex(1);
    menu->InGameMainMenu = pause;
    SettingsUI* settings = BuildSettings(c, "Settings");
    // This canvas has no nickname window to open, so the button is hidden in this copy of the
    // settings only.
    if (Button* nick = settings->ChangeNickNameButton.Get()) nick->GetGameObject()->SetActive(false);
    menu->InGameSettings = settings;
    MenuKit::CenterPivots(c);
}

}  // namespace

namespace MenuScenes {

void Register() {
    static bool done = false;
    // A second run would add the text size listener and the race menu dresser again, and each race
    // would then get two menus on top of each other.
    if (done) return;
    done = true;
    AudioClips::RegisterBuiltIn();
    // Set before any screen is built, since the builders read their font sizes from the theme. The
    // listener after it keeps the theme in step when the player picks another size.
    UiTheme::SetTextScale(PlayerOptions::TextScale());
    PlayerOptions::OnTextSizeChanged.Add([](float scale) { UiTheme::SetTextScale(scale); });
    Templates::Register("UI/LoadingScreen", BuildLoadingScreen);
    Templates::Register("UI/MessageBox", BuildMessageBox);
    Templates::Register("UI/SoundControllerInUI", [](GameObject& root) { root.AddComponent<SoundControllerInUI>(); });
    SceneManager::RegisterBuilder(kStartScene, BuildStartScene);
    const GameBalance::GameSettings* gs = B::GameSettings();
    // Without game settings the scene is registered under a fixed name, so it can still be loaded.
    SceneManager::RegisterBuilder(gs ? gs->MainMenuSceneName() : "MainMenuScene", BuildMainMenuScene);
    // The regime's settings are ignored, so every regime scene gets the same race menu.
    AddRegimeSceneDresser([](GameObject& root, const GameBalance::RegimeSettings&) { BuildRaceMenu(root); });
}

}  // namespace MenuScenes
