#include "game/vehicle/UserControl.h"

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/math/Mathf.h"
#include "game/config/B.h"

namespace {
// The car hooks of input are in force as soon as this library is part of the program.
const bool kHooksInstalled = (UserControl::InstallCarHooks(), true);
}  // namespace

void UserControl::InstallCarHooks() {
    CarHooks::HasUserControl = [](const CarController& car) { return car.GetComponent<UserControl>() != nullptr; };
    CarHooks::NickNameKeyDown = [] {
        if (Input::GetButtonDown("Labels")) return true;
        const GameBalance::MultiplayerSettings* mp = B::MultiplayerSettings();
        auto key = KeyFromName(mp ? mp->ShowNickNameCode() : "Tab");
        return key && Input::GetKeyDown(*key);
    };
}

IUserControl* UserControl::CurrentUIControl() {
    if (s_UIControlIsObject && s_UIControlLife.expired()) return nullptr;
    return s_UIControl;
}

void UserControl::SetCurrentUIControl(IUserControl* control) {
    s_UIControl = control;
    // A scheme is normally a component: follow its life so a destroyed one reads as empty.
    const Object* object = dynamic_cast<const Object*>(control);
    s_UIControlIsObject = object != nullptr;
    s_UIControlLife = object ? object->LifeToken() : std::weak_ptr<void>();
}

void UserControl::Awake() {
    (void)kHooksInstalled;
    InstallCarHooks();
    m_ControlledCar = GetComponent<CarController>();
}

void UserControl::Start() {
    if (!UserControlHooks::SubscribeFinishRace) return;
    Ref<UserControl> self(this);
    m_Unsubscribe = UserControlHooks::SubscribeFinishRace(*GetGameObject(), [self] {
        if (UserControl* uc = self.Get()) uc->OnFinishRace();
    });
}

void UserControl::OnFinishRace() {
    if (UserControlHooks::AddComputerDriver) UserControlHooks::AddComputerDriver(*GetGameObject());
    SetEnabled(false);
}

void UserControl::Update() {
    m_Horizontal = 0.0f;
    m_Vertical = 0.0f;
    m_Brake = false;
    // Paused (the pause menu sets the time scale to 0): neutral controls, no reset.
    if (!Mathf::Approximately(Time::TimeScale(), 0.0f)) {
        IUserControl* ui = CurrentUIControl();
        if (ui && ui->ControlInUse()) {
            m_Horizontal = ui->GetHorizontalAxis();
            m_Vertical = ui->GetVerticalAxis();
            // the on-screen schemes have no hand brake
        } else {
            m_Horizontal = Input::GetAxis("Horizontal");
            m_Vertical = Input::GetAxis("Vertical");
            m_Brake = Input::GetButton("Jump");
        }
        if (Input::GetButtonDown("Reset"))
            if (CarController* car = ControlledCar()) car->ResetPosition();
    }
    if (CarController* car = ControlledCar()) car->UpdateControls(m_Horizontal, m_Vertical, m_Brake);
}

void UserControl::OnDestroy() {
    SetCurrentUIControl(nullptr);
    if (m_Unsubscribe) m_Unsubscribe();
    m_Unsubscribe = nullptr;
}
