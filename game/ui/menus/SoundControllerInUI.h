#pragma once
// The interface sound player: at most one lives, kept across scene changes, and plays each
// interface sound on a source of its own from a pool that grows only while sounds overlap.
// Its sources play on the mixer's "UI" group, so the pause snapshot keeps them audible and the
// UI volume setting controls them.
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

class AudioSource;

class SoundControllerInUI : public Component {
public:
    /// Template source, cloned for the pool (made at creation when not set).
    Ref<AudioSource> SourceRef;

    /// Plays an interface sound; a null clip does nothing (and creates no player).
    static void PlayAudioClip(const AudioClipPtr& clip);
    /// Plays the built-in interface clip of that name (ClipNames::UiClick, ...).
    static void PlayNamed(const char* clipName);
    /// Makes sure a player exists (from the resources settings' template, else a bare one).
    static void CheckController();
    static SoundControllerInUI* Instance() { return s_Instance.Get(); }

    void Play(const AudioClipPtr& clip);
    const std::vector<Ref<AudioSource>>& SourcePool() const { return m_SourcePool; }

    void Awake() override;
    void OnDestroy() override;

private:
    std::vector<Ref<AudioSource>> m_SourcePool;
    static inline Ref<SoundControllerInUI> s_Instance;
};
