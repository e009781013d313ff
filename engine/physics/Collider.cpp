/*
 * Holds the component side of collision shapes: setters store the new parameter and mark the shape
 * dirty, and the physics world rebuilds it at its next flush. Runtime state sits in a lazily
 * created Internal, owned by the collider and shared with the physics world. Enabling registers
 * the collider under its instance id; disabling or destroying it unregisters it.
 */
#include "engine/physics/Collider.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/physics/PhysicsInternal.h"

namespace {
// Takes the pointer by reference so that the member itself is filled. Setters can therefore run
// before Awake, and whichever call comes first creates the state.
Collider::Internal& Ensure(Collider* c, Collider::Internal*& slot) {
    if (!slot) {
        slot = new Collider::Internal();
        slot->owner = c;
    }
    return *slot;
}
}  // namespace

Collider::~Collider() { delete m_Internal; }

void Collider::Awake() { Ensure(this, m_Internal); }

void Collider::OnEnable() {
    auto& in = Ensure(this, m_Internal);
    auto& impl = PhysicsWorld::Current().GetImpl();
    impl.colliders[InstanceId()] = this;
    in.registered = true;
    impl.structureDirty = true;
}

void Collider::OnDisable() {
    // OnDestroy comes through here too. The physics world's destructor clears registered, so a
    // collider that outlives that world stops at this check.
    if (!m_Internal || !m_Internal->registered) return;
    // Find, unlike Current, does not create a physics world during teardown.
    if (PhysicsWorld* w = PhysicsWorld::Find()) w->GetImpl().Unregister(*this);
}

void Collider::OnDestroy() { OnDisable(); }

void Collider::SetDirty() {
    // An unregistered collider just remembers that its shape is stale; OnEnable raises
    // structureDirty when it joins the world.
    Ensure(this, m_Internal).shapeDirty = true;
    if (m_Internal->registered)
        if (PhysicsWorld* w = PhysicsWorld::Find()) w->GetImpl().structureDirty = true;
}

void Collider::SetIsTrigger(bool trigger) {
    if (trigger == m_IsTrigger) return;
    m_IsTrigger = trigger;
    SetDirty();
}

void Collider::SetFriction(float friction) {
    // Only the lower end is limited: -0.2 becomes 0, while 1.5 is kept.
    m_Friction = friction < 0.0f ? 0.0f : friction;
    SetDirty();
}

void Collider::SetBounciness(float bounciness) {
    m_Bounciness = Mathf::Clamp01(bounciness);
    SetDirty();
}

Rigidbody* Collider::AttachedRigidbody() const {
    if (m_Internal && m_Internal->body) return m_Internal->body;
    if (m_Internal && m_Internal->registered && !m_IsTrigger) {
        // Not flushed yet: report what the next step will attach it to.
        for (const Transform* t = &GetGameObject()->GetTransform(); t; t = t->Parent())
            if (auto* rb = t->GetGameObject()->GetComponent<Rigidbody>())
                if (rb->IsActiveAndEnabled()) return rb;
    }
    return m_Internal ? m_Internal->body : nullptr;
}

void Collider::GetBounds(Vector3& min, Vector3& max) const {
    Transform& t = GetGameObject()->GetTransform();
    // Without internal state or a built shape, both corners stay at the object's position, giving
    // a box of zero size.
    min = max = t.Position();
    if (!m_Internal) return;
    if (PhysicsWorld* w = PhysicsWorld::Find()) w->Flush();
    if (!m_Internal->shape) return;
    Quaternion r = t.Rotation();
    btTransform tr(ToBt(r), ToBt(t.Position() + r * m_Internal->LocalOffset()));
    btVector3 a, b;
    m_Internal->shape->getAabb(tr, a, b);
    min = FromBt(a);
    max = FromBt(b);
}

Vector3 Collider::Internal::LocalOffset() const {
    // Uses the scale the shape was built with, not the Transform's present one, so offset and
    // shape agree until the next rebuild. A center of (0, 1, 0) built at scale (2, 3, 2) gives (0,
    // 3, 0).
    Vector3 s = builtScale;
    if (auto* b = dynamic_cast<const BoxCollider*>(owner)) return Vector3::Scale(b->Center(), s);
    if (auto* sp = dynamic_cast<const SphereCollider*>(owner)) return Vector3::Scale(sp->Center(), s);
    if (auto* c = dynamic_cast<const CapsuleCollider*>(owner)) return Vector3::Scale(c->Center(), s);
    // Mesh vertices are already in the object's local space, so there is no center to add.
    return {};
}

void BoxCollider::SetCenter(const Vector3& c) { m_Center = c; SetDirty(); }
void BoxCollider::SetSize(const Vector3& s) { m_Size = s; SetDirty(); }
void SphereCollider::SetCenter(const Vector3& c) { m_Center = c; SetDirty(); }
void SphereCollider::SetRadius(float r) { m_Radius = r; SetDirty(); }
void CapsuleCollider::SetCenter(const Vector3& c) { m_Center = c; SetDirty(); }
void CapsuleCollider::SetRadius(float r) { m_Radius = r; SetDirty(); }
void CapsuleCollider::SetHeight(float h) { m_Height = h; SetDirty(); }
// Out-of-range axes go to the nearest end: 5 becomes 2 (z), -1 becomes 0 (x).
void CapsuleCollider::SetDirection(int axis) { m_Direction = Mathf::Clamp(axis, 0, 2); SetDirty(); }

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<uint32_t> indices) {
    m_Vertices = std::move(vertices);
    m_Indices = std::move(indices);
    SetDirty();
}

void MeshCollider::SetConvex(bool convex) { m_Convex = convex; SetDirty(); }
