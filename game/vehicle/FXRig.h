#pragma once
// Builders of the game's effects with their default look and sound, for scene and car template
// builders:
//   FXRig::CreateController()          once per race scene, before the cars are created
//   FXRig::AttachCarEffects(car, opts) in a car template's recipe, after the CarController
//                                      (with its ExhaustPoints) has been added, before activation
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/render/ParticleSystem.h"
#include "game/vehicle/CarController.h"

class FXController;

/// An exhaust flame emitter: the CarController's BackFireParticles entry for a ParticleSystem.
class FXParticleEmitter : public Component, public IParticleEmitter {
public:
    void Emit(int count) override {
        if (auto* p = GetComponent<ParticleSystem>()) p->Emit(count);
    }
};

struct CarFXOptions {
    std::string EngineClip = "EngineLoop";  ///< clip name of the engine loop
    Ref<GameObject> Body;                   ///< rolled by BodyTilt; empty: no roll
    std::vector<Ref<GameObject>> PaintedParts;  ///< get SetColorForMaskMaterial
    Ref<GameObject> Projector;              ///< ground shadow kept level; may stay empty
};

namespace FXRig {
/// An "FXController" object with smoke and dust emitters, the skid trail template, the trail
/// and sound holders and the collision emitter template. GroundMask = the braking ground mask.
FXController* CreateController(Transform* parent = nullptr);
/// Engine and skid sources with a CarSoundController, backfire flames at every exhaust point,
/// BodyTilt, paint on the painted parts and the projector's stabiliser.
void AttachCarEffects(GameObject& car, const CarFXOptions& options);
}  // namespace FXRig
