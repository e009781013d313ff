// The wall sweep of fast bodies: cuts the approach speed of a body that would pass into static
// or kinematic geometry within one step.
#include "engine/physics/Physics.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/PhysicsInternal.h"

// ---- fast-body wall sweep --------------------------------------------------------------------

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
    btMatrix3x3 worldBasis;  // mesh space to world space (rotation)
    btVector3 faceNormal{0, 0, 0};  // world normal of the triangle being cast against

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
        worldBasis = meshToWorld.getBasis();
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
        faceNormal = len2 > 1e-12f ? worldBasis * n : btVector3(0, 0, 0);
        btTriangleConvexcastCallback::processTriangle(tri, partId, triangleIndex);
    }

    btScalar reportHit(const btVector3& normal, const btVector3& point, btScalar fraction, int partId,
                       int triangleIndex) override {
        if (fraction > result->m_closestHitFraction) return fraction;
        // The cast's own normal points from the closest features, which on an edge or a corner
        // of the triangle is a diagonal: cutting the approach speed along it would turn a car's
        // speed into the wall into speed up the wall (cars were thrown metres into the air). The
        // triangle's face, turned toward the caster, is what the body runs into.
        btVector3 n = normal;
        if (!faceNormal.fuzzyZero()) {
            n = faceNormal;
            if (n.dot(c1 - c0) > 0.0f || (n.dot(c1 - c0) == 0.0f && n.dot(normal) < 0.0f)) n = -n;
        }
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = partId;
        info.m_triangleIndex = triangleIndex;
        btCollisionWorld::LocalConvexResult r(object, &info, n, point, fraction);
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

