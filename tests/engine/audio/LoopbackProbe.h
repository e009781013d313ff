#pragma once
// Measurements on what the loopback device renders (interleaved stereo floats).
#include <cmath>
#include <cstdlib>
#include <vector>

namespace probe {

/// Makes OpenAL Soft use its null driver for device outputs; must run before the first ALC call.
inline void UseNullDriver() { setenv("ALSOFT_DRIVERS", "null", 1); }

/// Frequency (Hz) of the left channel from its rising zero crossings, interpolated.
inline float Frequency(const std::vector<float>& stereo, int rate) {
    std::vector<double> crossings;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 1; i < frames; ++i) {
        float a = stereo[(i - 1) * 2], b = stereo[i * 2];
        if (a < 0.0f && b >= 0.0f) crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (crossings.size() < 2) return 0.0f;
    return static_cast<float>((crossings.size() - 1) / ((crossings.back() - crossings.front()) / rate));
}

/// Root mean square of one channel (0 left, 1 right).
inline float Rms(const std::vector<float>& stereo, int channel) {
    double sum = 0.0;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; ++i) sum += stereo[i * 2 + channel] * stereo[i * 2 + channel];
    return frames ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f;
}

}  // namespace probe
