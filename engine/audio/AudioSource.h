#pragma once
// AudioSource: a component that plays clips at its object's position; AudioListener: the point
// the scene is heard from. Playback state is kept here in seconds of clip time and advanced by
// the AudioSystem at the end of each frame (docs/frame.md step 10) by real time x pitch, so
// IsPlaying() means the same on every backend, headless included. Sources keep playing while
// the time scale is 0; the mixer's pause snapshot quietens them instead.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

class AudioSource final : public Component {
public:
    AudioSource();
    ~AudioSource() override;

    // Settings. Volume 0..1; Pitch > 0 scales speed and frequency (2 = an octave up);
    // SpatialBlend 0 = heard at the listener (interface, 2D) .. 1 = fully placed in 3D.
    float Volume = 1.0f;
    float Pitch = 1.0f;
    bool Loop = false;
    bool PlayOnAwake = false;
    bool Mute = false;
    float SpatialBlend = 0.0f;
    float MinDistance = 1.0f;    ///< metres within which the volume is not attenuated
    float MaxDistance = 500.0f;  ///< metres beyond which it is attenuated no further
    int Priority = 128;          ///< 0 most important .. 256 least (kept for the pools that set it)
    std::string OutputGroup = "Game";  ///< mixer group: "Game" or "UI" (see AudioMixer)

    const AudioClipPtr& Clip() const { return m_Clip; }
    /// A different clip stops the source; the same clip changes nothing.
    void SetClip(AudioClipPtr clip);

    /// Plays the clip from its start (restarts when already playing). No clip: nothing happens.
    void Play();
    void Stop();
    /// Plays a clip once over whatever this source plays, at Volume x volumeScale.
    void PlayOneShot(AudioClipPtr clip, float volumeScale = 1.0f);
    /// The main clip or a one-shot is sounding.
    bool IsPlaying() const { return m_Playing || !m_OneShots.empty(); }
    /// Seconds into the main clip.
    float Time() const { return m_Time; }

    void OnEnable() override;
    void OnDisable() override;

    // Used by the AudioSystem.
    struct OneShot {
        uint64_t id;
        AudioClipPtr clip;
        float volumeScale;
        float time;
    };
    const std::vector<OneShot>& OneShots() const { return m_OneShots; }
    bool MainPlaying() const { return m_Playing; }
    uint64_t PlayGeneration() const { return m_Generation; }
    /// Moves playback on by `realSeconds` x pitch; non-looping clips stop at their end.
    void Advance(float realSeconds);
    /// Every live source in creation order.
    static const std::vector<AudioSource*>& All();

private:
    AudioClipPtr m_Clip;
    bool m_Playing = false;
    float m_Time = 0.0f;
    uint64_t m_Generation = 0;
    std::vector<OneShot> m_OneShots;
};

class AudioListener final : public Component {
public:
    AudioListener();
    ~AudioListener() override;
    /// The first active and enabled listener in creation order, or nullptr.
    static AudioListener* Active();

private:
    static std::vector<AudioListener*>& Registry();
    friend class AudioSystem;
};
