#pragma once
// Position, rotation and scale of a game object, with a parent and children.
// World pose is computed from the chain of parents on every read (no cache to go stale).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"

class GameObject;

class Transform {
public:
    explicit Transform(GameObject* owner) : m_GameObject(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject* GetGameObject() const { return m_GameObject; }

    // Local pose (relative to the parent).
    const Vector3& LocalPosition() const { return m_LocalPosition; }
    void SetLocalPosition(const Vector3& p) {
        m_LocalPosition = p;
        ++m_Changes;
    }
    const Quaternion& LocalRotation() const { return m_LocalRotation; }
    void SetLocalRotation(const Quaternion& q) {
        m_LocalRotation = q.Normalized();
        ++m_Changes;
    }
    const Vector3& LocalScale() const { return m_LocalScale; }
    void SetLocalScale(const Vector3& s) {
        m_LocalScale = s;
        ++m_Changes;
    }
    Vector3 LocalEulerAngles() const { return m_LocalRotation.EulerAngles(); }
    void SetLocalEulerAngles(const Vector3& e) {
        m_LocalRotation = Quaternion::Euler(e);
        ++m_Changes;
    }

    // World pose.
    Vector3 Position() const;
    void SetPosition(const Vector3& p);
    Quaternion Rotation() const;
    void SetRotation(const Quaternion& q);
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
        SetPosition(p);
        SetRotation(q);
    }
    /// Product of the scales up the chain (approximate under rotated non-uniform parents).
    Vector3 LossyScale() const;

    Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
    Vector3 Right() const { return Rotation() * Vector3::Right(); }
    Vector3 Up() const { return Rotation() * Vector3::Up(); }

    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;
    /// Directions: rotation only.
    Vector3 TransformDirection(const Vector3& local) const { return Rotation() * local; }
    Vector3 InverseTransformDirection(const Vector3& world) const { return Quaternion::Inverse(Rotation()) * world; }
    /// Vectors: rotation and scale.
    Vector3 TransformVector(const Vector3& local) const;
    Vector3 InverseTransformVector(const Vector3& world) const;
    Matrix4x4 LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }

    void Translate(const Vector3& worldDelta) { SetPosition(Position() + worldDelta); }
    /// Rotates by Euler angles (degrees) about the object's own axes.
    void Rotate(const Vector3& eulerDegrees) { SetLocalRotation(m_LocalRotation * Quaternion::Euler(eulerDegrees)); }

    /// Counts the changes of this transform's local pose, scale and parent (a parent's own
    /// changes are counted on the parent). While the counts of a transform and of every parent
    /// up its chain stay the same, its world pose does too; a caller that keeps the counts can
    /// skip recomputing the pose. A set counts even when it writes the same value.
    uint32_t Changes() const { return m_Changes; }
    void RotateAround(const Vector3& point, const Vector3& axis, float degrees);
    void LookAt(const Vector3& worldTarget, const Vector3& up = Vector3::Up());

    Transform* Parent() const { return m_Parent; }
    /// Re-parents; with worldPositionStays the world pose is kept. nullptr makes it a root.
    /// A parent that is this transform or one of its descendants is refused.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* Root();
    int ChildCount() const { return static_cast<int>(m_Children.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& Children() const { return m_Children; }
    /// Direct child by name, or a path "a/b/c" of names.
    Transform* Find(const std::string& path) const;
    bool IsChildOf(const Transform* ancestor) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
    void SetAsFirstSibling() { SetSiblingIndex(0); }

private:
    friend class GameObject;
    friend class World;
    GameObject* m_GameObject;
    Transform* m_Parent = nullptr;
    std::vector<Transform*> m_Children;
    Vector3 m_LocalPosition;
    Quaternion m_LocalRotation;
    Vector3 m_LocalScale{1, 1, 1};
    uint32_t m_Changes = 0;
};
