#pragma once
// What the AudioSystem asks of an output: voices that play one clip each with a gain, a pitch
// and a position relative to the listener (engine axes: +x right, +y up, +z ahead, metres).
// Internal to engine/audio.
#include <memory>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/math/Vector.h"

struct VoiceParams {
    float gain = 1.0f;
    float pitch = 1.0f;
    Vector3 position;  ///< relative to the listener
    float minDistance = 1.0f;
    float maxDistance = 500.0f;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual const char* Name() const = 0;
    /// A new voice id (> 0), or 0 when the output has no voice left.
    virtual int CreateVoice() = 0;
    virtual void DestroyVoice(int voice) = 0;
    virtual void Start(int voice, const AudioClipPtr& clip, bool loop, float offsetSeconds) = 0;
    virtual void Stop(int voice) = 0;
    virtual void SetParams(int voice, const VoiceParams& params) = 0;
    /// Renders interleaved stereo float frames; only the loopback output can, others return empty.
    virtual std::vector<float> Render(int frames) { (void)frames; return {}; }
};

std::unique_ptr<AudioBackend> MakeNullAudioBackend();
/// nullptr when no device can be opened.
std::unique_ptr<AudioBackend> MakeOpenALDeviceBackend();
/// nullptr when the OpenAL library has no ALC_SOFT_loopback.
std::unique_ptr<AudioBackend> MakeOpenALLoopbackBackend(int sampleRate);
