/*
 * Builds physics scenes from plain calls, so that a test reads as a list of shapes and masses. The
 * box and sphere helpers create an object, set its layer and pose, then add and size the collider;
 * the dynamic ones finish with a Rigidbody and its mass. None of the helpers takes a World, so one
 * has to exist before they are called: here the fixture's member, constructed before the test body
 * runs.
 */
#pragma once
// Small scene helpers for the physics suites: a World, boxes, spheres, a triangle ground.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"

struct PhysicsFixture : ::testing::Test {
    World world;

    static GameObject* StaticBox(const Vector3& pos, const Vector3& size, int layer = 0,
                                 const Quaternion& rot = Quaternion::Identity()) {
        GameObject* g = GameObject::Create("box");
        g->SetLayer(layer);
        g->GetTransform().SetPositionAndRotation(pos, rot);
        g->AddComponent<BoxCollider>()->SetSize(size);
        return g;
    }
    static Rigidbody* DynamicBox(const Vector3& pos, const Vector3& size, float mass, int layer = 0) {
        GameObject* g = GameObject::Create("body");
        g->SetLayer(layer);
        g->GetTransform().SetPosition(pos);
        g->AddComponent<BoxCollider>()->SetSize(size);
        auto* rb = g->AddComponent<Rigidbody>();
        rb->SetMass(mass);
        return rb;
    }
    static Rigidbody* DynamicSphere(const Vector3& pos, float radius, float mass, int layer = 0) {
        GameObject* g = GameObject::Create("ball");
        g->SetLayer(layer);
        g->GetTransform().SetPosition(pos);
        g->AddComponent<SphereCollider>()->SetRadius(radius);
        auto* rb = g->AddComponent<Rigidbody>();
        rb->SetMass(mass);
        return rb;
    }
    /// A flat grid of triangles at height y, `cells` x `cells` cells of `cell` metres, centred.
    static MeshCollider* GroundMesh(float y, int cells, float cell, int layer = 0) {
        GameObject* g = GameObject::Create("mesh");
        g->SetLayer(layer);
        std::vector<Vector3> v;
        std::vector<uint32_t> idx;
        // Half the side length, which puts the origin in the middle: 4 cells of 1 m give x and z
        // from -2 to 2.
        float half = cells * cell * 0.5f;
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i) v.push_back({i * cell - half, y, j * cell - half});
        // Vertices lie row by row with cells + 1 in a row, so with 4 cells at(1, 2) is 2 * 5 + 1 =
        // 11.
        auto at = [cells](int i, int j) { return static_cast<uint32_t>(j * (cells + 1) + i); };
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                // Counter-clockwise seen from above, so the face normal points up.
                idx.insert(idx.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
                idx.insert(idx.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
            }
        auto* mc = g->AddComponent<MeshCollider>();
        mc->SetMesh(std::move(v), std::move(idx));
        return mc;
    }
};
