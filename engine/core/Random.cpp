/*
 * Steps a 64-bit state once per draw and scrambles the old state into 32 bits, from which the
 * integer and float ranges are derived.
 */
#include "engine/core/Random.h"

void RandomSource::Seed(uint64_t seed) {
    m_State = 0;
    // The increment must be odd for the generator to reach its full period.
    m_Inc = (seed << 1u) | 1u;
    NextU32();
    m_State += seed ^ 0x9E3779B97F4A7C15ULL;
    NextU32();
}

uint32_t RandomSource::NextU32() {
    uint64_t old = m_State;
    m_State = old * 6364136223846793005ULL + m_Inc;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int RandomSource::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Rejection sampling for an unbiased draw.
    uint32_t limit = static_cast<uint32_t>(-span) % span;
    // Draws below 2^32 mod span are redrawn: for span 10 those are 0 to 5, which leaves a count
    // divisible by 10.
    uint32_t r;
    do {
        r = NextU32();
    } while (r < limit);
    return static_cast<int>(static_cast<int64_t>(minInclusive) + r % span);
}

// 24 bits fit a float exactly, and dividing by 2^24 - 1 makes 1 reachable.
float RandomSource::Value() { return static_cast<float>(NextU32() >> 8) / static_cast<float>((1u << 24) - 1); }

float RandomSource::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

RandomSource& Random::Source() {
    static RandomSource source;
    return source;
}
