#pragma once
// What a car asks of the parts of the game built on top of it (race controller, launch
// parameters, positioning, effects, pause menu, online play, rendering, input). Each hook is a
// process-wide function that its owner sets when it starts and clears when it goes away
// (`CarHooks::Reset()` clears them all). An unset hook gives the answer of a car outside a race:
// no race scene (the car is a switched-off showroom model), the race has started, offline, no
// race entity, no pause menu. Scenes where cars drive without a race controller (the test
// ground, tests) say so by setting InGameScene.
// See the table at the top of CarController.h for who sets which hook.
#include <functional>
#include <string>

#include "engine/math/Quaternion.h"

class CarController;
class GameObject;
struct Collision;
namespace GameBalance { class RegimeSettings; }

/// Smoke and skid trails of the wheels (the effects controller implements it).
class ISkidEffects {
public:
    virtual ~ISkidEffects() = default;
    /// Moves the smoke emitter of the ground of physics layer `layer` to `position` and emits
    /// `count` particles.
    virtual void EmitSmoke(int layer, const Vector3& position, int count) = 0;
    /// An active skid trail placed at `position` (new or pooled); nullptr when none is free.
    virtual GameObject* GetTrail(const Vector3& position) = 0;
    /// Takes a finished trail back; it fades before it is reused.
    virtual void SetFreeTrail(GameObject* trail) = 0;
};

struct CarHooks {
    // --- race controller (GameController, WorldLoading, race entity, positioning) ---
    /// GameController.InGameScene: false or unset makes a car a menu showcase (disabled at
    /// creation). The race controller sets it; so does the drive test ground.
    static inline std::function<bool()> InGameScene;
    /// Cars drive in this scene: InGameScene is set and answers true.
    static bool InRaceScene() { return InGameScene && InGameScene(); }
    /// GameController.RaceIsStarted: false holds the drivetrain (engine revs, no torque).
    static inline std::function<bool()> RaceIsStarted;
    /// WorldLoading.RegimeSettings: the regime of the race. Unset or null: the default regime
    /// of B::GameSettings(), then built-in regime defaults.
    static inline std::function<const GameBalance::RegimeSettings*()> RegimeSettings;
    /// WorldLoading.IsMultiplayer.
    static inline std::function<bool()> IsMultiplayer;
    /// GameController.RaceEntity is not empty.
    static inline std::function<bool()> HasRaceEntity;
    /// PlayerName of the first race-regime CarStatistic whose Car is this car; "" when none.
    static inline std::function<std::string(const CarController&)> PlayerNameOf;
    /// PositioningCar.LastCorrectPosition of this car (adding the component when missing):
    /// fills the route point's position and direction; false when there is none. Unset or
    /// false: the car is put back where it was created.
    static inline std::function<bool(CarController&, Vector3& position, Vector3& direction)> LastCorrectPosition;

    // --- effects controller (FXController) ---
    /// FXController.PlayCollisionSound; added to CollisionAction when the car first runs.
    /// The collision is nullptr for a reset by trigger.
    static inline std::function<void(CarController&, const Collision*)> PlayCollisionSound;
    /// The effects controller singleton; nullptr when the scene has none.
    static inline std::function<ISkidEffects*()> SkidEffects;

    // --- rendering, cameras ---
    /// Whether the renderer on `baseView` is seen by some camera. Unset: visible.
    static inline std::function<bool(GameObject& baseView)> IsRendererVisible;
    /// The main camera's world rotation; false when there is no camera.
    static inline std::function<bool(Quaternion& rotation)> MainCameraRotation;

    // --- control sources, input, menus ---
    /// The car carries the player's control source (UserControl).
    static inline std::function<bool(const CarController&)> HasUserControl;
    /// MultiplayerSettings.ShowNickNameCode went down in this frame.
    static inline std::function<bool()> NickNameKeyDown;
    /// Sets the text and colour of a name label instantiated from NickNameInWorld.
    static inline std::function<void(GameObject& label, const std::string& text)> SetNameLabelText;
    /// When the pause menu (InGameMenu) exists: subscribes `onChanged` to its show-names toggle
    /// and returns true; false while there is no pause menu (the car asks again next frame).
    static inline std::function<bool(std::function<void(bool)> onChanged)> SubscribeShowNickNames;

    static void Reset() {
        InGameScene = nullptr;
        RaceIsStarted = nullptr;
        RegimeSettings = nullptr;
        IsMultiplayer = nullptr;
        HasRaceEntity = nullptr;
        PlayerNameOf = nullptr;
        LastCorrectPosition = nullptr;
        PlayCollisionSound = nullptr;
        SkidEffects = nullptr;
        IsRendererVisible = nullptr;
        MainCameraRotation = nullptr;
        HasUserControl = nullptr;
        NickNameKeyDown = nullptr;
        SetNameLabelText = nullptr;
        SubscribeShowNickNames = nullptr;
    }
};
