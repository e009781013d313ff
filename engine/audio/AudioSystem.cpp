/*
 * Mirrors the playback state of the sources onto backend voices once per frame. EndFrame updates
 * the mixer first so that Sync uses this frame's gains, then syncs and advances each live source,
 * and finally frees the voices of sources that were not visited. m_Voices, keyed by instance id,
 * remembers which voice belongs to which source and one-shot between frames.
 */
#include "engine/audio/AudioSystem.h"

#include <algorithm>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

AudioSystem::AudioSystem(AudioOutput output, int loopbackRate) : m_Output(output), m_Rate(loopbackRate) {
    AudioClips::RegisterBuiltIn();
    if (output == AudioOutput::Device) {
        m_Backend = MakeOpenALDeviceBackend();
        if (!m_Backend) {
            Log::Warning("No audio device: sound is off");
            m_Output = AudioOutput::Null;
        }
    } else if (output == AudioOutput::Loopback) {
        m_Backend = MakeOpenALLoopbackBackend(loopbackRate);
        if (!m_Backend) {
            Log::Warning("OpenAL loopback device not available: sound is off");
            m_Output = AudioOutput::Null;
        }
    }
    // Covers the Null output as well as both failed openings.
    if (!m_Backend) m_Backend = MakeNullAudioBackend();
}

AudioSystem::~AudioSystem() { Shutdown(); }

AudioSystem* AudioSystem::Current() { return World::Exists() ? World::Current().GetSystem<AudioSystem>() : nullptr; }

const char* AudioSystem::BackendName() const { return m_Backend ? m_Backend->Name() : "null"; }

std::vector<float> AudioSystem::Render(int frames) { return m_Backend ? m_Backend->Render(frames) : std::vector<float>{}; }

int AudioSystem::VoiceCount() const {
    int n = 0;
    // Counts main voices that are started, not merely held: a stopped source keeps its voice for
    // reuse.
    for (auto& [id, v] : m_Voices) n += (v.mainStarted ? 1 : 0) + static_cast<int>(v.oneShots.size());
    return n;
}

void AudioSystem::Shutdown() {
    if (!m_Backend) return;
    for (auto& [id, v] : m_Voices) {
        if (v.main) m_Backend->DestroyVoice(v.main);
        for (auto& [shot, voice] : v.oneShots) m_Backend->DestroyVoice(voice);
    }
    // Voices go before the backend that owns them. Afterwards the null backend makes EndFrame and
    // a second Shutdown return at once.
    m_Voices.clear();
    m_Backend.reset();
}

void AudioSystem::EndFrame() {
    if (!m_Backend) return;
    const float dt = Time::UnscaledDeltaTime();
    AudioMixer::Update(dt);
    for (auto& [id, v] : m_Voices) v.seen = false;
    for (AudioSource* s : AudioSource::All()) {
        if (!s->GetGameObject() || s->IsDestroyed()) continue;
        SourceVoices& v = m_Voices[s->InstanceId()];
        v.seen = true;
        // Sync must precede Advance. Otherwise a new sound would start one frame late in its clip,
        // and one shorter than the frame would be dropped before getting a voice.
        Sync(*s, v);
        s->Advance(dt);
    }
    for (auto it = m_Voices.begin(); it != m_Voices.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        if (it->second.main) m_Backend->DestroyVoice(it->second.main);
        for (auto& [shot, voice] : it->second.oneShots) m_Backend->DestroyVoice(voice);
        it = m_Voices.erase(it);
    }
}

void AudioSystem::Sync(AudioSource& s, SourceVoices& v) {
    VoiceParams p;
    Vector3 listenerPos;
    Quaternion listenerRot;
    if (AudioListener* l = AudioListener::Active()) {
        listenerPos = l->GetTransform().Position();
        listenerRot = l->GetTransform().Rotation();
    }
    float blend = Mathf::Clamp01(s.SpatialBlend);
    // Turns the world offset into the listener's axes, then shrinks it by the blend: a source 10 m
    // ahead at blend 0.5 is placed 5 m ahead, and at 0 it sits on the listener.
    p.position = Quaternion::Inverse(listenerRot) * (s.GetTransform().Position() - listenerPos) * blend;
    p.pitch = std::max(0.001f, s.Pitch);
    p.minDistance = std::max(0.01f, s.MinDistance);
    // Keeps the range ordered: a minimum of 5 with a maximum of 2 yields 5 for both.
    p.maxDistance = std::max(p.minDistance, s.MaxDistance);
    const float gain = s.Mute ? 0.0f : std::max(0.0f, s.Volume) * AudioMixer::OutputGain(s.OutputGroup);

    if (s.MainPlaying() && s.Clip()) {
        if (!v.main) v.main = m_Backend->CreateVoice();
        if (v.main) {
            p.gain = gain;
            m_Backend->SetParams(v.main, p);
            if (!v.mainStarted || v.generation != s.PlayGeneration()) {
                // Parameters are set before this so that the first samples already have the right
                // gain and place. If no voice was free, later frames try again, and Time() makes
                // the late start join where the clip would be by then.
                m_Backend->Start(v.main, s.Clip(), s.Loop, s.Time());
                v.mainStarted = true;
                v.generation = s.PlayGeneration();
            }
        }
    } else if (v.mainStarted) {
        m_Backend->Stop(v.main);
        v.mainStarted = false;
    }

    const auto& shots = s.OneShots();
    // Finished one-shots are released before new ones are created, so their voices can be reused
    // in the same frame.
    for (auto it = v.oneShots.begin(); it != v.oneShots.end();) {
        bool live = std::any_of(shots.begin(), shots.end(), [&](const AudioSource::OneShot& o) { return o.id == it->first; });
        if (live) {
            ++it;
        } else {
            m_Backend->DestroyVoice(it->second);
            it = v.oneShots.erase(it);
        }
    }
    for (const auto& shot : shots) {
        auto it = v.oneShots.find(shot.id);
        if (it == v.oneShots.end()) {
            int voice = m_Backend->CreateVoice();
            // The shot stays out of the map, so the next frame tries again from its advanced time
            // if it is still alive.
            if (!voice) continue;
            p.gain = gain * std::max(0.0f, shot.volumeScale);
            m_Backend->SetParams(voice, p);
            m_Backend->Start(voice, shot.clip, false, shot.time);
            v.oneShots[shot.id] = voice;
        } else {
            p.gain = gain * std::max(0.0f, shot.volumeScale);
            m_Backend->SetParams(it->second, p);
        }
    }
}
