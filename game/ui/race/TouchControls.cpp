/*
 * Turns on-screen buttons, a steering wheel or device tilt into the steering and throttle axes of
 * the player's car. A change of the control option reaches each ControlUI, which shows or hides
 * its panel and registers itself when chosen. The schemes' Update methods first refresh the shared
 * touch-or-device flag; the wheel and tilt then step their models, whose results the axis getters
 * return. The same flag makes ControlInUse report false while keys or a controller are driving.
 */
#include "game/ui/race/TouchControls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/ui/race/HudOptions.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/UserControl.h"

// ---- CustomButton ----

void CustomButton::Awake() {
    Button::Awake();
    // With navigation off, OnEnable also skips the initial selection, so SelectedOnStart has no
    // effect on mobile.
    if (Application::IsMobilePlatform()) Nav.Mode = NavigationMode::None;
}

void CustomButton::OnEnable() {
    Button::OnEnable();
    if (SelectedOnStart && Nav.Mode != NavigationMode::None) StartRoutine(SelectNextFrame());
}

Routine CustomButton::SelectNextFrame() {
    co_await WaitForNextFrame();
    Select();
}

// The base button handles the event first, then the listeners, then the sound. A sound needs
// EnableSounds, a clip name and a set PlaySound; calling an empty std::function would throw.
void CustomButton::OnPointerDown(PointerEventData& e) {
    Button::OnPointerDown(e);
    onPointerDown.Invoke(e);
    if (EnableSounds && !OnDownSound.empty() && PlaySound) PlaySound(OnDownSound);
}

void CustomButton::OnPointerUp(PointerEventData& e) {
    Button::OnPointerUp(e);
    onPointerUp.Invoke(e);
    if (EnableSounds && !OnUpSound.empty() && PlaySound) PlaySound(OnUpSound);
}

void CustomButton::OnPointerClick(PointerEventData& e) {
    Button::OnPointerClick(e);
    if (EnableSounds && !OnClickSound.empty() && PlaySound) PlaySound(OnClickSound);
}

// ---- takeover ----

namespace {
// Frame of the last reading, shared by the schemes; -1 means none has been taken yet.
int g_TakeoverFrame = -1;
bool g_DeviceInUse = false;

// An unassigned button counts as not pressed, so a panel may leave buttons out.
bool Pressed(const Ref<CustomButton>& b) {
    const CustomButton* button = b.Get();
    return button && button->ButtonIsPressed();
}
}  // namespace

// Only the first call in a frame reads the input. A touch wins over keys in the same frame, and
// with no input at all the flag keeps its last value.
void TouchTakeover::Update() {
    if (g_TakeoverFrame == Time::FrameCount()) return;
    g_TakeoverFrame = Time::FrameCount();
    if (Input::TouchCount() > 0) {
        g_DeviceInUse = false;
        return;
    }
    // The threshold ignores slight stick movement in either direction: 0.15 changes nothing, while
    // -0.3 marks the device as in use.
    if (std::fabs(Input::GetAxisRaw("Horizontal")) > 0.2f || std::fabs(Input::GetAxisRaw("Vertical")) > 0.2f ||
        Input::GetButton("Jump"))
        g_DeviceInUse = true;
}

bool TouchTakeover::DeviceInUse() { return g_DeviceInUse; }
void TouchTakeover::Reset() {
    // Forgetting the frame as well lets the next Update read input even if one already ran in this
    // frame.
    g_TakeoverFrame = -1;
    g_DeviceInUse = false;
}

// ---- ControlUI ----

CarController* ControlUI::ControlledCar() const { return GameController::PlayerCar(); }

void ControlUI::Awake() {
    m_ControlToken = GameOptions::OnControlChanged.Add([this](ControlType t) { OnControlChanged(t); });
    // The callback reports later changes only, so the current choice is applied once by hand.
    OnControlChanged(GameOptions::CurrentControl());
}

// Only the matching panel registers and the others leave the registration alone, so the order in
// which panels hear of the change does not matter.
void ControlUI::OnControlChanged(ControlType type) {
    const bool mine = ShowControlType == type;
    GetGameObject()->SetActive(mine);
    if (mine) UserControl::SetCurrentUIControl(this);
}

void ControlUI::OnEnable() {
    if (ShowOnlyOnMobile && !Application::IsMobilePlatform()) GetGameObject()->SetActive(false);
}

void ControlUI::OnDestroy() {
    GameOptions::OnControlChanged.Remove(m_ControlToken);
    // Clears the registration only if it is still this panel's; another scheme may have taken it
    // over.
    if (UserControl::CurrentUIControl() == this) UserControl::SetCurrentUIControl(nullptr);
}

bool ControlUI::AutoAccelerating() const {
    return IsActiveAndEnabled() && HudOptions::AutoAccelerate() && !TouchTakeover::DeviceInUse();
}

// ---- arrows ----

float ArrowsControlUI::GetHorizontalAxis() const {
    return TouchSteering::ArrowsHorizontal(Pressed(TurnLeftButton), Pressed(TurnRigthButton));
}
float ArrowsControlUI::GetVerticalAxis() const {
    return TouchSteering::VerticalAxis(Pressed(AccelerationButton), Pressed(DecelerationButton), AutoAccelerating());
}
bool ArrowsControlUI::ControlInUse() const {
    // Tested first so that neither a held button nor auto-accelerate can claim the car while a
    // device is driving it.
    if (TouchTakeover::DeviceInUse()) return false;
    return Pressed(TurnLeftButton) || Pressed(TurnRigthButton) || Pressed(AccelerationButton) ||
           Pressed(DecelerationButton) || AutoAccelerating();
}

// ---- steering wheel ----

void SteerWheelControlUI::Awake() {
    ControlUI::Awake();
    if (CustomButton* wheel = SteerWheelButton.Get()) {
        // The press records where the pointer took hold, so the first Step measures movement from
        // there and the wheel does not jump to the finger.
        wheel->onPointerDown.Add([this](const PointerEventData& e) { Wheel.Press(WheelCentre(), e.Position); });
        wheel->onPointerUp.Add([this](const PointerEventData&) { Wheel.Release(); });
    }
}

// Gives the wheel's pivot in screen coordinates, to be compared with pointer positions, or a zero
// vector without a wheel or transform.
Vector2 SteerWheelControlUI::WheelCentre() const {
    const CustomButton* wheel = SteerWheelButton.Get();
    const RectTransform* rt = wheel ? wheel->GetComponent<RectTransform>() : nullptr;
    return rt ? rt->ScreenPivot() : Vector2{};
}

void SteerWheelControlUI::Update() {
    TouchTakeover::Update();
    // Stays empty while the wheel is not held. While it is held, touches are used on mobile and
    // the mouse position otherwise.
    std::optional<Vector2> touch;
    if (Wheel.WheelIsPressed) {
        // The leftmost finger steers: a second finger further left takes over the wheel.
        if (Application::IsMobilePlatform() && Input::TouchCount() > 0) {
            Vector2 best = Input::GetTouch(0).position;
            for (int i = 1; i < Input::TouchCount(); ++i)
                if (Input::GetTouch(i).position.x < best.x) best = Input::GetTouch(i).position;
            touch = best;
        } else {
            touch = Input::MousePosition();
        }
    }
    // Runs on frames without a press too, because that is when the model turns the wheel back.
    Wheel.Step(WheelCentre(), touch, TouchCarState::Of(ControlledCar()), Time::DeltaTime(), HudOptions::SteerSensitivity());
    if (CustomButton* wheel = SteerWheelButton.Get())
        wheel->GetTransform().SetLocalRotation(Quaternion::Euler(0.0f, 0.0f, Wheel.CurrentSteerAngle));
}

float SteerWheelControlUI::GetVerticalAxis() const {
    return TouchSteering::VerticalAxis(Pressed(AccelerationButton), Pressed(DecelerationButton), AutoAccelerating());
}
bool SteerWheelControlUI::ControlInUse() const {
    if (TouchTakeover::DeviceInUse()) return false;
    // A released wheel still counts as in use until its angle has come back to exactly zero.
    return Wheel.CurrentSteerAngle != 0.0f || Pressed(AccelerationButton) || Pressed(DecelerationButton) ||
           AutoAccelerating();
}

// ---- tilt ----

void AccelerometerControlUI::Awake() {
    ControlUI::Awake();
    if (GameObject* notice = AccelerometerNotSupportObject.Get()) notice->SetActive(!Input::HasAccelerometer());
}

// The notice should be the opposite of HasAccelerometer, so equal values mean it is out of date
// and SetActive is called only then.
void AccelerometerControlUI::Update() {
    TouchTakeover::Update();
    // The sensor can appear after start (the scripted one of a replay reports itself on its
    // first frame), so the notice follows it.
    if (GameObject* notice = AccelerometerNotSupportObject.Get(); notice && notice->ActiveSelf() == Input::HasAccelerometer())
        notice->SetActive(!Input::HasAccelerometer());
    // Without a sensor the model keeps its last axis value, but ControlInUse reports false.
    if (!Input::HasAccelerometer()) return;
    // Copied every frame so that a changed option takes effect at once.
    Tilt.DeadZone = HudOptions::DeadZone();
    Tilt.Step(Input::Acceleration().x, TouchCarState::Of(ControlledCar()), Time::DeltaTime(),
              HudOptions::SteerSensitivity());
}

float AccelerometerControlUI::GetVerticalAxis() const {
    return TouchSteering::VerticalAxis(Pressed(AccelerationButton), Pressed(DecelerationButton), AutoAccelerating());
}
bool AccelerometerControlUI::ControlInUse() const {
    // Only while the panel is up: a laptop's sensor does not steer on the desktop.
    return IsActiveAndEnabled() && Input::HasAccelerometer() && !TouchTakeover::DeviceInUse();
}
