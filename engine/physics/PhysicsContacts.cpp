// Contacts and triggers after each step: enter and exit pairs, delivered to the components of
// both sides.
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsInternal.h"

// ---- contacts and triggers ------------------------------------------------------------------

Transform* Collision::GetTransform() const {
    GameObject* g = gameObject.Get();
    return g ? &g->GetTransform() : nullptr;
}

namespace {

using ContactRec = PhysicsWorld::Impl::ContactRec;

// One pair of colliders this step: a run of records with the same pair of ids.
struct PairData {
    Collider* a = nullptr;
    Collider* b = nullptr;
    const ContactRec* first = nullptr;
    size_t count = 0;
};

void CollectReceivers(Collider* c, std::vector<Ref<Component>>& out) {
    GameObject* g = c->GetGameObject();
    for (auto& comp : g->Components()) out.emplace_back(comp.get());
    Rigidbody* rb = c->GetInternal() ? c->GetInternal()->body : nullptr;
    if (!rb) rb = c->GetComponentInParent<Rigidbody>();
    if (rb && rb->GetGameObject() != g)
        for (auto& comp : rb->GetGameObject()->Components()) out.emplace_back(comp.get());
}

// `scratch` lends its room to the list of receivers (a call made from inside a callback gets
// an empty one of its own).
template <class F>
void Deliver(Collider* to, std::vector<Ref<Component>>& scratch, F&& call) {
    std::vector<Ref<Component>> receivers;
    receivers.swap(scratch);
    receivers.clear();
    CollectReceivers(to, receivers);
    for (auto& r : receivers)
        if (Component* c = r.Get())
            if (c->IsActiveAndEnabled()) call(*c);
    receivers.clear();
    scratch.swap(receivers);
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
    const ContactRec* firstPoint = nullptr;
    for (const ContactRec* p = d.first; p != d.first + d.count; ++p) {
        if (!p->hasPoint) continue;
        if (!firstPoint) firstPoint = p;
        ContactPoint cp;
        cp.point = p->point;
        cp.normal = p->normal * sign;
        cp.separation = p->distance;
        cp.thisCollider = self;
        cp.otherCollider = other;
        c.contacts.push_back(cp);
        c.impulse += cp.normal * p->impulse;
    }
    if (firstPoint) c.relativeVelocity = PreVelocityAt(self, firstPoint->point) - PreVelocityAt(other, firstPoint->point);
    return c;
}

using Box = PhysicsWorld::Impl::TriggerPart;

Box BoxAt(const btBoxShape& shape, const btTransform& pose) {
    Box b;
    b.centre = pose.getOrigin();
    for (int i = 0; i < 3; ++i) b.axis[i] = pose.getBasis().getColumn(i);
    b.half = shape.getHalfExtentsWithMargin();
    return b;
}

// Largest gap between two boxes along the fifteen separating axes, returned as soon as it
// passes `enough`. Positive: the boxes are apart (by at least that much). Zero or less: they
// overlap (the value is then no more than the overlap along a face axis, not its exact depth;
// for a second box wholly inside the first, only the first box's face axes are looked at).
float BoxSeparation(const Box& a, const Box& b, float enough) {
    float r[3][3], absR[3][3], t[3];
    const btVector3 d = b.centre - a.centre;
    for (int i = 0; i < 3; ++i) {
        t[i] = d.dot(a.axis[i]);
        for (int j = 0; j < 3; ++j) {
            r[i][j] = a.axis[i].dot(b.axis[j]);
            absR[i][j] = std::fabs(r[i][j]);
        }
    }
    float best = -1e30f;
    bool contained = true;  // the second box lies within the first's slabs on all its face axes
    for (int i = 0; i < 3; ++i) {  // the first box's faces
        const float reach = b.half[0] * absR[i][0] + b.half[1] * absR[i][1] + b.half[2] * absR[i][2];
        const float gap = std::fabs(t[i]) - a.half[i] - reach;
        best = std::max(best, gap);
        if (best > enough) return best;
        contained = contained && std::fabs(t[i]) + reach <= a.half[i];
    }
    // Wholly inside the first box (a car well within a zone, most of the time): they overlap,
    // and the other axes cannot part them.
    if (contained) return best;
    for (int j = 0; j < 3; ++j) {  // the second box's faces
        float gap = std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) -
                    (a.half[0] * absR[0][j] + a.half[1] * absR[1][j] + a.half[2] * absR[2][j]) - b.half[j];
        best = std::max(best, gap);
        if (best > enough) return best;
    }
    for (int i = 0; i < 3; ++i) {  // an edge of each: the axis is their cross product
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = a.half[i1] * absR[i2][j] + a.half[i2] * absR[i1][j];
            const float rb = b.half[j1] * absR[i][j2] + b.half[j2] * absR[i][j1];
            const float gap = std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) - ra - rb;  // times |axis|
            if (gap <= 0.0f) continue;  // no gap on this axis, whatever its length
            const float len2 = 1.0f - r[i][j] * r[i][j];
            if (len2 < 1e-6f) continue;  // parallel edges: a face axis covers them
            best = std::max(best, gap / std::sqrt(len2));
            if (best > enough) return best;
        }
    }
    return best;
}

constexpr float kTriggerStayGap = 0.02f;  // a pair inside stays inside up to this far apart

}  // namespace

bool PhysicsWorld::Impl::AllBoxes(const btCollisionObject* bodyObj, const ObjectInfo& body) {
    if (bodyObj->getCollisionShape()->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) return false;
    const auto* compound = static_cast<const btCompoundShape*>(bodyObj->getCollisionShape());
    const int children = compound->getNumChildShapes();
    if (children != static_cast<int>(body.body->GetInternal()->colliders.size())) return false;
    for (int i = 0; i < children; ++i)
        if (compound->getChildShape(i)->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
    return compound->getLocalScaling() == btVector3(1, 1, 1);
}

void PhysicsWorld::Impl::BodyBoxes(const btCollisionObject* bodyObj, std::vector<TriggerPart>& out) {
    const auto* compound = static_cast<const btCompoundShape*>(bodyObj->getCollisionShape());
    out.clear();
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        const auto* box = static_cast<const btBoxShape*>(compound->getChildShape(i));
        out.push_back(BoxAt(*box, bodyObj->getWorldTransform() * compound->getChildTransform(i)));
    }
}

void PhysicsWorld::Impl::BoxTriggerHits(const btCollisionObject* trigObj, Collider* trigger, const ObjectInfo& body,
                                        const std::vector<TriggerPart>& parts) {
    const auto& list = body.body->GetInternal()->colliders;
    const Box zone = BoxAt(*static_cast<const btBoxShape*>(trigObj->getCollisionShape()), trigObj->getWorldTransform());
    for (size_t i = 0; i < parts.size(); ++i) {
        const float gap = BoxSeparation(zone, parts[i], kTriggerStayGap);
        if (gap <= kTriggerStayGap) triggerHits.push_back({trigger, list[i], gap});
    }
}

bool PhysicsWorld::Impl::TriggerOverlap(btBroadphasePair& pair) {
    auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const ObjectInfo* i0 = InfoOf(o0);
    const ObjectInfo* i1 = InfoOf(o1);
    if (!i0 || !i1 || i0->trigger == i1->trigger) return false;
    const btCollisionObject* trigObj = i0->trigger ? o0 : o1;
    const btCollisionObject* bodyObj = i0->trigger ? o1 : o0;
    const ObjectInfo* trig = i0->trigger ? i0 : i1;
    const ObjectInfo* other = i0->trigger ? i1 : i0;
    if (!trig->collider || !other->body) return false;
    if (trigObj->getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
    if (!AllBoxes(bodyObj, *other)) return false;

    // Handled here from now on: drop whatever Bullet kept for the pair.
    if (pair.m_algorithm) {
        pair.m_algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
        pair.m_algorithm = nullptr;
    }
    if (!dispatcher.needsCollision(o0, o1)) return true;
    BodyBoxes(bodyObj, partScratch);
    BoxTriggerHits(trigObj, trig->collider, *other, partScratch);
    return true;
}

// ---- the trigger tree -----------------------------------------------------------------------

bool PhysicsWorld::Impl::UsesTriggerTree(const Collider& c) {
    const Collider::Internal* in = c.GetInternal();
    return c.IsTrigger() && in && in->shape && in->shape->getShapeType() == BOX_SHAPE_PROXYTYPE &&
           !c.GetComponentInParent<Rigidbody>();
}

btDbvtVolume PhysicsWorld::Impl::TreeVolume(const Collider::Internal& in) {
    btVector3 lo, hi;
    in.shape->getAabb(in.object->getWorldTransform(), lo, hi);
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    return btDbvtVolume::FromMM(lo - threshold, hi + threshold);
}

void PhysicsWorld::Impl::DynamicsWorld::performDiscreteCollisionDetection() {
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    if (impl) impl->TriggerTreePass();
}

void PhysicsWorld::Impl::DynamicsWorld::removeRigidBody(btRigidBody* body) {
    if (impl) impl->DropKeptPairs(body);
    btDiscreteDynamicsWorld::removeRigidBody(body);
}

void PhysicsWorld::Impl::DropKeptPairs(const btCollisionObject* o) {
    std::erase_if(keptPairs, [&](KeptPair& k) {
        if (k.body != o && k.triggerObject != o) return false;
        k.algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(k.algorithm);
        return true;
    });
}

void PhysicsWorld::Impl::TriggerTreePass() {
    ++treePass;
    struct Collect : btDbvt::ICollide {
        std::vector<Collider*>* out;
        void Process(const btDbvtNode* leaf) override { out->push_back(static_cast<Collider*>(leaf->data)); }
    } collect;
    collect.out = &treeFound;
    if (treeReshaped) {
        // Built one insertion at a time the tree's boxes overlap a lot; rebuilt from the top
        // each query meets few of them.
        treeReshaped = false;
        triggerTree.optimizeTopDown();
    }
    if (triggerTree.m_root)
        for (auto& [id, rb] : bodies) {
            Rigidbody::Internal& bin = *rb->GetInternal();
            btRigidBody* b = bin.body.get();
            if (!bin.inWorld || bin.colliders.empty() || !b->getBroadphaseHandle()) continue;
            const btBroadphaseProxy* proxy = b->getBroadphaseHandle();
            treeFound.clear();
            triggerTree.collideTVNoStackAlloc(triggerTree.m_root, btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax),
                                              treeStack, collect);
            if (treeFound.empty()) continue;
            const bool boxes = AllBoxes(b, bin.info);
            if (boxes) BodyBoxes(b, partScratch);
            for (Collider* t : treeFound) {
                Collider::Internal& tin = *t->GetInternal();
                btCollisionObject* to = tin.object.get();
                if (!LayersCollide(tin.info.layer, bin.info.layer) || !dispatcher.needsCollision(to, b)) continue;
                if (boxes) {
                    BoxTriggerHits(to, t, bin.info, partScratch);
                    continue;
                }
                // Any other body: Bullet's own narrow phase, with the algorithm kept between steps.
                auto kept = std::find_if(keptPairs.begin(), keptPairs.end(),
                                         [&](const KeptPair& k) { return k.trigger == t && k.body == b; });
                btCollisionObjectWrapper w0(nullptr, to->getCollisionShape(), to, to->getWorldTransform(), -1, -1);
                btCollisionObjectWrapper w1(nullptr, b->getCollisionShape(), b, b->getWorldTransform(), -1, -1);
                if (kept == keptPairs.end()) {
                    btCollisionAlgorithm* algorithm = dispatcher.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
                    if (!algorithm) continue;
                    keptPairs.push_back({t, to, b, algorithm, 0});
                    kept = keptPairs.end() - 1;
                }
                kept->pass = treePass;
                btManifoldResult result(&w0, &w1);
                kept->algorithm->processCollision(&w0, &w1, world.getDispatchInfo(), &result);
            }
        }
    // Pairs whose bounds parted go, with their manifolds, as Bullet drops a pair then.
    std::erase_if(keptPairs, [&](KeptPair& k) {
        if (k.pass == treePass) return false;
        k.algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(k.algorithm);
        return true;
    });
}

void PhysicsWorld::Impl::ProcessContacts() {
    // Every contact point and trigger overlap of the step as a record, then sorted by pair.
    std::vector<ContactRec>& recs = contactRecs;
    recs.clear();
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
            // Bullet's normal on body 1 points from 1 toward 0.
            Vector3 n = FromBt(mp.m_normalWorldOnB);
            recs.push_back({{a->InstanceId(), b->InstanceId()}, a, b, a->IsTrigger() || b->IsTrigger(), true,
                            FromBt(mp.m_positionWorldOnB), swap ? -n : n, mp.getDistance(), mp.getAppliedImpulse(), 0});
        }
    }
    for (const TriggerHit& h : triggerHits) {
        if (h.trigger == h.other || h.other->IsTrigger()) continue;
        if (!h.trigger->IsActiveAndEnabled() || !h.other->IsActiveAndEnabled()) continue;
        const bool swap = h.other->InstanceId() < h.trigger->InstanceId();
        Collider* a = swap ? h.other : h.trigger;
        Collider* b = swap ? h.trigger : h.other;
        recs.push_back({{a->InstanceId(), b->InstanceId()}, a, b, true, false, {}, {}, h.separation, 0.0f, 0});
    }
    triggerHits.clear();
    // A pair's points keep the order Bullet gave them (std::stable_sort would allocate).
    for (size_t i = 0; i < recs.size(); ++i) recs[i].order = static_cast<uint32_t>(i);
    std::sort(recs.begin(), recs.end(), [](const ContactRec& x, const ContactRec& y) {
        return x.key != y.key ? x.key < y.key : x.order < y.order;
    });

    // Hysteresis: a pair starts touching at 5 mm and stops beyond 3 cm, so resting contacts
    // do not flicker. Triggers: overlap starts at zero distance, ends beyond 2 cm. The pairs
    // come in key order, so the new lists are sorted as they are built.
    nowTouching.clear();
    nowInside.clear();
    std::vector<PairData> enters, triggerEnters;  // stay empty (no allocation) on a quiet step
    for (size_t i = 0; i < recs.size();) {
        size_t j = i + 1;
        float minDistance = recs[i].distance;
        while (j < recs.size() && recs[j].key == recs[i].key) minDistance = std::min(minDistance, recs[j++].distance);
        const ContactRec& r = recs[i];
        const PairData d{r.a, r.b, &recs[i], j - i};
        i = j;
        if (r.trigger) {
            const bool was = std::binary_search(triggerPairs.begin(), triggerPairs.end(), r.key);
            if (minDistance <= (was ? kTriggerStayGap : 0.0f)) {
                nowInside.push_back(r.key);
                if (!was) triggerEnters.push_back(d);
            }
        } else {
            const bool was = std::binary_search(touching.begin(), touching.end(), r.key);
            if (minDistance <= (was ? 0.03f : 0.005f)) {
                nowTouching.push_back(r.key);
                if (!was) enters.push_back(d);
            }
        }
    }
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> exits;
    for (auto& key : triggerPairs) {
        if (std::binary_search(nowInside.begin(), nowInside.end(), key)) continue;
        auto ia = colliders.find(key.first), ib = colliders.find(key.second);
        if (ia == colliders.end() || ib == colliders.end()) continue;
        Collider* t = ia->second->IsTrigger() ? ia->second : ib->second;
        Collider* o = t == ia->second ? ib->second : ia->second;
        exits.emplace_back(t, o);
    }
    touching.swap(nowTouching);
    triggerPairs.swap(nowInside);

    // Delivery order: collision enters, trigger exits, trigger enters; each in pair order.
    for (const PairData& d : enters) {
        Collision forA = MakeCollision(d, true);
        Collision forB = MakeCollision(d, false);
        Ref<Collider> a(d.a), b(d.b);
        if (a) Deliver(a.Get(), receiverScratch, [&](Component& c) { c.OnCollisionEnter(forA); });
        if (b) Deliver(b.Get(), receiverScratch, [&](Component& c) { c.OnCollisionEnter(forB); });
    }
    for (auto& [t, o] : exits) {
        if (!t || !o) continue;
        Deliver(t.Get(), receiverScratch, [&](Component& c) { if (o) c.OnTriggerExit(*o); });
        Deliver(o.Get(), receiverScratch, [&](Component& c) { if (t) c.OnTriggerExit(*t); });
    }
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> ins;
    for (const PairData& d : triggerEnters) {
        Collider* t = d.a->IsTrigger() ? d.a : d.b;
        Collider* o = t == d.a ? d.b : d.a;
        ins.emplace_back(t, o);
    }
    for (auto& [t, o] : ins) {
        if (!t || !o) continue;
        Deliver(t.Get(), receiverScratch, [&](Component& c) { if (o) c.OnTriggerEnter(*o); });
        Deliver(o.Get(), receiverScratch, [&](Component& c) { if (t) c.OnTriggerEnter(*t); });
    }
}
