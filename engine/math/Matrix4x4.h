#pragma once
// Column-major 4x4 matrix (m[column][row]), as OpenGL takes it. Transforms column vectors.
#include "engine/math/Quaternion.h"

struct Matrix4x4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix4x4 Identity() { return {}; }
    static Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);
    /// Perspective projection for a view space that looks along +z (left-handed), depth -1..1.
    static Matrix4x4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);
    static Matrix4x4 Orthographic(float left, float right, float bottom, float top, float zNear, float zFar);
    /// View matrix of a camera at `eye` with rotation `rot` (inverse of its TRS without scale).
    static Matrix4x4 View(const Vector3& eye, const Quaternion& rot);

    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector3 MultiplyPoint(const Vector3& p) const;     ///< with perspective divide
    Vector3 MultiplyPoint3x4(const Vector3& p) const;  ///< affine, no divide
    Vector3 MultiplyVector(const Vector3& v) const;
    Matrix4x4 Inverse() const;
    const float* Data() const { return &m[0][0]; }
};
