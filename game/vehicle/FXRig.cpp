/*
 * Builds the effect objects in code: a complete scene controller, and the sounds, exhaust flames,
 * body tilt and paint components of a single car. CreateController makes the templates that
 * FXController later clones for trails and collision sounds, while AttachCarEffects gives a car
 * its own sources and flame emitters. The two meet only at run time, through CarHooks. Both depend
 * on order, because components read their fields when they wake.
 */
#include "game/vehicle/FXRig.h"

#include "engine/audio/AudioSource.h"
#include "engine/render/Material.h"
#include "game/config/B.h"
#include "game/vehicle/BodyTilt.h"
#include "game/vehicle/CarSoundController.h"
#include "game/vehicle/FXController.h"
#include "game/vehicle/ProjectorStabilizationTransform.h"
#include "game/vehicle/SetColorForMaskMaterial.h"

namespace {

// Unlit, see-through material without shadows, shared in style by smoke, skid marks and flames;
// the alpha of the colour sets how dense it looks.
std::shared_ptr<Material> SoftMaterial(const std::string& name, const Color& c) {
    auto m = Material::Create(name, c, 0.0f, ShadingModel::Unlit);
    m->Transparent = true;
    m->CastShadows = false;
    return m;
}

// Emitter for bursts: it does not loop, and EmitSmoke requests the particles. A puff starts near
// size 0.7, swells about fourfold to 2.8 and fades to zero alpha. Negative gravity lets it rise,
// positive lets it settle.
ParticleSystem* Smoke(const std::string& name, Transform* parent, const Color& color, float gravity) {
    GameObject* go = GameObject::Create(name, parent);
    auto* p = go->AddComponent<ParticleSystem>();
    p->SetSharedMaterial(SoftMaterial(name, color));
    p->StartLifetime = 2.2f;
    p->StartLifetimeRandom = 0.5f;
    p->StartSpeed = 0.7f;
    p->StartSize = 0.7f;
    p->StartSizeRandom = 0.2f;
    p->StartColor = color;
    p->ConeAngle = 35.0f;
    p->ShapeRadius = 0.15f;
    p->VelocityRandom = {0.3f, 0.1f, 0.3f};
    p->GravityModifier = gravity;
    p->Drag = 0.6f;
    p->EndSizeMultiplier = 4.0f;
    p->EndColor = Color(1, 1, 1, 0);
    p->MaxParticles = 600;
    p->Looping = false;
    p->CastShadows = false;
    return p;
}

// Positional source at full spatial blend; the caller adds clip and looping where needed.
AudioSource* Source(const std::string& name, Transform* parent, float minDistance) {
    GameObject* go = GameObject::Create(name, parent);
    auto* s = go->AddComponent<AudioSource>();
    s->SpatialBlend = 1.0f;
    s->MinDistance = minDistance;
    s->MaxDistance = 400.0f;
    return s;
}

}  // namespace

FXController* FXRig::CreateController(Transform* parent) {
    GameObject* root = GameObject::Create("FXController", parent);
    root->SetActive(false);  // every field is set before AwakeSingleton runs
    Transform* t = &root->GetTransform();
    auto* fx = root->AddComponent<FXController>();
    fx->AsphaltSmokeParticles = Smoke("AsphaltSmoke", t, Color(0.86f, 0.86f, 0.88f, 0.35f), -0.02f);
    fx->GroundSmokeParticles = Smoke("GroundDust", t, Color(0.58f, 0.47f, 0.32f, 0.45f), 0.05f);
    // Without layer settings the mask stays 0, so every layer gets the asphalt smoke.
    if (const GameBalance::LayerSettings* layers = B::LayerSettings()) fx->GroundMask = layers->BrakingGroundMask();

    GameObject* trail = GameObject::Create("SkidTrail", t);
    auto* tr = trail->AddComponent<TrailRenderer>();
    auto mark = SoftMaterial("SkidMark", Color(0.05f, 0.05f, 0.05f, 0.75f));
    mark->RenderQueue = 10;  // over the road surface
    tr->SetSharedMaterial(mark);
    tr->FadeTime = 6.0f;
    tr->StartWidth = tr->EndWidth = 0.22f;
    tr->StartColor = Color(1, 1, 1, 1);
    tr->EndColor = Color(1, 1, 1, 0);
    tr->MinVertexDistance = 0.15f;
    tr->Alignment = LineAlignment::Surface;
    tr->CastShadows = false;
    fx->TrailRef = trail;
    fx->TrailsHolder = GameObject::Create("Trails", t);

    AudioSource* ref = Source("CollisionSound", t, 5.0f);
    // Serves only as a template and stays inactive; the copies are activated when taken.
    ref->GetGameObject()->SetActive(false);
    fx->AudioSourceRef = ref;
    fx->SoundsHolder = GameObject::Create("CollisionSounds", t);
    // Wakes the controller with all references in place; AwakeSingleton then hides the trail
    // template and installs the hooks.
    root->SetActive(true);
    return fx;
}

// Call it while the car is inactive and after its ExhaustPoints are filled. CarSoundController
// silences a showroom car's sources in Awake, which needs both assigned by then, and the exhaust
// points are read once here.
void FXRig::AttachCarEffects(GameObject& car, const CarFXOptions& o) {
    Transform* t = &car.GetTransform();
    AudioSource* engine = Source("EngineSound", t, 6.0f);
    engine->SetClip(AudioClips::Find(o.EngineClip));
    engine->Loop = true;
    engine->PlayOnAwake = true;
    engine->Volume = 0.7f;
    // Gets no clip here, because UpdateSounds picks the asphalt or ground skid while the wheels
    // slip.
    AudioSource* skid = Source("SkidSound", t, 6.0f);
    skid->Loop = true;
    auto* sound = car.AddComponent<CarSoundController>();
    sound->EngineSource = engine;
    sound->SlipSource = skid;
    sound->EngineBackFireClip = AudioClips::Find(ClipNames::Backfire);

    if (auto* controller = car.GetComponent<CarController>()) {
        for (const Ref<GameObject>& point : controller->ExhaustPoints) {
            if (!point) continue;
            GameObject* flames = GameObject::Create("BackfireFlames", &point->GetTransform());
            // Turns the emitter's up axis to the exhaust point's back direction, so the flame
            // shoots out behind.
            flames->GetTransform().SetLocalRotation(Quaternion::FromToRotation(Vector3::Up(), Vector3::Back()));
            auto* p = flames->AddComponent<ParticleSystem>();
            auto fire = SoftMaterial("Flame", Color(1.0f, 0.55f, 0.15f, 0.9f));
            fire->SetColor("_EmissionColor", Color(1.0f, 0.45f, 0.1f, 1.0f));
            p->SetSharedMaterial(fire);
            // A short life keeps the flame small: at speed 4 a particle covers about 4 x 0.12 =
            // 0.48 units.
            p->StartLifetime = 0.12f;
            p->StartSpeed = 4.0f;
            p->StartSize = 0.25f;
            p->ConeAngle = 12.0f;
            p->StartColor = Color(1.0f, 0.8f, 0.3f, 1.0f);
            p->EndColor = Color(1.0f, 0.2f, 0.05f, 0.0f);
            p->EndSizeMultiplier = 1.8f;
            p->Looping = false;
            p->CastShadows = false;
            // Registers the emitter with the car controller, which owns the list of backfire
            // effects; a car without a controller gets no flames.
            controller->BackFireParticles.push_back(flames->AddComponent<FXParticleEmitter>());
        }
    }
    auto* tilt = car.AddComponent<BodyTilt>();
    tilt->Body = o.Body;
    // Parts that already carry the component are skipped, so a part listed twice or prepared
    // earlier does not get a second one.
    for (const Ref<GameObject>& part : o.PaintedParts)
        if (part && !part->GetComponent<SetColorForMaskMaterial>()) part->AddComponent<SetColorForMaskMaterial>();
    if (o.Projector) o.Projector->AddComponent<ProjectorStabilizationTransform>();
}
