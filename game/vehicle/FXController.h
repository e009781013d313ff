#pragma once
// The scene-wide pools of car effects: tyre smoke and dust emitters, skid trails that fade
// where they were drawn before they are reused, and collision sound emitters (at most
// MaxAudioSources, one sound per car per MinTimeBetweenSounds seconds of game time, none for
// cars off screen). One per race scene (Singleton); it serves the wheels through
// CarHooks::SkidEffects and the cars' CollisionAction through CarHooks::PlayCollisionSound,
// both set in AwakeSingleton and cleared when it is destroyed.
//
// FXRig::CreateController builds a complete one with the game's default look and sound.
#include <deque>
#include <set>

#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "engine/render/ParticleSystem.h"
#include "game/config/Singleton.h"
#include "game/vehicle/CarController.h"

class FXController : public Singleton<FXController>, public ISkidEffects {
public:
    // ---- authored ----
    Ref<ParticleSystem> AsphaltSmokeParticles;  ///< smoke of tyres on hard ground
    Ref<ParticleSystem> GroundSmokeParticles;   ///< dust of tyres on soft ground
    int GroundMask = 0;                         ///< layers that count as soft ground (bit n = layer n)
    Ref<GameObject> TrailRef;                   ///< skid trail template (a TrailRenderer); hidden at creation
    Ref<GameObject> TrailsHolder;               ///< parent of pooled trails
    Ref<AudioSource> AudioSourceRef;            ///< collision emitter template
    Ref<GameObject> SoundsHolder;               ///< parent of collision emitters
    int MaxAudioSources = 10;                   ///< most collision emitters ever created
    float MinTimeBetweenSounds = 1.0f;          ///< s of silence per car after a collision sound

    // ---- pools ----
    std::deque<Ref<GameObject>> FreeTrails;
    std::set<uint64_t> InPlayingCollissionCars;  ///< instance ids of cars in their silent time
    std::deque<Ref<AudioSource>> FreeAudioSources;
    int SourceCount = 0;

    /// GroundSmokeParticles for a layer in GroundMask, else AsphaltSmokeParticles.
    ParticleSystem* GetParticles(int layer) const;
    /// An idle trail, or a new one made from TrailRef under TrailsHolder; moved to `position`
    /// and activated.
    GameObject* GetTrail(const Vector3& position) override;
    /// Leaves the trail where it was drawn for its fade time, then clears, hides and pools it.
    void SetFreeTrail(GameObject* trail) override;
    void EmitSmoke(int layer, const Vector3& position, int count) override;
    /// Subscribed to every car's CollisionAction; `collision` is nullptr for a reset by trigger.
    void PlayCollisionSound(CarController& car, const Collision* collision);

    void OnDestroy() override;

protected:
    void AwakeSingleton() override;

private:
    Routine ReturnTrail(Ref<GameObject> trail, float seconds);
    Routine PlayAndFree(Ref<AudioSource> source);
    Routine ReleaseCar(uint64_t car);
    AudioSource* TakeAudioSource();

    const Collision* m_LastCollision = nullptr;  // compared, never read through
    uint64_t m_LastCollisionCar = 0;
    int m_LastCollisionFrame = -1;
};
