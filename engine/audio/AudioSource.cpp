/*
 * Keeps playback state as plain numbers, without touching an output. Play, Stop and PlayOneShot
 * change that state, Advance moves it on in clip time, and the AudioSystem reads it to drive real
 * voices. Sources and listeners add themselves to static lists on construction and leave them on
 * destruction.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

namespace {
std::vector<AudioSource*>& SourceRegistry() {
    static std::vector<AudioSource*> all;
    return all;
}
uint64_t g_NextOneShot = 1;
}  // namespace

AudioSource::AudioSource() { SourceRegistry().push_back(this); }
AudioSource::~AudioSource() { std::erase(SourceRegistry(), this); }
const std::vector<AudioSource*>& AudioSource::All() { return SourceRegistry(); }

void AudioSource::SetClip(AudioClipPtr clip) {
    if (clip == m_Clip) return;
    m_Clip = std::move(clip);
    m_Playing = false;
    m_Time = 0.0f;
}

void AudioSource::Play() {
    if (!m_Clip || !IsActiveAndEnabled()) return;
    m_Playing = true;
    m_Time = 0.0f;
    // A restart leaves m_Playing true, so this counter is what tells the AudioSystem to start the
    // voice again.
    ++m_Generation;
}

void AudioSource::Stop() {
    m_Playing = false;
    m_Time = 0.0f;
    m_OneShots.clear();
}

void AudioSource::PlayOneShot(AudioClipPtr clip, float volumeScale) {
    if (!clip || !IsActiveAndEnabled()) return;
    m_OneShots.push_back({g_NextOneShot++, std::move(clip), volumeScale, 0.0f});
}

void AudioSource::OnEnable() {
    if (PlayOnAwake && m_Clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::Advance(float realSeconds) {
    float step = realSeconds * std::max(0.0f, Pitch);
    if (m_Playing && m_Clip) {
        float length = m_Clip->Length();
        m_Time += step;
        if (m_Time >= length) {
            // fmod also covers a step longer than the clip: 4.5 s into a 2 s loop becomes 0.5 s. A
            // clip of zero length stops instead, as fmod by zero gives NaN.
            if (Loop && length > 0.0f) m_Time = std::fmod(m_Time, length);
            else {
                m_Playing = false;
                m_Time = 0.0f;
            }
        }
    }
    for (auto& s : m_OneShots) s.time += step;
    // Dropping a finished one-shot here makes the next Sync destroy its voice.
    std::erase_if(m_OneShots, [](const OneShot& s) { return s.time >= s.clip->Length(); });
}

AudioListener::AudioListener() { Registry().push_back(this); }
AudioListener::~AudioListener() { std::erase(Registry(), this); }

std::vector<AudioListener*>& AudioListener::Registry() {
    static std::vector<AudioListener*> all;
    return all;
}

AudioListener* AudioListener::Active() {
    for (AudioListener* l : Registry())
        if (l->IsActiveAndEnabled()) return l;
    return nullptr;
}
