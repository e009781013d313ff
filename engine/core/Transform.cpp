/*
 * Converts between local and world space by recursing through the parents, and edits the tree that
 * these walks follow. Only the local pose is stored, so world setters first convert their value
 * into the parent's space. Each link is held twice, as the child's parent pointer and as an entry
 * in the parent's child list, and both must change together. Pose and parent changes raise the
 * change count; sibling order does not, as no pose depends on it.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

Vector3 Transform::Position() const {
    if (!m_Parent) return m_LocalPosition;
    return m_Parent->TransformPoint(m_LocalPosition);
}

void Transform::SetPosition(const Vector3& p) {
    m_LocalPosition = m_Parent ? m_Parent->InverseTransformPoint(p) : p;
    ++m_Changes;
}

Quaternion Transform::Rotation() const {
    if (!m_Parent) return m_LocalRotation;
    return (m_Parent->Rotation() * m_LocalRotation).Normalized();
}

void Transform::SetRotation(const Quaternion& q) {
    // Normalizing here and on reads keeps rounding in the products from building up into a
    // non-unit rotation.
    m_LocalRotation = m_Parent ? (Quaternion::Inverse(m_Parent->Rotation()) * q).Normalized() : q.Normalized();
    ++m_Changes;
}

Vector3 Transform::LossyScale() const {
    if (!m_Parent) return m_LocalScale;
    return Vector3::Scale(m_Parent->LossyScale(), m_LocalScale);
}

// Scales, rotates, then moves, one level at a time up to the root. With scale 2, no rotation and
// position x = 5, local x = 1 becomes 7.
Vector3 Transform::TransformPoint(const Vector3& local) const {
    Vector3 p = m_LocalRotation * Vector3::Scale(local, m_LocalScale) + m_LocalPosition;
    return m_Parent ? m_Parent->TransformPoint(p) : p;
}

// Undoes the outermost parent first, then this level in reverse order: x = 7 less 5 is 2, divided
// by scale 2 gives 1.
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    Vector3 p = m_Parent ? m_Parent->InverseTransformPoint(world) : world;
    Vector3 l = Quaternion::Inverse(m_LocalRotation) * (p - m_LocalPosition);
    // An axis of scale 0 has no inverse; it yields 0 instead of infinity or NaN.
    auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
    return {safeDiv(l.x, m_LocalScale.x), safeDiv(l.y, m_LocalScale.y), safeDiv(l.z, m_LocalScale.z)};
}

// Positions are left out at every level, so moving an object does not change the result.
Vector3 Transform::TransformVector(const Vector3& local) const {
    Vector3 v = m_LocalRotation * Vector3::Scale(local, m_LocalScale);
    return m_Parent ? m_Parent->TransformVector(v) : v;
}

Vector3 Transform::InverseTransformVector(const Vector3& world) const {
    Vector3 v = m_Parent ? m_Parent->InverseTransformVector(world) : world;
    Vector3 l = Quaternion::Inverse(m_LocalRotation) * v;
    auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
    return {safeDiv(l.x, m_LocalScale.x), safeDiv(l.y, m_LocalScale.y), safeDiv(l.z, m_LocalScale.z)};
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    return m_Parent ? m_Parent->LocalToWorldMatrix() * local : local;
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float degrees) {
    Quaternion q = Quaternion::AngleAxis(degrees, axis);
    SetPosition(point + q * (Position() - point));
    SetRotation(q * Rotation());
}

void Transform::LookAt(const Vector3& worldTarget, const Vector3& up) {
    Vector3 d = worldTarget - Position();
    // A target closer than about 1e-6 gives no usable direction, so the rotation stays as it is.
    if (d.SqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(d, up));
}

// Starts at this transform itself, so it counts as its own child; SetParent relies on that to
// refuse self-parenting.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->m_Parent)
        if (t == ancestor) return true;
    return false;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == m_Parent) return;
    // A cycle would make every walk up the parents endless.
    if (parent && parent->IsChildOf(this)) {
        Log::Error("Cannot parent {0} under its own descendant", m_GameObject->Name());
        return;
    }
    // The world pose must be read while the old parent is still linked.
    Vector3 wp = Position();
    Quaternion wr = Rotation();
    Vector3 ws = LossyScale();
    if (m_Parent) {
        auto& siblings = m_Parent->m_Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    m_Parent = parent;
    ++m_Changes;
    if (parent) parent->m_Children.push_back(this);
    if (worldPositionStays) {
        // These setters convert through m_Parent, so they have to run after the new link is made.
        SetPosition(wp);
        SetRotation(wr);
        // World scale 2 under a parent of scale 4 becomes local 0.5. Where the parent's scale is 0
        // no local value can restore it, so the world value is kept as the local one.
        Vector3 ps = parent ? parent->LossyScale() : Vector3::One();
        auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : a; };
        m_LocalScale = {safeDiv(ws.x, ps.x), safeDiv(ws.y, ps.y), safeDiv(ws.z, ps.z)};
    }
    m_GameObject->OnParentChanged();
}

Transform* Transform::Root() {
    Transform* t = this;
    while (t->m_Parent) t = t->m_Parent;
    return t;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= ChildCount()) return nullptr;
    return m_Children[static_cast<size_t>(index)];
}

// Matches the first name, then searches the rest of the path below that child. If the rest is not
// found there, later siblings of the same name are tried too.
Transform* Transform::Find(const std::string& path) const {
    size_t slash = path.find('/');
    std::string head = path.substr(0, slash);
    for (Transform* c : m_Children) {
        if (c->m_GameObject->Name() == head) {
            if (slash == std::string::npos) return c;
            if (Transform* r = c->Find(path.substr(slash + 1))) return r;
        }
    }
    return nullptr;
}

int Transform::GetSiblingIndex() const {
    if (!m_Parent) return 0;
    auto& s = m_Parent->m_Children;
    return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!m_Parent) return;
    auto& s = m_Parent->m_Children;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    // Clamped after the removal, so the largest index means the end: with three children, two
    // remain and 2 appends. SetAsLastSibling depends on this with its huge index.
    index = std::clamp(index, 0, static_cast<int>(s.size()));
    s.insert(s.begin() + index, this);
}
