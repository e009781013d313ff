#pragma once
// Keyframed curve: cubic Hermite between keys, clamped to the first and last key outside them.
#include <vector>

struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
    float inTangent = 0.0f;   ///< slope arriving at the key (value per unit time)
    float outTangent = 0.0f;  ///< slope leaving the key
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);
    /// Keys at the given (time, value) pairs with slopes of the straight lines between them.
    static AnimationCurve Linear(const std::vector<std::pair<float, float>>& points);
    /// Keys with tangents that make a smooth curve through the points (Catmull-Rom slopes).
    static AnimationCurve Smooth(const std::vector<std::pair<float, float>>& points);
    static AnimationCurve Constant(float value) { return Linear({{0.0f, value}}); }

    /// Value at `time`; 0 for a curve without keys.
    float Evaluate(float time) const;
    void AddKey(Keyframe key);
    const std::vector<Keyframe>& Keys() const { return m_Keys; }
    int Length() const { return static_cast<int>(m_Keys.size()); }

private:
    std::vector<Keyframe> m_Keys;  // sorted by time
};
