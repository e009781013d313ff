#pragma once
// Triangle meshes built in code. Winding: a triangle's front face is the side from which its
// corners run clockwise (left-handed axes, as the rest of the engine); its flat normal is
// Cross(b - a, c - a). Positions in metres in the mesh's local space.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vector.h"
#include "engine/render/Bounds.h"

class Mesh {
public:
    explicit Mesh(std::string name = "Mesh");
    Mesh(Mesh&&) = default;
    Mesh& operator=(Mesh&&) = default;

    std::string Name;
    std::vector<Vector3> Vertices;
    std::vector<Vector3> Normals;   ///< one per vertex, unit length (empty: RecalculateNormals)
    std::vector<Vector2> Uv;        ///< one per vertex or empty
    std::vector<Color> Colors;      ///< one per vertex or empty (white); multiplied with "_Color"
    std::vector<uint32_t> Indices;  ///< three per triangle

    int TriangleCount() const { return static_cast<int>(Indices.size() / 3); }
    /// Smooth normals: area-weighted average of the faces that share each vertex.
    void RecalculateNormals();
    void RecalculateBounds();
    const Bounds& GetBounds() const { return m_Bounds; }
    /// Call after editing the arrays so the GPU copy is refreshed; also recomputes the bounds.
    void MarkChanged() { RecalculateBounds(); ++m_Version; }
    uint64_t Version() const { return m_Version; }
    /// Unique per mesh for the life of the process (GPU caches key on it).
    uint64_t Id() const { return m_Id; }

private:
    Bounds m_Bounds;
    uint64_t m_Version = 1;
    uint64_t m_Id = 0;
};

/// Accumulates low-poly shapes into one mesh. Every shape takes the current vertex colour and
/// the current transform (applied to positions and normals). Flat-shaded faces get their own
/// vertices so edges stay crisp; cylinder sides are smooth.
class MeshBuilder {
public:
    MeshBuilder& SetColor(const Color& c) { m_Color = c; return *this; }
    const Color& CurrentColor() const { return m_Color; }
    MeshBuilder& SetTransform(const Matrix4x4& m) { m_Transform = m; return *this; }
    MeshBuilder& ResetTransform() { m_Transform = Matrix4x4::Identity(); return *this; }

    /// One triangle, wound so that its front faces `facing` when that is not zero.
    void AddTriangle(Vector3 a, Vector3 b, Vector3 c, const Vector3& facing = Vector3::Zero());
    /// Quad a-b-c-d around its rim; wound to face `facing` (zero: as given, clockwise front).
    void AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, const Vector3& facing = Vector3::Zero(),
                 Vector2 uvA = {0, 0}, Vector2 uvB = {0, 1}, Vector2 uvC = {1, 1}, Vector2 uvD = {1, 0});
    /// Axis-aligned box (in the current transform) of full size `size` around `center`.
    void AddBox(const Vector3& center, const Vector3& size);
    /// Box whose top face is narrowed to `topScale` (x, z factors) and shifted by `topShift`
    /// in z: car cabins and bonnets.
    void AddTaperedBox(const Vector3& center, const Vector3& size, Vector2 topScale, float topShift = 0.0f);
    /// Cylinder around `axis` (unit) through `center`, `length` long, with `segments` sides.
    void AddCylinder(const Vector3& center, const Vector3& axis, float radius, float length, int segments,
                     bool caps = true);
    /// Cone standing on `baseCenter` along +y of the current transform.
    void AddCone(const Vector3& baseCenter, float radius, float height, int segments);
    /// Flat strip along a polyline, facing `up`: for each point the strip runs from
    /// `fromOffset` to `toOffset` metres along the point's right direction (Cross(up, tangent)),
    /// raised by `height`. uv.x runs 0..1 across, uv.y is the distance along / `uvLength`.
    void AddRibbon(const std::vector<Vector3>& points, float fromOffset, float toOffset, float height = 0.0f,
                   bool closed = false, float uvLength = 1.0f, const Vector3& up = Vector3::Up());
    /// Sweeps a 2D profile (x: metres to the right, y: metres up) along a polyline. List the
    /// profile clockwise as seen looking along the path so the faces point outwards.
    void AddExtrusion(const std::vector<Vector2>& profile, const std::vector<Vector3>& path, bool closedPath = false,
                      bool closedProfile = true, const Vector3& up = Vector3::Up());

    int VertexCount() const { return static_cast<int>(m_Mesh.Vertices.size()); }
    bool Empty() const { return m_Mesh.Indices.empty(); }
    /// Hands out the mesh built so far and starts an empty one.
    std::shared_ptr<Mesh> Build(const std::string& name = "Mesh");

private:
    uint32_t AddVertex(const Vector3& p, const Vector3& n, Vector2 uv);
    Vector3 TransformPoint(const Vector3& p) const { return m_Transform.MultiplyPoint3x4(p); }
    Vector3 TransformNormal(const Vector3& n) const;
    Mesh m_Mesh;
    Color m_Color = Color::White();
    Matrix4x4 m_Transform;
};

/// Right-hand direction of each point of a polyline (horizontal, unit): Cross(up, tangent),
/// where the tangent averages the segments on either side.
std::vector<Vector3> PolylineRights(const std::vector<Vector3>& points, bool closed, const Vector3& up = Vector3::Up());
