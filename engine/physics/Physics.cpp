// The physics world and its fixed step: what runs in which order, the pair filter, and the
// per-step copy of poses between transforms and Bullet. Structure, wheels, the wall sweep,
// contacts and queries live in the other Physics*.cpp files of this module.
#include "engine/physics/Physics.h"

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsInternal.h"

// ---- small helpers -------------------------------------------------------------------------

namespace {

// Only a non-kinematic body counts as movable; an object without info or without a body is fixed.
bool IsStaticOrKinematicInfo(const ObjectInfo* i) {
    if (!i) return true;
    if (i->body) return i->body->IsKinematic();
    return true;
}

// Bodies sliding or rolling over a triangle mesh would bump on the inner edges between
// triangles; Bullet's edge utility corrects those contact normals.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int partId0, int index0,
                  const btCollisionObjectWrapper* w1, int partId1, int index1) {
    // The edge utility expects the triangle's side first, so the wrappers and the part and index
    // numbers swap when the triangle is the second object.
    if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w0, w1, partId0, index0);
    else if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w1, w0, partId1, index1);
    return true;
}

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
    auto& own = static_cast<PhysicsWorld::Impl::Dispatcher&>(d);
    // When TriggerOverlap returns true the pair ends here, and Bullet's narrow phase creates no
    // contacts for it.
    if (own.impl && own.impl->TriggerOverlap(pair)) return;
    btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

}  // namespace

// ---- PhysicsWorld ---------------------------------------------------------------------------

PhysicsWorld::Impl::Impl() {
    // Bullet calls back into these objects directly, so each needs its own way back to the shared
    // state.
    filter.impl = this;
    dispatcher.impl = this;
    world.impl = this;
    dispatcher.setNearCallback(NearCallback);
    // This hook is global to the process, and Bullet calls it only for contacts where an object
    // carries the custom material callback flag.
    gContactAddedCallback = ContactAdded;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(ToBt(gravity));
    // Deterministic and simple: no solver randomisation, fixed iteration count.
    world.getSolverInfo().m_numIterations = 10;
    world.getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
    world.getDispatchInfo().m_useContinuous = true;
    world.getDispatchInfo().m_allowedCcdPenetration = 0.01f;
    // Bullet then leaves the AABBs of inactive objects alone, so code that moves an object must
    // refresh its box itself, as SyncFromTransforms does.
    world.setForceUpdateAllAabbs(false);
}

PhysicsWorld::Impl::~Impl() {
    // The algorithms' memory belongs to the dispatcher, so they are destroyed by hand and handed
    // back while it still exists.
    for (KeptPair& k : keptPairs) {
        k.algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(k.algorithm);
    }
    keptPairs.clear();
    world.impl = nullptr;
    // Take every object out before the world goes; the objects belong to components.
    for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i) world.removeCollisionObject(world.getCollisionObjectArray()[i]);
    // The components can outlive this world. Clearing these fields makes a later OnDisable return
    // early and keeps AttachedRigidbody from returning a stale body.
    for (auto& [id, c] : colliders) {
        c->GetInternal()->inWorld = false;
        c->GetInternal()->leaf = nullptr;  // the tree goes with this world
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
        // Having a body is enough, so kinematic bodies are met by triggers as well as dynamic
        // ones.
        if (!other->body) return false;
        const ObjectInfo* trig = a->trigger ? a : b;
        // Searches up the hierarchy rather than reading trig->body, so a trigger on a child object
        // is still matched to the body above it.
        if (trig->collider && trig->collider->GetInternal() && other->body &&
            trig->collider->GetComponentInParent<Rigidbody>() == other->body)
            return false;
    } else if (aFixed && bFixed) {
        return false;
    }
    if (a->body && a->body == b->body) return false;
    return impl->LayersCollide(a->layer, b->layer);
}

void PhysicsWorld::Impl::DynamicsWorld::updateAabbs() {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* o = m_collisionObjects[i];
        if (!o->isActive()) continue;
        const ObjectInfo* info = InfoOf(o);
        if (info && info->collider && !info->body) continue;  // own object: SyncFromTransforms keeps it
        updateSingleAabb(o);
    }
}

PhysicsWorld::PhysicsWorld() : m_Impl(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld& PhysicsWorld::Current() {
    World& w = World::Current();
    if (auto* p = w.GetSystem<PhysicsWorld>()) return *p;
    auto owned = std::make_unique<PhysicsWorld>();
    // Taken before the move, because ownership then passes to the world and the unique_ptr is
    // empty.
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
    // Pending structure changes go first so that the pose sync, wheels and sweep work on the
    // current set of objects.
    in.Flush();
    in.SyncFromTransforms();
    in.RunWheels(dt);
    in.SweepFastBodies(dt);
    in.triggerHits.clear();
    // With zero allowed sub-steps Bullet advances by exactly dt and keeps no remainder: a dt of
    // 0.02 is one step of 0.02 s.
    in.world.stepSimulation(dt, 0, dt);
    in.WriteTransforms();
    ++m_StepCount;
    // Runs last, so callbacks see the new poses and a StepCount that already includes this step.
    in.ProcessContacts();
}
// ---- per-step sync ---------------------------------------------------------------------------

void PhysicsWorld::Impl::SyncFromTransforms() {
    for (Collider* c : ownObjects) {
        Collider::Internal& in = *c->GetInternal();
        if (!in.inWorld) continue;
        int layer = c->GetGameObject()->Layer();
        if (layer != in.info.layer) {
            in.info.layer = layer;
            // Existing pairs were filtered under the old layer, so they are dropped when it
            // changes.
            CleanPairs(in.object.get());
        }
        Transform& t = c->GetTransform();
        // Comparing change counters avoids computing the world pose of colliders that did not
        // move.
        if (in.ChainUnchanged(t)) continue;
        in.RecordChain(t);
        Vector3 p = t.Position();
        Quaternion q = t.Rotation();
        // The chain can change without moving the collider, for example when a parent moves and
        // returns between steps.
        if (p == in.lastPos && q == in.lastRot) continue;
        in.lastPos = p;
        in.lastRot = q;
        btTransform pose(ToBt(q), ToBt(p + q * in.LocalOffset()));
        in.object->setWorldTransform(pose);
        in.object->setInterpolationWorldTransform(pose);
        // Colliders with a leaf are tracked in triggerTree. The others need their broadphase box
        // refreshed here, because updateAabbs skips them.
        if (in.leaf) {
            btDbvtVolume volume = TreeVolume(in);
            triggerTree.update(in.leaf, volume);
        } else {
            world.updateSingleAabb(in.object.get());
        }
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
            // A pending target is applied to the Transform once; afterwards the Transform alone
            // decides the pose.
            if (in.hasKinematicTarget) {
                t.SetPositionAndRotation(in.targetPos, in.targetRot);
                in.hasKinematicTarget = false;
            }
            Vector3 p = t.Position();
            Quaternion q = t.Rotation();
            btTransform pose(ToBt(q), ToBt(p));
            // The interpolation transform is left at the earlier pose, since Bullet derives a
            // kinematic body's velocity from the difference between the two.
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
                // A sleeping body would otherwise stay asleep at its new place, even with nothing
                // under it.
                b.activate(true);
                world.updateSingleAabb(&b);
                in.lastPos = p;
                in.lastRot = q;
            }
            // Honour the angular speed limit.
            btVector3 w = b.getAngularVelocity();
            float wl = w.length();
            // Scales the vector and keeps its axis: a speed of 14 with a limit of 7 is multiplied
            // by 0.5.
            if (wl > rb->MaxAngularVelocity() && wl > 0.0f) b.setAngularVelocity(w * (rb->MaxAngularVelocity() / wl));
        }
        // Recorded before the wheels, the sweep and the solver change the velocities of this step.
        in.preVelocity = FromBt(b.getLinearVelocity()) + in.sweepRemoved;
        in.preAngular = FromBt(b.getAngularVelocity());
        // With sweepCarrySteps at 2, this step and the next add sweepRemoved; it is zeroed at the
        // end of the second.
        if (in.sweepCarrySteps > 0 && --in.sweepCarrySteps == 0) in.sweepRemoved = Vector3{};
    }
}

bool Collider::Internal::ChainUnchanged(const Transform& t) const {
    const Transform* at = &t;
    for (const ChainLink& l : chain) {
        if (at != l.t || at->Changes() != l.changes) return false;
        at = at->Parent();
    }
    // Leftover ancestors mean the hierarchy grew, and an empty chain was never recorded; both
    // count as changed.
    return at == nullptr && !chain.empty();
}

void Collider::Internal::RecordChain(const Transform& t) {
    chain.clear();
    for (const Transform* at = &t; at; at = at->Parent()) chain.push_back({at, at->Changes()});
}

void PhysicsWorld::Impl::WriteTransforms() {
    for (auto& [id, rb] : bodies) {
        Rigidbody::Internal& in = *rb->GetInternal();
        if (!in.inWorld || rb->IsKinematic()) continue;
        btRigidBody& b = *in.body;
        if (!b.isActive()) continue;
        // The body's pose is the object's pose times ObjectToBody, so the inverse recovers the
        // object's pose.
        btTransform obj = b.getWorldTransform() * in.ObjectToBody().inverse();
        Transform& t = rb->GetTransform();
        t.SetPositionAndRotation(FromBt(obj.getOrigin()), FromBt(obj.getRotation()));
        // Read back from the Transform because storing the pose may round it. SyncFromTransforms
        // compares exactly, and a tiny difference would count as a teleport.
        in.lastPos = t.Position();
        in.lastRot = t.Rotation();
    }
}

