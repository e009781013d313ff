// Wheel stepping glue: groups the wheels by body, hands each a step context, and casts the wheel
// rays against a per-body cache of the ground around them.
#include "engine/physics/Physics.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/PhysicsInternal.h"

// ---- wheels ---------------------------------------------------------------------------------

void PhysicsWorld::Impl::RunWheels(float dt) {
    // Wheels grouped by body (instance-id order), rebuilt when wheels come or go.
    if (wheelGroupsDirty) {
        wheelGroupsDirty = false;
        // Groups are built afresh here, so the masses, mounts and ground cache they held are lost
        // and worked out again below. The map's key order makes the stepping order of the bodies
        // repeatable.
        std::map<uint64_t, WheelGroup> byBody;
        for (auto& [id, w] : wheels) {
            Rigidbody* rb = w->AttachedRigidbody();
            // A wheel without a body joins no group and is not stepped until the groups are next
            // rebuilt, so its grounded flag is cleared now rather than left stale.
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
        // Wheels of a kinematic body, or of one outside the world, are not stepped. Clearing their
        // flags keeps an old contact from being counted once the body is simulated again.
        if (!rb->GetInternal()->inWorld || rb->IsKinematic()) {
            for (WheelCollider* w : g.wheels) w->m_Grounded = false;
            continue;
        }
        size_t n = g.wheels.size();
        // Sprung masses, recomputed when the layout changes: the least-norm split of the body
        // mass over the wheels that puts the load centre at the centre of mass (in the body's
        // ground plane).
        g.mounts.resize(n);
        // A newly built group has no masses yet, so the size test alone forces the first
        // computation, whatever the other fields hold.
        bool changed = g.mass != rb->Mass() || !(g.com == rb->CenterOfMass()) || g.masses.size() != n;
        for (size_t i = 0; i < n; ++i) {
            Vector3 p;
            Quaternion q;
            // Mounts are read again each step because a wheel can be moved on its body.
            // PrepareGround later takes the stored pose from the wheel, so this has to come before
            // any ray is cast.
            g.wheels[i]->LocalMount(*rb, p, q);
            g.wheels[i]->m_MountPos = p;
            g.wheels[i]->m_MountRot = q;
            if (!(p == g.mounts[i])) changed = true;
            g.mounts[i] = p;
        }
        if (changed) {
            g.mass = rb->Mass();
            g.com = rb->CenterOfMass();
            // The even split is the starting value and stays for a single wheel or a layout that
            // neither solver below can handle: 1200 kg on four wheels gives 300 kg each.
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
            // Determinant of the symmetric 3x3 matrix A A^T. It vanishes when all mounts lie on
            // one line, as with x = 0 for each wheel, and then sideways balance cannot be solved.
            double det = s1 * (sxx * szz - sxz * sxz) - sx * (sx * szz - sxz * sz) + sz * (sx * sxz - sxx * sz);
            bool solved = false;
            if (n >= 3 && std::fabs(det) > 1e-9) {
                // m = A^T (A A^T)^-1 (M, 0, 0), A = rows (1, x_i, z_i).
                double y0 = (sxx * szz - sxz * sxz) / det * M;
                // With M = 1200, wheels at x = -1 and 1, and axles at z = 1 and z = -2, det is 144
                // and y0, y1, y2 come to 333.3, 0 and 66.7. The front wheels carry 400 each and
                // the rear ones 200, which balances about the centre of mass.
                double y1 = -(sx * szz - sxz * sz) / det * M;
                double y2 = (sx * sxz - sxx * sz) / det * M;
                double total = 0;
                for (size_t i = 0; i < n; ++i) {
                    // The least-norm answer can be negative for some wheels, and a wheel cannot
                    // pull on the ground. The clamp raises the sum, so the shares are scaled back
                    // to the body mass below; the load centre may then shift a little.
                    m[i] = static_cast<float>(std::max(0.0, y0 + y1 * x[i] + y2 * z[i]));
                    total += m[i];
                }
                if (total > 1e-6) {
                    for (auto& v : m) v = static_cast<float>(v * M / total);
                    solved = true;
                }
            }
            // Two wheels, or wheels in a line, are balanced along z alone. With 90 kg and wheels
            // at z = 1 and z = -2, det2 is 9, y0 is 50 and y2 is 10, so the shares are 60 and 30.
            // If all wheels share one z, det2 is zero and the even split stands.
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
        // Counted before any wheel of this body is stepped, so the number reflects the flags as
        // they stood on entry and is the same for all its wheels. It is raised to at least one
        // below, even for a body in the air.
        int grounded = 0;
        for (WheelCollider* w : g.wheels) grounded += w->m_Grounded ? 1 : 0;
        WheelCollider::StepContext ctx;
        ctx.dt = dt;
        ctx.gravity = gravity;
        ctx.impl = this;
        ctx.groundedWheelsOfBody = std::max(1, grounded);
        ctx.group = &g;
        // Makes the first ray of this group gather its candidates anew; the later rays of the step
        // share them.
        g.ground.prepared = false;
        // Set-up per wheel, then the sub-steps of all wheels in lockstep (independent chains
        // that the processor overlaps), then each wheel's force on the body.
        g.pending.clear();
        for (size_t i = 0; i < n; ++i) {
            // The sprung mass must be in place before PhysicsStep runs. A wheel whose PhysicsStep
            // returns false takes no part in the sub-steps and gets no FinishStep.
            g.wheels[i]->m_SprungMass = g.masses[i];
            if (g.wheels[i]->PhysicsStep(ctx)) g.pending.push_back(g.wheels[i]);
        }
        WheelCollider::SubstepGroup(g.pending.data(), static_cast<int>(g.pending.size()));
        for (WheelCollider* w : g.pending) w->FinishStep();
    }
}

namespace {

// Gathers the broadphase objects that the ray's own filter accepts. Both pointers are borrowed
// from the caller and must be set before the query starts.
struct CollectForRay : btBroadphaseAabbCallback {
    std::vector<const btCollisionObject*>* out;
    const btCollisionWorld::RayResultCallback* filter;
    bool process(const btBroadphaseProxy* proxy) override {
        if (filter->needsCollision(const_cast<btBroadphaseProxy*>(proxy)))
            out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

// Copies triangles out of a mesh in the mesh's own frame, with a box around each for quick
// rejection. The vertices are copied because Bullet's array is valid just for the duration of the
// call.
struct CollectTris : btTriangleCallback {
    std::vector<GroundCache::Tri>* out;
    void processTriangle(btVector3* t, int part, int index) override {
        GroundCache::Tri tri;
        // A flat triangle has a box of no thickness along its normal. The pad gives a floor at y =
        // 0 a box from -0.01 to 0.01, so rounding cannot make a ray miss it.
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
    // Bullet calls this for a hit nearer than the current fraction and keeps the returned value as
    // the new limit, so farther triangles are dropped from then on. The normal is rotated to world
    // space here, which is what the final true tells the result.
    btScalar reportHit(const btVector3& normal, btScalar fraction, int part, int index) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = part;
        info.m_triangleIndex = index;
        btCollisionWorld::LocalRayResult r(object, &info, basis * normal, fraction);
        return result->addSingleResult(r, true);
    }
};

// Touching boxes count as overlapping, so a ray that runs exactly along a box face is still
// tested.
bool Overlap(const btVector3& alo, const btVector3& ahi, const btVector3& blo, const btVector3& bhi) {
    return alo.x() <= bhi.x() && ahi.x() >= blo.x() && alo.y() <= bhi.y() && ahi.y() >= blo.y() &&
           alo.z() <= bhi.z() && ahi.z() >= blo.z();
}

// Bounds in the frame `inv` of a world box.
void BoxInFrame(const btTransform& inv, const btVector3& lo, const btVector3& hi, btVector3& outLo, btVector3& outHi) {
    btVector3 c = inv * ((lo + hi) * 0.5f);
    btVector3 e = (hi - lo) * 0.5f;
    const btMatrix3x3& b = inv.getBasis();
    // Absolute values of the rotation rows give the half extents of the turned box. A half size of
    // 1 on all axes, turned 45 degrees about y, becomes about 1.41 in x and z and stays 1 in y, so
    // the result encloses the whole world box.
    btVector3 le(b[0].absolute().dot(e), b[1].absolute().dot(e), b[2].absolute().dot(e));
    outLo = c - le;
    outHi = c + le;
}

// Slack of a cached region around the rays (m): rays that move less than this stay inside it.
constexpr float kGroundRegionSlack = 1.0f;

}  // namespace

// Called by CastWheelRay for the first ray of a group in a step. That ray's filter picks the
// candidates for all later rays of the group, so they must filter alike. One world box spans all
// the wheels, giving a single broadphase query per body.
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
    // The box starts inside out, so the first mount and ray end replace both corners.
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    for (WheelCollider* w : g.wheels) {
        // Bullet's body origin is the centre of mass while mounts are measured from the object's
        // origin, hence the subtraction.
        btVector3 mount = bw.getOrigin() + bw.getBasis() * (ToBt(w->m_MountPos) - com);
        btVector3 up = (bw.getBasis() * btMatrix3x3(ToBt(w->m_MountRot))).getColumn(1);
        // Reach of a ray below the mount: a suspension travel of 0.3 and a radius of 0.35 give
        // 0.65. Negative travel counts as zero and the radius as at least 0.01.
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
        // Triangles are reused while the object, its shape and its exact pose are unchanged and
        // this step's box still lies within the region they were collected for. Any other case
        // collects them again.
        bool valid = m.object == o && m.shape == shape && m.pose == o->getWorldTransform() &&
                     llo.x() >= m.lo.x() && llo.y() >= m.lo.y() && llo.z() >= m.lo.z() && lhi.x() <= m.hi.x() &&
                     lhi.y() <= m.hi.y() && lhi.z() <= m.hi.z();
        if (!valid) {
            m.object = o;
            m.shape = shape;
            m.pose = o->getWorldTransform();
            const btVector3 slack(kGroundRegionSlack, kGroundRegionSlack, kGroundRegionSlack);
            // The region is kept larger than the box, so a box from 2 to 4 on an axis is collected
            // from 1 to 5 and a moving body does not query the mesh at each step.
            m.lo = llo - slack;
            m.hi = lhi + slack;
            m.tris.clear();
            CollectTris tris;
            tris.out = &m.tris;
            static_cast<const btConcaveShape*>(shape)->processAllTriangles(&tris, m.lo, m.hi);
        }
        m.used = true;
        // Indices are added in the order of the found list, which CastWheelRay depends on.
        gc.stepMeshes.push_back(at);
    }
    // Meshes no ray came near this step are dropped (their indices shift: list them again).
    if (std::any_of(gc.meshes.begin(), gc.meshes.end(), [](const GroundCache::Mesh& m) { return !m.used; })) {
        std::erase_if(gc.meshes, [](const GroundCache::Mesh& m) { return !m.used; });
        gc.stepMeshes.clear();
        // Walking the found list again, rather than the meshes, keeps that order after the erase.
        for (const btCollisionObject* o : gc.found)
            for (size_t i = 0; i < gc.meshes.size(); ++i)
                if (gc.meshes[i].object == o) gc.stepMeshes.push_back(static_cast<int>(i));
    }
}

// Tests one wheel ray against the group's candidates and leaves the closest hit in the given
// result. Static meshes use the cached triangles; everything else goes through Bullet's
// single-object ray test.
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
        // A fraction of zero is a hit at the ray's start, and nothing can be nearer.
        if (ray.m_closestHitFraction == 0.0f) return;
        // Each found object sits in one of two lists that keep the found order, so comparing with
        // the head of each list is enough. For A, B, C with B a cached mesh, A and C come from the
        // others and B from the meshes.
        if (mi < gc.stepMeshes.size() && gc.meshes[static_cast<size_t>(gc.stepMeshes[mi])].object == o) {
            const GroundCache::Mesh& m = gc.meshes[static_cast<size_t>(gc.stepMeshes[mi++])];
            // The ray is taken into the mesh's frame once, so the cached triangles need no
            // transforming.
            btTransform inv = m.pose.inverse();
            btVector3 f = inv * from, t = inv * to;
            btVector3 llo = f, lhi = f;
            llo.setMin(t);
            lhi.setMax(t);
            MeshRayBridge bridge(f, t, &ray, o);
            // Starts from the best hit so far, so triangles behind an object already hit are
            // rejected.
            bridge.m_hitFraction = ray.m_closestHitFraction;
            for (const GroundCache::Tri& tri : m.tris) {
                if (!Overlap(llo, lhi, tri.lo, tri.hi)) continue;
                btVector3 v[3] = {tri.v[0], tri.v[1], tri.v[2]};
                bridge.processTriangle(v, tri.part, tri.index);
            }
        } else if (oi < gc.stepOthers.size() && gc.stepOthers[oi] == o) {
            ++oi;
            const btBroadphaseProxy* p = o->getBroadphaseHandle();
            // A cheap box test against the broadphase bounds, needed because the candidates were
            // gathered for all wheels together and many may lie away from this ray.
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

