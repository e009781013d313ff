// Structure of the physics world: colliders and bodies coming and going, their shapes, compounds
// and mass, applied once per step in Flush.
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/PhysicsInternal.h"

namespace {

// Converts a per-second drag into Bullet's per-step damping so that v *= 1 / (1 + d * dt).
float DampingFor(float drag, float dt) {
    // Without drag nothing is damped, and a zero step would divide by zero below.
    if (drag <= 0.0f || dt <= 0.0f) return 0.0f;
    float keep = 1.0f / (1.0f + drag * dt);
    // Bullet multiplies velocity by (1 - damping)^dt, so the wanted factor is raised to 1 / dt to
    // cancel that. With drag 1 and dt 0.02, keep is 0.9804, its 50th power 0.3715 and the damping
    // 0.6285; Bullet's 0.3715^0.02 gives 0.9804 again.
    float d = 1.0f - std::pow(keep, 1.0f / dt);
    return Mathf::Clamp(d, 0.0f, 1.0f);
}

}  // namespace

// ---- structure ------------------------------------------------------------------------------

void PhysicsWorld::Impl::BuildShape(Collider& c) {
    // Builds the collider's shape at its current world scale, which is baked into the dimensions.
    // It does not put anything back into the world: Flush does that afterwards through
    // AddOwnObject or RebuildBody.
    Collider::Internal& in = *c.GetInternal();
    in.shapeDirty = false;
    Vector3 s = c.GetTransform().LossyScale();
    // A mirrored object has negative scale, which would give negative sizes, so only the
    // magnitudes count.
    s = {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
    in.builtScale = s;
    ++shapeVersion;
    // The own object leaves the world before its shape goes: Bullet must not keep the freed
    // shape, and a new shape may well be allocated at the old address, which would make
    // AddOwnObject take the object for up to date and keep the old bounds.
    RemoveOwnObject(c);
    // The shape goes first because a mesh shape holds plain pointers to the mesh interface and the
    // triangle info, which must outlive it.
    in.shape.reset();
    in.meshInterface.reset();
    in.triangleInfo.reset();
    if (auto* b = dynamic_cast<BoxCollider*>(&c)) {
        Vector3 h = Vector3::Scale(b->Size(), s) * 0.5f;
        // Keeps a flat box, such as one with a zero size on an axis, from becoming degenerate.
        h = Vector3::Max(h, {0.001f, 0.001f, 0.001f});
        in.shape = std::make_unique<btBoxShape>(ToBt(h));
        // The margin lies inside the box, so it may not exceed the thinnest half extent: half
        // extents of 0.5, 0.01 and 0.5 give a margin of 0.01 instead of 0.04.
        float m = std::min({h.x, h.y, h.z, 0.04f});
        in.shape->setMargin(m);
    } else if (auto* sp = dynamic_cast<SphereCollider*>(&c)) {
        // A sphere cannot be stretched, so the largest axis wins: radius 0.5 at scale (1, 2, 3)
        // gives 1.5.
        float r = std::max(sp->Radius() * std::max({s.x, s.y, s.z}), 0.001f);
        in.shape = std::make_unique<btSphereShape>(r);
    } else if (auto* cp = dynamic_cast<CapsuleCollider*>(&c)) {
        int axis = cp->Direction();
        float along = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
        float across = axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
        float r = std::max(cp->Radius() * across, 0.001f);
        // Bullet's capsule height is the distance between the cap centres, without the caps.
        // Height 2 and radius 0.5 give 1; a height below the diameter gives 0, which is a sphere.
        float h = std::max(cp->Height() * along - 2.0f * r, 0.0f);
        if (axis == 0) in.shape = std::make_unique<btCapsuleShapeX>(r, h);
        else if (axis == 1) in.shape = std::make_unique<btCapsuleShape>(r, h);
        else in.shape = std::make_unique<btCapsuleShapeZ>(r, h);
    } else if (auto* mc = dynamic_cast<MeshCollider*>(&c)) {
        const auto& v = mc->Vertices();
        const auto& idx = mc->Indices();
        // Leaves the shape null when there is no vertex or not even one triangle. AddOwnObject and
        // RebuildBody both take a null shape as nothing to add.
        if (v.empty() || idx.size() < 3) return;
        if (mc->Convex()) {
            auto hull = std::make_unique<btConvexHullShape>();
            // `false` puts off the bounds update for each point; one recalculation after the last
            // point covers them all.
            for (const Vector3& p : v) hull->addPoint(ToBt(Vector3::Scale(p, s)), false);
            hull->recalcLocalAabb();
            in.shape = std::move(hull);
        } else {
            // Bullet's vertex array refers to these buffers without copying them, so they live in
            // the collider's Internal and must not be resized while the shape exists.
            in.meshVertices.resize(v.size() * 3);
            for (size_t i = 0; i < v.size(); ++i) {
                Vector3 p = Vector3::Scale(v[i], s);
                in.meshVertices[i * 3] = p.x;
                in.meshVertices[i * 3 + 1] = p.y;
                in.meshVertices[i * 3 + 2] = p.z;
            }
            // Indices left over from an incomplete triangle are dropped: 8 indices give 2
            // triangles and use 6.
            size_t tris = idx.size() / 3;
            in.meshIndices.assign(idx.begin(), idx.begin() + static_cast<long>(tris * 3));
            // An index outside the vertices would make Bullet read past the buffer, so it is
            // pointed at vertex 0.
            for (int& i : in.meshIndices)
                if (i < 0 || static_cast<size_t>(i) >= v.size()) i = 0;
            in.meshInterface = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(tris), in.meshIndices.data(), 3 * static_cast<int>(sizeof(int)),
                static_cast<int>(v.size()), in.meshVertices.data(), 3 * static_cast<int>(sizeof(float)));
            auto bvh = std::make_unique<btBvhTriangleMeshShape>(in.meshInterface.get(), true, true);
            in.triangleInfo = std::make_unique<btTriangleInfoMap>();
            // Records the angles between neighbouring triangles, which Bullet can use to correct
            // contact normals on shared edges. AddOwnObject turns on the material callback for
            // shapes that have this map.
            btGenerateInternalEdgeInfo(bvh.get(), in.triangleInfo.get());
            in.shape = std::move(bvh);
        }
    }
}

// Gives a collider without a body its own collision object, in Bullet's world or in the trigger
// tree. Flush calls it for every such collider on each structure change, so an unchanged one must
// return early.
void PhysicsWorld::Impl::AddOwnObject(Collider& c) {
    Collider::Internal& in = *c.GetInternal();
    if (!in.shape) {
        RemoveOwnObject(c);
        return;
    }
    const bool tree = UsesTriggerTree(c);
    if (in.inWorld && in.object && in.object->getCollisionShape() == in.shape.get() && in.info.trigger == c.IsTrigger() &&
        (in.leaf != nullptr) == tree) {
        // Already in place: only the surface values may have changed.
        in.object->setFriction(c.Friction());
        in.object->setRestitution(c.Bounciness());
        return;
    }
    // The object is created once and reused after removals. Its user pointer leads back to `info`,
    // which ties a Bullet hit to its collider.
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
    // The object sits at the collider's centre, so the offset is turned with the transform and
    // added. lastPos and lastRot keep the transform's own pose without it.
    btTransform pose(ToBt(in.lastRot), ToBt(in.lastPos + in.lastRot * in.LocalOffset()));
    in.object->setWorldTransform(pose);
    in.object->setInterpolationWorldTransform(pose);
    // Takes it out of its old place before the insert, so a collider that changes between tree and
    // world is never in both.
    if (in.inWorld) RemoveOwnObject(c);
    if (tree) {
        in.leaf = triggerTree.insert(TreeVolume(in), &c);
        treeReshaped = true;
    }
    else world.addCollisionObject(in.object.get(), 1, -1);
    in.inWorld = true;
}

// The leaf tells which of the two places holds the object. The object itself is kept, and for one
// that was never added only the flag is cleared.
void PhysicsWorld::Impl::RemoveOwnObject(Collider& c) {
    Collider::Internal& in = *c.GetInternal();
    if (in.leaf) {
        triggerTree.remove(in.leaf);
        in.leaf = nullptr;
        treeReshaped = true;
        DropKeptPairs(in.object.get());
    } else if (in.inWorld && in.object) {
        world.removeCollisionObject(in.object.get());
    }
    in.inWorld = false;
}

void PhysicsWorld::Impl::UpdateMass(Rigidbody& rb) {
    Rigidbody::Internal& in = *rb.GetInternal();
    in.massDirty = false;
    btRigidBody& b = *in.body;
    bool wasIn = in.inWorld;
    // Bullet files a body as static or moving when it is added, so it is taken out while mass and
    // flags change and added again further down.
    if (wasIn) world.removeRigidBody(&b);
    btCollisionShape* shape = b.getCollisionShape();
    if (rb.IsKinematic()) {
        b.setMassProps(0, btVector3(0, 0, 0));
        // Must follow setMassProps, which marks a body of zero mass as static; that flag has to go
        // for the body to count as kinematic.
        b.setCollisionFlags((b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                            ~btCollisionObject::CF_STATIC_OBJECT);
        b.setActivationState(DISABLE_DEACTIVATION);
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        btVector3 inertia(0, 0, 0);
        // An explicit inertia wins over the one computed from the compound shape.
        if (in.inertiaOverride) {
            inertia = ToBt(in.inertia);
        } else if (!in.colliders.empty()) {
            shape->calculateLocalInertia(rb.Mass(), inertia);
        } else {
            // The empty shape gives no usable inertia, so a body without colliders turns like a
            // solid sphere of radius 0.5: mass 10 gives 0.4 * 10 * 0.25 = 1.
            float r = 0.5f;
            inertia = btVector3(1, 1, 1) * (0.4f * rb.Mass() * r * r);
        }
        b.setCollisionFlags(b.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT));
        b.setMassProps(rb.Mass(), inertia);
        // setMassProps stores the inertia in the body's own axes only; this brings the world-space
        // tensor in line with the current rotation.
        b.updateInertiaTensor();
        if (rb.SleepThreshold() <= 0.0f) {
            b.forceActivationState(DISABLE_DEACTIVATION);
        } else {
            // Only the forced call can leave DISABLE_DEACTIVATION, which may remain from a
            // kinematic phase or from an earlier threshold of zero.
            if (b.getActivationState() == DISABLE_DEACTIVATION) b.forceActivationState(ACTIVE_TAG);
            b.setSleepingThresholds(rb.SleepThreshold(), rb.SleepThreshold());
        }
    }
    float dt = Time::FixedDeltaTime();
    // The damping values fit this fixed step only, as DampingFor derives them from dt.
    b.setDamping(DampingFor(rb.Drag(), dt), DampingFor(rb.AngularDrag(), dt));
    uint32_t k = rb.Constraints();
    // A factor of 0 cancels motion from forces and impulses on that axis: freezing position Y
    // gives (1, 0, 1).
    b.setLinearFactor(btVector3((k & FreezePositionX) ? 0 : 1, (k & FreezePositionY) ? 0 : 1, (k & FreezePositionZ) ? 0 : 1));
    b.setAngularFactor(btVector3((k & FreezeRotationX) ? 0 : 1, (k & FreezeRotationY) ? 0 : 1, (k & FreezeRotationZ) ? 0 : 1));
    // Continuous collision: sweep a sphere inside the body when it moves more than half its
    // smallest extent in one step, so a fast car cannot pass through a wall.
    if (rb.ContinuousCollision() && !rb.IsKinematic() && !in.colliders.empty()) {
        btVector3 lo, hi;
        btTransform id;
        id.setIdentity();
        // Measured under an identity transform, so the body's rotation does not inflate the
        // extents. A box of 2 x 1 x 4 has m = 0.5, which gives a threshold of 0.25 and a sphere
        // radius of 0.4.
        shape->getAabb(id, lo, hi);
        btVector3 half = (hi - lo) * 0.5f;
        float m = std::max(0.02f, std::min({half.x(), half.y(), half.z()}));
        b.setCcdMotionThreshold(m * 0.5f);
        b.setCcdSweptSphereRadius(m * 0.8f);
    } else {
        b.setCcdMotionThreshold(0);
        b.setCcdSweptSphereRadius(0);
    }
    // Needed before the body is added again, because addRigidBody gives the world's gravity to
    // every moving body without this flag.
    b.setFlags(rb.UseGravity() ? (b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY) : (b.getFlags() | BT_DISABLE_WORLD_GRAVITY));
    in.info.layer = rb.GetGameObject()->Layer();
    if (wasIn || in.registered) {
        world.addRigidBody(&b, 1, -1);
        in.inWorld = true;
    }
    // Comes after the add, which may itself have set the gravity, so this value is the one that
    // stays.
    b.setGravity(rb.UseGravity() && !rb.IsKinematic() ? ToBt(gravity) : btVector3(0, 0, 0));
}

// Builds the compound anew from the colliders that Flush assigned to this body, then lets
// UpdateMass derive the inertia from it. Colliders without a shape are left out.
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
            // Bullet places a body's origin at its centre of mass, so children are stored relative
            // to that. With an unrotated body at x = 10, a collider centre at x = 12 and a centre
            // of mass at 0.5, the child lies at 1.5.
            Vector3 local = brInv * (cp - bp) - rb.CenterOfMass();
            btTransform child(ToBt(brInv * cr), ToBt(local));
            in.compound->addChildShape(child, ci.shape.get());
            // Child index and position in in.colliders are the same number, which ColliderOf
            // relies on to find the collider that was hit.
            ci.childIndex = static_cast<int>(i);
            friction += c->Friction();
            restitution += c->Bounciness();
        }
        // Bullet keeps one friction and one restitution per object, so the children are averaged:
        // 0.4 and 0.8 give 0.6.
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
    // Runs last because inertia and the continuous collision sizes depend on the new shape. It
    // also clears massDirty.
    UpdateMass(rb);
}

// Brings Bullet's world up to date in two stages: colliders first get shapes and owners, then the
// bodies marked on the way are rebuilt. Without pending changes only the flags are checked, which
// suits the call at the start of each query.
void PhysicsWorld::Impl::Flush() {
    if (structureDirty) {
        structureDirty = false;
        wheelGroupsDirty = true;
        for (auto& [id, c] : colliders) {
            Collider::Internal& in = *c->GetInternal();
            // The owner is the nearest registered Rigidbody, starting at the collider's own object
            // and going up the parents. Triggers never get one, so they keep their own object even
            // below a body.
            Rigidbody* owner = nullptr;
            if (!c->IsTrigger()) {
                for (Transform* t = &c->GetTransform(); t && !owner; t = t->Parent())
                    if (auto* rb = t->GetGameObject()->GetComponent<Rigidbody>())
                        if (rb->GetInternal()->registered) owner = rb;
            }
            if (in.shapeDirty) {
                BuildShape(*c);
                if (in.body) in.body->GetInternal()->shapeDirty = true;
                // The shape is dropped after the error, so RebuildBody skips this collider and the
                // body carries on with its others.
                if (auto* mc = dynamic_cast<MeshCollider*>(c); mc && owner && !mc->Convex()) {
                    Log::Error("MeshCollider on a dynamic body must be convex");
                    in.shape.reset();
                }
            }
            // Both sides change: the old body loses a child and the new one gains it, so both
            // compounds have to be rebuilt.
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
        ownObjects.clear();
        for (auto& [id, c] : colliders)
            if (c->GetInternal()->inWorld) ownObjects.push_back(c);
    }
    // Stands outside the structure check so that a change of mass alone is applied too.
    // RebuildBody ends in UpdateMass, hence the `else`.
    for (auto& [id, rb] : bodies) {
        Rigidbody::Internal& in = *rb->GetInternal();
        if (in.shapeDirty) RebuildBody(*rb);
        else if (in.massDirty) UpdateMass(*rb);
    }
}

void PhysicsWorld::Impl::Unregister(Collider& c) {
    Collider::Internal& in = *c.GetInternal();
    in.registered = false;
    // Erased before the rebuild, because RebuildBody gathers its children from this map and would
    // otherwise take the collider back in.
    colliders.erase(c.InstanceId());
    RemoveOwnObject(c);
    if (Rigidbody* rb = in.body) {
        in.body = nullptr;
        RebuildBody(*rb);  // now, before the shape can go away
    }
    in.childIndex = -1;
    uint64_t id = c.InstanceId();
    // Pairs hold instance ids, so every pair naming this collider on either side goes with it.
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
    // The colliders stay registered. With their owner cleared and the structure marked dirty, the
    // next Flush gives them a body further up or an object of their own.
    for (auto& [id, c] : colliders)
        if (c->GetInternal()->body == &rb) c->GetInternal()->body = nullptr;
    in.colliders.clear();
    // The body outlives its compound here, so it is switched to the empty shape before the
    // compound is freed.
    in.body->setCollisionShape(&in.empty);
    in.compound.reset();
    in.shapeDirty = true;
    structureDirty = true;
}

void PhysicsWorld::Impl::CleanPairs(btCollisionObject* o) {
    // Re-adding gives the object a fresh proxy, so the filter is asked again for every pair.
    if (!o->getBroadphaseHandle()) return;
    // Rigid bodies go through their own calls because the dynamics world keeps a separate list of
    // them. Group 1 and mask -1 are the same for all objects, so these bits do not separate
    // layers.
    if (auto* rb = btRigidBody::upcast(o)) {
        world.removeRigidBody(rb);
        world.addRigidBody(rb, 1, -1);
    } else {
        world.removeCollisionObject(o);
        world.addCollisionObject(o, 1, -1);
    }
}

// An object of its own leads straight to its collider. For a body, a child index of -1 or beyond
// the list falls back to the first collider, and a body without colliders gives null.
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

