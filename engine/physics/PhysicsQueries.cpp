// Public queries of the physics world (rays, sphere casts, overlaps) and the layer settings.
#include "engine/physics/Physics.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/physics/PhysicsInternal.h"

// ---- queries --------------------------------------------------------------------------------

Transform* RaycastHit::GetTransform() const { return collider ? &collider->GetTransform() : nullptr; }

// The shared filter of the ray and sphere casts: the ignored object, objects without an ObjectInfo
// and triggers are refused before the layer is looked at.
bool QueryAccepts(const btCollisionObject* o, int layerMask, const btCollisionObject* ignore) {
    if (o == ignore) return false;
    const ObjectInfo* info = InfoOf(o);
    if (!info || info->trigger) return false;
    // Bit n of the mask stands for layer n, and `& 31` keeps the shift count in range. With mask
    // 4, layer 2 gives 4 >> 2 = 1 and passes, while layer 1 gives 2, whose lowest bit is 0, and is
    // refused.
    return ((static_cast<uint32_t>(layerMask) >> (info->layer & 31)) & 1u) != 0;
}

namespace {

// Keeps the nearest hit only: Bullet passes on candidates closer than m_closestHitFraction, so
// each reported hit replaces the one before it.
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
        // Bullet may give the normal in the object's own axes. Only the rotation is applied, since
        // a direction must not pick up the object's position.
        hitNormal = normalInWorldSpace ? r.m_hitNormalLocal
                                       : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hitPoint.setInterpolate3(from, to, r.m_hitFraction);
        if (r.m_localShapeInfo) {
            part = r.m_localShapeInfo->m_shapePart;
            index = r.m_localShapeInfo->m_triangleIndex;
        } else {
            // Clears what an earlier, farther hit may have left, so an index never gets paired
            // with the wrong object.
            part = index = -1;
        }
        return r.m_hitFraction;
    }
};

// Gathers hits without narrowing the ray. One object can appear several times, for example a mesh
// whose triangles the ray crosses at several places.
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
        // The fraction is still 1 here, so the ray keeps its full length. Returning the hit's own
        // fraction would cut off the triangles behind it.
        return m_closestHitFraction;
    }
};

struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
    int mask;
    // Has its own field because Bullet's base sweep callback stores no object; null after the
    // sweep means nothing was hit.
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
        // In spite of the field's name, Bullet delivers sweep contact points in world space, so no
        // transform is applied.
        point = r.m_hitPointLocal;
        if (r.m_localShapeInfo) {
            part = r.m_localShapeInfo->m_shapePart;
            index = r.m_localShapeInfo->m_triangleIndex;
        }
        return r.m_hitFraction;
    }
};

// Turns a raw Bullet hit into a RaycastHit, for all three casts. The rigidbody stays null for a
// collider that has its own collision object.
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
    // A body's index names a compound child, so it must not be passed on as a triangle; -1 stays
    // for bodies and for colliders other than meshes.
    if (hit.collider && dynamic_cast<MeshCollider*>(hit.collider) && !(info && info->body)) hit.triangleIndex = index;
    (void)part;
}

// An infinite length would make the ray's end point and the interpolated hit points useless, so
// such rays are cut to 1e6.
float SafeMax(float maxDistance) { return std::isfinite(maxDistance) ? maxDistance : 1e6f; }

}  // namespace

namespace Physics {

bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance, int layerMask) {
    PhysicsWorld& pw = PhysicsWorld::Current();
    // Applies pending collider and body changes first, so a query sees objects added or altered
    // since the last step.
    pw.Flush();
    Vector3 d = direction.Normalized();
    // A direction that normalizes to zero gives no ray to test. On every false return `hit` is
    // left as the caller passed it.
    if (d.SqrMagnitude() == 0.0f || maxDistance <= 0.0f) return false;
    float len = SafeMax(maxDistance);
    btVector3 from = ToBt(origin), to = ToBt(origin + d * len);
    ClosestRay cb(from, to, layerMask, nullptr);
    // Triangles facing away from the ray are skipped, so a ray starting behind a one-sided mesh
    // passes through it. RaycastAll leaves this flag out and reports both sides.
    cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    pw.GetImpl().world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    // The fraction is relative to the ray's length: 0.25 of a 40 m ray gives a distance of 10.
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
    // Bullet reports hits in the order it visits objects, not by distance. The stable sort puts
    // the nearest first and keeps the reported order for equal fractions.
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
    // A sphere without a positive radius is refused, as are the empty rays that Raycast refuses.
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
    // The distance is how far the sphere's centre travels until contact, not the distance from the
    // origin to the contact point.
    FillHit(pw.GetImpl(), hit, cb.hitObject, cb.point, cb.normal, cb.m_closestHitFraction * len, cb.part, cb.index);
    return true;
}

std::vector<Collider*> OverlapSphere(const Vector3& center, float radius, int layerMask, bool includeTriggers) {
    PhysicsWorld& pw = PhysicsWorld::Current();
    pw.Flush();
    std::vector<Collider*> out;
    if (radius <= 0.0f) return out;
    btSphereShape sphere(radius);
    // The probe is a temporary object that never joins the world. Having no ObjectInfo, it can be
    // told apart from real objects in the callback below.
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
        // One collider can yield many contact points. Keying by instance id lists it once and
        // makes the result order independent of the order of contacts.
        std::map<uint64_t, Collider*> found;
        // Does not use QueryAccepts, which refuses triggers in every case, while here the caller
        // may ask for them.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const ObjectInfo* info = InfoOf(o);
            if (!info) return false;
            if (info->trigger && !triggers) return false;
            return ((static_cast<uint32_t>(mask) >> (info->layer & 31)) & 1u) != 0;
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            // Bullet also reports points where the shapes are still slightly apart; a positive
            // distance is such a gap and does not count as overlap.
            if (cp.getDistance() > 0.0f) return 0;
            // The probe is one of the two; the other is the hit.
            const btCollisionObject* o = w0->getCollisionObject();
            int idx = index0;
            if (!InfoOf(o)) {
                o = w1->getCollisionObject();
                idx = index1;
            }
            const ObjectInfo* info = InfoOf(o);
            // Only a body's index selects a child collider. For an object of its own, ColliderOf
            // returns the collider whatever the index is.
            if (Collider* c = impl->ColliderOf(o, info && info->body ? idx : -1)) found[c->InstanceId()] = c;
            return 0;
        }
    } cb;
    cb.impl = &pw.GetImpl();
    cb.mask = layerMask;
    cb.triggers = includeTriggers;
    PhysicsWorld::Impl& impl = pw.GetImpl();
    impl.world.contactTest(&probe, cb);
    if (includeTriggers && impl.triggerTree.m_root) {
        // Box triggers of no body are not in Bullet's broadphase: ask their tree.
        struct Collect : btDbvt::ICollide {
            std::vector<Collider*> found;
            void Process(const btDbvtNode* leaf) override { found.push_back(static_cast<Collider*>(leaf->data)); }
        } collect;
        btVector3 lo, hi;
        sphere.getAabb(t, lo, hi);
        // The tree compares bounding boxes only, so its leaves are mere candidates. The pair test
        // below decides whether the sphere really touches.
        impl.triggerTree.collideTV(impl.triggerTree.m_root, btDbvtVolume::FromMM(lo, hi), collect);
        for (Collider* c : collect.found) {
            // contactPairTest does not ask needsCollision, so the layer has to be checked here or
            // the mask would be ignored for these triggers.
            if (((static_cast<uint32_t>(layerMask) >> (c->GetInternal()->info.layer & 31)) & 1u) != 0)
                impl.world.contactPairTest(&probe, c->GetInternal()->object.get(), cb);
        }
    }
    for (auto& [id, c] : cb.found) out.push_back(c);
    return out;
}

void IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) {
        Log::Error("IgnoreLayerCollision: layer out of range 0..31");
        return;
    }
    auto& impl = PhysicsWorld::Current().GetImpl();
    // Both directions are written, so the lookup gives the same answer in either order. For layers
    // 3 and 5, entry 3 gets bit 5 (32) and entry 5 gets bit 3 (8).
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
    // Works on a copy because CleanPairs removes and re-adds objects, which reorders the world's
    // array while it would be walked.
    std::vector<btCollisionObject*> all;
    for (int i = 0; i < objs.size(); ++i) all.push_back(objs[i]);
    for (btCollisionObject* o : all) impl.CleanPairs(o);
}

bool GetIgnoreLayerCollision(int layer1, int layer2) {
    // Out-of-range layers count as not ignored, without the error that the setter logs.
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) return false;
    return !PhysicsWorld::Current().GetImpl().LayersCollide(layer1, layer2);
}

Vector3 Gravity() { return PhysicsWorld::Current().GetImpl().gravity; }

void SetGravity(const Vector3& g) {
    auto& impl = PhysicsWorld::Current().GetImpl();
    impl.gravity = g;
    impl.world.setGravity(ToBt(g));
    // Bullet's own setGravity passes over sleeping bodies, so each body in the world is set here.
    // Kinematic bodies and those with gravity off get zero.
    for (auto& [id, rb] : impl.bodies)
        if (rb->GetInternal()->inWorld)
            rb->GetInternal()->body->setGravity(rb->UseGravity() && !rb->IsKinematic() ? ToBt(g) : btVector3(0, 0, 0));
}

}  // namespace Physics
