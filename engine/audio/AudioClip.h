#pragma once
// Sound clips: mono 32-bit float samples at a fixed sample rate, and the process-wide registry
// of named clips. The game's clips are synthesised at start (AudioClips::RegisterBuiltIn) and
// authored data refers to them by name.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

class AudioClip final : public Object {
public:
    /// `samples` are mono, -1..1, at `frequency` samples per second (> 0).
    AudioClip(std::string name, std::vector<float> samples, int frequency);

    int Frequency() const { return m_Frequency; }
    int SampleCount() const { return static_cast<int>(m_Samples.size()); }
    /// Length in seconds at pitch 1.
    float Length() const { return m_Frequency > 0 ? static_cast<float>(m_Samples.size()) / m_Frequency : 0.0f; }
    const std::vector<float>& Samples() const { return m_Samples; }

private:
    std::vector<float> m_Samples;
    int m_Frequency;
};

using AudioClipPtr = std::shared_ptr<AudioClip>;

/// Names of the synthesised clips (content/settings refer to these).
namespace ClipNames {
inline constexpr const char* EngineLoop = "EngineLoop";            // four-cylinder loop, 150 Hz firing at pitch 1
inline constexpr const char* EngineLoopSport = "EngineLoopSport";  // brighter six-cylinder loop
inline constexpr const char* SkidAsphalt = "SkidAsphalt";          // tyre squeal, loop
inline constexpr const char* SkidGround = "SkidGround";            // gravel and dust rumble, loop
inline constexpr const char* ImpactCar = "ImpactCar";              // car against car: bright metal
inline constexpr const char* ImpactMetal = "ImpactMetal";          // guard rails, metal scenery
inline constexpr const char* ImpactBarrier = "ImpactBarrier";      // concrete walls, tyre stacks
inline constexpr const char* ImpactGround = "ImpactGround";        // ground, kerbs: a dull thud
inline constexpr const char* Backfire = "Backfire";
inline constexpr const char* UiClick = "UiClick";
inline constexpr const char* UiDown = "UiDown";
inline constexpr const char* UiUp = "UiUp";
inline constexpr const char* UiShow = "UiShow";
inline constexpr const char* UiHide = "UiHide";
}  // namespace ClipNames

class AudioClips {
public:
    /// Adds or replaces a clip under its own name.
    static void Register(AudioClipPtr clip);
    /// The clip of that name, or empty (no log line: callers decide whether it is an error).
    static AudioClipPtr Find(const std::string& name);
    /// Synthesises and registers every built-in clip once per process (about 20 ms).
    static void RegisterBuiltIn();
    static std::vector<std::string> Names();
};

/// Deterministic synthesis helpers (each clip seeds its own noise, so the game's random source
/// is never touched). Rates in samples per second.
namespace AudioSynth {
inline constexpr int kSampleRate = 44100;
AudioClipPtr Sine(const std::string& name, float hz, float seconds, int rate = kSampleRate);
/// Seamless loop of an engine: firing frequency `firingHz` at pitch 1, `cylinders` 4 or 6.
AudioClipPtr EngineLoop(const std::string& name, float firingHz, int cylinders, uint32_t seed);
AudioClipPtr SkidAsphalt(const std::string& name);
AudioClipPtr SkidGround(const std::string& name);
/// ring: 0 dull thud .. 1 metallic ring; seconds: length of the tail.
AudioClipPtr Impact(const std::string& name, float ring, float lowHz, float seconds, uint32_t seed);
AudioClipPtr Backfire(const std::string& name);
/// A short tone sweeping from `fromHz` to `toHz`.
AudioClipPtr Blip(const std::string& name, float fromHz, float toHz, float seconds);
}  // namespace AudioSynth
