#pragma once
// The on-screen control schemes of phones and tablets, laid over the race view: four arrow
// buttons, a steering wheel turned by a finger plus two pedals, or tilting the device plus two
// pedals. The panel of the scheme chosen in the options (GameOptions::CurrentControl) is shown
// (on a mobile platform only) and registered as UserControl's current scheme; the others hide.
// The arithmetic is in TouchSteering.h.
//
// Beyond the schemes' own rules (the options are in HudOptions.h):
//   - auto-accelerate: full throttle while no pedal is held (and the scheme counts as in use);
//   - steering sensitivity scales the wheel's and the tilt's steering, the dead zone is the
//     tilt's;
//   - a keyboard or controller takes over: once its steering or throttle is used, every scheme
//     reports not in use until the next touch, so the keys and pads drive the car (also with
//     tilt, whose accelerometer would otherwise always be in use).
#include <string>

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "game/ui/race/TouchSteering.h"
#include "game/vehicle/ControlType.h"
#include "game/vehicle/IUserControl.h"

class CarController;
class RectTransform;

/// A button that reports being held (pedals, arrows) and raises its press and release.
class CustomButton : public Button {
public:
    bool SelectedOnStart = false;
    bool EnableSounds = false;
    std::string OnClickSound, OnDownSound, OnUpSound;  ///< clip names for the interface sound player
    Action<const PointerEventData&> onPointerDown;
    Action<const PointerEventData&> onPointerUp;

    /// Active in the interface and held by a pointer that went down on it and is still over it.
    bool ButtonIsPressed() const { return IsActiveAndEnabled() && IsPressed(); }

    void Awake() override;
    void OnEnable() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;

    /// Plays interface sounds by clip name; set by the interface sound player when it exists.
    static inline std::function<void(const std::string&)> PlaySound;

private:
    Routine SelectNextFrame();
};

/// Which kind of device the player used last: touches, or keys / controller.
class TouchTakeover {
public:
    /// Reads this frame's input once per frame (any scheme may call it).
    static void Update();
    /// Keys or a controller were used after the last touch.
    static bool DeviceInUse();
    static void Reset();
};

class ControlUI : public Component, public IUserControl {
public:
    ControlType ShowControlType = ControlType::Arrows;
    bool ShowOnlyOnMobile = true;

    CarController* ControlledCar() const;

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

protected:
    void OnControlChanged(ControlType type);
    /// Auto-accelerate is on and the player drives by touch.
    bool AutoAccelerating() const;

private:
    uint64_t m_ControlToken = 0;
};

class ArrowsControlUI : public ControlUI {
public:
    Ref<CustomButton> TurnLeftButton, TurnRigthButton, AccelerationButton, DecelerationButton;

    ArrowsControlUI() { ShowControlType = ControlType::Arrows; }
    float GetHorizontalAxis() const override;
    float GetVerticalAxis() const override;
    bool ControlInUse() const override;
    void Update() override { TouchTakeover::Update(); }
};

class SteerWheelControlUI : public ControlUI {
public:
    Ref<CustomButton> AccelerationButton, DecelerationButton;
    Ref<CustomButton> SteerWheelButton;
    SteerWheelModel Wheel;  ///< MaxSteerWheelAngle 270, SteerWheelToDefaultSpeed 360, state

    SteerWheelControlUI() { ShowControlType = ControlType::SteerWheel; }
    float CurrentSteerAngle() const { return Wheel.CurrentSteerAngle; }
    bool WheelIsPressed() const { return Wheel.WheelIsPressed; }
    float GetHorizontalAxis() const override { return Wheel.GetHorizontalAxis; }
    float GetVerticalAxis() const override;
    bool ControlInUse() const override;

    void Awake() override;
    void Update() override;

private:
    Vector2 WheelCentre() const;
};

class AccelerometerControlUI : public ControlUI {
public:
    Ref<CustomButton> AccelerationButton, DecelerationButton;
    Ref<GameObject> AccelerometerNotSupportObject;
    TiltModel Tilt;  ///< DeadZone (from the options), MaxAngle 45, AccelerometerLerpSpeed 500

    AccelerometerControlUI() { ShowControlType = ControlType::Accelerometr; }
    float GetHorizontalAxis() const override { return Tilt.GetHorizontalAxis; }
    float GetVerticalAxis() const override;
    bool ControlInUse() const override;

    void Awake() override;
    void Update() override;
};
