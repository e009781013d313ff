/*
 * Builds triangle meshes from simple shapes and derives their normals and bounds. The builder's
 * shapes are given in local space, pass through its current transform and end up in AddVertex,
 * which appends to one pending mesh until Build hands it over. Most shapes go through AddTriangle
 * or AddQuad, which fix the winding from a rough facing direction, so callers need not order
 * corners by hand.
 */
#include "engine/render/Mesh.h"

#include <cmath>

namespace {
uint64_t g_NextMeshId = 1;
}

Mesh::Mesh(std::string name) : Name(std::move(name)), m_Id(g_NextMeshId++) {}

// Sums the face normals at each vertex before normalizing. The cross products are left
// unnormalized on purpose, as their length grows with the area and so large triangles weigh more.
void Mesh::RecalculateNormals() {
    Normals.assign(Vertices.size(), Vector3::Zero());
    for (size_t i = 0; i + 2 < Indices.size(); i += 3) {
        uint32_t a = Indices[i], b = Indices[i + 1], c = Indices[i + 2];
        // Triangles with an index past the vertex list are skipped rather than read out of range.
        if (a >= Vertices.size() || b >= Vertices.size() || c >= Vertices.size()) continue;
        Vector3 n = Vector3::Cross(Vertices[b] - Vertices[a], Vertices[c] - Vertices[a]);
        Normals[a] += n;
        Normals[b] += n;
        Normals[c] += n;
    }
    for (auto& n : Normals) {
        n = n.Normalized();
        // Unused vertices, or ones whose faces cancel out, still get a usable unit normal.
        if (n.SqrMagnitude() == 0.0f) n = Vector3::Up();
    }
}

void Mesh::RecalculateBounds() {
    if (Vertices.empty()) {
        m_Bounds = Bounds();
        return;
    }
    // Starts from a real vertex, not zero, so a mesh far from the origin does not get bounds
    // stretched to it.
    Vector3 mn = Vertices[0], mx = Vertices[0];
    for (const auto& v : Vertices) {
        mn = Vector3::Min(mn, v);
        mx = Vector3::Max(mx, v);
    }
    m_Bounds = Bounds::FromMinMax(mn, mx);
}

namespace {

// Expects a unit axis. Near-vertical axes switch to Right, because a cross product with an almost
// parallel vector is close to zero.
Vector3 AnyPerpendicular(const Vector3& axis) {
    Vector3 other = std::fabs(axis.y) < 0.9f ? Vector3::Up() : Vector3::Right();
    return Vector3::Cross(axis, other).Normalized();
}

}  // namespace

Vector3 MeshBuilder::TransformNormal(const Vector3& n) const {
    Vector3 t = m_Transform.MultiplyVector(n).Normalized();
    return t.SqrMagnitude() > 0.0f ? t : Vector3::Up();
}

// Stores its input as it is, so callers transform first. The four vertex arrays must grow
// together, since one index addresses them all.
uint32_t MeshBuilder::AddVertex(const Vector3& p, const Vector3& n, Vector2 uv) {
    m_Mesh.Vertices.push_back(p);
    m_Mesh.Normals.push_back(n);
    m_Mesh.Uv.push_back(uv);
    m_Mesh.Colors.push_back(m_Color);
    return static_cast<uint32_t>(m_Mesh.Vertices.size() - 1);
}

// The normal is taken after the transform, so a mirroring transform is corrected too. A zero
// facing makes the dot product 0 and keeps the given winding.
void MeshBuilder::AddTriangle(Vector3 a, Vector3 b, Vector3 c, const Vector3& facing) {
    a = TransformPoint(a);
    b = TransformPoint(b);
    c = TransformPoint(c);
    Vector3 f = facing.SqrMagnitude() > 0.0f ? m_Transform.MultiplyVector(facing) : Vector3::Zero();
    Vector3 n = Vector3::Cross(b - a, c - a);
    if (Vector3::Dot(n, f) < 0.0f) {
        std::swap(b, c);
        n = -n;
    }
    n = n.Normalized();
    uint32_t i0 = AddVertex(a, n, {0, 0}), i1 = AddVertex(b, n, {0, 1}), i2 = AddVertex(c, n, {1, 1});
    m_Mesh.Indices.insert(m_Mesh.Indices.end(), {i0, i1, i2});
}

// Corners go round the outline, with a-c as the shared diagonal. The normal sums both triangles,
// so a quad with one collapsed side still works.
void MeshBuilder::AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, const Vector3& facing, Vector2 uvA,
                          Vector2 uvB, Vector2 uvC, Vector2 uvD) {
    a = TransformPoint(a);
    b = TransformPoint(b);
    c = TransformPoint(c);
    d = TransformPoint(d);
    Vector3 f = facing.SqrMagnitude() > 0.0f ? m_Transform.MultiplyVector(facing) : Vector3::Zero();
    Vector3 n = Vector3::Cross(b - a, c - a) + Vector3::Cross(c - a, d - a);
    if (Vector3::Dot(n, f) < 0.0f) {
        // Swapping b and d reverses the loop but keeps the diagonal; the UVs move with their
        // corners.
        std::swap(b, d);
        std::swap(uvB, uvD);
        n = -n;
    }
    n = n.Normalized();
    if (n.SqrMagnitude() == 0.0f) return;  // degenerate
    uint32_t i0 = AddVertex(a, n, uvA), i1 = AddVertex(b, n, uvB), i2 = AddVertex(c, n, uvC),
             i3 = AddVertex(d, n, uvD);
    m_Mesh.Indices.insert(m_Mesh.Indices.end(), {i0, i1, i2, i0, i2, i3});
}

void MeshBuilder::AddBox(const Vector3& center, const Vector3& size) {
    AddTaperedBox(center, size, {1, 1}, 0.0f);
}

// topScale.y scales along z, and topShift slides the top along +z. With size (2,2,2), scale
// (0.5,0.5) and shift 0.2, the top spans z from -0.3 to 0.7. A scale of zero gives a pyramid,
// whose empty top AddQuad drops.
void MeshBuilder::AddTaperedBox(const Vector3& center, const Vector3& size, Vector2 topScale, float topShift) {
    Vector3 h = size * 0.5f;
    // Corners: bottom (y = -h) then top; x and z signs in the order (-,-), (+,-), (+,+), (-,+).
    const float sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
    Vector3 p[8];
    for (int i = 0; i < 4; ++i) {
        p[i] = center + Vector3(sx[i] * h.x, -h.y, sz[i] * h.z);
        p[i + 4] = center + Vector3(sx[i] * h.x * topScale.x, h.y, sz[i] * h.z * topScale.y + topShift);
    }
    // Half the shift keeps this point inside the sheared box, so the direction from it to a face's
    // centre points outward.
    Vector3 mid = center + Vector3(0, 0, topShift * 0.5f);
    auto face = [&](int a, int b, int c, int d) {
        Vector3 centroid = (p[a] + p[b] + p[c] + p[d]) * 0.25f;
        AddQuad(p[a], p[b], p[c], p[d], centroid - mid);
    };
    face(0, 1, 2, 3);  // bottom
    face(4, 5, 6, 7);  // top
    face(0, 1, 5, 4);  // back (-z)
    face(3, 2, 6, 7);  // front (+z)
    face(0, 3, 7, 4);  // left
    face(1, 2, 6, 5);  // right
}

// The sides skip AddQuad because it would transform the points again and give flat normals; here
// each edge gets its radial normal, so the surface shades round. A zero axis adds nothing.
void MeshBuilder::AddCylinder(const Vector3& center, const Vector3& axisIn, float radius, float length, int segments,
                              bool caps) {
    if (segments < 3) segments = 3;
    Vector3 axis = axisIn.Normalized();
    if (axis.SqrMagnitude() == 0.0f) return;
    Vector3 u = AnyPerpendicular(axis), v = Vector3::Cross(axis, u);
    Vector3 e0 = center - axis * (length * 0.5f), e1 = center + axis * (length * 0.5f);
    for (int i = 0; i < segments; ++i) {
        float a0 = 2.0f * Mathf::PI * i / segments, a1 = 2.0f * Mathf::PI * (i + 1) / segments;
        Vector3 r0 = u * std::cos(a0) + v * std::sin(a0), r1 = u * std::cos(a1) + v * std::sin(a1);
        Vector3 q[4] = {TransformPoint(e0 + r0 * radius), TransformPoint(e1 + r0 * radius),
                        TransformPoint(e1 + r1 * radius), TransformPoint(e0 + r1 * radius)};
        Vector3 n0 = TransformNormal(r0), n1 = TransformNormal(r1);
        Vector3 n[4] = {n0, n0, n1, n1};
        Vector3 face = Vector3::Cross(q[1] - q[0], q[2] - q[0]);
        // Compares the winding with the outward normals and reverses it where a transform has
        // mirrored the shape.
        if (Vector3::Dot(face, n0 + n1) < 0.0f) {
            std::swap(q[1], q[3]);
            std::swap(n[1], n[3]);
        }
        float t0 = static_cast<float>(i) / segments, t1 = static_cast<float>(i + 1) / segments;
        uint32_t base = static_cast<uint32_t>(m_Mesh.Vertices.size());
        AddVertex(q[0], n[0], {t0, 0});
        AddVertex(q[1], n[1], {t0, 1});
        AddVertex(q[2], n[2], {t1, 1});
        AddVertex(q[3], n[3], {t1, 0});
        m_Mesh.Indices.insert(m_Mesh.Indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        if (caps) {
            // Caps are given in local space; AddTriangle applies the transform itself.
            AddTriangle(e0, e0 + r0 * radius, e0 + r1 * radius, -axis);
            AddTriangle(e1, e1 + r0 * radius, e1 + r1 * radius, axis);
        }
    }
}

void MeshBuilder::AddCone(const Vector3& baseCenter, float radius, float height, int segments) {
    if (segments < 3) segments = 3;
    Vector3 apex = baseCenter + Vector3(0, height, 0);
    for (int i = 0; i < segments; ++i) {
        float a0 = 2.0f * Mathf::PI * i / segments, a1 = 2.0f * Mathf::PI * (i + 1) / segments;
        Vector3 p0 = baseCenter + Vector3(std::cos(a0), 0, std::sin(a0)) * radius;
        Vector3 p1 = baseCenter + Vector3(std::cos(a1), 0, std::sin(a1)) * radius;
        Vector3 out = (p0 + p1) * 0.5f - baseCenter;
        // The upward part follows the slope: radius 1 and height 2 give about (1, 0.5), at right
        // angles to the side. The fmax guards against division by zero.
        AddTriangle(p0, apex, p1, out + Vector3(0, radius * radius / std::fmax(height, 1e-3f), 0));
        AddTriangle(baseCenter, p0, p1, Vector3::Down());
    }
}

// Each right vector is square to the line between a point's two neighbours, which averages the
// bend; the ends of an open line use their single segment. With up as +y, travel along +z gives
// +x.
std::vector<Vector3> PolylineRights(const std::vector<Vector3>& points, bool closed, const Vector3& up) {
    const size_t n = points.size();
    std::vector<Vector3> rights(n, Vector3::Right());
    if (n < 2) return rights;
    for (size_t i = 0; i < n; ++i) {
        Vector3 prev, next;
        if (closed) {
            prev = points[(i + n - 1) % n];
            next = points[(i + 1) % n];
        } else {
            prev = points[i == 0 ? 0 : i - 1];
            next = points[i + 1 < n ? i + 1 : n - 1];
        }
        Vector3 tangent = Vector3::ProjectOnPlane(next - prev, up).Normalized();
        Vector3 r = Vector3::Cross(up, tangent).Normalized();
        if (r.SqrMagnitude() > 0.0f) rights[i] = r;
        else if (i > 0) rights[i] = rights[i - 1];
    }
    return rights;
}

// Neighbouring quads share the same right vector at their common point, so they join without gaps.
// V counts distance in units of uvLength: points 10 apart with uvLength 5 run 0 to 2, then 2 to 4.
void MeshBuilder::AddRibbon(const std::vector<Vector3>& points, float fromOffset, float toOffset, float height,
                            bool closed, float uvLength, const Vector3& up) {
    const size_t n = points.size();
    if (n < 2) return;
    auto rights = PolylineRights(points, closed, up);
    const size_t segments = closed ? n : n - 1;
    float along = 0.0f;
    if (uvLength <= 0.0f) uvLength = 1.0f;
    for (size_t i = 0; i < segments; ++i) {
        size_t j = (i + 1) % n;
        float step = Vector3::Distance(points[i], points[j]);
        Vector3 lift = up * height;
        Vector3 a = points[i] + rights[i] * fromOffset + lift, b = points[j] + rights[j] * fromOffset + lift;
        Vector3 c = points[j] + rights[j] * toOffset + lift, d = points[i] + rights[i] * toOffset + lift;
        float v0 = along / uvLength, v1 = (along + step) / uvLength;
        AddQuad(a, b, c, d, up, {0, v0}, {0, v1}, {1, v1}, {1, v0});
        along += step;
    }
}

// Profile x runs along the right vector and y along up. An open path gets no end caps.
void MeshBuilder::AddExtrusion(const std::vector<Vector2>& profile, const std::vector<Vector3>& path, bool closedPath,
                               bool closedProfile, const Vector3& up) {
    const size_t n = path.size(), m = profile.size();
    if (n < 2 || m < 2) return;
    auto rights = PolylineRights(path, closedPath, up);
    const size_t segments = closedPath ? n : n - 1;
    const size_t edges = closedProfile ? m : m - 1;
    auto at = [&](size_t i, size_t k) { return path[i] + rights[i] * profile[k].x + up * profile[k].y; };
    for (size_t i = 0; i < segments; ++i) {
        size_t i1 = (i + 1) % n;
        Vector3 r = (rights[i] + rights[i1]).Normalized();
        for (size_t k = 0; k < edges; ++k) {
            size_t k1 = (k + 1) % m;
            Vector2 e = profile[k1] - profile[k];
            // The outside lies to the left of each profile edge: going +x faces up, and going down
            // faces right. List an outline up its left side, over the top and down the right, or
            // its faces will point inward.
            Vector3 outward = r * (-e.y) + up * e.x;
            AddQuad(at(i, k), at(i, k1), at(i1, k1), at(i1, k), outward);
        }
    }
}

// Moves the arrays out and starts a fresh pending mesh, so the builder can be used again; its
// colour and transform carry over.
std::shared_ptr<Mesh> MeshBuilder::Build(const std::string& name) {
    auto mesh = std::make_shared<Mesh>(name);
    mesh->Vertices = std::move(m_Mesh.Vertices);
    mesh->Normals = std::move(m_Mesh.Normals);
    mesh->Uv = std::move(m_Mesh.Uv);
    mesh->Colors = std::move(m_Mesh.Colors);
    mesh->Indices = std::move(m_Mesh.Indices);
    mesh->MarkChanged();
    m_Mesh = Mesh();
    return mesh;
}
