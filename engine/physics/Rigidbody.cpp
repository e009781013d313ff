/*
 * Ties a game object's Transform to a Bullet rigid body that is created with the component and
 * registered with the physics world when enabled. Bullet places a body's origin at its centre of
 * mass, so poses written here are the object's pose times ObjectToBody. Many setters just store a
 * value and raise a dirty flag; calls that need up-to-date mass or inertia flush the world first.
 * Position changes teleport a dynamic body at once, while a kinematic one is given a target that
 * waits in the shared internal state.
 */
#include "engine/physics/Rigidbody.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/PhysicsInternal.h"

namespace {
// Gives null when there is no physics world, so callers such as OnDisable can skip their work.
PhysicsWorld::Impl* ImplIfAny() {
    PhysicsWorld* w = PhysicsWorld::Find();
    return w ? &w->GetImpl() : nullptr;
}
}  // namespace

// A pure shift by the centre of mass; the axes stay those of the object. An unrotated object at y
// = 2 with its centre at y = -0.5 has its Bullet origin at y = 1.5.
btTransform Rigidbody::Internal::ObjectToBody() const {
    btTransform t;
    t.setIdentity();
    t.setOrigin(ToBt(owner->CenterOfMass()));
    return t;
}

Rigidbody::Rigidbody() {
    m_Internal = new Internal();
    m_Internal->owner = this;
    m_Internal->info.body = this;
    // There is no motion state, so poses have to be copied to and from Bullet explicitly. The
    // empty shape is held by pointer and must live as long as the body.
    btRigidBody::btRigidBodyConstructionInfo ci(m_Mass, nullptr, &m_Internal->empty, btVector3(1, 1, 1));
    m_Internal->body = std::make_unique<btRigidBody>(ci);
    // Lets code that meets the Bullet object find its way back to this component.
    m_Internal->body->setUserPointer(&m_Internal->info);
}

Rigidbody::~Rigidbody() { delete m_Internal; }

void Rigidbody::Awake() {}

void Rigidbody::OnEnable() {
    auto& impl = PhysicsWorld::Current().GetImpl();
    Transform& t = GetTransform();
    m_Internal->lastPos = t.Position();
    m_Internal->lastRot = t.Rotation();
    btTransform pose(ToBt(m_Internal->lastRot), ToBt(m_Internal->lastPos));
    // The shift goes on the right because it is given in the object's own frame. Swapping the
    // factors would apply it along world axes.
    pose = pose * m_Internal->ObjectToBody();
    m_Internal->body->setWorldTransform(pose);
    m_Internal->body->setInterpolationWorldTransform(pose);
    impl.bodies[InstanceId()] = this;
    m_Internal->registered = true;
    // Makes the next flush handle this body, including one triggered early by EnsureFlushed.
    m_Internal->shapeDirty = true;
    impl.structureDirty = true;
}

void Rigidbody::OnDisable() {
    // OnDestroy comes through here too, so a body that is not registered must return without
    // touching the world.
    if (!m_Internal->registered) return;
    if (auto* impl = ImplIfAny()) impl->Unregister(*this);
}

void Rigidbody::OnDestroy() { OnDisable(); }

namespace {
// Raised for drag, gravity, constraints, sleep and kinematic changes as well as mass, so the flag
// covers all settings that wait for a flush.
void MarkMass(Rigidbody::Internal* in) {
    in->massDirty = true;
}
// A body that is not registered is left alone, and its flags stay up until it is.
void EnsureFlushed(Rigidbody::Internal* in) {
    if (in->registered && (in->massDirty || in->shapeDirty))
        if (PhysicsWorld* w = PhysicsWorld::Find()) w->Flush();
}
}  // namespace

void Rigidbody::SetMass(float mass) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(mass > 0.0f)) {
        Log::Error("Rigidbody mass must be positive");
        return;
    }
    m_Mass = mass;
    MarkMass(m_Internal);
}

void Rigidbody::SetCenterOfMass(const Vector3& local) {
    // Keep the object where it is: move the body frame under it.
    Vector3 objPos = Position();
    Quaternion objRot = Rotation();
    // Must be set before ObjectToBody is called below, since that reads the new centre through the
    // owner.
    m_CenterOfMass = local;
    btTransform pose(ToBt(objRot), ToBt(objPos));
    pose = pose * m_Internal->ObjectToBody();
    m_Internal->body->setWorldTransform(pose);
    m_Internal->body->setInterpolationWorldTransform(pose);
    m_Internal->shapeDirty = true;
}

Vector3 Rigidbody::WorldCenterOfMass() const {
    const Transform& t = GetGameObject()->GetTransform();
    return t.Position() + t.Rotation() * m_CenterOfMass;
}

Vector3 Rigidbody::InertiaTensor() const {
    EnsureFlushed(m_Internal);
    if (m_Internal->inertiaOverride) return m_Internal->inertia;
    btVector3 inv = m_Internal->body->getInvInertiaDiagLocal();
    // Bullet stores inverse moments, so 0.5 is returned as 2. A zero inverse means the axis cannot
    // be turned and is reported as 0 instead of dividing by zero.
    auto f = [](float v) { return v > 0.0f ? 1.0f / v : 0.0f; };
    return {f(inv.x()), f(inv.y()), f(inv.z())};
}

void Rigidbody::SetInertiaTensor(const Vector3& moments) {
    m_Internal->inertiaOverride = true;
    m_Internal->inertia = moments;
    MarkMass(m_Internal);
}

void Rigidbody::ResetInertiaTensor() {
    m_Internal->inertiaOverride = false;
    MarkMass(m_Internal);
}

Vector3 Rigidbody::Velocity() const { return FromBt(m_Internal->body->getLinearVelocity()); }

void Rigidbody::SetVelocity(const Vector3& v) {
    if (m_IsKinematic) return;
    m_Internal->body->setLinearVelocity(ToBt(v));
    // Setting a zero velocity does not wake a sleeping body.
    if (v.SqrMagnitude() > 0.0f) m_Internal->body->activate(true);
}

Vector3 Rigidbody::AngularVelocity() const { return FromBt(m_Internal->body->getAngularVelocity()); }

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    if (m_IsKinematic) return;
    Vector3 c = w;
    float m = c.Magnitude();
    // Scales the whole vector so the axis is kept: with a limit of 7, a spin of (0, 14, 0) becomes
    // (0, 7, 0). The limit is never set below zero, so m is positive whenever the division runs.
    if (m > m_MaxAngularVelocity) c = c * (m_MaxAngularVelocity / m);
    m_Internal->body->setAngularVelocity(ToBt(c));
    if (c.SqrMagnitude() > 0.0f) m_Internal->body->activate(true);
}

Vector3 Rigidbody::GetPointVelocity(const Vector3& worldPoint) const {
    // Spin adds the cross product with the arm from the centre of mass: a spin of (0, 2, 0) and an
    // arm of (1, 0, 0) add (0, 0, -2).
    return Velocity() + Vector3::Cross(AngularVelocity(), worldPoint - WorldCenterOfMass());
}

Vector3 Rigidbody::GetRelativePointVelocity(const Vector3& localPoint) const {
    return GetPointVelocity(GetGameObject()->GetTransform().TransformPoint(localPoint));
}

void Rigidbody::SetMaxAngularVelocity(float w) { m_MaxAngularVelocity = w < 0.0f ? 0.0f : w; }

void Rigidbody::SetDrag(float drag) { m_Drag = drag < 0.0f ? 0.0f : drag; MarkMass(m_Internal); }
void Rigidbody::SetAngularDrag(float drag) { m_AngularDrag = drag < 0.0f ? 0.0f : drag; MarkMass(m_Internal); }

void Rigidbody::SetIsKinematic(bool kinematic) {
    if (kinematic == m_IsKinematic) return;
    m_IsKinematic = kinematic;
    // Any motion is stopped at the switch, because SetVelocity and SetAngularVelocity ignore a
    // kinematic body afterwards.
    if (kinematic) {
        m_Internal->body->setLinearVelocity(btVector3(0, 0, 0));
        m_Internal->body->setAngularVelocity(btVector3(0, 0, 0));
    }
    MarkMass(m_Internal);
}

void Rigidbody::SetUseGravity(bool use) { m_UseGravity = use; MarkMass(m_Internal); }
void Rigidbody::SetConstraints(uint32_t constraints) { m_Constraints = constraints; MarkMass(m_Internal); }

Vector3 Rigidbody::Position() const { return GetGameObject()->GetTransform().Position(); }
Quaternion Rigidbody::Rotation() const { return GetGameObject()->GetTransform().Rotation(); }

namespace {
// Moves Transform and Bullet body together, so neither is left at the old pose. Both Bullet
// transforms are set to avoid interpolating across the jump, and a waiting kinematic target is
// dropped since it would undo the move.
void Teleport(Rigidbody& rb, Rigidbody::Internal* in, const Vector3& p, const Quaternion& q) {
    Transform& t = rb.GetTransform();
    t.SetPositionAndRotation(p, q);
    in->lastPos = t.Position();
    in->lastRot = t.Rotation();
    btTransform pose(ToBt(in->lastRot), ToBt(in->lastPos));
    pose = pose * in->ObjectToBody();
    in->body->setWorldTransform(pose);
    in->body->setInterpolationWorldTransform(pose);
    in->hasKinematicTarget = false;
    ++in->teleports;
    in->body->activate(true);
    // Refreshes the broadphase bounds now, so queries made before the next step find the body in
    // its new place.
    if (in->inWorld)
        if (PhysicsWorld* w = PhysicsWorld::Find()) w->GetImpl().world.updateSingleAabb(in->body.get());
}
}  // namespace

void Rigidbody::SetPosition(const Vector3& p) { Teleport(*this, m_Internal, p, Rotation()); }
void Rigidbody::SetRotation(const Quaternion& q) { Teleport(*this, m_Internal, Position(), q.Normalized()); }

void Rigidbody::MovePosition(const Vector3& p) {
    if (!m_IsKinematic) {
        SetPosition(p);
        return;
    }
    // The first call fills in the other half of the target from the current pose. If MoveRotation
    // came earlier, its rotation is kept, so the two calls can be made in either order.
    if (!m_Internal->hasKinematicTarget) m_Internal->targetRot = Rotation();
    m_Internal->hasKinematicTarget = true;
    m_Internal->targetPos = p;
}

void Rigidbody::MoveRotation(const Quaternion& q) {
    if (!m_IsKinematic) {
        SetRotation(q);
        return;
    }
    if (!m_Internal->hasKinematicTarget) m_Internal->targetPos = Position();
    m_Internal->hasKinematicTarget = true;
    m_Internal->targetRot = q.Normalized();
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    if (m_IsKinematic) return;
    btRigidBody& b = *m_Internal->body;
    // Setting a velocity directly bypasses the linear factor that applyCentralForce applies by
    // itself, so the two instant modes use this scaled vector. For a value of 10 and a mass of 2,
    // Impulse adds 5 to the speed and VelocityChange adds 10.
    btVector3 f = ToBt(force) * b.getLinearFactor();
    switch (mode) {
        case ForceMode::Force: b.applyCentralForce(ToBt(force)); break;
        case ForceMode::Acceleration: b.applyCentralForce(ToBt(force) * m_Mass); break;
        case ForceMode::Impulse: b.setLinearVelocity(b.getLinearVelocity() + f / m_Mass); break;
        case ForceMode::VelocityChange: b.setLinearVelocity(b.getLinearVelocity() + f); break;
    }
    if (force.SqrMagnitude() > 0.0f) b.activate(true);
}

void Rigidbody::AddRelativeForce(const Vector3& localForce, ForceMode mode) {
    AddForce(Rotation() * localForce, mode);
}

void Rigidbody::AddForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode) {
    if (m_IsKinematic) return;
    // The impulse calls use the inverse mass and inertia held by Bullet, so pending changes must
    // reach it first.
    EnsureFlushed(m_Internal);
    btRigidBody& b = *m_Internal->body;
    btVector3 r = ToBt(worldPoint - WorldCenterOfMass());
    switch (mode) {
        case ForceMode::Force: b.applyForce(ToBt(force), r); break;
        case ForceMode::Acceleration: b.applyForce(ToBt(force) * m_Mass, r); break;
        case ForceMode::Impulse: b.applyImpulse(ToBt(force), r); break;
        case ForceMode::VelocityChange: b.applyImpulse(ToBt(force) * m_Mass, r); break;
    }
    if (force.SqrMagnitude() > 0.0f) b.activate(true);
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    if (m_IsKinematic) return;
    EnsureFlushed(m_Internal);
    btRigidBody& b = *m_Internal->body;
    switch (mode) {
        case ForceMode::Force: b.applyTorque(ToBt(torque)); break;
        case ForceMode::Impulse: b.applyTorqueImpulse(ToBt(torque)); break;
        case ForceMode::Acceleration:
            // Added to the spin at once, without using inertia: 10 rad/s² with a fixed step of
            // 0.02 s adds 0.2 rad/s.
            b.setAngularVelocity(b.getAngularVelocity() +
                                 b.getAngularFactor() * ToBt(torque) * Time::FixedDeltaTime());
            break;
        case ForceMode::VelocityChange:
            b.setAngularVelocity(b.getAngularVelocity() + b.getAngularFactor() * ToBt(torque));
            break;
    }
    if (torque.SqrMagnitude() > 0.0f) b.activate(true);
}

void Rigidbody::AddRelativeTorque(const Vector3& localTorque, ForceMode mode) {
    AddTorque(Rotation() * localTorque, mode);
}

bool Rigidbody::IsSleeping() const {
    int s = m_Internal->body->getActivationState();
    // A body that is merely waiting to be put to sleep still counts as awake.
    return s == ISLAND_SLEEPING;
}

void Rigidbody::WakeUp() { m_Internal->body->activate(true); }

void Rigidbody::Sleep() {
    if (m_IsKinematic) return;
    m_Internal->body->setLinearVelocity(btVector3(0, 0, 0));
    m_Internal->body->setAngularVelocity(btVector3(0, 0, 0));
    // The forced call is needed because the ordinary setter leaves a body with deactivation
    // disabled as it is.
    m_Internal->body->forceActivationState(ISLAND_SLEEPING);
}

void Rigidbody::SetSleepThreshold(float threshold) {
    m_SleepThreshold = threshold < 0.0f ? 0.0f : threshold;
    MarkMass(m_Internal);
}

void Rigidbody::SetContinuousCollision(bool on) { m_Continuous = on; MarkMass(m_Internal); }
