#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/Renderer.h"

namespace {

// Every triangle's stored normals agree with its winding (front = clockwise, normal =
// Cross(b - a, c - a)) and point away from `inside` (or along `up` for flat strips).
void ExpectOutwardFaces(const Mesh& m, const Vector3& inside, const char* what, const Vector3* up = nullptr) {
    ASSERT_FALSE(m.Indices.empty()) << what;
    ASSERT_EQ(m.Normals.size(), m.Vertices.size()) << what;
    for (size_t i = 0; i < m.Indices.size(); i += 3) {
        const Vector3 &a = m.Vertices[m.Indices[i]], &b = m.Vertices[m.Indices[i + 1]], &c = m.Vertices[m.Indices[i + 2]];
        Vector3 face = Vector3::Cross(b - a, c - a);
        Vector3 stored = m.Normals[m.Indices[i]];
        EXPECT_GT(Vector3::Dot(face, stored), 0.0f) << what << ": triangle " << i / 3 << " winding vs normal";
        Vector3 away = up ? *up : (a + b + c) / 3.0f - inside;
        EXPECT_GT(Vector3::Dot(face, away), 0.0f) << what << ": triangle " << i / 3 << " faces inwards";
    }
}

TEST(MeshBuilderShapes, FacesPointOutwards) {
    MeshBuilder b;
    b.AddBox({1, 2, 3}, {2, 1, 4});
    auto box = b.Build();
    ExpectOutwardFaces(*box, {1, 2, 3}, "box");
    EXPECT_EQ(box->TriangleCount(), 12);
    EXPECT_NEAR(box->GetBounds().Size().z, 4.0f, 1e-5f);

    b.AddTaperedBox({0, 0, 0}, {2, 1, 4}, {0.8f, 0.5f}, -0.3f);
    ExpectOutwardFaces(*b.Build(), {0, 0, -0.15f}, "tapered box");

    b.AddCylinder({0, 1, 0}, Vector3::Right(), 0.35f, 0.25f, 12);
    ExpectOutwardFaces(*b.Build(), {0, 1, 0}, "wheel cylinder");

    b.AddCone({0, 0, 0}, 1.0f, 3.0f, 8);
    ExpectOutwardFaces(*b.Build(), {0, 1, 0}, "cone");

    // Rotated by the builder's transform: still outwards.
    b.SetTransform(Matrix4x4::TRS({5, 0, 0}, Quaternion::Euler(0, 45, 20), {1, 1, 1}));
    b.AddBox({0, 0, 0}, {1, 1, 1});
    ExpectOutwardFaces(*b.Build(), {5, 0, 0}, "transformed box");
}

TEST(MeshBuilderShapes, RibbonAndExtrusionFollowThePath) {
    // A quarter circle turning right (clockwise seen from above): +z toward +x.
    std::vector<Vector3> path;
    for (int i = 0; i <= 8; ++i) {
        float a = Mathf::PI * 0.5f * i / 8.0f;
        path.push_back({50.0f - 50.0f * std::cos(a), 0.0f, 50.0f * std::sin(a)});
    }
    MeshBuilder b;
    b.AddRibbon(path, -4.0f, 4.0f, 0.01f, false, 10.0f);
    auto road = b.Build();
    Vector3 up = Vector3::Up();
    ExpectOutwardFaces(*road, {}, "road ribbon", &up);
    EXPECT_EQ(road->TriangleCount(), 16);
    // 8 m wide everywhere: each quad's first and last corners lie 8 m apart.
    for (size_t q = 0; q < road->Vertices.size(); q += 4)
        EXPECT_NEAR(Vector3::Distance(road->Vertices[q], road->Vertices[q + 3]), 8.0f, 1e-3f);
    // The right edge (+offset) of the first point lies toward +x: the inside of this bend.
    auto rights = PolylineRights(path, false);
    EXPECT_NEAR(rights[0].x, 1.0f, 0.01f);  // the first chord leans slightly into the bend

    // A barrier profile (0.3 m wide, 1 m high), clockwise looking along the path.
    std::vector<Vector2> wall = {{-0.15f, 0}, {-0.15f, 1}, {0.15f, 1}, {0.15f, 0}};
    b.AddExtrusion(wall, path, false, false);
    auto barrier = b.Build();
    auto closestOnPath = [&](const Vector3& q) {
        Vector3 best = path[0];
        for (size_t k = 0; k + 1 < path.size(); ++k) {
            Vector3 d = path[k + 1] - path[k];
            float t = Mathf::Clamp01(Vector3::Dot(q - path[k], d) / d.SqrMagnitude());
            Vector3 c = path[k] + d * t;
            if (Vector3::Distance(c, q) < Vector3::Distance(best, q)) best = c;
        }
        return best;
    };
    ASSERT_EQ(barrier->TriangleCount(), 8 * 3 * 2);
    for (size_t i = 0; i < barrier->Indices.size(); i += 3) {
        const Vector3 &a = barrier->Vertices[barrier->Indices[i]], &c = barrier->Vertices[barrier->Indices[i + 2]];
        Vector3 n = barrier->Normals[barrier->Indices[i]];
        Vector3 mid = (a + c) * 0.5f;
        // The wall's core runs half a metre above the path: every face points away from it.
        Vector3 core = closestOnPath(mid) + Vector3(0, 0.5f, 0);
        EXPECT_GT(Vector3::Dot(n, mid - core), 0.0f) << "barrier face " << i / 3 << " faces into the wall";
    }
}

TEST(MaterialOverrides, BlockReplacesParametersOnOneRendererOnly) {
    World world;
    auto paint = Material::Create("CarPaint", Color::White(), 0.3f);
    MeshBuilder b;
    b.AddBox({}, {1, 1, 1});
    auto mesh = b.Build();
    MeshRenderer* red = CreateMeshObject("Red", nullptr, mesh, paint);
    MeshRenderer* plain = CreateMeshObject("Plain", nullptr, mesh, paint);

    MaterialPropertyBlock block;
    block.SetColor("_Color", Color(0.8f, 0.1f, 0.1f));
    block.SetFloat("_Smoothness", 0.9f);
    red->SetPropertyBlock(block);
    block.Clear();  // the renderer kept its own copy

    EXPECT_EQ(red->EffectiveColor("_Color"), Color(0.8f, 0.1f, 0.1f));
    EXPECT_FLOAT_EQ(red->EffectiveFloat("_Smoothness"), 0.9f);
    EXPECT_EQ(plain->EffectiveColor("_Color"), Color::White());
    EXPECT_FLOAT_EQ(plain->EffectiveFloat("_Smoothness"), 0.3f);
    EXPECT_EQ(paint->GetColor("_Color"), Color::White()) << "the shared material is untouched";

    MaterialPropertyBlock read;
    red->GetPropertyBlock(read);
    EXPECT_TRUE(read.HasColor("_Color"));
    EXPECT_FALSE(read.HasColor("_EmissionColor"));
    paint->SetColor("_Color", Color::Blue());
    EXPECT_EQ(plain->EffectiveColor(), Color::Blue()) << "unset parameters follow the shared material";
    EXPECT_EQ(red->EffectiveColor(), Color(0.8f, 0.1f, 0.1f));
}

}  // namespace
