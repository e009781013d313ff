/*
 * Hands out pooled skid trails and collision sound sources, and emits tyre smoke from two shared
 * emitters. Wheels reach it through the CarHooks functions installed at creation, and cars through
 * their collision notifications. A borrowed object leaves its pool, is used, and comes back
 * through a coroutine once its fade or clip has ended, so the pools hold idle objects and grow on
 * demand. The pools keep Refs, which are tested on the way out because a pooled object can be
 * destroyed while it waits.
 */
#include "game/vehicle/FXController.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "game/config/B.h"
#include "game/config/MaskExtentions.h"

void FXController::AwakeSingleton() {
    if (TrailRef) TrailRef->SetActive(false);
    // The hooks look the instance up on each call instead of capturing this, so a stored function
    // never holds a pointer to a destroyed controller.
    CarHooks::SkidEffects = [] { return static_cast<ISkidEffects*>(FXController::Instance()); };
    CarHooks::PlayCollisionSound = [](CarController& car, const Collision* collision) {
        if (FXController* fx = FXController::Instance()) fx->PlayCollisionSound(car, collision);
    };
    // Cars that started before this controller existed (it was built into a scene loaded after
    // the track's) never subscribed themselves: subscribe them here. A car that did subscribe
    // then hears each collision twice in the same call; PlayCollisionSound drops the repeat.
    for (CarController* car : GameObject::FindObjectsOfType<CarController>(true))
        car->CollisionAction.Add([](CarController& c, const Collision* collision) {
            if (FXController* fx = FXController::Instance()) fx->PlayCollisionSound(c, collision);
        });
}

// Clears the hooks only if this object is the registered instance; a duplicate being destroyed
// must not cut off the controller that is in use.
void FXController::OnDestroy() {
    if (Instance() != this) return;
    CarHooks::SkidEffects = nullptr;
    CarHooks::PlayCollisionSound = nullptr;
}

// GroundMask is a bit mask: with the value 512 (bit 9), layer 9 gives the ground dust and layer 8
// the asphalt smoke. The result is null when that emitter was not assigned.
ParticleSystem* FXController::GetParticles(int layer) const {
    return MaskExtentions::LayerInMask(GroundMask, layer) ? GroundSmokeParticles.Get() : AsphaltSmokeParticles.Get();
}

void FXController::EmitSmoke(int layer, const Vector3& position, int count) {
    ParticleSystem* p = GetParticles(layer);
    if (!p) return;
    // The wheels share one emitter per kind of ground, so it has to be moved before each burst.
    p->GetTransform().SetPosition(position);
    p->Emit(count);
}

namespace {

/// A new trail with the template's look (the engine has no object cloning; a trail is its
/// TrailRenderer settings and material).
GameObject* CloneTrail(GameObject& ref, Transform* parent) {
    GameObject* go = GameObject::Create(ref.Name(), parent);
    // Stays inactive until GetTrail has placed it, so no trail starts at the parent's position.
    go->SetActive(false);
    go->SetLayer(ref.Layer());
    auto* dst = go->AddComponent<TrailRenderer>();
    if (auto* src = ref.GetComponent<TrailRenderer>()) {
        dst->SetSharedMaterial(src->SharedMaterial());
        dst->FadeTime = src->FadeTime;
        dst->StartWidth = src->StartWidth;
        dst->EndWidth = src->EndWidth;
        dst->StartColor = src->StartColor;
        dst->EndColor = src->EndColor;
        dst->MinVertexDistance = src->MinVertexDistance;
        dst->Alignment = src->Alignment;
        dst->Up = src->Up;
        dst->SurfaceOffset = src->SurfaceOffset;
        dst->CastShadows = src->CastShadows;
        dst->ReceiveShadows = src->ReceiveShadows;
    }
    return go;
}

// Copies the listed settings of the template onto a new inactive object; settings not listed, such
// as Loop, keep the component's defaults. TakeAudioSource activates it.
AudioSource* CloneSource(const AudioSource& ref, Transform* parent) {
    GameObject* go = GameObject::Create(ref.GetGameObject()->Name(), parent);
    go->SetActive(false);
    auto* s = go->AddComponent<AudioSource>();
    s->Volume = ref.Volume;
    s->Pitch = ref.Pitch;
    s->SpatialBlend = ref.SpatialBlend;
    s->MinDistance = ref.MinDistance;
    s->MaxDistance = ref.MaxDistance;
    s->Priority = ref.Priority;
    s->OutputGroup = ref.OutputGroup;
    s->SetClip(ref.Clip());
    return s;
}

}  // namespace

GameObject* FXController::GetTrail(const Vector3& position) {
    GameObject* trail = nullptr;
    // Entries whose object was destroyed are dropped until a live trail is found or the pool is
    // empty.
    while (!trail && !FreeTrails.empty()) {
        trail = FreeTrails.front().Get();
        FreeTrails.pop_front();
    }
    if (!trail) {
        if (!TrailRef) return nullptr;
        trail = CloneTrail(*TrailRef, TrailsHolder ? &TrailsHolder->GetTransform() : nullptr);
    }
    // Position comes before activation, so the trail begins at the new place and not where it was
    // last used.
    trail->GetTransform().SetPosition(position);
    trail->SetActive(true);
    return trail;
}

void FXController::SetFreeTrail(GameObject* trail) {
    if (!trail) return;
    // Detaches the trail from whatever carried it; true keeps its world position, so the mark
    // stays on the road while the car drives on.
    trail->GetTransform().SetParent(TrailsHolder ? &TrailsHolder->GetTransform() : nullptr, true);
    auto* renderer = trail->GetComponent<TrailRenderer>();
    // The trail is out of the pool during its fade: with a FadeTime of 6 it can be reused 6
    // seconds later. Without a renderer there is nothing to fade and the wait is 0.
    StartRoutine(ReturnTrail(Ref<GameObject>(trail), renderer ? renderer->FadeTime : 0.0f));
}

Routine FXController::ReturnTrail(Ref<GameObject> trail, float seconds) {
    co_await WaitForSeconds(seconds);
    GameObject* t = trail.Get();
    if (!t) co_return;
    // Old points are cleared before the trail is pooled, otherwise the previous mark would show
    // again at its next use.
    if (auto* renderer = t->GetComponent<TrailRenderer>()) renderer->Clear();
    t->SetActive(false);
    FreeTrails.push_back(trail);
}

// Prefers an idle source and creates one only while SourceCount is below MaxAudioSources. Returns
// null when the limit is reached with all sources busy, or when there is no template. The caller
// must give the source back through PlayAndFree.
AudioSource* FXController::TakeAudioSource() {
    while (!FreeAudioSources.empty()) {
        AudioSource* s = FreeAudioSources.front().Get();
        FreeAudioSources.pop_front();
        if (s) return s;
    }
    if (SourceCount >= MaxAudioSources || !AudioSourceRef) return nullptr;
    AudioSource* s = CloneSource(*AudioSourceRef, SoundsHolder ? &SoundsHolder->GetTransform() : nullptr);
    s->GetGameObject()->SetActive(true);
    ++SourceCount;
    return s;
}

void FXController::PlayCollisionSound(CarController& car, const Collision* collision) {
    // The same pointer alone does not prove a repeat, since its address may be reused, so car and
    // frame must match too. A null collision never counts as a repeat.
    if (collision && collision == m_LastCollision && car.InstanceId() == m_LastCollisionCar &&
        Time::FrameCount() == m_LastCollisionFrame)
        return;  // the same notification reached us through two subscriptions
    m_LastCollision = collision;
    m_LastCollisionCar = car.InstanceId();
    m_LastCollisionFrame = Time::FrameCount();
    // A car still in its silent time is turned away before a source is taken, so nothing has to be
    // returned here.
    if (!collision || !car.CarIsVisible() || InPlayingCollissionCars.count(car.InstanceId())) return;
    AudioSource* source = TakeAudioSource();
    if (!source) {
        Log::Warning("No free SoundSources");
        return;
    }
    source->GetTransform().SetPosition(collision->ContactCount() > 0 ? collision->GetContact(0).point
                                                                     : car.GetTransform().Position());
    const GameBalance::SoundSettings* sound = B::SoundSettings();
    int layer = collision->gameObject ? collision->gameObject->Layer() : 0;
    source->SetClip(sound ? AudioClips::Find(sound->GetAudioClipCollision(layer)) : nullptr);
    float multiplier = sound ? sound->CollisionSoundMultiplier() : 40.0f;
    // Volume grows with impact speed: at a multiplier of 40, a relative speed of 10 gives 0.25,
    // and 40 or more gives 1. A multiplier of 0 or less gives full volume and avoids the division.
    source->Volume = Mathf::Clamp01(multiplier > 0.0f ? collision->relativeVelocity.Magnitude() / multiplier : 1.0f);
    StartRoutine(PlayAndFree(Ref<AudioSource>(source)));
    // The silent time starts only once a source was found; after the warning above, the car's next
    // collision may try again.
    InPlayingCollissionCars.insert(car.InstanceId());
    StartRoutine(ReleaseCar(car.InstanceId()));
}

Routine FXController::PlayAndFree(Ref<AudioSource> source) {
    // Without a clip nothing is played and the source goes straight back to the pool.
    if (AudioSource* s = source.Get(); s && s->Clip()) {
        s->Play();
        co_await WaitForSeconds(s->Clip()->Length());
    }
    // Tested again because the source may have been destroyed during the wait.
    if (source) FreeAudioSources.push_back(source);
}

// Takes the id and not a pointer, so the entry is removed even if the car is gone by then.
Routine FXController::ReleaseCar(uint64_t car) {
    co_await WaitForSeconds(MinTimeBetweenSounds);
    InPlayingCollissionCars.erase(car);
}
