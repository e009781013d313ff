// Contacts and triggers after each step: enter and exit pairs, delivered to the components of
// both sides.
#include "engine/physics/Physics.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsInternal.h"

// ---- contacts and triggers ------------------------------------------------------------------

Transform* Collision::GetTransform() const {
    GameObject* g = gameObject.Get();
    return g ? &g->GetTransform() : nullptr;
}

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

