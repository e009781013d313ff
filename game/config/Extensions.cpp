#include <cmath>

#include "engine/core/Component.h"
#include "engine/core/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "game/config/MathExtentions.h"
#include "game/config/OtherExtentions.h"
#include "game/config/TransformExtensions.h"

namespace MathExtentions {

int LoopClamp(int value, int minValue, int maxValue) {
    const int period = maxValue - minValue;
    if (period <= 0) return value;  // no result for an empty range; callers keep it non-empty
    // Whole periods at once, with the same result as adding or subtracting one at a time.
    int offset = (value - minValue) % period;
    if (offset < 0) offset += period;
    return minValue + offset;
}

float LoopClamp(float value, float minValue, float maxValue) {
    const float period = maxValue - minValue;
    if (!(period > 0.0f)) return value;
    if (value >= minValue && value < maxValue) return value;
    // Whole periods at once: adding one period at a time never ends for a value so large that
    // a period is below its precision.
    float wrapped = minValue + std::fmod(value - minValue, period);
    if (wrapped < minValue) wrapped += period;
    if (!(wrapped < maxValue)) wrapped = minValue;  // rounding landed on the open end
    return wrapped;
}

float Abs(float value) { return std::fabs(value); }
float Clamp(float value) { return Clamp(value, 0.0f, 1.0f); }
float Clamp(float value, float minValue, float maxValue) {
    if (value < minValue) return minValue;
    if (value > maxValue) return maxValue;
    return value;
}
int Clamp(int value, int minValue, int maxValue) {
    if (value < minValue) return minValue;
    if (value > maxValue) return maxValue;
    return value;
}
float AbsClamp(float value) { return Clamp(Abs(value)); }
float AbsClamp(float value, float minValue, float maxValue) { return Clamp(Abs(value), minValue, maxValue); }

int ToInt(float value) {
    // Round half to even, independent of the floating-point environment's rounding mode.
    const double v = value;
    const double lower = std::floor(v);
    const double diff = v - lower;
    double r = lower;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) r = lower + 1.0;
    // Saturate instead of the undefined conversion of an out-of-range value (NaN gives 0).
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(r);
}

}  // namespace MathExtentions

namespace OtherExtentions {
namespace {
/// Truncation toward zero that saturates (a NaN or infinite time must not be undefined).
int Truncate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}
}  // namespace

void SetActive(Component* component, bool value) {
    if (component && component->GetGameObject()) component->GetGameObject()->SetActive(value);
}

std::string ToStringTime(float time) {
    const float t = std::fabs(time);
    const int s = Truncate(t);
    const int m = s / 60;
    const int seconds = s - 60 * m;
    const int h = Truncate((t - 60.0f * m - seconds) * 100.0f);
    return Format("{0:00}:{1:00}:{2:00}", m, seconds, h);
}

std::string ToStringTime(float time, std::string_view format) {
    const int s = Truncate(time);
    const int m = s / 60;
    const int seconds = s - 60 * m;
    const int ms = Truncate((time - 60.0f * m - seconds) * 1000.0f);
    return Format(format, m, seconds, ms);
}

}  // namespace OtherExtentions

namespace TransformExtensions {

void SetGlobalX(Transform& t, float v) { Vector3 p = t.Position(); p.x = v; t.SetPosition(p); }
void SetGlobalY(Transform& t, float v) { Vector3 p = t.Position(); p.y = v; t.SetPosition(p); }
void SetGlobalZ(Transform& t, float v) { Vector3 p = t.Position(); p.z = v; t.SetPosition(p); }
void SetLocalX(Transform& t, float v) { Vector3 p = t.LocalPosition(); p.x = v; t.SetLocalPosition(p); }
void SetLocalY(Transform& t, float v) { Vector3 p = t.LocalPosition(); p.y = v; t.SetLocalPosition(p); }
void SetLocalZ(Transform& t, float v) { Vector3 p = t.LocalPosition(); p.z = v; t.SetLocalPosition(p); }

}  // namespace TransformExtensions
