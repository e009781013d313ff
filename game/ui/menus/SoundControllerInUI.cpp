/*
 * Plays interface sounds through one shared player that is made on first use. PlayAudioClip runs
 * CheckController, which makes a player when s_Instance holds none, and then hands the clip to
 * Play. Awake claims s_Instance and sets up SourceRef, whose settings Play copies to each source
 * it adds to the pool. OnDestroy gives the slot up, so a later sound can make a new player.
 */
#include "game/ui/menus/SoundControllerInUI.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Templates.h"
#include "game/config/B.h"

void SoundControllerInUI::PlayAudioClip(const AudioClipPtr& clip) {
    if (!clip) return;
    CheckController();
    if (SoundControllerInUI* s = s_Instance.Get()) s->Play(clip);
}

void SoundControllerInUI::PlayNamed(const char* clipName) { PlayAudioClip(AudioClips::Find(clipName)); }

void SoundControllerInUI::CheckController() {
    if (s_Instance) return;
    const GameBalance::ResourcesSettings* r = B::ResourcesSettings();
    const std::string name = r ? r->SoundControllerInUI() : "";
    // A template that is unnamed, unknown or fails to instantiate falls through to the bare object
    // below.
    if (!name.empty() && Templates::Has(name) && Instantiate(name)) return;
    GameObject::Create("SoundControllerInUI")->AddComponent<SoundControllerInUI>();
}

void SoundControllerInUI::Awake() {
    if (s_Instance && s_Instance.Get() != this) {
        Destroy(GetGameObject());
        return;
    }
    s_Instance = this;
    DontDestroyOnLoad(GetGameObject());
    if (!SourceRef) {
        GameObject* ref = GameObject::Create("SourceRef", &GetTransform());
        auto* src = ref->AddComponent<AudioSource>();
        src->OutputGroup = "UI";
        src->SpatialBlend = 0.0f;
        src->Volume = 0.6f;
        SourceRef = src;
    }
}

void SoundControllerInUI::OnDestroy() {
    // Only the registered player empties the slot; a duplicate destroyed by Awake leaves the first
    // one in place.
    if (s_Instance.Raw() == this) s_Instance.Reset();
}

void SoundControllerInUI::Play(const AudioClipPtr& clip) {
    AudioSource* source = nullptr;
    for (auto& s : m_SourcePool)
        if (s && !s->IsPlaying()) {
            source = s.Get();
            break;
        }
    if (!source) {
        AudioSource* ref = SourceRef.Get();
        GameObject* go = GameObject::Create("UISource " + std::to_string(m_SourcePool.size()), &GetTransform());
        source = go->AddComponent<AudioSource>();
        if (ref) {
            source->Volume = ref->Volume;
            source->OutputGroup = ref->OutputGroup;
            source->SpatialBlend = ref->SpatialBlend;
        }
        // The pool size is read before the add, so the first three sources get 0, 8 and 16.
        source->Priority = 8 * static_cast<int>(m_SourcePool.size());
        m_SourcePool.emplace_back(source);
    }
    source->SetClip(clip);
    source->Play();
}
