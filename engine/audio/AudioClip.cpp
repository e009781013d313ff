/*
 * Computes sound effects sample by sample and keeps finished clips in one process-wide map.
 * RegisterBuiltIn drives it: the AudioSynth functions it calls fill a buffer from sines and seeded
 * noise, Make levels the buffer and wraps it in a clip, and Register stores it for Find. Looping
 * sounds render extra samples and pass through LoopCrossfade before Make. The map has no lock, so
 * registration and lookup belong on one thread.
 */
#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/Random.h"
#include "engine/math/Mathf.h"

// A frequency of zero or below is stored as 1, so Length() has a usable divisor.
AudioClip::AudioClip(std::string name, std::vector<float> samples, int frequency)
    : Object(std::move(name)), m_Samples(std::move(samples)), m_Frequency(frequency > 0 ? frequency : 1) {}

namespace {

// Built on first use, so clips can be registered even during static initialisation. The ordered
// map makes Names() come out sorted.
std::map<std::string, AudioClipPtr>& Registry() {
    static std::map<std::string, AudioClipPtr> clips;
    return clips;
}

constexpr float kTwoPi = 2.0f * Mathf::PI;

// Scales the loudest sample to 0.9 in magnitude: a peak of 1.8 gives a factor of 0.5. A silent or
// empty buffer returns early, because dividing by its peak would blow up.
void Normalize(std::vector<float>& s, float peak = 0.9f) {
    float m = 0.0f;
    for (float v : s) m = std::max(m, std::fabs(v));
    if (m < 1e-9f) return;
    float k = peak / m;
    for (float& v : s) v *= k;
}

/// Makes a buffer loop without a click: the `fade` samples after the loop end are blended
/// into its start, then cut off.
std::vector<float> LoopCrossfade(std::vector<float> s, int loopLength, int fade) {
    // The buffer must hold at least loopLength + fade samples. At i = 0 the weight is 0, so the
    // first sample becomes s[loopLength], the natural successor of the last one kept; towards i =
    // fade the original start takes over. With 44100 and 2205, a buffer of 46305 samples shrinks
    // to 44100.
    for (int i = 0; i < fade; ++i) {
        float t = static_cast<float>(i) / fade;
        s[i] = s[i] * t + s[loopLength + i] * (1.0f - t);
    }
    s.resize(loopLength);
    return s;
}

/// One-pole low-pass state.
struct LowPass {
    float a, y = 0.0f;
    // The coefficient is the share of the gap to the input closed per sample: 900 Hz at 44100
    // gives 1 - exp(-0.128), about 0.12. A higher cutoff moves it towards 1 and lets more treble
    // through.
    LowPass(float cutoffHz, int rate) : a(1.0f - std::exp(-kTwoPi * cutoffHz / rate)) {}
    float operator()(float x) { return y += a * (x - y); }
};

float Noise(RandomSource& r) { return r.Value() * 2.0f - 1.0f; }

AudioClipPtr Make(const std::string& name, std::vector<float> s) {
    Normalize(s);
    return std::make_shared<AudioClip>(name, std::move(s), AudioSynth::kSampleRate);
}

}  // namespace

void AudioClips::Register(AudioClipPtr clip) {
    if (!clip) return;
    // std::move is only a cast here; the pointer is emptied inside the assignment, after the name
    // has been read. Holders of a replaced clip keep it alive through their own pointers.
    Registry()[clip->Name()] = std::move(clip);
}

AudioClipPtr AudioClips::Find(const std::string& name) {
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

std::vector<std::string> AudioClips::Names() {
    std::vector<std::string> out;
    for (auto& [name, clip] : Registry()) out.push_back(name);
    return out;
}

void AudioClips::RegisterBuiltIn() {
    // EngineLoop is the first clip registered below, so its presence stands for the whole set.
    if (Find(ClipNames::EngineLoop)) return;
    using namespace AudioSynth;
    Register(EngineLoop(ClipNames::EngineLoop, 150.0f, 4, 11));
    Register(EngineLoop(ClipNames::EngineLoopSport, 180.0f, 6, 12));
    Register(SkidAsphalt(ClipNames::SkidAsphalt));
    Register(SkidGround(ClipNames::SkidGround));
    Register(Impact(ClipNames::ImpactCar, 1.0f, 90.0f, 0.6f, 20));
    Register(Impact(ClipNames::ImpactMetal, 0.7f, 75.0f, 0.5f, 21));
    Register(Impact(ClipNames::ImpactBarrier, 0.3f, 60.0f, 0.45f, 22));
    Register(Impact(ClipNames::ImpactGround, 0.0f, 50.0f, 0.3f, 23));
    Register(Backfire(ClipNames::Backfire));
    Register(Blip(ClipNames::UiClick, 2000.0f, 1800.0f, 0.03f));
    Register(Blip(ClipNames::UiDown, 900.0f, 800.0f, 0.025f));
    Register(Blip(ClipNames::UiUp, 1100.0f, 1200.0f, 0.025f));
    Register(Blip(ClipNames::UiShow, 600.0f, 1200.0f, 0.09f));
    Register(Blip(ClipNames::UiHide, 1200.0f, 600.0f, 0.09f));
}

namespace AudioSynth {

AudioClipPtr Sine(const std::string& name, float hz, float seconds, int rate) {
    int n = std::max(1, static_cast<int>(std::lround(seconds * rate)));
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[i] = 0.8f * std::sin(kTwoPi * hz * i / rate);
    // Bypasses Make, so the tone keeps its 0.8 amplitude and the caller's rate.
    return std::make_shared<AudioClip>(name, std::move(s), rate);
}

AudioClipPtr EngineLoop(const std::string& name, float firingHz, int cylinders, uint32_t seed) {
    // One second loops seamlessly when every partial has a whole number of cycles in it: the
    // crank turns at 2 x firing / cylinders, the firing pulses and their harmonics sit above.
    const int rate = kSampleRate, n = rate, fade = rate / 20;
    // Four cylinders at 150 Hz give 75 Hz, six at 180 Hz give 60.
    const float crankHz = std::round(2.0f * firingHz / cylinders);
    const float fire = std::round(firingHz);
    RandomSource rnd(seed);
    LowPass lp(900.0f, rate);
    std::vector<float> s(static_cast<size_t>(n + fade));
    const float partials[][2] = {{0.5f, 0.35f}, {1.0f, 1.0f}, {2.0f, 0.55f}, {3.0f, 0.3f}, {4.0f, 0.18f}, {6.0f, 0.08f}};
    for (int i = 0; i < n + fade; ++i) {
        float t = static_cast<float>(i) / rate;
        float v = 0.0f;
        for (auto& p : partials) v += p[1] * std::sin(kTwoPi * fire * p[0] * t + p[0]);
        // Each firing is a pressure pulse: a sharp rise with a decay, here a raised cosine power.
        float phase = std::fmod(fire * t, 1.0f);
        // Peaks at 1 on each firing and falls fast: a quarter cycle later it is 0.5 to the sixth,
        // about 0.016.
        float pulse = std::pow(0.5f + 0.5f * std::cos(kTwoPi * phase), 6.0f);
        float rough = 0.6f + 0.4f * std::sin(kTwoPi * crankHz * t);
        v = v * (0.55f + 0.45f * pulse * rough) + 0.35f * lp(Noise(rnd)) * pulse;
        s[i] = v;
    }
    return Make(name, LoopCrossfade(std::move(s), n, fade));
}

AudioClipPtr SkidAsphalt(const std::string& name) {
    const int rate = kSampleRate, n = rate * 3 / 2, fade = rate / 10;
    RandomSource rnd(31);
    LowPass lpA(2600.0f, rate), lpB(1200.0f, rate);
    std::vector<float> s(static_cast<size_t>(n + fade));
    float phase = 0.0f;
    for (int i = 0; i < n + fade; ++i) {
        float t = static_cast<float>(i) / rate;
        // The squeal wanders in pitch as the rubber sticks and slips.
        float hz = 1050.0f + 60.0f * std::sin(kTwoPi * 5.3f * t) + 25.0f * std::sin(kTwoPi * 13.1f * t);
        // The phase is summed step by step because hz varies; using hz * t instead would make the
        // pitch swings grow with time.
        phase += kTwoPi * hz / rate;
        float tone = std::sin(phase) + 0.3f * std::sin(2.0f * phase);
        float band = lpA(Noise(rnd)) - lpB(lpA.y);  // rough band pass 1.2 to 2.6 kHz
        float amp = 0.75f + 0.25f * std::sin(kTwoPi * 2.7f * t);
        s[i] = amp * (0.6f * tone + 1.2f * band);
    }
    return Make(name, LoopCrossfade(std::move(s), n, fade));
}

AudioClipPtr SkidGround(const std::string& name) {
    const int rate = kSampleRate, n = rate * 3 / 2, fade = rate / 10;
    RandomSource rnd(32);
    LowPass lp(500.0f, rate), grain(3000.0f, rate);
    std::vector<float> s(static_cast<size_t>(n + fade));
    float crackle = 0.0f;
    for (int i = 0; i < n + fade; ++i) {
        float t = static_cast<float>(i) / rate;
        // Stones: sparse clicks with a short decay on top of a low rumble of dust.
        if (rnd.Value() < 0.004f) crackle = 1.0f;
        // The crackle halves about every 138 samples, roughly 3 ms. A new click resets it to 1
        // rather than adding to it.
        crackle *= 0.995f;
        float v = 1.4f * lp(Noise(rnd)) + 0.5f * crackle * grain(Noise(rnd));
        s[i] = v * (0.8f + 0.2f * std::sin(kTwoPi * 1.9f * t));
    }
    return Make(name, LoopCrossfade(std::move(s), n, fade));
}

AudioClipPtr Impact(const std::string& name, float ring, float lowHz, float seconds, uint32_t seed) {
    const int rate = kSampleRate;
    const int n = static_cast<int>(seconds * rate);
    RandomSource rnd(seed);
    // ring opens this filter from 1500 to 5500 Hz and also scales the modes below, so at 0 only
    // the thump and dull noise remain.
    LowPass lp(1500.0f + 4000.0f * ring, rate);
    std::vector<float> s(static_cast<size_t>(n));
    const float modes[] = {423.0f, 1131.0f, 2207.0f, 3371.0f};
    for (int i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / rate;
        float attack = std::min(1.0f, t * 2000.0f);
        float thumpHz = lowHz * (1.0f + 1.5f * std::exp(-t * 30.0f));  // the body's pitch drops
        float v = 1.2f * std::sin(kTwoPi * thumpHz * t) * std::exp(-t * 14.0f);
        v += lp(Noise(rnd)) * std::exp(-t * 40.0f) * 1.5f;
        for (int m = 0; m < 4; ++m) v += ring * 0.35f * std::sin(kTwoPi * modes[m] * t) * std::exp(-t * (6.0f + 4.0f * m));
        s[i] = v * attack;
    }
    return Make(name, std::move(s));
}

AudioClipPtr Backfire(const std::string& name) {
    const int rate = kSampleRate, n = rate * 3 / 10;
    RandomSource rnd(41);
    LowPass lp(1800.0f, rate);
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / rate;
        // The boom starts near 145 Hz and settles towards 55 Hz within about a tenth of a second.
        float boom = std::sin(kTwoPi * (55.0f + 90.0f * std::exp(-t * 40.0f)) * t) * std::exp(-t * 18.0f);
        float crack = lp(Noise(rnd)) * std::exp(-t * 55.0f);
        s[i] = (boom + 2.0f * crack) * std::min(1.0f, t * 4000.0f);
    }
    return Make(name, std::move(s));
}

AudioClipPtr Blip(const std::string& name, float fromHz, float toHz, float seconds) {
    const int rate = kSampleRate;
    const int n = std::max(1, static_cast<int>(seconds * rate));
    std::vector<float> s(static_cast<size_t>(n));
    float phase = 0.0f;
    for (int i = 0; i < n; ++i) {
        float u = static_cast<float>(i) / n;
        phase += kTwoPi * (fromHz + (toHz - fromHz) * u) / rate;
        // Rises over the first fortieth of the clip, then fades with the square of the remaining
        // fraction, so it ends close to zero without a click. Halfway through it is 0.25.
        float env = std::min(1.0f, u * 40.0f) * (1.0f - u) * (1.0f - u);
        s[i] = std::sin(phase) * env;
    }
    return Make(name, std::move(s));
}

}  // namespace AudioSynth
