#pragma once
// Seedable random source (PCG32). The same seed gives the same sequence on every platform.
#include <cstdint>

class RandomSource {
public:
    explicit RandomSource(uint64_t seed = 0x853c49e6748fea9bULL) { Seed(seed); }
    void Seed(uint64_t seed);
    uint32_t NextU32();
    /// Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
    /// Uniform float in [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive);
    /// Uniform float in [0, 1].
    float Value();

private:
    uint64_t m_State = 0;
    uint64_t m_Inc = 0;
};

/// The process-wide random source that the simulation uses.
class Random {
public:
    static void InitState(uint64_t seed) { Source().Seed(seed); }
    static int Range(int minInclusive, int maxExclusive) { return Source().Range(minInclusive, maxExclusive); }
    static float Range(float minInclusive, float maxInclusive) { return Source().Range(minInclusive, maxInclusive); }
    static float Value() { return Source().Value(); }
    static RandomSource& Source();
};
