#pragma once
// The car's engine and skid sounds. Each frame:
//   engine pitch = EngineRPM / MaxRPM + PitchOffset (PitchOffset at 0 rpm, +1 at MaxRPM);
//   skid: silent while CurrentMaxSlip <= MinSlipSound; above it the clip is the ground skid when
//   the slipping wheel stands on a layer of LayerSettings.BrakingGroundMask, else the asphalt
//   skid; with a = CurrentMaxSlip / MaxSlipForSound, volume = a x 0.5 (growing past 0.5 beyond
//   MaxSlipForSound) and pitch = clamp(a, 0.75, 1).
// Backfires (the car's BackFireAction) play EngineBackFireClip once over the engine.
// Outside a race scene (and on a menu showroom model, whose car controller is off) both
// sources are stopped and the component switches itself off.
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "game/vehicle/CarController.h"

class CarSoundController : public Component {
public:
    AudioClipPtr EngineBackFireClip;
    float PitchOffset = 0.5f;    ///< engine pitch at 0 rpm
    Ref<AudioSource> EngineSource;  ///< looping engine sound
    Ref<AudioSource> SlipSource;    ///< skid sound
    float MinSlipSound = 0.15f;  ///< largest wheel slip above which the skid sounds
    float MaxSlipForSound = 1.0f;  ///< slip of full skid pitch (volume 0.5)
    Ref<::CarController> CarController;  ///< the car on the same object, found at creation

    void PlayBackfire();
    /// One frame of the engine and skid sounds from the car's figures (Update passes the car's
    /// EngineRPM, MaxRPM, CurrentMaxSlip and whether the slipping wheel is on braking ground).
    void UpdateSounds(float engineRpm, float maxRpm, float maxSlip, bool onBrakingGround);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    Action<>::Token m_BackfireToken = 0;
};
