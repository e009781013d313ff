/*
 * Builds rotations from axes, Euler angles and directions, blends them, and converts them back to
 * Euler angles. A zero axis or direction yields the identity or a fallback axis instead of a
 * division by zero. Since q and -q are the same rotation, Lerp, Slerp and Angle look at the sign
 * or size of the dot product to take the short way round.
 */
#include "engine/math/Quaternion.h"

#include <cmath>

Quaternion Quaternion::AngleAxis(float degrees, const Vector3& axis) {
    Vector3 n = axis.Normalized();
    if (n.SqrMagnitude() == 0.0f) return Identity();
    // A quaternion holds half the angle: 90 degrees about +y gives (0, 0.707, 0, 0.707).
    float half = degrees * Mathf::Deg2Rad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    // The rightmost factor acts first. EulerAngles() inverts exactly this product, so a change of
    // order must be made in both.
    return AngleAxis(yDeg, Vector3::Up()) * AngleAxis(xDeg, Vector3::Right()) * AngleAxis(zDeg, Vector3::Forward());
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
    Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0.0f) return Identity();
    // With these axes up x forward is right: (0,1,0) x (0,0,1) = (1,0,0).
    Vector3 r = Vector3::Cross(up, f).Normalized();
    if (r.SqrMagnitude() == 0.0f) {
        // forward parallel to up: pick any right vector
        r = Vector3::Cross(std::fabs(f.y) < 0.99f ? Vector3::Up() : Vector3::Forward(), f).Normalized();
    }
    Vector3 u = Vector3::Cross(f, r);
    // Columns of the rotation matrix are r, u, f.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quaternion q;
    // Each branch divides by four times a component that is large enough, so s stays well away
    // from zero. For the identity, trace is 3, s is 4 and w is 1.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
    Vector3 a = from.Normalized(), b = to.Normalized();
    float d = Vector3::Dot(a, b);
    if (d > 0.999999f) return Identity();
    // Opposite directions have a zero cross product, so any perpendicular axis serves; Up replaces
    // Right when a lies along x.
    if (d < -0.999999f) {
        Vector3 axis = Vector3::Cross(Vector3::Right(), a);
        if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
        return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(a, b);
    // (c, 1 + d) points along the half-angle quaternion, which avoids trigonometry. At a right
    // angle d = 0 and w normalises to 0.707.
    return Quaternion{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

Quaternion Quaternion::Normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (m < 1e-12f) return Identity();
    return {x / m, y / m, z / m, w / m};
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
    t = Mathf::Clamp01(t);
    float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    return Quaternion{a.x + (b.x * sign - a.x) * t, a.y + (b.y * sign - a.y) * t, a.z + (b.z * sign - a.z) * t,
                      a.w + (b.w * sign - a.w) * t}
        .Normalized();
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& bIn, float t) {
    t = Mathf::Clamp01(t);
    Quaternion b = bIn;
    float cosom = Dot(a, b);
    if (cosom < 0.0f) {
        cosom = -cosom;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    // Near-equal rotations would make sinom almost zero; Lerp is accurate enough there.
    if (cosom > 0.9995f) return Lerp(a, b, t);
    float omega = std::acos(cosom);
    float sinom = std::sin(omega);
    float s0 = std::sin((1.0f - t) * omega) / sinom;
    float s1 = std::sin(t * omega) / sinom;
    return Quaternion{a.x * s0 + b.x * s1, a.y * s0 + b.y * s1, a.z * s0 + b.z * s1, a.w * s0 + b.w * s1}.Normalized();
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    float d = std::fmin(std::fabs(Dot(a, b)), 1.0f);
    // Rotations less than about 0.16 degrees apart count as equal, and RotateTowards then returns
    // its target.
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Mathf::Rad2Deg;
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    return Slerp(from, to, std::fmin(1.0f, maxDegrees / angle));
}

Vector3 Quaternion::EulerAngles() const {
    // Inverse of Euler(): R = Ry * Rx * Rz.
    Quaternion q = Normalized();
    float sinx = 2.0f * (q.w * q.x - q.y * q.z);
    float ex, ey, ez;
    // At a pitch of 90 degrees up or down, yaw and roll turn about the same axis, so the whole
    // turn goes into yaw and roll is set to 0.
    if (std::fabs(sinx) >= 0.9999f) {
        ex = std::copysign(Mathf::PI / 2.0f, sinx);
        ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
        ez = 0.0f;
    } else {
        ex = std::asin(sinx);
        ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    }
    auto wrap = [](float rad) { return Mathf::Repeat(rad * Mathf::Rad2Deg, 360.0f); };
    return {wrap(ex), wrap(ey), wrap(ez)};
}
