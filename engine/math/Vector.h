/*
 * Two- and three-component float vectors, held and passed as plain values. Comparisons of length
 * use squares where a root can be spared, and normalising or projecting with a tiny vector gives
 * zero instead of a huge result. The larger Vector3 helpers build on the small ones:
 * ProjectOnPlane removes what Project finds, and SignedAngle gives Angle a sign taken from Cross.
 */
#pragma once
// Vectors. Axes: +x right, +y up, +z forward (the car's nose); a positive rotation about +y turns
// +z toward +x (clockwise seen from above). Lengths in metres.
#include <cmath>

#include "engine/math/Mathf.h"

struct Vector2 {
    float x = 0.0f, y = 0.0f;
    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    // There is no check for zero: dividing by 0 leaves infinities or NaN in the components.
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    // Exact comparison, so two results that differ only by rounding are unequal.
    constexpr bool operator==(const Vector2&) const = default;
    float Magnitude() const { return std::sqrt(x * x + y * y); }
    constexpr float SqrMagnitude() const { return x * x + y * y; }
    // Lengths up to 1e-5 give the zero vector, so callers can detect a missing direction by
    // testing for zero.
    Vector2 Normalized() const { float m = Magnitude(); return m > 1e-5f ? *this / m : Vector2{}; }
    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }
    static Vector2 Lerp(Vector2 a, Vector2 b, float t) { t = Mathf::Clamp01(t); return a + (b - a) * t; }
    static constexpr Vector2 Zero() { return {0, 0}; }
    static constexpr Vector2 One() { return {1, 1}; }
};
constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(const Vector3&) const = default;
    // Index 0 is x, 1 is y and every other value reads z; nothing checks the range.
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    // Compare it with a squared limit: a distance under 5 means SqrMagnitude() < 25.
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    /// Unit vector, or zero for a vector shorter than 1e-5.
    Vector3 Normalized() const { float m = Magnitude(); return m > 1e-5f ? *this / m : Vector3{}; }
    void Normalize() { *this = Normalized(); }

    static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Order matters, as swapping the arguments flips the sign. Right x Up is Forward, and Up x
    // Forward is Right.
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
    static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { t = Mathf::Clamp01(t); return a + (b - a) * t; }
    // A t outside 0..1 extrapolates here: 2 lands as far beyond b as b is from a.
    static constexpr Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
    static Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
        Vector3 d = target - current;
        float m = d.Magnitude();
        // The zero test prevents a division by zero when maxDelta is negative and the points
        // coincide. From the origin to (10,0,0) with maxDelta 3 the result is (3,0,0).
        if (m <= maxDelta || m == 0.0f) return target;
        return current + d / m * maxDelta;
    }
    static Vector3 Project(const Vector3& v, const Vector3& onNormal) {
        // Dividing by the squared length lets onNormal have any length. For v = (3,4,0) and
        // onNormal = (2,0,0) the factor is 6 / 4 = 1.5, which gives (3,0,0).
        float sq = onNormal.SqrMagnitude();
        if (sq < 1e-12f) return {};
        return onNormal * (Dot(v, onNormal) / sq);
    }
    // A zero planeNormal leaves v unchanged, because Project then returns zero.
    static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) { return v - Project(v, planeNormal); }
    static Vector3 ClampMagnitude(const Vector3& v, float maxLength) {
        float sq = v.SqrMagnitude();
        // The square root is taken only for vectors that are too long.
        if (sq > maxLength * maxLength) return v.Normalized() * maxLength;
        return v;
    }
    /// Unsigned angle between two vectors in degrees, 0..180; 0 when either is zero.
    static float Angle(const Vector3& from, const Vector3& to) {
        float denom = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
        if (denom < 1e-15f) return 0.0f;
        // Rounding can push the ratio of parallel vectors just past 1, where acos would return
        // NaN.
        float d = Mathf::Clamp(Dot(from, to) / denom, -1.0f, 1.0f);
        return std::acos(d) * Mathf::Rad2Deg;
    }
    /// Angle from `from` to `to` in degrees, -180..180, positive when the turn is clockwise
    /// looking along `axis` (with axis = up: positive when `to` lies to the right of `from`).
    static float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
        float a = Angle(from, to);
        // From Forward to Right about Up the cross product is (0,1,0), so s is 1 and the angle
        // +90. Opposite vectors give s = 0 and therefore +180.
        float s = Dot(axis, Cross(from, to));
        return s < 0.0f ? -a : a;
    }
    // Works per component, so the result can be a corner that is neither a nor b, as when growing
    // a bounding box.
    static Vector3 Min(const Vector3& a, const Vector3& b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
    static Vector3 Max(const Vector3& a, const Vector3& b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }

    static constexpr Vector3 Zero() { return {0, 0, 0}; }
    static constexpr Vector3 One() { return {1, 1, 1}; }
    static constexpr Vector3 Up() { return {0, 1, 0}; }
    static constexpr Vector3 Down() { return {0, -1, 0}; }
    static constexpr Vector3 Forward() { return {0, 0, 1}; }
    static constexpr Vector3 Back() { return {0, 0, -1}; }
    static constexpr Vector3 Right() { return {1, 0, 0}; }
    static constexpr Vector3 Left() { return {-1, 0, 0}; }
};
constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }
