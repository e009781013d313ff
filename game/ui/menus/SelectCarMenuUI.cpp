/*
 * Drives the choice of a car: SelectCarMenuUI walks through the list of cars, spawns a model of
 * the current one and passes it to the stats bars and the paint swatches. A click on a swatch
 * writes the colour to the profile and paints the model. SelectCar is the common path for showing
 * a car, from OnEnable as well as from Step, and it removes the old model first. ShowroomCar shows
 * the player's car while the car window is inactive. Bars and panels move in routines on unscaled
 * time, and a stored id of 0 means that none is running.
 */
#include "game/ui/menus/SelectCarMenuUI.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "engine/math/Mathf.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/cameras/CameraInMainMenu.h"
#include "game/config/B.h"
#include "game/config/MathExtentions.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/WorldLoading.h"
#include "game/ui/menus/LoadingScreenUI.h"

// ---- CarInSelectMenuPrefab ----

void CarInSelectMenuPrefab::SetColor(const GameBalance::CarColorPreset& color) {
    m_Painted = color;
    // This component is an ISetColor too, so without the test against this a search that returns
    // it would recurse without end.
    for (ISetColor* part : GetComponentsInChildren<ISetColor>(true))
        if (part != this) part->SetColor(color);
}

// ---- ShowroomCar ----

void ShowroomCar::Update() {
    const Window* w = CarWindow.Get();
    // The car window shows a model of its own, so this one gives way. It is spawned again after
    // the window goes inactive, and so picks up a car or colour chosen there.
    if (w && w->GetGameObject()->ActiveInHierarchy()) {
        if (GameObject* m = m_Model.Get()) Destroy(m);
        m_Model.Reset();
        return;
    }
    // A model that exists is left alone: a change of the player's car shows up here only once the
    // model has been dropped.
    if (m_Model) return;
    GameBalance::CarPreset* car = WorldLoading::PlayerCar();
    // With no car chosen yet, the first non-null entry of the available cars stands in.
    if (!car)
        for (auto& c : WorldLoading::AvailableCars())
            if (c) {
                car = c.Get();
                break;
            }
    // A car without a registered menu template shows nothing. m_Model stays empty, so the test is
    // repeated on the next Update.
    if (!car || !Templates::Has(car->CarPrefabForSelectMenu())) return;
    const Transform* at = CarPosition ? &CarPosition->GetTransform() : &GetTransform();
    GameObject* model = Instantiate(car->CarPrefabForSelectMenu(), at->Position(), at->Rotation());
    if (!model) return;
    m_Model = model;
    auto* paint = model->AddComponent<CarInSelectMenuPrefab>();
    // The stored colour wins, then the first colour of the preset. A car with neither keeps the
    // look of its template.
    if (auto color = PlayerProfile::GetCarColor(car)) paint->SetColor(*color);
    else if (!car->AvailibleColors().empty()) paint->SetColor(car->AvailibleColors().front());
}

void ShowroomCar::OnDisable() {
    if (GameObject* m = m_Model.Get()) Destroy(m);
    m_Model.Reset();
}

// ---- CarParamsUI ----

void CarParamsUI::SelectCar(GameBalance::CarPreset* newCar) {
    if (!newCar) return;
    // The maxima are gathered once, with MaxPower at 0 as the sign that this is still to be done.
    // They come from WorldLoading's list, so a car from another list can exceed them and is
    // clamped to a full bar. A power of 150 against a maximum of 300 gives 0.5.
    if (MaxPower == 0.0f) {
        for (auto& c : WorldLoading::AvailableCars()) {
            if (!c) continue;
            MaxPower = std::max(MaxPower, c->GetPower());
            MaxControl = std::max(MaxControl, c->GetControl());
            MaxMass = std::max(MaxMass, c->GetMass());
        }
    }
    if (Text* t = DescriptionText.Get()) t->SetText(newCar->Description());
    if (m_Routine) StopRoutine(m_Routine);
    m_Routine = 0;
    auto ratio = [](float v, float max) { return max > 0.0f ? std::clamp(v / max, 0.0f, 1.0f) : 0.0f; };
    const float power = ratio(newCar->GetPower(), MaxPower), control = ratio(newCar->GetControl(), MaxControl),
                mass = ratio(newCar->GetMass(), MaxMass);
    // The panel is inactive while the paint tab is shown, for instance. The bars then take their
    // values at once, with no animation.
    if (!GetGameObject()->ActiveInHierarchy()) {
        if (Image* i = PowerSlider.Get()) i->FillAmount = power;
        if (Image* i = ControlSlider.Get()) i->FillAmount = control;
        if (Image* i = MassSlider.Get()) i->FillAmount = mass;
        return;
    }
    m_Routine = StartRoutine(Animate(power, control, mass));
}

Routine CarParamsUI::Animate(float power, float control, float mass) {
    while (true) {
        bool done = true;
        // ChangeParamsSpeed is bar fill per second: at a speed of 2, a change of 0.5 takes a
        // quarter of a second. The bars move at the same rate, so the routine ends with the one
        // that has the longest way to go.
        const float step = Time::UnscaledDeltaTime() * ChangeParamsSpeed;
        auto move = [&](Ref<Image>& bar, float target) {
            if (Image* i = bar.Get()) {
                i->FillAmount = Mathf::MoveTowards(i->FillAmount, target, step);
                if (!Mathf::Approximately(i->FillAmount, target)) done = false;
            }
        };
        move(PowerSlider, power);
        move(ControlSlider, control);
        move(MassSlider, mass);
        if (done) break;
        co_await WaitForNextFrame();
    }
    // Cleared so that the next SelectCar does not try to stop a routine that has ended.
    m_Routine = 0;
}

void CarParamsUI::OnDisable() {
    StopAllRoutines();
    m_Routine = 0;
}

// ---- ColorPresentUI ----

void ColorPresentUI::InitColor(const GameBalance::CarColorPreset& color) {
    if (Image* i = MainColorImage.Get()) {
        Color c = color.Color();
        // The swatch is drawn opaque, whatever alpha the preset carries.
        c.a = 1.0f;
        i->SetColor(c);
    }
    if (Image* i = SmoothnessImage.Get()) {
        Color c = i->GetColor();
        // Smoothness shows as the opacity of an overlay whose own colour is kept: a smoothness of
        // 0.5 with MaxSmoothness 0.8 gives an alpha of 0.4.
        c.a = color.Smoothness() * MaxSmoothness;
        i->SetColor(c);
    }
}

void ColorPresentUI::SelectColor(bool select) {
    m_Selected = select;
    if (GameObject* o = SelectedObject.Get()) o->SetActive(select);
    const float s = select ? InSelectScale : InDeselectScale;
    GetTransform().SetLocalScale({s, s, 1.0f});
}

Button* ColorPresentUI::GetButton() const { return GetComponent<Button>(); }

// ---- CarSetColorUI ----

void CarSetColorUI::SelectCar(GameBalance::CarPreset* newCar, ISetColor* carOnScene) {
    CurrentCar = newCar;
    CarOnScene = carOnScene;
    UpdateColorForCurrentCar();
}

void CarSetColorUI::UpdateColorForCurrentCar() {
    // Swatches are kept and reused from car to car. They are hidden first, so after a car with
    // five colours a car with three leaves the last two hidden.
    for (auto& c : Colors)
        if (ColorPresentUI* p = c.Get()) {
            p->SelectColor(false);
            p->GetGameObject()->SetActive(false);
        }
    GameBalance::CarPreset* car = CurrentCar.Get();
    ColorPresentUI* ref = ColorPresentRef.Get();
    if (!car || !ref) return;
    // The reference swatch serves as a pattern for parent, size and position, and is not shown
    // itself.
    if (ref->GetGameObject()->ActiveSelf()) ref->GetGameObject()->SetActive(false);
    const auto& colors = car->AvailibleColors();
    for (size_t i = 0; i < colors.size(); ++i) {
        if (static_cast<int>(i) >= MaxColors) {
            Log::Error("In carPreset({0}) Available colors are greater than the maximum count (Max count is {1})",
                       car->Name(), MaxColors);
            break;
        }
        // A swatch is made only when the list is too short, and is appended, so index i stays the
        // colour's place in the preset.
        if (i >= Colors.size()) {
            ColorPresentUI* made = MakeSwatch ? MakeSwatch(ref->GetTransform().Parent(), "Swatch " + std::to_string(i)) : nullptr;
            if (!made) break;
            RectTransform* refRt = ref->GetComponent<RectTransform>();
            auto* rt = made->GetComponent<RectTransform>();
            if (refRt && rt) {
                rt->AnchorMin = refRt->AnchorMin;
                rt->AnchorMax = refRt->AnchorMax;
                rt->Pivot = refRt->Pivot;
                rt->SizeDelta = refRt->SizeDelta;
                const Vector2 p = refRt->AnchoredPosition();
                // Placed in a row from the reference: with a width of 60 and an offset of 10,
                // swatch 2 stands 140 to its right.
                rt->SetAnchoredPosition({p.x + (OffsetBetweenPresets + refRt->SizeDelta.x) * static_cast<float>(i), p.y});
            }
            Colors.emplace_back(made);
        }
        ColorPresentUI* swatch = Colors[i].Get();
        if (!swatch) continue;
        swatch->GetGameObject()->SetActive(true);
        swatch->SelectColor(false);
        swatch->InitColor(colors[i]);
        if (Button* b = swatch->GetButton()) {
            // A reused swatch still holds the listener for the previous car's colour, which would
            // run as well if it were not cleared.
            b->OnClick.Clear();
            // Copied for the listener, which runs long after this loop. The car and the model are
            // read from the members at the time of the click instead.
            const GameBalance::CarColorPreset color = colors[i];
            Ref<ColorPresentUI> self = swatch;
            b->OnClick.Add([this, color, self] {
                for (auto& c : Colors)
                    if (c) c->SelectColor(false);
                PlayerProfile::SetCarColor(CurrentCar.Get(), color);
                if (self) self->SelectColor(true);
                if (CarOnScene) CarOnScene->SetColor(color);
            });
        }
    }
    int index = PlayerProfile::GetCarColorIndex(car);
    // The limit is the number of swatches allowed, not the number of colours: with 12 colours and
    // MaxColors 10, a stored index of 11 falls back to 0.
    const int shown = std::min(static_cast<int>(colors.size()), MaxColors);
    if (index < 0 || index >= shown) index = 0;  // a stored index past the list: the first colour
    if (shown > 0) {
        if (ColorPresentUI* s = Colors[static_cast<size_t>(index)].Get()) s->SelectColor(true);
        // Paints the new model with the stored colour straight away; the profile is not written
        // here.
        if (CarOnScene) CarOnScene->SetColor(colors[static_cast<size_t>(index)]);
    }
}

// ---- SelectCarMenuUI ----

std::vector<Ref<GameBalance::CarPreset>>& SelectCarMenuUI::Cars() {
    // Gives the returned reference something to refer to when there are no multiplayer settings.
    // It is shared between calls, so callers must not add to it.
    static std::vector<Ref<GameBalance::CarPreset>> none;
    if (WorldLoading::IsMultiplayer) {
        GameBalance::MultiplayerSettings* mp = B::MultiplayerSettings();
        return mp ? mp->AvailableCarsForMultiplayer() : none;
    }
    return WorldLoading::AvailableCars();
}

void SelectCarMenuUI::OnCreate() {
    if (Button* b = SetNextCarButton.Get()) b->OnClick.Add([this] { NextCar(); });
    if (Button* b = SetPrevCarButton.Get()) b->OnClick.Add([this] { PrevCar(); });
    if (Button* b = SelectParamsPanelButton.Get()) b->OnClick.Add([this] { OnSelectParamsPanel(); });
    if (Button* b = SelectColorPanelButton.Get()) b->OnClick.Add([this] { OnSelectColorPanel(); });
}

void SelectCarMenuUI::Start() { OnSelectParamsPanel(); }

void SelectCarMenuUI::OnEnable() {
    // The index belongs to one of two lists. After a switch between single player and multiplayer
    // it would point at an unrelated car, so it starts again at 0.
    if (WorldLoading::IsMultiplayer != m_IsMultiplayer) {
        m_CurrentCarIndex = 0;
        m_IsMultiplayer = WorldLoading::IsMultiplayer;
    }
    auto& cars = Cars();
    // The list can be shorter than at the last visit.
    if (m_CurrentCarIndex >= static_cast<int>(cars.size())) m_CurrentCarIndex = 0;
    SelectCar(cars.empty() ? nullptr : cars[static_cast<size_t>(m_CurrentCarIndex)].Get());
}

void SelectCarMenuUI::OnDisable() {
    StopAllRoutines();
    m_PanelRoutine = 0;
    // The model lives only while the window is enabled; OnEnable spawns it again through
    // SelectCar.
    if (GameObject* car = m_CarInScene.Get()) Destroy(car);
    m_CarInScene.Reset();
}

void SelectCarMenuUI::Open() {
    // Dropped at each opening, so a callback from an earlier visit cannot catch this choice. A
    // caller that wants one must set it after Open.
    OnSelectCarAction = nullptr;
    m_Horizontal.Pressed = true;
    if (CameraInMainMenu* cam = CameraInMainMenu::Instance()) cam->SetCarSelectMenu(true);
    WindowWithShopLogic::Open();
    if (Button* b = SelectButton.Get())
        if (EventSystem* es = EventSystem::Current()) {
            // The button is registered as the first selected even while it cannot be pressed, but
            // takes the focus now only if it is interactable.
            es->SetFirstSelected(b);
            if (b->IsInteractable()) b->Select();
        }
}

void SelectCarMenuUI::Close() {
    if (CameraInMainMenu* cam = CameraInMainMenu::Instance()) cam->SetCarSelectMenu(false);
    WindowWithShopLogic::Close();
}

void SelectCarMenuUI::SelectCar(GameBalance::CarPreset* newCar) {
    // Removed before the null test below, so that the empty case leaves no model standing either.
    if (GameObject* old = m_CarInScene.Get()) Destroy(old);
    m_CarInScene.Reset();
    if (Text* t = CarCaptionText.Get()) t->SetText(newCar ? newCar->CarCaption() : "No cars to drive");
    m_SelectedCar = newCar;
    RefreshButtonState(newCar);
    if (!newCar) {
        // No car: no swatches either (they would paint the model just destroyed).
        if (CarSetColorUI* colors = CarSetColorPanel.Get()) colors->SelectCar(nullptr, nullptr);
        return;
    }
    Vector3 position;
    Quaternion rotation = Quaternion::Identity();
    if (GameObject* p = CarPosition.Get()) {
        position = p->GetTransform().Position();
        rotation = p->GetTransform().Rotation();
    }
    // The model made for the menu is preferred. If it is unnamed or has no template, the car's
    // ordinary prefab is used.
    const std::string& prefab = !newCar->CarPrefabForSelectMenu().empty() && Templates::Has(newCar->CarPrefabForSelectMenu())
                                    ? newCar->CarPrefabForSelectMenu()
                                    : newCar->CarPrefab();
    // Stays null when no model could be spawned. The swatches accept that and then change just the
    // profile.
    ISetColor* paint = nullptr;
    if (Templates::Has(prefab)) {
        if (GameObject* model = Instantiate(prefab, position, rotation)) {
            m_CarInScene = model;
            auto* p = model->GetComponent<CarInSelectMenuPrefab>();
            paint = p ? p : model->AddComponent<CarInSelectMenuPrefab>();
        }
    }
    // Both panels come after the spawning, because the swatches paint the model as soon as they
    // receive the car.
    if (CarParamsUI* params = CarParammsPanel.Get()) params->SelectCar(newCar);
    if (CarSetColorUI* colors = CarSetColorPanel.Get()) colors->SelectCar(newCar, paint);
}

void SelectCarMenuUI::Step(int delta) {
    auto& cars = Cars();
    if (cars.empty()) {
        SelectCar(nullptr);
        return;
    }
    // The size is passed as the upper bound and the result is used as an index at once, so
    // LoopClamp must never return the bound itself.
    m_CurrentCarIndex = MathExtentions::LoopClamp(m_CurrentCarIndex + delta, 0, static_cast<int>(cars.size()));
    SelectCar(cars[static_cast<size_t>(m_CurrentCarIndex)].Get());
}

void SelectCarMenuUI::NextCar() { Step(1); }
void SelectCarMenuUI::PrevCar() { Step(-1); }

void SelectCarMenuUI::Update() {
    WindowsController* c = WindowsController::Instance();
    // Another window on top takes the input, so the cars stand still beneath it.
    if (!c || c->CurrentWindow() != this) return;
    // Left and right step the cars unless the focus is on the paint swatches, which use them.
    const EventSystem* es = EventSystem::Current();
    const Selectable* focus = es ? es->CurrentSelected() : nullptr;
    const bool swatchFocused = focus && focus->GetComponent<ColorPresentUI>();
    // Polled even when a swatch has the focus; just the result is ignored in that case.
    const int dir = m_Horizontal.Poll();
    if (dir && !swatchFocused) Step(dir);
}

void SelectCarMenuUI::OnSelect() {
    GameBalance::CarPreset* car = SelectedCar();
    if (!car) return;
    // Stored before either way out below, so the choice is kept even if no race starts.
    WorldLoading::SetPlayerCar(car);
    // A callback takes over completely: neither the multiplayer flag nor the scene is touched
    // after it.
    if (OnSelectCarAction) {
        OnSelectCarAction(car);
        return;
    }
    // Without a callback the choice leads into a single player race, so the flag is cleared before
    // the track and regime are looked up.
    WorldLoading::IsMultiplayer = false;
    GameBalance::TrackPreset* track = WorldLoading::LoadingTrack();
    const GameBalance::RegimeSettings* regime = WorldLoading::RegimeSettings();
    if (!track || !regime) {
        MessageBox::Show("Choose a track first.");
        return;
    }
    LoadingScreenUI::LoadScene(track->SceneName(), regime->RegimeSceneName());
}

void SelectCarMenuUI::OnSelectParamsPanel() {
    // The tab of the open panel is disabled, so it cannot be pressed again, and the other one is
    // enabled.
    if (Button* b = SelectParamsPanelButton.Get()) b->SetInteractable(false);
    if (Button* b = SelectColorPanelButton.Get()) b->SetInteractable(true);
    // A slide still under way must stop first, or two routines would pull the same panels in
    // opposite directions.
    if (m_PanelRoutine) StopRoutine(m_PanelRoutine);
    m_PanelRoutine = StartRoutine(SwitchPanels(true));
}

void SelectCarMenuUI::OnSelectColorPanel() {
    if (Button* b = SelectParamsPanelButton.Get()) b->SetInteractable(true);
    if (Button* b = SelectColorPanelButton.Get()) b->SetInteractable(false);
    if (m_PanelRoutine) StopRoutine(m_PanelRoutine);
    m_PanelRoutine = StartRoutine(SwitchPanels(false));
}

Routine SelectCarMenuUI::SwitchPanels(bool paramsShown) {
    CarParamsUI* params = CarParammsPanel.Get();
    CarSetColorUI* colors = CarSetColorPanel.Get();
    RectTransform* shown = paramsShown ? (params ? params->GetComponent<RectTransform>() : nullptr)
                                       : (colors ? colors->GetComponent<RectTransform>() : nullptr);
    RectTransform* hidden = paramsShown ? (colors ? colors->GetComponent<RectTransform>() : nullptr)
                                        : (params ? params->GetComponent<RectTransform>() : nullptr);
    Button* tab = paramsShown ? SelectParamsPanelButton.Get() : SelectColorPanelButton.Get();
    RectTransform* highlight = SelectedButtonBackground ? SelectedButtonBackground->GetComponent<RectTransform>() : nullptr;
    const float targetX = tab && tab->Rect() ? tab->Rect()->AnchoredPosition().x : 0.0f;
    // The incoming panel has to be active before it slides in; the outgoing one is switched off
    // only after it has arrived.
    if (shown) shown->GetGameObject()->SetActive(true);
    while (true) {
        // Covers a share of the remaining way per frame: 0.02 s at a speed of 10 gives a fifth.
        // The clamp to 1 prevents overshooting after a long frame.
        const float t = Mathf::Clamp01(Time::UnscaledDeltaTime() * MovePanelsSpeed);
        bool done = true;
        if (shown) {
            shown->SetAnchoredPosition(Vector2::Lerp(shown->AnchoredPosition(), ShownPanelPos, t));
            // Such an easing gets ever closer without quite arriving, so half a unit counts as
            // there. The panels are tested on y alone, and the exact position is set after the
            // loop.
            if (std::fabs(shown->AnchoredPosition().y - ShownPanelPos.y) > 0.5f) done = false;
        }
        if (hidden) {
            hidden->SetAnchoredPosition(Vector2::Lerp(hidden->AnchoredPosition(), HiddenPanelPos, t));
            if (std::fabs(hidden->AnchoredPosition().y - HiddenPanelPos.y) > 0.5f) done = false;
        }
        if (highlight) {
            Vector2 p = highlight->AnchoredPosition();
            // The highlight slides along x to the chosen tab and keeps its own y.
            p.x = Mathf::Lerp(p.x, targetX, t);
            highlight->SetAnchoredPosition(p);
            if (std::fabs(p.x - targetX) > 0.5f) done = false;
        }
        if (done) break;
        co_await WaitForNextFrame();
    }
    if (shown) shown->SetAnchoredPosition(ShownPanelPos);
    if (hidden) {
        hidden->SetAnchoredPosition(HiddenPanelPos);
        hidden->GetGameObject()->SetActive(false);  // off screen: out of reach of the focus too
    }
    m_PanelRoutine = 0;
}
