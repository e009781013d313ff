#pragma once
// The audio system: a WorldSystem that, at the end of every frame (docs/frame.md step 10),
// advances the mixer and every AudioSource by the frame's real time and hands the sounding
// ones to the output, placed relative to the active AudioListener.
//
// Outputs: Device (OpenAL Soft's default device; falls back to Null with one warning when none
// can be opened, so a machine without sound never fails), Null (nothing is heard; playback
// state still advances, as headless runs need), Loopback (OpenAL Soft renders on demand into
// memory through ALC_SOFT_loopback: exact, for tests).
//
//   World world;
//   world.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
#include <map>
#include <memory>
#include <vector>

#include "engine/core/World.h"

class AudioBackend;
class AudioSource;

enum class AudioOutput { Null, Device, Loopback };

class AudioSystem final : public WorldSystem {
public:
    explicit AudioSystem(AudioOutput output = AudioOutput::Device, int loopbackRate = 44100);
    ~AudioSystem() override;

    /// The system of the current world, or nullptr.
    static AudioSystem* Current();

    AudioOutput Output() const { return m_Output; }
    /// "null", "openal" or "loopback".
    const char* BackendName() const;
    int LoopbackRate() const { return m_Rate; }
    /// Loopback only: renders `frames` stereo frames (interleaved L, R) of what plays now.
    std::vector<float> Render(int frames);
    /// Voices handed to the output (sounding sources and one-shots).
    int VoiceCount() const;

    void EndFrame() override;
    void Shutdown() override;

private:
    struct SourceVoices {
        int main = 0;
        uint64_t generation = 0;  // play generation the main voice was started for
        bool mainStarted = false;
        std::map<uint64_t, int> oneShots;
        bool seen = false;
    };
    void Sync(AudioSource& source, SourceVoices& voices);

    AudioOutput m_Output;
    int m_Rate;
    std::unique_ptr<AudioBackend> m_Backend;
    std::map<uint64_t, SourceVoices> m_Voices;  // by the source's instance id
};
