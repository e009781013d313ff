/*
 * Builds and samples a keyed curve. The constructor and AddKey both keep m_Keys in time order, and
 * Evaluate depends on that order for its binary search. Linear and Smooth differ only in the
 * tangents they store in the keys; Evaluate treats the results alike.
 */
#include "engine/math/AnimationCurve.h"

#include <algorithm>

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : m_Keys(std::move(keys)) {
    // A stable sort keeps keys with equal times in the order given, which makes a step: just
    // before that time the curve heads for the first, from it on the last one counts.
    std::stable_sort(m_Keys.begin(), m_Keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::Linear(const std::vector<std::pair<float, float>>& points) {
    std::vector<Keyframe> keys;
    for (size_t i = 0; i < points.size(); ++i) {
        Keyframe k{points[i].first, points[i].second, 0.0f, 0.0f};
        // Slopes come from neighbours in the order given, before the constructor sorts, so points
        // belong in ascending time.
        if (i > 0) {
            float dt = points[i].first - points[i - 1].first;
            k.inTangent = dt != 0.0f ? (points[i].second - points[i - 1].second) / dt : 0.0f;
        }
        if (i + 1 < points.size()) {
            float dt = points[i + 1].first - points[i].first;
            k.outTangent = dt != 0.0f ? (points[i + 1].second - points[i].second) / dt : 0.0f;
        }
        keys.push_back(k);
    }
    return AnimationCurve(std::move(keys));
}

AnimationCurve AnimationCurve::Smooth(const std::vector<std::pair<float, float>>& points) {
    std::vector<Keyframe> keys;
    for (size_t i = 0; i < points.size(); ++i) {
        float slope = 0.0f;
        // End points keep slope 0. For (0,0), (1,2), (2,2) the middle slope is (2 - 0) / 2 = 1.
        if (i > 0 && i + 1 < points.size()) {
            float dt = points[i + 1].first - points[i - 1].first;
            slope = dt != 0.0f ? (points[i + 1].second - points[i - 1].second) / dt : 0.0f;
        }
        keys.push_back({points[i].first, points[i].second, slope, slope});
    }
    return AnimationCurve(std::move(keys));
}

void AnimationCurve::AddKey(Keyframe key) {
    auto it = std::upper_bound(m_Keys.begin(), m_Keys.end(), key.time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    m_Keys.insert(it, key);
}

float AnimationCurve::Evaluate(float time) const {
    if (m_Keys.empty()) return 0.0f;
    if (time <= m_Keys.front().time) return m_Keys.front().value;
    // After both clamps, the search below finds a key that has a predecessor.
    if (time >= m_Keys.back().time) return m_Keys.back().value;
    auto it = std::upper_bound(m_Keys.begin(), m_Keys.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    float dt = b.time - a.time;
    if (dt <= 0.0f) return b.value;
    float t = (time - a.time) / dt;
    float t2 = t * t, t3 = t2 * t;
    // Tangents are per unit time while t runs 0..1, hence the factor dt below.
    float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}
