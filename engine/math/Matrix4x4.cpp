/*
 * Builds transform and projection matrices, combines them, applies them to points and directions,
 * and inverts them. Each function returns a new value and leaves its operands alone, so results
 * can be chained. In a product the right-hand matrix acts first: Perspective * View * TRS takes a
 * model point to world, then camera, then clip space. The builders start from the default identity
 * matrix and write only what differs, except Perspective, which clears it first.
 */
#include "engine/math/Matrix4x4.h"

#include <cmath>

// The first three columns are the images of the scaled x, y and z axes and the fourth is the
// translation, so a point is scaled, then rotated, then moved.
Matrix4x4 Matrix4x4::TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
    Matrix4x4 out;
    Vector3 cx = r * Vector3{s.x, 0, 0};
    Vector3 cy = r * Vector3{0, s.y, 0};
    Vector3 cz = r * Vector3{0, 0, s.z};
    out.m[0][0] = cx.x; out.m[0][1] = cx.y; out.m[0][2] = cx.z; out.m[0][3] = 0;
    out.m[1][0] = cy.x; out.m[1][1] = cy.y; out.m[1][2] = cy.z; out.m[1][3] = 0;
    out.m[2][0] = cz.x; out.m[2][1] = cz.y; out.m[2][2] = cz.z; out.m[2][3] = 0;
    out.m[3][0] = t.x;  out.m[3][1] = t.y;  out.m[3][2] = t.z;  out.m[3][3] = 1;
    return out;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDeg, float aspect, float n, float f) {
    Matrix4x4 out;
    // Cotangent of half the vertical angle: 90 degrees gives k = 1, so a point at height y = z
    // lands on the top edge.
    float k = 1.0f / std::tan(fovYDeg * Mathf::Deg2Rad * 0.5f);
    // The identity's m[3][3] = 1 has to go, or w would come out as z + 1 instead of z.
    for (auto& c : out.m) for (float& v : c) v = 0.0f;
    out.m[0][0] = k / aspect;
    out.m[1][1] = k;
    // With m[3][2] this maps z = n to -1 and z = f to 1 after the divide. For n = 1, f = 3 the
    // terms are 2 and -3: z = 1 gives (2 - 3) / 1 = -1, z = 3 gives (6 - 3) / 3 = 1. n and f must
    // differ.
    out.m[2][2] = (f + n) / (f - n);
    // Copies view-space z into w, which makes the later divide shrink distant points.
    out.m[2][3] = 1.0f;
    out.m[3][2] = -2.0f * f * n / (f - n);
    return out;
}

// Maps each range linearly onto -1..1; with l = 0 and r = 800, x = 800 becomes 800 * 0.0025 - 1 =
// 1. The bottom row stays 0, 0, 0, 1, so w is 1 for points. The two bounds of a pair must differ.
Matrix4x4 Matrix4x4::Orthographic(float l, float r, float b, float t, float n, float f) {
    Matrix4x4 out;
    out.m[0][0] = 2.0f / (r - l);
    out.m[1][1] = 2.0f / (t - b);
    out.m[2][2] = 2.0f / (f - n);
    out.m[3][0] = -(r + l) / (r - l);
    out.m[3][1] = -(t + b) / (t - b);
    out.m[3][2] = -(f + n) / (f - n);
    return out;
}

Matrix4x4 Matrix4x4::View(const Vector3& eye, const Quaternion& rot) {
    // Quaternion::Inverse only negates x, y and z, so rot must have unit length.
    Quaternion inv = Quaternion::Inverse(rot);
    Matrix4x4 r = TRS(Vector3::Zero(), inv, Vector3::One());
    // Undoing "rotate, then move" means moving by -eye first and rotating after, hence the rotated
    // offset. An unrotated camera at (0, 0, -10) gets (0, 0, 10), putting the world origin 10
    // units ahead.
    Vector3 t = inv * (-eye);
    r.m[3][0] = t.x; r.m[3][1] = t.y; r.m[3][2] = t.z;
    return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0.0f;
            // Column c of the result is this matrix applied to column c of o, which is why o acts
            // first.
            for (int k = 0; k < 4; ++k) s += m[k][r] * o.m[c][k];
            out.m[c][r] = s;
        }
    return out;
}

Vector3 Matrix4x4::MultiplyPoint(const Vector3& p) const {
    float x = m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0];
    float y = m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1];
    float z = m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2];
    float w = m[0][3] * p.x + m[1][3] * p.y + m[2][3] * p.z + m[3][3];
    // Keeps a point on the camera plane, where w is 0, from dividing by zero; its coordinates
    // become huge instead. Points behind a perspective camera have negative w and are still
    // divided, so they come out mirrored.
    if (std::fabs(w) < 1e-12f) w = 1e-12f;
    return {x / w, y / w, z / w};
}

// Ignores the bottom row, so it matches MultiplyPoint only when that row is 0, 0, 0, 1, as in TRS,
// View and Orthographic results.
Vector3 Matrix4x4::MultiplyPoint3x4(const Vector3& p) const {
    return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
            m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
            m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

// Leaves out the translation column, as directions have no position. Scale still applies, so a
// unit vector may not stay unit length.
Vector3 Matrix4x4::MultiplyVector(const Vector3& v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

// Inverts by cofactors: inv collects the adjugate, which is then divided by the determinant. The
// flat index is column * 4 + row.
Matrix4x4 Matrix4x4::Inverse() const {
    const float* a = Data();
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // The first row of the adjugate times the first column of the matrix gives the determinant,
    // reusing cofactors already computed.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Matrix4x4 out;
    // A singular or nearly singular matrix yields the identity, with no other signal to the
    // caller. The limit applies to the determinant, so tiny scales reach it too: a uniform scale
    // of 1e-7 gives about 1e-21.
    if (std::fabs(det) < 1e-20f) return out;
    det = 1.0f / det;
    float* o = &out.m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] * det;
    return out;
}
