#pragma once
// Axis-aligned boxes, planes and rays in world space (metres).
#include <algorithm>

#include "engine/math/Matrix4x4.h"

/// Axis-aligned box given by its centre and half extents.
struct Bounds {
    Vector3 Center;
    Vector3 Extents;  ///< half the size along each axis (m), never negative

    Bounds() = default;
    Bounds(const Vector3& center, const Vector3& size) : Center(center), Extents(size * 0.5f) {}
    static Bounds FromMinMax(const Vector3& mn, const Vector3& mx) { return Bounds((mn + mx) * 0.5f, mx - mn); }
    Vector3 Min() const { return Center - Extents; }
    Vector3 Max() const { return Center + Extents; }
    Vector3 Size() const { return Extents * 2.0f; }
    void Encapsulate(const Vector3& p) { *this = FromMinMax(Vector3::Min(Min(), p), Vector3::Max(Max(), p)); }
    void Encapsulate(const Bounds& b) { Encapsulate(b.Min()); Encapsulate(b.Max()); }
    void Expand(float amount) { Extents += Vector3(amount, amount, amount) * 0.5f; }
    bool Contains(const Vector3& p) const {
        Vector3 d = p - Center;
        return std::fabs(d.x) <= Extents.x && std::fabs(d.y) <= Extents.y && std::fabs(d.z) <= Extents.z;
    }
    bool Intersects(const Bounds& o) const {
        Vector3 d = o.Center - Center;
        return std::fabs(d.x) <= Extents.x + o.Extents.x && std::fabs(d.y) <= Extents.y + o.Extents.y &&
               std::fabs(d.z) <= Extents.z + o.Extents.z;
    }
    /// The axis-aligned box around this box after an affine transform.
    Bounds Transformed(const Matrix4x4& m) const {
        Bounds out;
        out.Center = m.MultiplyPoint3x4(Center);
        for (int row = 0; row < 3; ++row) {
            float e = 0.0f;
            for (int col = 0; col < 3; ++col) e += std::fabs(m.m[col][row]) * Extents[col];
            out.Extents[row] = e;
        }
        return out;
    }
};

/// Plane of points p with Dot(Normal, p) + Distance = 0; the normal side is "inside".
struct Plane {
    Vector3 Normal{0, 1, 0};
    float Distance = 0.0f;
    float GetDistanceToPoint(const Vector3& p) const { return Vector3::Dot(Normal, p) + Distance; }
};

struct Ray {
    Vector3 Origin;
    Vector3 Direction{0, 0, 1};  ///< unit length
    Vector3 GetPoint(float distance) const { return Origin + Direction * distance; }
};
