#include "game/vehicle/CarSoundController.h"

#include "engine/physics/Collider.h"
#include "game/config/B.h"
#include "game/config/MaskExtentions.h"

void CarSoundController::Awake() {
    CarController = GetComponent<::CarController>();
    // A showroom model in a menu: no race controller, or its car controller is switched off (the
    // menu's car templates are built that way, and without a race controller the controller
    // switches itself off in its own Awake, which runs first).
    const bool showcase = !CarHooks::InRaceScene() || (CarController && !CarController->Enabled());
    if (showcase) {
        // The sources may not be enabled yet (children enable after their parent): keep them
        // from starting on their own as well.
        for (AudioSource* s : {EngineSource.Get(), SlipSource.Get()}) {
            if (!s) continue;
            s->PlayOnAwake = false;
            s->Stop();
        }
        SetEnabled(false);
        return;
    }
    if (CarController) {
        Ref<CarSoundController> self(this);
        m_BackfireToken = CarController->BackFireAction.Add([self] {
            if (self) self->PlayBackfire();
        });
    }
}

void CarSoundController::OnDestroy() {
    if (CarController && m_BackfireToken) CarController->BackFireAction.Remove(m_BackfireToken);
}

void CarSoundController::PlayBackfire() {
    if (EngineSource && EngineBackFireClip) EngineSource->PlayOneShot(EngineBackFireClip);
}

void CarSoundController::Update() {
    ::CarController* car = CarController.Get();
    if (!car) return;
    bool onBrakingGround = false;
    if (car->CurrentMaxSlip() > MinSlipSound) {
        const Wheel& wheel = car->Wheels()[static_cast<size_t>(car->CurrentMaxSlipWheelIndex() & 3)];
        const GameBalance::LayerSettings* layers = B::LayerSettings();
        Collider* ground = wheel.Hit.collider.Get();
        onBrakingGround = ground && layers &&
                          MaskExtentions::LayerInMask(layers->BrakingGroundMask(), ground->GetGameObject()->Layer());
    }
    UpdateSounds(car->EngineRPM(), car->GetMaxRPM(), car->CurrentMaxSlip(), onBrakingGround);
}

void CarSoundController::UpdateSounds(float engineRpm, float maxRpm, float maxSlip, bool onBrakingGround) {
    if (AudioSource* engine = EngineSource.Get())
        engine->Pitch = (maxRpm > 0.0f ? engineRpm / maxRpm : 0.0f) + PitchOffset;
    AudioSource* slip = SlipSource.Get();
    if (!slip) return;
    if (!(maxSlip > MinSlipSound)) {
        slip->Stop();
        return;
    }
    const GameBalance::SoundSettings* sounds = B::SoundSettings();
    std::string clip = onBrakingGround ? (sounds ? sounds->GroundSlip() : std::string(ClipNames::SkidGround))
                                       : (sounds ? sounds->AsphaltSlip() : std::string(ClipNames::SkidAsphalt));
    slip->SetClip(AudioClips::Find(clip));
    if (!slip->IsPlaying()) slip->Play();
    float a = MaxSlipForSound > 0.0f ? maxSlip / MaxSlipForSound : 1.0f;
    slip->Volume = a * 0.5f;
    slip->Pitch = Mathf::Clamp(a, 0.75f, 1.0f);
}
