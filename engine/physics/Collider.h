#pragma once
// Collider components. A collider on an object (or on a descendant of an object) that carries
// an enabled Rigidbody belongs to that body: the body's shape is the compound of all of them.
// A collider with no Rigidbody above it is static geometry that follows its Transform when
// game code moves it. Shapes take the object's lossy scale when they are (re)built; changing
// the scale later needs SetDirty(). The colliders of a body collide as the layer of the body's
// object; a trigger or static collider as its own object's layer.
//
//   isTrigger  no contact response; OnTriggerEnter/Exit(Collider&) go to the trigger's object
//              and to the entering collider's object and its body's object. Casts skip triggers.
//              A trigger on a body's child follows its Transform and never hits its own body.
//              A collider that is disabled or destroyed while inside a trigger leaves without
//              an OnTriggerExit.
//   enabled    the component's enabled flag: a disabled collider takes no part in anything.
//   friction   Coulomb coefficient used against other colliders (the pair uses the product,
//              default 0.6); bounciness 0..1 (default 0). Wheels use their own friction curves.
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

class Rigidbody;
class PhysicsWorld;

class Collider : public Component {
public:
    ~Collider() override;

    bool IsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);
    float Friction() const { return m_Friction; }
    void SetFriction(float friction);
    float Bounciness() const { return m_Bounciness; }
    void SetBounciness(float bounciness);

    /// The body this collider belongs to, or nullptr for static geometry.
    Rigidbody* AttachedRigidbody() const;
    /// Rebuilds the shape at the next step (after a change of scale or of mesh data).
    void SetDirty();

    /// World-space axis-aligned bounds of the collider's shape (min, max).
    void GetBounds(Vector3& min, Vector3& max) const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    struct Internal;
    Internal* GetInternal() const { return m_Internal; }

protected:
    Collider() = default;
    friend struct PhysicsWorld_Access;
    Internal* m_Internal = nullptr;
    bool m_IsTrigger = false;
    float m_Friction = 0.6f;
    float m_Bounciness = 0.0f;
};

/// A box: `center` in the object's local space (m), `size` full edge lengths (m).
class BoxCollider final : public Collider {
public:
    Vector3 Center() const { return m_Center; }
    void SetCenter(const Vector3& c);
    Vector3 Size() const { return m_Size; }
    void SetSize(const Vector3& s);

private:
    Vector3 m_Center;
    Vector3 m_Size{1, 1, 1};
};

/// A sphere of `radius` (m) about `center` (local).
class SphereCollider final : public Collider {
public:
    Vector3 Center() const { return m_Center; }
    void SetCenter(const Vector3& c);
    float Radius() const { return m_Radius; }
    void SetRadius(float r);

private:
    Vector3 m_Center;
    float m_Radius = 0.5f;
};

/// A capsule along a local axis (`direction` 0 = x, 1 = y, 2 = z); `height` is the full
/// length including both caps (m).
class CapsuleCollider final : public Collider {
public:
    Vector3 Center() const { return m_Center; }
    void SetCenter(const Vector3& c);
    float Radius() const { return m_Radius; }
    void SetRadius(float r);
    float Height() const { return m_Height; }
    void SetHeight(float h);
    int Direction() const { return m_Direction; }
    void SetDirection(int axis);

private:
    Vector3 m_Center;
    float m_Radius = 0.5f;
    float m_Height = 2.0f;
    int m_Direction = 1;
};

/// A triangle mesh in the object's local space: vertices (m) and indices (three per
/// triangle). Without `convex` it is a static triangle mesh (on a dynamic body it is refused
/// with an error and the body gets no shape from it); with `convex` it is the convex hull of
/// the vertices, usable on dynamic bodies.
class MeshCollider final : public Collider {
public:
    void SetMesh(std::vector<Vector3> vertices, std::vector<uint32_t> indices);
    const std::vector<Vector3>& Vertices() const { return m_Vertices; }
    const std::vector<uint32_t>& Indices() const { return m_Indices; }
    int TriangleCount() const { return static_cast<int>(m_Indices.size() / 3); }
    bool Convex() const { return m_Convex; }
    void SetConvex(bool convex);

private:
    std::vector<Vector3> m_Vertices;
    std::vector<uint32_t> m_Indices;
    bool m_Convex = false;
};
