#pragma once
// Unit quaternions for rotations. Euler angles are degrees, applied z, then x, then y
// (roll, pitch, yaw), so Euler(0, yaw, 0) turns +z toward +x for a positive yaw.
#include "engine/math/Vector.h"

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quaternion&) const = default;

    static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
    /// Rotation of `degrees` about `axis` (need not be unit length).
    static Quaternion AngleAxis(float degrees, const Vector3& axis);
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(const Vector3& e) { return Euler(e.x, e.y, e.z); }
    /// Rotation whose +z looks along `forward` and whose +y is as close to `up` as possible.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::Up());
    /// Shortest rotation taking direction `from` onto `to`.
    static Quaternion FromToRotation(const Vector3& from, const Vector3& to);
    static Quaternion Inverse(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees);
    static float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    /// Angle between two rotations in degrees, 0..180.
    static float Angle(const Quaternion& a, const Quaternion& b);

    Quaternion Normalized() const;
    /// Euler angles in degrees, each in [0, 360).
    Vector3 EulerAngles() const;

    Quaternion operator*(const Quaternion& r) const {
        return {w * r.x + x * r.w + y * r.z - z * r.y, w * r.y + y * r.w + z * r.x - x * r.z,
                w * r.z + z * r.w + x * r.y - y * r.x, w * r.w - x * r.x - y * r.y - z * r.z};
    }
    Vector3 operator*(const Vector3& v) const {
        // v' = v + 2w(q x v) + 2 q x (q x v)
        Vector3 q{x, y, z};
        Vector3 t = Vector3::Cross(q, v) * 2.0f;
        return v + t * w + Vector3::Cross(q, t);
    }
};
