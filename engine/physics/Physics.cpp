#include "engine/physics/Physics.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/PhysicsInternal.h"

// ---- small helpers -------------------------------------------------------------------------

namespace {

ObjectInfo* InfoOf(const btCollisionObject* o) { return o ? static_cast<ObjectInfo*>(o->getUserPointer()) : nullptr; }

bool IsStaticOrKinematicInfo(const ObjectInfo* i) {
    if (!i) return true;
    if (i->body) return i->body->IsKinematic();
    return true;
}

// Converts a per-second drag into Bullet's per-step damping so that v *= 1 / (1 + d * dt).
float DampingFor(float drag, float dt) {
    if (drag <= 0.0f || dt <= 0.0f) return 0.0f;
    float keep = 1.0f / (1.0f + drag * dt);
    float d = 1.0f - std::pow(keep, 1.0f / dt);
    return Mathf::Clamp(d, 0.0f, 1.0f);
}

// Bodies sliding or rolling over a triangle mesh would bump on the inner edges between
// triangles; Bullet's edge utility corrects those contact normals.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int partId0, int index0,
                  const btCollisionObjectWrapper* w1, int partId1, int index1) {
    if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w0, w1, partId0, index0);
    else if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w1, w0, partId1, index1);
    return true;
}

}  // namespace

bool Collider::Internal::ChainUnchanged(const Transform& t) const {
    const Transform* at = &t;
    for (const ChainLink& l : chain) {
        if (at != l.t || !(at->LocalPosition() == l.p) || !(at->LocalRotation() == l.q)) return false;
        at = at->Parent();
    }
    return at == nullptr && !chain.empty();
}

void Collider::Internal::RecordChain(const Transform& t) {
    chain.clear();
    for (const Transform* at = &t; at; at = at->Parent()) chain.push_back({at, at->LocalPosition(), at->LocalRotation()});
}

Transform* Collision::GetTransform() const {
    GameObject* g = gameObject.Get();
    return g ? &g->GetTransform() : nullptr;
}

Transform* RaycastHit::GetTransform() const { return collider ? &collider->GetTransform() : nullptr; }

bool QueryAccepts(const btCollisionObject* o, int layerMask, const btCollisionObject* ignore) {
    if (o == ignore) return false;
    const ObjectInfo* info = InfoOf(o);
    if (!info || info->trigger) return false;
    return ((static_cast<uint32_t>(layerMask) >> (info->layer & 31)) & 1u) != 0;
}

// ---- PhysicsWorld ---------------------------------------------------------------------------

PhysicsWorld::Impl::Impl() {
    filter.impl = this;
    gContactAddedCallback = ContactAdded;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(ToBt(gravity));
    // Deterministic and simple: no solver randomisation, fixed iteration count.
    world.getSolverInfo().m_numIterations = 10;
    world.getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
    world.getDispatchInfo().m_useContinuous = true;
    world.getDispatchInfo().m_allowedCcdPenetration = 0.01f;
    world.setForceUpdateAllAabbs(false);
}

PhysicsWorld::Impl::~Impl() {
    // Take every object out before the world goes; the objects belong to components.
    for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i) world.removeCollisionObject(world.getCollisionObjectArray()[i]);
    for (auto& [id, c] : colliders) {
        c->GetInternal()->inWorld = false;
        c->GetInternal()->registered = false;
        c->GetInternal()->body = nullptr;
    }
    for (auto& [id, rb] : bodies) {
        rb->GetInternal()->inWorld = false;
        rb->GetInternal()->registered = false;
    }
}

bool PhysicsWorld::Impl::Filter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
    const ObjectInfo* a = InfoOf(o0);
    const ObjectInfo* b = InfoOf(o1);
    if (!a || !b) return false;
    if (a->trigger && b->trigger) return false;
    bool aFixed = IsStaticOrKinematicInfo(a), bFixed = IsStaticOrKinematicInfo(b);
    if (a->trigger || b->trigger) {
        // A trigger meets anything that is not static geometry.
        const ObjectInfo* other = a->trigger ? b : a;
        if (!other->body) return false;
        const ObjectInfo* trig = a->trigger ? a : b;
        if (trig->collider && trig->collider->GetInternal() && other->body &&
            trig->collider->GetComponentInParent<Rigidbody>() == other->body)
            return false;
    } else if (aFixed && bFixed) {
        return false;
    }
    if (a->body && a->body == b->body) return false;
    return impl->LayersCollide(a->layer, b->layer);
}

PhysicsWorld::PhysicsWorld() : m_Impl(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Current() {
    World& w = World::Current();
    if (auto* p = w.GetSystem<PhysicsWorld>()) return *p;
    auto owned = std::make_unique<PhysicsWorld>();
    PhysicsWorld* raw = owned.get();
    w.AddSystem(std::move(owned), 0);
    return *raw;
}

PhysicsWorld* PhysicsWorld::Find() {
    if (!World::Exists()) return nullptr;
    return World::Current().GetSystem<PhysicsWorld>();
}

void PhysicsWorld::Shutdown() {}

void PhysicsWorld::Flush() { m_Impl->Flush(); }

void PhysicsWorld::FixedStep(float dt) {
    Impl& in = *m_Impl;
    in.Flush();
    in.SyncFromTransforms();
    in.RunWheels(dt);
    in.SweepFastBodies(dt);
    in.world.stepSimulation(dt, 0, dt);
    in.WriteTransforms();
    ++m_StepCount;
    in.ProcessContacts();
}

// ---- structure ------------------------------------------------------------------------------

void PhysicsWorld::Impl::BuildShape(Collider& c) {
    Collider::Internal& in = *c.GetInternal();
    in.shapeDirty = false;
    Vector3 s = c.GetTransform().LossyScale();
    s = {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
    in.builtScale = s;
    ++shapeVersion;
    // The own object leaves the world before its shape goes: Bullet must not keep the freed
    // shape, and a new shape may well be allocated at the old address, which would make
    // AddOwnObject take the object for up to date and keep the old bounds.
    RemoveOwnObject(c);
    in.shape.reset();
    in.meshInterface.reset();
    in.triangleInfo.reset();
    if (auto* b = dynamic_cast<BoxCollider*>(&c)) {
        Vector3 h = Vector3::Scale(b->Size(), s) * 0.5f;
        h = Vector3::Max(h, {0.001f, 0.001f, 0.001f});
        in.shape = std::make_unique<btBoxShape>(ToBt(h));
        float m = std::min({h.x, h.y, h.z, 0.04f});
        in.shape->setMargin(m);
    } else if (auto* sp = dynamic_cast<SphereCollider*>(&c)) {
        float r = std::max(sp->Radius() * std::max({s.x, s.y, s.z}), 0.001f);
        in.shape = std::make_unique<btSphereShape>(r);
    } else if (auto* cp = dynamic_cast<CapsuleCollider*>(&c)) {
        int axis = cp->Direction();
        float along = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
        float across = axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
        float r = std::max(cp->Radius() * across, 0.001f);
        float h = std::max(cp->Height() * along - 2.0f * r, 0.0f);
        if (axis == 0) in.shape = std::make_unique<btCapsuleShapeX>(r, h);
        else if (axis == 1) in.shape = std::make_unique<btCapsuleShape>(r, h);
        else in.shape = std::make_unique<btCapsuleShapeZ>(r, h);
    } else if (auto* mc = dynamic_cast<MeshCollider*>(&c)) {
        const auto& v = mc->Vertices();
        const auto& idx = mc->Indices();
        if (v.empty() || idx.size() < 3) return;
        if (mc->Convex()) {
            auto hull = std::make_unique<btConvexHullShape>();
            for (const Vector3& p : v) hull->addPoint(ToBt(Vector3::Scale(p, s)), false);
            hull->recalcLocalAabb();
            in.shape = std::move(hull);
        } else {
            in.meshVertices.resize(v.size() * 3);
            for (size_t i = 0; i < v.size(); ++i) {
                Vector3 p = Vector3::Scale(v[i], s);
                in.meshVertices[i * 3] = p.x;
                in.meshVertices[i * 3 + 1] = p.y;
                in.meshVertices[i * 3 + 2] = p.z;
            }
            size_t tris = idx.size() / 3;
            in.meshIndices.assign(idx.begin(), idx.begin() + static_cast<long>(tris * 3));
            for (int& i : in.meshIndices)
                if (i < 0 || static_cast<size_t>(i) >= v.size()) i = 0;
            in.meshInterface = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(tris), in.meshIndices.data(), 3 * static_cast<int>(sizeof(int)),
                static_cast<int>(v.size()), in.meshVertices.data(), 3 * static_cast<int>(sizeof(float)));
            auto bvh = std::make_unique<btBvhTriangleMeshShape>(in.meshInterface.get(), true, true);
            in.triangleInfo = std::make_unique<btTriangleInfoMap>();
            btGenerateInternalEdgeInfo(bvh.get(), in.triangleInfo.get());
            in.shape = std::move(bvh);
        }
    }
}

void PhysicsWorld::Impl::AddOwnObject(Collider& c) {
    Collider::Internal& in = *c.GetInternal();
    if (!in.shape) {
        RemoveOwnObject(c);
        return;
    }
    if (in.inWorld && in.object && in.object->getCollisionShape() == in.shape.get() && in.info.trigger == c.IsTrigger()) {
        // Already in place: only the surface values may have changed.
        in.object->setFriction(c.Friction());
        in.object->setRestitution(c.Bounciness());
        return;
    }
    if (!in.object) {
        in.object = std::make_unique<btCollisionObject>();
        in.object->setUserPointer(&in.info);
    }
    in.info.collider = &c;
    in.info.body = nullptr;
    in.info.trigger = c.IsTrigger();
    in.info.layer = c.GetGameObject()->Layer();
    in.object->setCollisionShape(in.shape.get());
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (c.IsTrigger()) flags = btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (in.triangleInfo) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    in.object->setCollisionFlags(flags);
    // Static geometry sleeps, so Bullet does not refresh its bounds every step (we do when it
    // moves); triggers stay awake to meet sleeping bodies too.
    in.object->forceActivationState(c.IsTrigger() ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    in.object->setFriction(c.Friction());
    in.object->setRestitution(c.Bounciness());
    Transform& t = c.GetTransform();
    in.lastPos = t.Position();
    in.lastRot = t.Rotation();
    in.RecordChain(t);
    btTransform pose(ToBt(in.lastRot), ToBt(in.lastPos + in.lastRot * in.LocalOffset()));
    in.object->setWorldTransform(pose);
    in.object->setInterpolationWorldTransform(pose);
    if (in.inWorld) world.removeCollisionObject(in.object.get());
    world.addCollisionObject(in.object.get(), 1, -1);
    in.inWorld = true;
}

void PhysicsWorld::Impl::RemoveOwnObject(Collider& c) {
    Collider::Internal& in = *c.GetInternal();
    if (in.inWorld && in.object) world.removeCollisionObject(in.object.get());
    in.inWorld = false;
}

void PhysicsWorld::Impl::UpdateMass(Rigidbody& rb) {
    Rigidbody::Internal& in = *rb.GetInternal();
    in.massDirty = false;
    btRigidBody& b = *in.body;
    bool wasIn = in.inWorld;
    if (wasIn) world.removeRigidBody(&b);
    btCollisionShape* shape = b.getCollisionShape();
    if (rb.IsKinematic()) {
        b.setMassProps(0, btVector3(0, 0, 0));
        b.setCollisionFlags((b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                            ~btCollisionObject::CF_STATIC_OBJECT);
        b.setActivationState(DISABLE_DEACTIVATION);
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        btVector3 inertia(0, 0, 0);
        if (in.inertiaOverride) {
            inertia = ToBt(in.inertia);
        } else if (!in.colliders.empty()) {
            shape->calculateLocalInertia(rb.Mass(), inertia);
        } else {
            float r = 0.5f;
            inertia = btVector3(1, 1, 1) * (0.4f * rb.Mass() * r * r);
        }
        b.setCollisionFlags(b.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT));
        b.setMassProps(rb.Mass(), inertia);
        b.updateInertiaTensor();
        if (rb.SleepThreshold() <= 0.0f) {
            b.forceActivationState(DISABLE_DEACTIVATION);
        } else {
            if (b.getActivationState() == DISABLE_DEACTIVATION) b.forceActivationState(ACTIVE_TAG);
            b.setSleepingThresholds(rb.SleepThreshold(), rb.SleepThreshold());
        }
    }
    float dt = Time::FixedDeltaTime();
    b.setDamping(DampingFor(rb.Drag(), dt), DampingFor(rb.AngularDrag(), dt));
    uint32_t k = rb.Constraints();
    b.setLinearFactor(btVector3((k & FreezePositionX) ? 0 : 1, (k & FreezePositionY) ? 0 : 1, (k & FreezePositionZ) ? 0 : 1));
    b.setAngularFactor(btVector3((k & FreezeRotationX) ? 0 : 1, (k & FreezeRotationY) ? 0 : 1, (k & FreezeRotationZ) ? 0 : 1));
    // Continuous collision: sweep a sphere inside the body when it moves more than half its
    // smallest extent in one step, so a fast car cannot pass through a wall.
    if (rb.ContinuousCollision() && !rb.IsKinematic() && !in.colliders.empty()) {
        btVector3 lo, hi;
        btTransform id;
        id.setIdentity();
        shape->getAabb(id, lo, hi);
        btVector3 half = (hi - lo) * 0.5f;
        float m = std::max(0.02f, std::min({half.x(), half.y(), half.z()}));
        b.setCcdMotionThreshold(m * 0.5f);
        b.setCcdSweptSphereRadius(m * 0.8f);
    } else {
        b.setCcdMotionThreshold(0);
        b.setCcdSweptSphereRadius(0);
    }
    b.setFlags(rb.UseGravity() ? (b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY) : (b.getFlags() | BT_DISABLE_WORLD_GRAVITY));
    in.info.layer = rb.GetGameObject()->Layer();
    if (wasIn || in.registered) {
        world.addRigidBody(&b, 1, -1);
        in.inWorld = true;
    }
    b.setGravity(rb.UseGravity() && !rb.IsKinematic() ? ToBt(gravity) : btVector3(0, 0, 0));
}

void PhysicsWorld::Impl::RebuildBody(Rigidbody& rb) {
    Rigidbody::Internal& in = *rb.GetInternal();
    in.shapeDirty = false;
    btRigidBody& b = *in.body;
    bool wasIn = in.inWorld;
    if (wasIn) {
        world.removeRigidBody(&b);
        in.inWorld = false;
    }
    in.colliders.clear();
    for (auto& [id, c] : colliders)
        if (c->GetInternal()->body == &rb && c->GetInternal()->shape) in.colliders.push_back(c);
    Transform& bt = rb.GetTransform();
    Vector3 bp = bt.Position();
    Quaternion br = bt.Rotation();
    Quaternion brInv = Quaternion::Inverse(br);
    float friction = 0.0f, restitution = 0.0f;
    if (!in.colliders.empty()) {
        in.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(in.colliders.size()));
        for (size_t i = 0; i < in.colliders.size(); ++i) {
            Collider* c = in.colliders[i];
            Collider::Internal& ci = *c->GetInternal();
            Transform& ct = c->GetTransform();
            Quaternion cr = ct.Rotation();
            Vector3 cp = ct.Position() + cr * ci.LocalOffset();
            Vector3 local = brInv * (cp - bp) - rb.CenterOfMass();
            btTransform child(ToBt(brInv * cr), ToBt(local));
            in.compound->addChildShape(child, ci.shape.get());
            ci.childIndex = static_cast<int>(i);
            friction += c->Friction();
            restitution += c->Bounciness();
        }
        friction /= static_cast<float>(in.colliders.size());
        restitution /= static_cast<float>(in.colliders.size());
        b.setCollisionShape(in.compound.get());
    } else {
        b.setCollisionShape(&in.empty);
        in.compound.reset();
        friction = 0.6f;
    }
    b.setFriction(friction);
    b.setRestitution(restitution);
    in.inWorld = false;
    if (in.registered) {
        world.addRigidBody(&b, 1, -1);
        in.inWorld = true;
    }
    UpdateMass(rb);
}

void PhysicsWorld::Impl::Flush() {
    if (structureDirty) {
        structureDirty = false;
        wheelGroupsDirty = true;
        for (auto& [id, c] : colliders) {
            Collider::Internal& in = *c->GetInternal();
            Rigidbody* owner = nullptr;
            if (!c->IsTrigger()) {
                for (Transform* t = &c->GetTransform(); t && !owner; t = t->Parent())
                    if (auto* rb = t->GetGameObject()->GetComponent<Rigidbody>())
                        if (rb->GetInternal()->registered) owner = rb;
            }
            if (in.shapeDirty) {
                BuildShape(*c);
                if (in.body) in.body->GetInternal()->shapeDirty = true;
                if (auto* mc = dynamic_cast<MeshCollider*>(c); mc && owner && !mc->Convex()) {
                    Log::Error("MeshCollider on a dynamic body must be convex");
                    in.shape.reset();
                }
            }
            if (owner != in.body) {
                if (in.body) in.body->GetInternal()->shapeDirty = true;
                if (owner) owner->GetInternal()->shapeDirty = true;
            }
            in.body = owner;
            if (owner) {
                if (in.inWorld) {
                    RemoveOwnObject(*c);
                    owner->GetInternal()->shapeDirty = true;
                }
            } else {
                AddOwnObject(*c);
            }
        }
    }
    for (auto& [id, rb] : bodies) {
        Rigidbody::Internal& in = *rb->GetInternal();
        if (in.shapeDirty) RebuildBody(*rb);
        else if (in.massDirty) UpdateMass(*rb);
    }
}

void PhysicsWorld::Impl::Unregister(Collider& c) {
    Collider::Internal& in = *c.GetInternal();
    in.registered = false;
    colliders.erase(c.InstanceId());
    RemoveOwnObject(c);
    if (Rigidbody* rb = in.body) {
        in.body = nullptr;
        RebuildBody(*rb);  // now, before the shape can go away
    }
    in.childIndex = -1;
    uint64_t id = c.InstanceId();
    std::erase_if(touching, [id](auto& p) { return p.first == id || p.second == id; });
    std::erase_if(triggerPairs, [id](auto& p) { return p.first == id || p.second == id; });
    structureDirty = true;
}

void PhysicsWorld::Impl::Unregister(Rigidbody& rb) {
    wheelGroupsDirty = true;
    Rigidbody::Internal& in = *rb.GetInternal();
    in.registered = false;
    bodies.erase(rb.InstanceId());
    if (in.inWorld) world.removeRigidBody(in.body.get());
    in.inWorld = false;
    for (auto& [id, c] : colliders)
        if (c->GetInternal()->body == &rb) c->GetInternal()->body = nullptr;
    in.colliders.clear();
    in.body->setCollisionShape(&in.empty);
    in.compound.reset();
    in.shapeDirty = true;
    structureDirty = true;
}

void PhysicsWorld::Impl::CleanPairs(btCollisionObject* o) {
    // Re-adding gives the object a fresh proxy, so the filter is asked again for every pair.
    if (!o->getBroadphaseHandle()) return;
    if (auto* rb = btRigidBody::upcast(o)) {
        world.removeRigidBody(rb);
        world.addRigidBody(rb, 1, -1);
    } else {
        world.removeCollisionObject(o);
        world.addCollisionObject(o, 1, -1);
    }
}

Collider* PhysicsWorld::Impl::ColliderOf(const btCollisionObject* o, int childIndex) const {
    const ObjectInfo* info = InfoOf(o);
    if (!info) return nullptr;
    if (info->collider) return info->collider;
    if (info->body) {
        auto& list = info->body->GetInternal()->colliders;
        if (list.empty()) return nullptr;
        if (childIndex >= 0 && static_cast<size_t>(childIndex) < list.size()) return list[static_cast<size_t>(childIndex)];
        return list.front();
    }
    return nullptr;
}

// ---- per-step sync ---------------------------------------------------------------------------

void PhysicsWorld::Impl::SyncFromTransforms() {
    for (auto& [id, c] : colliders) {
        Collider::Internal& in = *c->GetInternal();
        if (!in.inWorld) continue;
        int layer = c->GetGameObject()->Layer();
        if (layer != in.info.layer) {
            in.info.layer = layer;
            CleanPairs(in.object.get());
        }
        Transform& t = c->GetTransform();
        if (in.ChainUnchanged(t)) continue;
        in.RecordChain(t);
        Vector3 p = t.Position();
        Quaternion q = t.Rotation();
        if (p == in.lastPos && q == in.lastRot) continue;
        in.lastPos = p;
        in.lastRot = q;
        btTransform pose(ToBt(q), ToBt(p + q * in.LocalOffset()));
        in.object->setWorldTransform(pose);
        in.object->setInterpolationWorldTransform(pose);
        world.updateSingleAabb(in.object.get());
    }
    for (auto& [id, rb] : bodies) {
        Rigidbody::Internal& in = *rb->GetInternal();
        if (!in.inWorld) continue;
        btRigidBody& b = *in.body;
        int layer = rb->GetGameObject()->Layer();
        if (layer != in.info.layer) {
            in.info.layer = layer;
            CleanPairs(&b);
        }
        Transform& t = rb->GetTransform();
        if (rb->IsKinematic()) {
            if (in.hasKinematicTarget) {
                t.SetPositionAndRotation(in.targetPos, in.targetRot);
                in.hasKinematicTarget = false;
            }
            Vector3 p = t.Position();
            Quaternion q = t.Rotation();
            btTransform pose(ToBt(q), ToBt(p));
            b.setWorldTransform(pose * in.ObjectToBody());
            in.lastPos = p;
            in.lastRot = q;
        } else {
            Vector3 p = t.Position();
            Quaternion q = t.Rotation();
            if (!(p == in.lastPos) || !(q == in.lastRot)) {
                // Game code moved the object: a teleport that keeps the velocity.
                ++in.teleports;
                btTransform pose(ToBt(q), ToBt(p));
                pose = pose * in.ObjectToBody();
                b.setWorldTransform(pose);
                b.setInterpolationWorldTransform(pose);
                b.activate(true);
                world.updateSingleAabb(&b);
                in.lastPos = p;
                in.lastRot = q;
            }
            // Honour the angular speed limit.
            btVector3 w = b.getAngularVelocity();
            float wl = w.length();
            if (wl > rb->MaxAngularVelocity() && wl > 0.0f) b.setAngularVelocity(w * (rb->MaxAngularVelocity() / wl));
        }
        in.preVelocity = FromBt(b.getLinearVelocity()) + in.sweepRemoved;
        in.preAngular = FromBt(b.getAngularVelocity());
        if (in.sweepCarrySteps > 0 && --in.sweepCarrySteps == 0) in.sweepRemoved = Vector3{};
    }
}

namespace {

// Relays the hits of a box swept through a triangle mesh to a result callback, as Bullet's own
// sweep does, but first drops every triangle that a separating axis (the triangle's normal or
// one of the box's axes) shows to stay clear of the whole swept box by more than the margins:
// the road under a car is such a triangle, and the exact cast (conservative advancement with
// GJK) costs far more than the test. Only triangles that could not be hit are skipped, so the
// result is the same.
struct SlabMeshSweep : btTriangleConvexcastCallback {
    btCollisionWorld::ConvexResultCallback* result;
    const btCollisionObject* object;
    btVector3 c0, c1;   // box centre at the start and end, mesh space
    btVector3 axis[3];  // box axes, mesh space
    btVector3 half;     // box half extents including its margin
    btScalar tol;       // both margins and a safety band (m)

    SlabMeshSweep(const btBoxShape& box, const btTransform& from, const btTransform& to, const btTransform& meshToWorld,
                  btScalar meshMargin, btCollisionWorld::ConvexResultCallback* r, const btCollisionObject* o)
        : btTriangleConvexcastCallback(&box, from, to, meshToWorld, meshMargin), result(r), object(o) {
        btTransform inv = meshToWorld.inverse();
        c0 = inv * from.getOrigin();
        c1 = inv * to.getOrigin();
        btMatrix3x3 basis = inv.getBasis() * from.getBasis();
        for (int i = 0; i < 3; ++i) axis[i] = basis.getColumn(i);
        half = box.getImplicitShapeDimensions().absolute() + btVector3(1, 1, 1) * box.getMargin();
        tol = meshMargin + 0.05f;
    }

    // True when the swept box and the triangle are apart along `n` by more than tol.
    bool Apart(const btVector3& n, btScalar radius, btScalar t0, btScalar t1, btScalar t2) const {
        btScalar p0 = c0.dot(n), p1 = c1.dot(n);
        btScalar lo = std::min(p0, p1) - radius - tol, hi = std::max(p0, p1) + radius + tol;
        return std::max({t0, t1, t2}) < lo || std::min({t0, t1, t2}) > hi;
    }

    void processTriangle(btVector3* tri, int partId, int triangleIndex) override {
        btVector3 n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
        btScalar len2 = n.length2();
        if (len2 > 1e-12f) {
            n /= std::sqrt(len2);
            btScalar r = half.x() * std::fabs(axis[0].dot(n)) + half.y() * std::fabs(axis[1].dot(n)) +
                         half.z() * std::fabs(axis[2].dot(n));
            btScalar d = tri[0].dot(n);
            if (Apart(n, r, d, d, d)) return;
        }
        for (int i = 0; i < 3; ++i)
            if (Apart(axis[i], half[i], tri[0].dot(axis[i]), tri[1].dot(axis[i]), tri[2].dot(axis[i]))) return;
        btTriangleConvexcastCallback::processTriangle(tri, partId, triangleIndex);
    }

    btScalar reportHit(const btVector3& normal, const btVector3& point, btScalar fraction, int partId,
                       int triangleIndex) override {
        if (fraction > result->m_closestHitFraction) return fraction;
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = partId;
        info.m_triangleIndex = triangleIndex;
        btCollisionWorld::LocalConvexResult r(object, &info, normal, point, fraction);
        return result->addSingleResult(r, true);
    }
};

struct CollectProxies : btBroadphaseAabbCallback {
    std::vector<const btCollisionObject*>* out;
    const btCollisionWorld::ConvexResultCallback* filter;
    bool process(const btBroadphaseProxy* proxy) override {
        if (filter->needsCollision(const_cast<btBroadphaseProxy*>(proxy)))
            out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

}  // namespace

// A box moved without turning from `from` to `to` against everything in the world that `hit`
// accepts: the candidates from one box query of the broadphase, meshes through SlabMeshSweep,
// other shapes through Bullet's single-object sweep.
void PhysicsWorld::Impl::SweepSlab(const btBoxShape& slab, const btTransform& from, const btTransform& to,
                                   btCollisionWorld::ConvexResultCallback& hit) {
    btVector3 lo0, hi0, lo1, hi1;
    slab.getAabb(from, lo0, hi0);
    slab.getAabb(to, lo1, hi1);
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    sweepCandidates.clear();
    CollectProxies collect;
    collect.out = &sweepCandidates;
    collect.filter = &hit;
    broadphase.aabbTest(lo0, hi0, collect);
    for (const btCollisionObject* o : sweepCandidates) {
        const btCollisionShape* shape = o->getCollisionShape();
        if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            auto* mesh = const_cast<btBvhTriangleMeshShape*>(static_cast<const btBvhTriangleMeshShape*>(shape));
            const btTransform& meshToWorld = o->getWorldTransform();
            SlabMeshSweep cb(slab, from, to, meshToWorld, mesh->getMargin(), &hit, o);
            cb.m_hitFraction = hit.m_closestHitFraction;
            cb.m_allowedPenetration = 0.0f;
            btTransform inv = meshToWorld.inverse();
            btVector3 boxLo, boxHi;
            slab.getAabb(btTransform(inv.getBasis() * to.getBasis()), boxLo, boxHi);
            mesh->performConvexcast(&cb, inv * from.getOrigin(), inv * to.getOrigin(), boxLo, boxHi);
        } else {
            btCollisionWorld::objectQuerySingle(&slab, from, to, const_cast<btCollisionObject*>(o), shape, o->getWorldTransform(), hit, 0.0f);
        }
    }
}

// Bullet's own continuous collision sweeps a sphere about the centre of mass, which stops a
// long body only once its centre reaches the wall: a car at 250 km/h would by then be a metre
// and more into it, deeper than it is tall, and the solver would push it out underneath.
// So fast bodies also sweep a slab through the middle of each box they are made of (kept clear
// of the road below) against static and kinematic geometry, and the approach speed toward
// what they would hit is cut so that they arrive at it at the end of the step.
void PhysicsWorld::Impl::SweepFastBodies(float dt) {
    struct SweepHit : btCollisionWorld::ClosestConvexResultCallback {
        const btCollisionObject* self;
        int layer;
        const Impl* impl;
        btVector3 motion;
        SweepHit(const btVector3& from, const btVector3& to, const btCollisionObject* s, int l, const Impl* i)
            : ClosestConvexResultCallback(from, to), self(s), layer(l), impl(i), motion(to - from) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o == self) return false;
            const ObjectInfo* info = InfoOf(o);
            if (!info || info->trigger) return false;
            if (info->body && !info->body->IsKinematic()) return false;  // moving bodies: the solver
            return impl->LayersCollide(layer, info->layer);
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
            btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                             : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            if (r.m_hitFraction <= 0.0f || n.dot(motion) >= 0.0f) return m_closestHitFraction;  // touching already, or not approaching
            return ClosestConvexResultCallback::addSingleResult(r, true);
        }
    };
    for (auto& [id, rb] : bodies) {
        Rigidbody::Internal& in = *rb->GetInternal();
        if (!in.inWorld || rb->IsKinematic() || !rb->ContinuousCollision() || !in.compound) continue;
        btRigidBody& b = *in.body;
        if (!b.isActive()) continue;
        btVector3 v = b.getLinearVelocity();
        btScalar travel = v.length() * dt;
        if (travel < b.getCcdMotionThreshold() || travel <= 0.0f) continue;
        btCompoundShape& cs = *in.compound;
        for (int i = 0; i < cs.getNumChildShapes(); ++i) {
            const btCollisionShape* child = cs.getChildShape(i);
            if (child->getShapeType() != BOX_SHAPE_PROXYTYPE) continue;
            btVector3 half = static_cast<const btBoxShape*>(child)->getHalfExtentsWithMargin();
            btBoxShape slab(btVector3(half.x(), half.y() * 0.4f, half.z()));
            slab.setMargin(0.01f);
            btTransform from = b.getWorldTransform() * cs.getChildTransform(i);
            btTransform to = from;
            to.setOrigin(from.getOrigin() + v * dt);
            SweepHit hit(from.getOrigin(), to.getOrigin(), &b, in.info.layer, this);
            SweepSlab(slab, from, to, hit);
            if (!hit.hasHit()) continue;
            btVector3 n = hit.m_hitNormalWorld.normalized();
            btScalar approach = -v.dot(n);
            if (approach <= 0.0f) continue;
            btScalar gap = hit.m_closestHitFraction * approach * dt;  // free travel along the normal
            btScalar allowed = std::max<btScalar>(0.0f, gap - 0.01f) / dt;
            if (allowed < approach) {
                in.sweepRemoved -= FromBt(n * (approach - allowed));
                in.sweepCarrySteps = 3;
                v += n * (approach - allowed);
                b.setLinearVelocity(v);
            }
        }
    }
}

void PhysicsWorld::Impl::WriteTransforms() {
    for (auto& [id, rb] : bodies) {
        Rigidbody::Internal& in = *rb->GetInternal();
        if (!in.inWorld || rb->IsKinematic()) continue;
        btRigidBody& b = *in.body;
        if (!b.isActive()) continue;
        btTransform obj = b.getWorldTransform() * in.ObjectToBody().inverse();
        Transform& t = rb->GetTransform();
        t.SetPositionAndRotation(FromBt(obj.getOrigin()), FromBt(obj.getRotation()));
        in.lastPos = t.Position();
        in.lastRot = t.Rotation();
    }
}

void PhysicsWorld::Impl::RunWheels(float dt) {
    // Wheels grouped by body (instance-id order), rebuilt when wheels come or go.
    if (wheelGroupsDirty) {
        wheelGroupsDirty = false;
        std::map<uint64_t, WheelGroup> byBody;
        for (auto& [id, w] : wheels) {
            Rigidbody* rb = w->AttachedRigidbody();
            if (!rb) {
                w->m_Grounded = false;
                continue;
            }
            WheelGroup& g = byBody[rb->InstanceId()];
            g.body = rb;
            g.wheels.push_back(w);
        }
        wheelGroups.clear();
        for (auto& [id, g] : byBody) wheelGroups.push_back(std::move(g));
    }
    for (WheelGroup& g : wheelGroups) {
        Rigidbody* rb = g.body;
        if (!rb->GetInternal()->inWorld || rb->IsKinematic()) {
            for (WheelCollider* w : g.wheels) w->m_Grounded = false;
            continue;
        }
        size_t n = g.wheels.size();
        // Sprung masses, recomputed when the layout changes: the least-norm split of the body
        // mass over the wheels that puts the load centre at the centre of mass (in the body's
        // ground plane).
        g.mounts.resize(n);
        bool changed = g.mass != rb->Mass() || !(g.com == rb->CenterOfMass()) || g.masses.size() != n;
        for (size_t i = 0; i < n; ++i) {
            Vector3 p;
            Quaternion q;
            g.wheels[i]->LocalMount(*rb, p, q);
            g.wheels[i]->m_MountPos = p;
            g.wheels[i]->m_MountRot = q;
            if (!(p == g.mounts[i])) changed = true;
            g.mounts[i] = p;
        }
        if (changed) {
            g.mass = rb->Mass();
            g.com = rb->CenterOfMass();
            g.masses.assign(n, rb->Mass() / static_cast<float>(n));
            std::vector<float> x(n), z(n);
            for (size_t i = 0; i < n; ++i) {
                x[i] = g.mounts[i].x - g.com.x;
                z[i] = g.mounts[i].z - g.com.z;
            }
            std::vector<float>& m = g.masses;
            double s1 = static_cast<double>(n), sx = 0, sz = 0, sxx = 0, sxz = 0, szz = 0;
            for (size_t i = 0; i < n; ++i) {
                sx += x[i]; sz += z[i]; sxx += x[i] * x[i]; sxz += x[i] * z[i]; szz += z[i] * z[i];
            }
            double M = rb->Mass();
            double det = s1 * (sxx * szz - sxz * sxz) - sx * (sx * szz - sxz * sz) + sz * (sx * sxz - sxx * sz);
            bool solved = false;
            if (n >= 3 && std::fabs(det) > 1e-9) {
                // m = A^T (A A^T)^-1 (M, 0, 0), A = rows (1, x_i, z_i).
                double y0 = (sxx * szz - sxz * sxz) / det * M;
                double y1 = -(sx * szz - sxz * sz) / det * M;
                double y2 = (sx * sxz - sxx * sz) / det * M;
                double total = 0;
                for (size_t i = 0; i < n; ++i) {
                    m[i] = static_cast<float>(std::max(0.0, y0 + y1 * x[i] + y2 * z[i]));
                    total += m[i];
                }
                if (total > 1e-6) {
                    for (auto& v : m) v = static_cast<float>(v * M / total);
                    solved = true;
                }
            }
            if (!solved && n >= 2) {
                double det2 = s1 * szz - sz * sz;
                if (std::fabs(det2) > 1e-9) {
                    double y0 = szz / det2 * M, y2 = -sz / det2 * M, total = 0;
                    for (size_t i = 0; i < n; ++i) {
                        m[i] = static_cast<float>(std::max(0.0, y0 + y2 * z[i]));
                        total += m[i];
                    }
                    if (total > 1e-6)
                        for (auto& v : m) v = static_cast<float>(v * M / total);
                    else
                        m.assign(n, rb->Mass() / static_cast<float>(n));
                }
            }
        }
        int grounded = 0;
        for (WheelCollider* w : g.wheels) grounded += w->m_Grounded ? 1 : 0;
        WheelCollider::StepContext ctx;
        ctx.dt = dt;
        ctx.gravity = gravity;
        ctx.impl = this;
        ctx.groundedWheelsOfBody = std::max(1, grounded);
        ctx.group = &g;
        g.ground.prepared = false;
        // Set-up per wheel, then the sub-steps of all wheels in lockstep (independent chains
        // that the processor overlaps), then each wheel's force on the body.
        g.pending.clear();
        for (size_t i = 0; i < n; ++i) {
            g.wheels[i]->m_SprungMass = g.masses[i];
            if (g.wheels[i]->PhysicsStep(ctx)) g.pending.push_back(g.wheels[i]);
        }
        WheelCollider::SubstepGroup(g.pending.data(), static_cast<int>(g.pending.size()));
        for (WheelCollider* w : g.pending) w->FinishStep();
    }
}

namespace {

struct CollectForRay : btBroadphaseAabbCallback {
    std::vector<const btCollisionObject*>* out;
    const btCollisionWorld::RayResultCallback* filter;
    bool process(const btBroadphaseProxy* proxy) override {
        if (filter->needsCollision(const_cast<btBroadphaseProxy*>(proxy)))
            out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

struct CollectTris : btTriangleCallback {
    std::vector<GroundCache::Tri>* out;
    void processTriangle(btVector3* t, int part, int index) override {
        GroundCache::Tri tri;
        const btVector3 pad(0.01f, 0.01f, 0.01f);
        for (int i = 0; i < 3; ++i) tri.v[i] = t[i];
        tri.lo = t[0];
        tri.hi = t[0];
        tri.lo.setMin(t[1]);
        tri.lo.setMin(t[2]);
        tri.hi.setMax(t[1]);
        tri.hi.setMax(t[2]);
        tri.lo -= pad;
        tri.hi += pad;
        tri.part = part;
        tri.index = index;
        out->push_back(tri);
    }
};

// Passes a triangle hit on to the ray's result in world space, as Bullet's own mesh ray does.
struct MeshRayBridge : btTriangleRaycastCallback {
    btCollisionWorld::RayResultCallback* result;
    const btCollisionObject* object;
    btMatrix3x3 basis;
    MeshRayBridge(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback* r,
                  const btCollisionObject* o)
        : btTriangleRaycastCallback(from, to, r->m_flags), result(r), object(o), basis(o->getWorldTransform().getBasis()) {}
    btScalar reportHit(const btVector3& normal, btScalar fraction, int part, int index) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = part;
        info.m_triangleIndex = index;
        btCollisionWorld::LocalRayResult r(object, &info, basis * normal, fraction);
        return result->addSingleResult(r, true);
    }
};

bool Overlap(const btVector3& alo, const btVector3& ahi, const btVector3& blo, const btVector3& bhi) {
    return alo.x() <= bhi.x() && ahi.x() >= blo.x() && alo.y() <= bhi.y() && ahi.y() >= blo.y() &&
           alo.z() <= bhi.z() && ahi.z() >= blo.z();
}

// Bounds in the frame `inv` of a world box.
void BoxInFrame(const btTransform& inv, const btVector3& lo, const btVector3& hi, btVector3& outLo, btVector3& outHi) {
    btVector3 c = inv * ((lo + hi) * 0.5f);
    btVector3 e = (hi - lo) * 0.5f;
    const btMatrix3x3& b = inv.getBasis();
    btVector3 le(b[0].absolute().dot(e), b[1].absolute().dot(e), b[2].absolute().dot(e));
    outLo = c - le;
    outHi = c + le;
}

// Slack of a cached region around the rays (m): rays that move less than this stay inside it.
constexpr float kGroundRegionSlack = 1.0f;

}  // namespace

void PhysicsWorld::Impl::PrepareGround(WheelGroup& g, btCollisionWorld::RayResultCallback& filter) {
    GroundCache& gc = g.ground;
    gc.prepared = true;
    if (gc.shapeVersion != shapeVersion) {
        // Some shape was rebuilt: a new one may sit at a freed one's address.
        gc.meshes.clear();
        gc.shapeVersion = shapeVersion;
    }
    btRigidBody& body = *g.body->GetInternal()->body;
    const btTransform& bw = body.getWorldTransform();
    const btVector3 com = ToBt(g.body->CenterOfMass());
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    for (WheelCollider* w : g.wheels) {
        btVector3 mount = bw.getOrigin() + bw.getBasis() * (ToBt(w->m_MountPos) - com);
        btVector3 up = (bw.getBasis() * btMatrix3x3(ToBt(w->m_MountRot))).getColumn(1);
        float len = std::max(w->m_SuspensionDistance, 0.0f) + std::max(w->m_Radius, 0.01f);
        btVector3 end = mount - up * len;
        lo.setMin(mount);
        lo.setMin(end);
        hi.setMax(mount);
        hi.setMax(end);
    }
    // Widened so that every ray of this step lies inside whatever rounding the ray's own sums take.
    const btVector3 pad(0.1f, 0.1f, 0.1f);
    lo -= pad;
    hi += pad;
    gc.found.clear();
    CollectForRay collect;
    collect.out = &gc.found;
    collect.filter = &filter;
    broadphase.aabbTest(lo, hi, collect);
    gc.stepMeshes.clear();
    gc.stepOthers.clear();
    for (auto& m : gc.meshes) m.used = false;
    for (const btCollisionObject* o : gc.found) {
        const btCollisionShape* shape = o->getCollisionShape();
        const ObjectInfo* info = InfoOf(o);
        // Cached triangles only for static meshes: bodies move under the rays.
        if (shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE || !info || info->body) {
            gc.stepOthers.push_back(o);
            continue;
        }
        int at = -1;
        for (size_t i = 0; i < gc.meshes.size(); ++i)
            if (gc.meshes[i].object == o) at = static_cast<int>(i);
        if (at < 0) {
            gc.meshes.emplace_back();
            at = static_cast<int>(gc.meshes.size()) - 1;
        }
        GroundCache::Mesh& m = gc.meshes[static_cast<size_t>(at)];
        btTransform inv = o->getWorldTransform().inverse();
        btVector3 llo, lhi;
        BoxInFrame(inv, lo, hi, llo, lhi);
        bool valid = m.object == o && m.shape == shape && m.pose == o->getWorldTransform() &&
                     llo.x() >= m.lo.x() && llo.y() >= m.lo.y() && llo.z() >= m.lo.z() && lhi.x() <= m.hi.x() &&
                     lhi.y() <= m.hi.y() && lhi.z() <= m.hi.z();
        if (!valid) {
            m.object = o;
            m.shape = shape;
            m.pose = o->getWorldTransform();
            const btVector3 slack(kGroundRegionSlack, kGroundRegionSlack, kGroundRegionSlack);
            m.lo = llo - slack;
            m.hi = lhi + slack;
            m.tris.clear();
            CollectTris tris;
            tris.out = &m.tris;
            static_cast<const btConcaveShape*>(shape)->processAllTriangles(&tris, m.lo, m.hi);
        }
        m.used = true;
        gc.stepMeshes.push_back(at);
    }
    // Meshes no ray came near this step are dropped (their indices shift: list them again).
    if (std::any_of(gc.meshes.begin(), gc.meshes.end(), [](const GroundCache::Mesh& m) { return !m.used; })) {
        std::erase_if(gc.meshes, [](const GroundCache::Mesh& m) { return !m.used; });
        gc.stepMeshes.clear();
        for (const btCollisionObject* o : gc.found)
            for (size_t i = 0; i < gc.meshes.size(); ++i)
                if (gc.meshes[i].object == o) gc.stepMeshes.push_back(static_cast<int>(i));
    }
}

void PhysicsWorld::Impl::CastWheelRay(WheelGroup& g, const btVector3& from, const btVector3& to,
                                      btCollisionWorld::RayResultCallback& ray) {
    if (!g.ground.prepared) PrepareGround(g, ray);
    GroundCache& gc = g.ground;
    btVector3 lo = from, hi = from;
    lo.setMin(to);
    hi.setMax(to);
    // Candidates in the order the broadphase gave them, as world.rayTest visits them.
    size_t mi = 0, oi = 0;
    for (const btCollisionObject* o : gc.found) {
        if (ray.m_closestHitFraction == 0.0f) return;
        if (mi < gc.stepMeshes.size() && gc.meshes[static_cast<size_t>(gc.stepMeshes[mi])].object == o) {
            const GroundCache::Mesh& m = gc.meshes[static_cast<size_t>(gc.stepMeshes[mi++])];
            btTransform inv = m.pose.inverse();
            btVector3 f = inv * from, t = inv * to;
            btVector3 llo = f, lhi = f;
            llo.setMin(t);
            lhi.setMax(t);
            MeshRayBridge bridge(f, t, &ray, o);
            bridge.m_hitFraction = ray.m_closestHitFraction;
            for (const GroundCache::Tri& tri : m.tris) {
                if (!Overlap(llo, lhi, tri.lo, tri.hi)) continue;
                btVector3 v[3] = {tri.v[0], tri.v[1], tri.v[2]};
                bridge.processTriangle(v, tri.part, tri.index);
            }
        } else if (oi < gc.stepOthers.size() && gc.stepOthers[oi] == o) {
            ++oi;
            const btBroadphaseProxy* p = o->getBroadphaseHandle();
            if (p && !Overlap(lo, hi, p->m_aabbMin, p->m_aabbMax)) continue;
            btTransform ft, tt;
            ft.setIdentity();
            tt.setIdentity();
            ft.setOrigin(from);
            tt.setOrigin(to);
            btCollisionWorld::rayTestSingle(ft, tt, const_cast<btCollisionObject*>(o), o->getCollisionShape(),
                                            o->getWorldTransform(), ray);
        }
    }
}

// ---- contacts and triggers ------------------------------------------------------------------

namespace {

struct PairPoint {
    Vector3 point;
    Vector3 normal;  // from b toward a
    float distance;
    float impulse;
};

struct PairData {
    Collider* a = nullptr;
    Collider* b = nullptr;
    std::vector<PairPoint> points;
    float minDistance = 1e9f;
    bool trigger = false;
};

void CollectReceivers(Collider* c, std::vector<Ref<Component>>& out) {
    GameObject* g = c->GetGameObject();
    for (auto& comp : g->Components()) out.emplace_back(comp.get());
    Rigidbody* rb = c->GetInternal() ? c->GetInternal()->body : nullptr;
    if (!rb) rb = c->GetComponentInParent<Rigidbody>();
    if (rb && rb->GetGameObject() != g)
        for (auto& comp : rb->GetGameObject()->Components()) out.emplace_back(comp.get());
}

template <class F>
void Deliver(Collider* to, F&& call) {
    std::vector<Ref<Component>> receivers;
    CollectReceivers(to, receivers);
    for (auto& r : receivers)
        if (Component* c = r.Get())
            if (c->IsActiveAndEnabled()) call(*c);
}

Vector3 PreVelocityAt(Collider* c, const Vector3& p) {
    Rigidbody* rb = c->GetInternal() ? c->GetInternal()->body : nullptr;
    if (!rb || rb->IsKinematic()) return rb ? rb->GetPointVelocity(p) : Vector3{};
    auto* in = rb->GetInternal();
    return in->preVelocity + Vector3::Cross(in->preAngular, p - rb->WorldCenterOfMass());
}

Collision MakeCollision(const PairData& d, bool forA) {
    Collider* self = forA ? d.a : d.b;
    Collider* other = forA ? d.b : d.a;
    Collision c;
    c.collider = other;
    c.rigidbody = other->GetInternal() ? other->GetInternal()->body : nullptr;
    c.gameObject = other->GetGameObject();
    float sign = forA ? 1.0f : -1.0f;
    for (const PairPoint& p : d.points) {
        ContactPoint cp;
        cp.point = p.point;
        cp.normal = p.normal * sign;
        cp.separation = p.distance;
        cp.thisCollider = self;
        cp.otherCollider = other;
        c.contacts.push_back(cp);
        c.impulse += cp.normal * p.impulse;
    }
    if (!d.points.empty()) {
        Vector3 p = d.points.front().point;
        c.relativeVelocity = PreVelocityAt(self, p) - PreVelocityAt(other, p);
    }
    return c;
}

}  // namespace

void PhysicsWorld::Impl::ProcessContacts() {
    std::map<std::pair<uint64_t, uint64_t>, PairData> pairs;
    int nm = dispatcher.getNumManifolds();
    for (int i = 0; i < nm; ++i) {
        btPersistentManifold* man = dispatcher.getManifoldByIndexInternal(i);
        int np = man->getNumContacts();
        if (np == 0) continue;
        const btCollisionObject* o0 = man->getBody0();
        const btCollisionObject* o1 = man->getBody1();
        for (int k = 0; k < np; ++k) {
            const btManifoldPoint& mp = man->getContactPoint(k);
            Collider* c0 = ColliderOf(o0, mp.m_index0);
            Collider* c1 = ColliderOf(o1, mp.m_index1);
            if (!c0 || !c1 || c0 == c1) continue;
            if (!c0->IsActiveAndEnabled() || !c1->IsActiveAndEnabled()) continue;
            if (c0->IsTrigger() && c1->IsTrigger()) continue;
            bool swap = c1->InstanceId() < c0->InstanceId();
            Collider* a = swap ? c1 : c0;
            Collider* b = swap ? c0 : c1;
            auto key = std::make_pair(a->InstanceId(), b->InstanceId());
            PairData& d = pairs[key];
            d.a = a;
            d.b = b;
            d.trigger = a->IsTrigger() || b->IsTrigger();
            // Bullet's normal on body 1 points from 1 toward 0.
            Vector3 n = FromBt(mp.m_normalWorldOnB);
            PairPoint p{FromBt(mp.m_positionWorldOnB), swap ? -n : n, mp.getDistance(), mp.getAppliedImpulse()};
            d.points.push_back(p);
            d.minDistance = std::min(d.minDistance, p.distance);
        }
    }
    // Hysteresis: a pair starts touching at 5 mm and stops beyond 3 cm, so resting contacts
    // do not flicker. Triggers: overlap starts at zero distance, ends beyond 2 cm.
    std::set<std::pair<uint64_t, uint64_t>> nowTouching, nowInside;
    std::vector<const PairData*> enters, triggerEnters;
    for (auto& [key, d] : pairs) {
        if (d.trigger) {
            bool was = triggerPairs.count(key) > 0;
            if (d.minDistance <= (was ? 0.02f : 0.0f)) {
                nowInside.insert(key);
                if (!was) triggerEnters.push_back(&d);
            }
        } else {
            bool was = touching.count(key) > 0;
            if (d.minDistance <= (was ? 0.03f : 0.005f)) {
                nowTouching.insert(key);
                if (!was) enters.push_back(&d);
            }
        }
    }
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> exits;
    for (auto& key : triggerPairs) {
        if (nowInside.count(key)) continue;
        auto ia = colliders.find(key.first), ib = colliders.find(key.second);
        if (ia == colliders.end() || ib == colliders.end()) continue;
        Collider* t = ia->second->IsTrigger() ? ia->second : ib->second;
        Collider* o = t == ia->second ? ib->second : ia->second;
        exits.emplace_back(t, o);
    }
    touching = std::move(nowTouching);
    triggerPairs = std::move(nowInside);

    // Delivery order: collision enters, trigger exits, trigger enters; each in pair order.
    for (const PairData* d : enters) {
        Collision forA = MakeCollision(*d, true);
        Collision forB = MakeCollision(*d, false);
        Ref<Collider> a(d->a), b(d->b);
        if (a) Deliver(a.Get(), [&](Component& c) { c.OnCollisionEnter(forA); });
        if (b) Deliver(b.Get(), [&](Component& c) { c.OnCollisionEnter(forB); });
    }
    for (auto& [t, o] : exits) {
        if (!t || !o) continue;
        Deliver(t.Get(), [&](Component& c) { if (o) c.OnTriggerExit(*o); });
        Deliver(o.Get(), [&](Component& c) { if (t) c.OnTriggerExit(*t); });
    }
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> ins;
    for (const PairData* d : triggerEnters) {
        Collider* t = d->a->IsTrigger() ? d->a : d->b;
        Collider* o = t == d->a ? d->b : d->a;
        ins.emplace_back(t, o);
    }
    for (auto& [t, o] : ins) {
        if (!t || !o) continue;
        Deliver(t.Get(), [&](Component& c) { if (o) c.OnTriggerEnter(*o); });
        Deliver(o.Get(), [&](Component& c) { if (t) c.OnTriggerEnter(*t); });
    }
}

// ---- queries --------------------------------------------------------------------------------

namespace {

struct ClosestRay : btCollisionWorld::RayResultCallback {
    btVector3 from, to;
    int mask;
    const btCollisionObject* ignore;
    btVector3 hitPoint, hitNormal;
    int part = -1, index = -1;
    ClosestRay(const btVector3& f, const btVector3& t, int m, const btCollisionObject* ig)
        : from(f), to(t), mask(m), ignore(ig) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryAccepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, ignore);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        hitNormal = normalInWorldSpace ? r.m_hitNormalLocal
                                       : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hitPoint.setInterpolate3(from, to, r.m_hitFraction);
        if (r.m_localShapeInfo) {
            part = r.m_localShapeInfo->m_shapePart;
            index = r.m_localShapeInfo->m_triangleIndex;
        } else {
            part = index = -1;
        }
        return r.m_hitFraction;
    }
};

struct AllRay : btCollisionWorld::RayResultCallback {
    btVector3 from, to;
    int mask;
    struct H {
        const btCollisionObject* o;
        float f;
        btVector3 n;
        int part, index;
    };
    std::vector<H> hits;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryAccepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, nullptr);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : -1;
        int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        hits.push_back({r.m_collisionObject, r.m_hitFraction, n, part, index});
        m_collisionObject = r.m_collisionObject;
        return m_closestHitFraction;
    }
};

struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
    int mask;
    const btCollisionObject* hitObject = nullptr;
    btVector3 point, normal;
    int part = -1, index = -1;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return QueryAccepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, nullptr);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        if (r.m_hitFraction <= 0.0f) return m_closestHitFraction;  // already touching at the start
        m_closestHitFraction = r.m_hitFraction;
        hitObject = r.m_hitCollisionObject;
        normal = normalInWorldSpace ? r.m_hitNormalLocal
                                    : hitObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        point = r.m_hitPointLocal;
        if (r.m_localShapeInfo) {
            part = r.m_localShapeInfo->m_shapePart;
            index = r.m_localShapeInfo->m_triangleIndex;
        }
        return r.m_hitFraction;
    }
};

void FillHit(PhysicsWorld::Impl& impl, RaycastHit& hit, const btCollisionObject* o, const btVector3& p,
             const btVector3& n, float distance, int part, int index) {
    hit.point = FromBt(p);
    hit.normal = FromBt(n).Normalized();
    hit.distance = distance;
    const ObjectInfo* info = InfoOf(o);
    hit.rigidbody = info ? info->body : nullptr;
    // For a body's compound shape the index is the child; for a triangle mesh the triangle.
    hit.collider = impl.ColliderOf(o, info && info->body ? index : -1);
    hit.triangleIndex = -1;
    if (hit.collider && dynamic_cast<MeshCollider*>(hit.collider) && !(info && info->body)) hit.triangleIndex = index;
    (void)part;
}

float SafeMax(float maxDistance) { return std::isfinite(maxDistance) ? maxDistance : 1e6f; }

}  // namespace

namespace Physics {

bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance, int layerMask) {
    PhysicsWorld& pw = PhysicsWorld::Current();
    pw.Flush();
    Vector3 d = direction.Normalized();
    if (d.SqrMagnitude() == 0.0f || maxDistance <= 0.0f) return false;
    float len = SafeMax(maxDistance);
    btVector3 from = ToBt(origin), to = ToBt(origin + d * len);
    ClosestRay cb(from, to, layerMask, nullptr);
    cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    pw.GetImpl().world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    FillHit(pw.GetImpl(), hit, cb.m_collisionObject, cb.hitPoint, cb.hitNormal, cb.m_closestHitFraction * len,
            cb.part, cb.index);
    return true;
}

bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int layerMask) {
    RaycastHit h;
    return Raycast(origin, direction, h, maxDistance, layerMask);
}

std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance, int layerMask) {
    std::vector<RaycastHit> out;
    PhysicsWorld& pw = PhysicsWorld::Current();
    pw.Flush();
    Vector3 d = direction.Normalized();
    if (d.SqrMagnitude() == 0.0f || maxDistance <= 0.0f) return out;
    float len = SafeMax(maxDistance);
    AllRay cb;
    cb.from = ToBt(origin);
    cb.to = ToBt(origin + d * len);
    cb.mask = layerMask;
    cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    pw.GetImpl().world.rayTest(cb.from, cb.to, cb);
    std::stable_sort(cb.hits.begin(), cb.hits.end(), [](auto& a, auto& b) { return a.f < b.f; });
    for (auto& h : cb.hits) {
        RaycastHit r;
        btVector3 p;
        p.setInterpolate3(cb.from, cb.to, h.f);
        FillHit(pw.GetImpl(), r, h.o, p, h.n, h.f * len, h.part, h.index);
        out.push_back(r);
    }
    return out;
}

bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit, float maxDistance,
                int layerMask) {
    PhysicsWorld& pw = PhysicsWorld::Current();
    pw.Flush();
    Vector3 d = direction.Normalized();
    if (d.SqrMagnitude() == 0.0f || maxDistance <= 0.0f || radius <= 0.0f) return false;
    float len = SafeMax(maxDistance);
    btSphereShape sphere(radius);
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(ToBt(origin));
    to.setOrigin(ToBt(origin + d * len));
    ClosestSweep cb;
    cb.mask = layerMask;
    pw.GetImpl().world.convexSweepTest(&sphere, from, to, cb, 0.0f);
    if (!cb.hitObject) return false;
    FillHit(pw.GetImpl(), hit, cb.hitObject, cb.point, cb.normal, cb.m_closestHitFraction * len, cb.part, cb.index);
    return true;
}

std::vector<Collider*> OverlapSphere(const Vector3& center, float radius, int layerMask, bool includeTriggers) {
    PhysicsWorld& pw = PhysicsWorld::Current();
    pw.Flush();
    std::vector<Collider*> out;
    if (radius <= 0.0f) return out;
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    btTransform t;
    t.setIdentity();
    t.setOrigin(ToBt(center));
    probe.setWorldTransform(t);
    struct CB : btCollisionWorld::ContactResultCallback {
        PhysicsWorld::Impl* impl;
        int mask;
        bool triggers;
        std::map<uint64_t, Collider*> found;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const ObjectInfo* info = InfoOf(o);
            if (!info) return false;
            if (info->trigger && !triggers) return false;
            return ((static_cast<uint32_t>(mask) >> (info->layer & 31)) & 1u) != 0;
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            if (cp.getDistance() > 0.0f) return 0;
            // The probe is one of the two; the other is the hit.
            const btCollisionObject* o = w0->getCollisionObject();
            int idx = index0;
            if (!InfoOf(o)) {
                o = w1->getCollisionObject();
                idx = index1;
            }
            const ObjectInfo* info = InfoOf(o);
            if (Collider* c = impl->ColliderOf(o, info && info->body ? idx : -1)) found[c->InstanceId()] = c;
            return 0;
        }
    } cb;
    cb.impl = &pw.GetImpl();
    cb.mask = layerMask;
    cb.triggers = includeTriggers;
    pw.GetImpl().world.contactTest(&probe, cb);
    for (auto& [id, c] : cb.found) out.push_back(c);
    return out;
}

void IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) {
        Log::Error("IgnoreLayerCollision: layer out of range 0..31");
        return;
    }
    auto& impl = PhysicsWorld::Current().GetImpl();
    uint32_t b1 = 1u << layer1, b2 = 1u << layer2;
    if (ignore) {
        impl.ignore[layer1] |= b2;
        impl.ignore[layer2] |= b1;
    } else {
        impl.ignore[layer1] &= ~b2;
        impl.ignore[layer2] &= ~b1;
    }
    // Drop existing pairs so the broadphase asks the filter again.
    auto& objs = impl.world.getCollisionObjectArray();
    std::vector<btCollisionObject*> all;
    for (int i = 0; i < objs.size(); ++i) all.push_back(objs[i]);
    for (btCollisionObject* o : all) impl.CleanPairs(o);
}

bool GetIgnoreLayerCollision(int layer1, int layer2) {
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) return false;
    return !PhysicsWorld::Current().GetImpl().LayersCollide(layer1, layer2);
}

Vector3 Gravity() { return PhysicsWorld::Current().GetImpl().gravity; }

void SetGravity(const Vector3& g) {
    auto& impl = PhysicsWorld::Current().GetImpl();
    impl.gravity = g;
    impl.world.setGravity(ToBt(g));
    for (auto& [id, rb] : impl.bodies)
        if (rb->GetInternal()->inWorld)
            rb->GetInternal()->body->setGravity(rb->UseGravity() && !rb->IsKinematic() ? ToBt(g) : btVector3(0, 0, 0));
}

}  // namespace Physics
