#pragma once
// The local player's control source, on the player's car beside its CarController. Each frame
// it reads the on-screen scheme when one is set and in use, otherwise the input axes
// "Horizontal" and "Vertical" and the button "Jump" (hand brake), and hands the three values
// to CarController::UpdateControls. The "Reset" button (R, controller button 3) puts the car
// back on the track. While the game is paused (time scale about 0) the car gets 0, 0, false
// and the reset does nothing. When the car finishes the race, the computer driver takes over.
//
// The race parts this needs are reached through UserControlHooks, which the race controller
// sets (game_control cannot link the race and AI libraries, which are built on it):
//   SubscribeFinishRace  adds a handler to OnFinishRaceAction of the car's PositioningCar
//   AddComputerDriver    adds a DriftAIControl to the car's object
// Without them the hand-over is skipped and the component switches itself off at the finish
// only when OnFinishRace() is called directly.
//
// Loading this library also sets the car hooks of input: CarHooks::HasUserControl (the car
// carries a UserControl) and CarHooks::NickNameKeyDown (the key MultiplayerSettings names, Tab
// by default, or the "Labels" button, went down this frame).
#include <functional>
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/ICarControl.h"
#include "game/vehicle/IUserControl.h"

struct UserControlHooks {
    /// Adds `onFinish` to the finish notification of the car's positioning component and
    /// returns the function that removes it again; returns an empty function when the car has
    /// no positioning component.
    static inline std::function<std::function<void()>(GameObject& car, std::function<void()> onFinish)>
        SubscribeFinishRace;
    /// Adds the computer driver to the car's object.
    static inline std::function<void(GameObject& car)> AddComputerDriver;
    static void Reset() {
        SubscribeFinishRace = nullptr;
        AddComputerDriver = nullptr;
    }
};

class UserControl : public Component, public ICarControl {
public:
    float Horizontal() const override { return m_Horizontal; }
    float Vertical() const override { return m_Vertical; }
    bool Brake() const override { return m_Brake; }
    /// The car on the same object, looked up at creation.
    CarController* ControlledCar() const { return m_ControlledCar.Get(); }

    /// The on-screen scheme in effect, or nullptr (also once the scheme is destroyed).
    static IUserControl* CurrentUIControl();
    /// Set by a scheme when it becomes the chosen one; nullptr empties it.
    static void SetCurrentUIControl(IUserControl* control);

    /// The player's car finished: the computer driver takes the car and this switches off.
    void OnFinishRace();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    /// Sets CarHooks::HasUserControl and CarHooks::NickNameKeyDown (done at load and in Awake).
    static void InstallCarHooks();

private:
    Ref<CarController> m_ControlledCar;
    float m_Horizontal = 0.0f;
    float m_Vertical = 0.0f;
    bool m_Brake = false;
    std::function<void()> m_Unsubscribe;
    static inline IUserControl* s_UIControl = nullptr;
    static inline std::weak_ptr<void> s_UIControlLife;
    static inline bool s_UIControlIsObject = false;
};
