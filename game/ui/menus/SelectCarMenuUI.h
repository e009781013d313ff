#pragma once
// The car selection in the showroom: one car at a time as a model on the turntable, with its
// caption, a parameter panel (power, control and mass bars and a description) and a paint panel
// (one swatch per colour, stored in the profile the moment it is pressed). Left / right and the
// arrow buttons step through the cars, wrapping by the list's size; the select button buys, is
// locked, or confirms: single player loads the race on the chosen track, in a room the room
// screen takes the car through OnSelectCarAction. An empty car list leaves the window usable.
#include <functional>
#include <vector>

#include "game/config/CarPreset.h"
#include "game/ui/menus/SelectTrackUI.h"
#include "game/ui/menus/Window.h"
#include "game/vehicle/CarController.h"

class Image;

/// The showroom model of a car: painting it paints every part the car paints.
class CarInSelectMenuPrefab : public Component, public ISetColor {
public:
    void SetColor(const GameBalance::CarColorPreset& color) override;
    const GameBalance::CarColorPreset& Painted() const { return m_Painted; }

private:
    GameBalance::CarColorPreset m_Painted;
};

/// The car on the showroom turntable while the car selection is closed: the last car chosen (or
/// the first of the default regime) in its stored paint. The car selection shows its own.
class ShowroomCar : public Component {
public:
    Ref<GameObject> CarPosition;
    Ref<Window> CarWindow;
    void Update() override;
    void OnDisable() override;
    GameObject* Model() const { return m_Model.Get(); }

private:
    Ref<GameObject> m_Model;
};

class CarParamsUI : public Component {
public:
    Ref<Image> PowerSlider;
    Ref<Image> ControlSlider;
    Ref<Image> MassSlider;
    float ChangeParamsSpeed = 2.0f;  ///< bar fill per second
    Ref<Text> DescriptionText;
    float MaxPower = 0.0f, MaxControl = 0.0f, MaxMass = 0.0f;

    void SelectCar(GameBalance::CarPreset* newCar);
    void OnDisable() override;

private:
    Routine Animate(float power, float control, float mass);
    RoutineId m_Routine = 0;
};

class ColorPresentUI : public Component {
public:
    Ref<Image> MainColorImage;
    Ref<Image> SmoothnessImage;
    Ref<GameObject> SelectedObject;
    float MaxSmoothness = 0.7f;
    float InSelectScale = 1.2f;
    float InDeselectScale = 0.8f;

    void InitColor(const GameBalance::CarColorPreset& color);
    void SelectColor(bool select);
    Button* GetButton() const;
    bool IsShownSelected() const { return m_Selected; }

private:
    bool m_Selected = false;
};

class CarSetColorUI : public Component {
public:
    Ref<ColorPresentUI> ColorPresentRef;
    float OffsetBetweenPresets = 40.0f;
    int MaxColors = 7;
    Ref<GameBalance::CarPreset> CurrentCar;
    ISetColor* CarOnScene = nullptr;  ///< the model, painted live (owned by the scene)
    std::vector<Ref<ColorPresentUI>> Colors;
    /// Builds one more swatch like ColorPresentRef under `parent`, named `name` (the screen
    /// builder sets it; there is no cloning of scene objects).
    std::function<ColorPresentUI*(Transform* parent, const std::string& name)> MakeSwatch;

    void SelectCar(GameBalance::CarPreset* newCar, ISetColor* carOnScene);
    void UpdateColorForCurrentCar();
};

class SelectCarMenuUI : public WindowWithShopLogic {
public:
    Ref<Button> SetNextCarButton;
    Ref<Button> SetPrevCarButton;
    Ref<Text> CarCaptionText;
    Ref<GameObject> CarPosition;
    Ref<CarParamsUI> CarParammsPanel;
    Ref<CarSetColorUI> CarSetColorPanel;
    Ref<Button> SelectParamsPanelButton;
    Ref<Button> SelectColorPanelButton;
    Ref<GameObject> SelectedButtonBackground;
    Vector2 ShownPanelPos{0, 0};
    Vector2 HiddenPanelPos{0, -2000};
    float MovePanelsSpeed = 12.0f;
    std::function<void(GameBalance::CarPreset*)> OnSelectCarAction;

    std::vector<Ref<GameBalance::CarPreset>>& Cars();
    void SelectCar(GameBalance::CarPreset* newCar);
    void NextCar();
    void PrevCar();
    void OnSelectParamsPanel();
    void OnSelectColorPanel();
    GameBalance::CarPreset* SelectedCar() const { return m_SelectedCar.Get(); }
    int CurrentCarIndex() const { return m_CurrentCarIndex; }
    GameObject* CarInScene() const { return m_CarInScene.Get(); }

    void OnCreate() override;
    void Start() override;
    void OnEnable() override;  // raises neither notification
    void OnDisable() override;
    void Open() override;
    void Close() override;
    void OnSelect() override;
    void Update() override;

private:
    void Step(int delta);
    Routine SwitchPanels(bool paramsShown);
    bool m_IsMultiplayer = false;
    int m_CurrentCarIndex = 0;
    Ref<GameBalance::CarPreset> m_SelectedCar;
    Ref<GameObject> m_CarInScene;
    RoutineId m_PanelRoutine = 0;
    HorizontalEdge m_Horizontal;
};
