#include "engine/physics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsInternal.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

namespace {

// Below this forward speed the slips are divided by it instead (m/s).
constexpr float kFloorSpeed = 1.0f;
// Contact-patch hold: full below kHoldFull, fades out by kHoldNone (m/s of patch speed).
constexpr float kHoldFull = 0.5f;
constexpr float kHoldNone = 2.0f;
// Natural frequency of the hold spring on the wheel's effective mass (rad/s).
constexpr float kHoldOmega = 20.0f;
// Largest share of the friction limit the hold spring may take.
constexpr float kHoldShare = 0.5f;
// Rolling distance over which the hold deflection relaxes (m).
constexpr float kRelaxationLength = 0.3f;
// Rolling resistance coefficient: a Coulomb torque of this times load times radius on the
// spin of a grounded wheel. Keeps a parked car from rolling on the slightest push.
constexpr float kRollingResistance = 0.004f;
// Wheel spin limit (rad/s): well above 400 km/h on any sensible radius.
constexpr float kMaxSpin = 600.0f;

// Curve value divided by the normalised slip rho (slip / extremumSlip), finite at rho = 0.
float ValueOverRho(const WheelFrictionCurve& c, float rho) {
    if (rho <= 1.0f) return c.extremumValue * (2.0f - rho);
    return c.Evaluate(rho * c.extremumSlip) / rho;
}

}  // namespace

// A friction curve read as value / rho at rho = slip / extremumSlip, with its constants ready.
struct SecantCurve {
    SecantCurve() = default;
    float ye = 0, ya = 0, xe = 1, xa = 1, invSpan = 0;
    explicit SecantCurve(const WheelFrictionCurve& c)
        : ye(c.extremumValue), ya(c.asymptoteValue), xe(std::max(c.extremumSlip, 1e-4f)), xa(c.asymptoteSlip),
          invSpan(c.asymptoteSlip > xe ? 1.0f / (c.asymptoteSlip - xe) : 0.0f) {}
    // Curve value at rho > 1.
    float Value(float rho) const {
        float x = rho * xe;
        if (x >= xa || invSpan == 0.0f) return ya;
        float t = (x - xe) * invSpan;
        return ye + (ya - ye) * (t * t * (3.0f - 2.0f * t));
    }
};

// What one wheel carries from the set-up of its fixed step through its sub-steps to the end.
struct WheelCollider::Pending {
    SecantCurve cf, cs;
    int n = 1;
    float r = 0, q = 1, A = 0, Z = 0, stop = 0, brakeTotal = 0, resist = 0;
    float vLong = 0, vLat = 0, invDF = 0, invDS = 0, gainF = 0, gainS = 0, invLimF = 0, invLimS = 0, BS = 0;
    float sumL = 0, sumS = 0;
    Vector3 up, mount, forcePoint, fwd, side, nrm, com, contact;
    float load = 0, susp = 0, vLong0 = 0, vLat0 = 0, dt = 0.02f;
    Rigidbody* ground = nullptr;
    Collider* groundCollider = nullptr;
    btRigidBody* body = nullptr;
};

namespace {

struct WheelRay : btCollisionWorld::ClosestRayResultCallback {
    const btCollisionObject* self;
    int layer;
    const PhysicsWorld::Impl* impl;
    int shapeIndex = -1;
    WheelRay(const btVector3& f, const btVector3& t, const btCollisionObject* s, int l, const PhysicsWorld::Impl* i)
        : ClosestRayResultCallback(f, t), self(s), layer(l), impl(i) {
        m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
        // GJK ray casts against convex shapes: the default sub-simplex cast loses centimetres
        // on large boxes, which shows up as a shivering suspension.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o == self) return false;
        auto* info = static_cast<const ObjectInfo*>(o->getUserPointer());
        if (!info || info->trigger) return false;
        return impl->LayersCollide(layer, info->layer);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        shapeIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

}  // namespace

float WheelFrictionCurve::Evaluate(float slip) const {
    float x = std::fabs(slip);
    float xe = std::max(extremumSlip, 1e-4f);
    if (x <= xe) {
        float t = x / xe;
        return extremumValue * t * (2.0f - t);
    }
    if (x >= asymptoteSlip || asymptoteSlip <= xe) return asymptoteValue;
    float t = (x - xe) / (asymptoteSlip - xe);
    float s = t * t * (3.0f - 2.0f * t);
    return extremumValue + (asymptoteValue - extremumValue) * s;
}

WheelCollider::WheelCollider() = default;
WheelCollider::~WheelCollider() = default;
int WheelCollider::PendingSubsteps() const { return m_Pending ? m_Pending->n : 0; }

void WheelCollider::SetRadius(float r) { m_Radius = std::max(r, 0.01f); }
void WheelCollider::SetSuspensionDistance(float d) { m_SuspensionDistance = std::max(d, 0.0f); }
void WheelCollider::SetMass(float m) { m_Mass = std::max(m, 0.01f); }
void WheelCollider::SetWheelDampingRate(float rate) { m_WheelDampingRate = std::max(rate, 0.0f); }
void WheelCollider::SetSuspensionSpring(const JointSpring& s) {
    m_Spring.spring = std::max(s.spring, 0.0f);
    m_Spring.damper = std::max(s.damper, 0.0f);
    m_Spring.targetPosition = Mathf::Clamp01(s.targetPosition);
}

float WheelCollider::Rpm() const { return m_Omega * 60.0f / (2.0f * Mathf::PI); }

void WheelCollider::ConfigureVehicleSubsteps(float speedThreshold, int stepsBelowThreshold, int stepsAboveThreshold) {
    m_SubstepThreshold = std::max(speedThreshold, 0.0f);
    m_SubstepsBelow = std::clamp(stepsBelowThreshold, 1, 100);
    m_SubstepsAbove = std::clamp(stepsAboveThreshold, 1, 100);
}

int WheelCollider::SubstepsForSpeed(float speed) const {
    return speed < m_SubstepThreshold ? m_SubstepsBelow : m_SubstepsAbove;
}

Rigidbody* WheelCollider::AttachedRigidbody() const {
    if (m_Body && m_Body->IsActiveAndEnabled()) return m_Body;
    m_Body = GetComponentInParent<Rigidbody>();
    return m_Body;
}

void WheelCollider::OnEnable() {
    PhysicsWorld::Current().GetImpl().wheels[InstanceId()] = this;
    PhysicsWorld::Current().GetImpl().wheelGroupsDirty = true;
    m_Registered = true;
    m_Body = nullptr;
}

void WheelCollider::OnDisable() {
    if (m_Registered)
        if (PhysicsWorld* w = PhysicsWorld::Find()) {
            w->GetImpl().wheels.erase(InstanceId());
            w->GetImpl().wheelGroupsDirty = true;
        }
    m_Registered = false;
    m_Grounded = false;
}

void WheelCollider::LocalMount(Rigidbody& rb, Vector3& position, Quaternion& rotation) const {
    const Transform& t = GetGameObject()->GetTransform();
    if (t.Parent() == &rb.GetTransform()) {
        rotation = t.LocalRotation();
        position = t.LocalPosition() + rotation * Vector3::Scale(m_Center, t.LocalScale());
        return;
    }
    const Transform& bt = rb.GetTransform();
    Quaternion inv = Quaternion::Inverse(bt.Rotation());
    rotation = inv * t.Rotation();
    position = inv * (t.TransformPoint(m_Center) - bt.Position());
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!m_Grounded) return false;
    hit = m_Hit;
    return true;
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
    const Transform& t = GetGameObject()->GetTransform();
    Quaternion rot = t.Rotation();
    position = t.TransformPoint(m_Center) - (rot * Vector3::Up()) * m_Travel;
    if (m_SteerAngle != m_PoseSteerAngle) {
        m_PoseSteerAngle = m_SteerAngle;
        m_PoseSteer = Quaternion::AngleAxis(m_SteerAngle, Vector3::Up());
    }
    rotation = rot * m_PoseSteer * Quaternion::AngleAxis(m_SpinAngle, Vector3::Right());
}

bool WheelCollider::PhysicsStep(const StepContext& ctx) {
    Rigidbody* rb = AttachedRigidbody();
    if (!rb) return false;
    Rigidbody::Internal& bin = *rb->GetInternal();
    btRigidBody& body = *bin.body;
    const float dt = ctx.dt;
    const float r = std::max(m_Radius, 0.01f);
    const float susp = std::max(m_SuspensionDistance, 0.0f);
    const float inertia = std::max(0.5f * m_Mass * r * r, 0.01f);

    // The wheel's pose from the body's Bullet transform and the wheel's place on the body
    // (cheaper than walking the Transform chain several times per wheel).
    const btTransform& bw = body.getWorldTransform();  // centre-of-mass frame
    const btMatrix3x3& R = bw.getBasis();
    btVector3 comBt = bw.getOrigin();
    const Vector3 relPos = m_MountPos;
    const Quaternion relRot = m_MountRot;
    btMatrix3x3 Rw = R * btMatrix3x3(ToBt(relRot));
    Vector3 up = FromBt(Rw.getColumn(1));
    Vector3 fwd0 = FromBt(Rw.getColumn(2));
    Vector3 right0 = FromBt(Rw.getColumn(0));
    Vector3 mount = FromBt(comBt + R * ToBt(relPos - rb->CenterOfMass()));
    if (m_SteerAngle != m_SteerCacheAngle) {
        m_SteerCacheAngle = m_SteerAngle;
        m_SteerSin = std::sin(m_SteerAngle * Mathf::Deg2Rad);
        m_SteerCos = std::cos(m_SteerAngle * Mathf::Deg2Rad);
    }
    // A positive steer angle turns the nose (+z) toward +x about up.
    Vector3 heading = fwd0 * m_SteerCos + right0 * m_SteerSin;
    auto pointVelocity = [&](const Vector3& p) {
        return FromBt(body.getVelocityInLocalPoint(ToBt(p) - comBt));
    };

    if (bin.teleports != m_SeenTeleports) {
        // The body was put somewhere else: the tyres do not hold on to the old ground.
        m_SeenTeleports = bin.teleports;
        m_HoldLong = m_HoldLat = 0.0f;
    }
    const bool sleeping = body.getActivationState() == ISLAND_SLEEPING;
    if (sleeping && m_MotorTorque != 0.0f) {
        body.activate(true);
    } else if (sleeping) {
        return false;  // nothing moves: keep the last contact
    }

    const float castLen = susp + r;
    btVector3 from = ToBt(mount), to = ToBt(mount - up * castLen);
    WheelRay ray(from, to, &body, bin.info.layer, ctx.impl);
    ctx.impl->CastWheelRay(*static_cast<PhysicsWorld::Impl::WheelGroup*>(ctx.group), from, to, ray);

    int n = SubstepsForSpeed(body.getLinearVelocity().length());
    float h = dt / static_cast<float>(n);
    float A = h / inertia;
    float q = 1.0f / (1.0f + A * m_WheelDampingRate);

    float resist = 0.0f;  // rolling resistance torque, set once the load is known
    auto integrateFree = [&](float tyreForce) {
        float wf = q * (m_Omega + A * (m_MotorTorque - r * tyreForce));
        float stop = A * (m_BrakeTorque + resist);
        if (std::fabs(wf) <= stop) m_Omega = 0.0f;
        else m_Omega = wf - (wf > 0.0f ? stop : -stop);
        m_Omega = Mathf::Clamp(m_Omega, -kMaxSpin, kMaxSpin);
    };

    if (!ray.hasHit()) {
        m_Grounded = false;
        m_Travel = susp;
        m_HoldLong = m_HoldLat = 0.0f;
        for (int i = 0; i < n; ++i) integrateFree(0.0f);
        m_SpinAngle = std::fmod(m_SpinAngle + m_Omega * dt * Mathf::Rad2Deg, 360.0f);
        m_Hit.force = 0.0f;
        m_Hit.forwardSlip = m_Hit.sidewaysSlip = 0.0f;
        return false;
    }

    // ---- suspension
    const float dist = ray.m_closestHitFraction * castLen;
    m_Travel = Mathf::Clamp(dist - r, 0.0f, susp);
    const float compression = susp - m_Travel;
    const float over = std::max(0.0f, r - dist);  // bottomed out: the wheel is pressed into the arch
    const btCollisionObject* groundObj = ray.m_collisionObject;
    const ObjectInfo* ginfo = static_cast<const ObjectInfo*>(groundObj->getUserPointer());
    Rigidbody* ground = ginfo ? ginfo->body : nullptr;
    Vector3 contact = FromBt(ray.m_hitPointWorld);
    Vector3 groundVelAtContact = ground ? ground->GetPointVelocity(contact) : Vector3{};

    float sprung = m_SprungMass > 0.0f ? m_SprungMass : rb->Mass() * 0.25f;
    float gUp = std::max(0.0f, -Vector3::Dot(ctx.gravity, up));
    float rate = -Vector3::Dot(pointVelocity(mount) - groundVelAtContact, up);
    // Keep the explicit spring and damper inside what one fixed step can integrate.
    float k = std::min(m_Spring.spring, 0.5f * sprung / (dt * dt));
    float c = std::min(m_Spring.damper, sprung / dt);
    float target = m_Spring.targetPosition * susp;
    float load = sprung * gUp + k * (compression - target) + c * rate;
    if (over > 0.0f) load += over * (k + sprung * 100.0f) * 4.0f;
    load = Mathf::Clamp(load, 0.0f, 30.0f * sprung * 9.81f);
    m_PrevCompression = compression;
    resist = kRollingResistance * load * r;
    const float brakeTotal = m_BrakeTorque + resist;

    // ---- contact frame
    Vector3 nrm = FromBt(ray.m_hitNormalWorld).Normalized();
    if (Vector3::Dot(nrm, up) < 0.0f) nrm = -nrm;
    Vector3 fwd = (heading - nrm * Vector3::Dot(heading, nrm)).Normalized();
    if (fwd.SqrMagnitude() < 0.5f) fwd = Vector3::Cross(right0, nrm).Normalized();
    Vector3 side = Vector3::Cross(nrm, fwd);
    // The tyre force acts on the body at the force point, so the patch velocity that drives it
    // is taken there too: force and velocity at one point keep the contact from feeding energy
    // into the body's roll and pitch (a parked car would otherwise rock on its tyres).
    Vector3 forcePoint = mount - up * (susp * (1.0f - m_Spring.targetPosition) + r) + up * m_ForceAppPointDistance;
    Vector3 vPatch = pointVelocity(forcePoint) - groundVelAtContact;
    float vLong = Vector3::Dot(vPatch, fwd);
    float vLat = Vector3::Dot(vPatch, side);
    const float vLong0 = vLong, vLat0 = vLat;

    // Effective mass of the body at the contact along each direction, shared by the grounded
    // wheels: what one wheel's force actually moves. Used to integrate the patch velocity
    // implicitly inside the sub-steps.
    Vector3 com = FromBt(comBt);
    btVector3 rel = ToBt(forcePoint) - comBt;
    const btMatrix3x3& invI = body.getInvInertiaTensorWorld();
    float invM = body.getInvMass();
    auto effMass = [&](const Vector3& u) {
        btVector3 rc = rel.cross(ToBt(u));
        float inv = invM + rc.dot(invI * rc);
        inv *= static_cast<float>(ctx.groundedWheelsOfBody);
        return inv > 1e-9f ? 1.0f / inv : 1e9f;
    };
    float mL = effMass(fwd), mS = effMass(side);

    const WheelFrictionCurve& F = m_ForwardFriction;
    const WheelFrictionCurve& S = m_SidewaysFriction;
    float xeF = std::max(F.extremumSlip, 1e-3f), xeS = std::max(S.extremumSlip, 1e-3f);
    float limF = std::max(F.extremumValue, F.asymptoteValue) * std::max(F.stiffness, 0.0f) * load;
    float limS = std::max(S.extremumValue, S.asymptoteValue) * std::max(S.stiffness, 0.0f) * load;

    float patchSpeed = std::max({std::fabs(vLong), std::fabs(m_Omega * r), std::fabs(vLat)});
    float w = Mathf::Clamp01((kHoldNone - patchSpeed) / (kHoldNone - kHoldFull));
    // The hold deflection follows the real motion of the patch over the fixed step (the
    // friction limit below caps it, so a sliding patch lets go of it).
    if (w > 0.0f) {
        float relax = 1.0f + dt * std::fabs(vLong) / kRelaxationLength;
        m_HoldLong = (m_HoldLong + dt * (m_Omega * r - vLong)) / relax;
        m_HoldLat = (m_HoldLat + dt * vLat) / relax;
    } else {
        m_HoldLong = m_HoldLat = 0.0f;
    }
    float kHL = mL * kHoldOmega * kHoldOmega, cHL = 2.0f * mL * kHoldOmega;
    float kHS = mS * kHoldOmega * kHoldOmega, cHS = 2.0f * mS * kHoldOmega;

    // The hold spring alone may take at most half the friction limit; the rest is left to the
    // damping. A car that slid to a stop would otherwise keep its tyres wound up against each
    // other right at the limit and chatter there.
    if (w > 0.0f && load > 0.0f) {
        float eL = limF > 0.0f ? kHL * m_HoldLong / limF : 0.0f;
        float eS = limS > 0.0f ? kHS * m_HoldLat / limS : 0.0f;
        float e = std::sqrt(eL * eL + eS * eS);
        if (e > kHoldShare) {
            m_HoldLong *= kHoldShare / e;
            m_HoldLat *= kHoldShare / e;
        }
    }

    float sumL = 0.0f, sumS = 0.0f;
    if (!m_Pending) m_Pending = std::make_unique<Pending>();
    {
        Pending& P = *m_Pending;
        P.up = up;
        P.mount = mount;
        P.forcePoint = forcePoint;
        P.fwd = fwd;
        P.side = side;
        P.nrm = nrm;
        P.load = load;
        P.susp = susp;
        P.r = r;
        P.com = com;
        P.contact = contact;
        P.ground = ground;
        P.groundCollider = ctx.impl->ColliderOf(groundObj, ground ? ray.shapeIndex : -1);
        P.vLong0 = vLong0;
        P.vLat0 = vLat0;
        P.dt = dt;
        P.body = &body;
    }
    // Longitudinally the stiff part is the wheel spin (its inertia is tiny next to the car),
    // so against the curve the patch speed is held for the step and only the spin is implicit.
    // The chassis share that one wheel's force moves is not known here (two driven wheels push
    // the whole car), so only the stiff low-speed hold is integrated against an estimate of it.
    // Laterally the patch velocity is integrated against the effective mass at the contact,
    // which keeps the yaw mode stable at low speed.
    const float BL = w * h / mL, BS = h / mS;
    if (w == 0.0f && load > 0.0f && limF > 0.0f && limS > 0.0f) {
        // Rolling at speed: the patch speed along the wheel is constant over the step, so the
        // slip scales, the friction limits and the spin solve's constants are fixed; only the
        // curve's secant stiffness follows the slips from one sub-step to the next.
        const float D = std::max(std::fabs(vLong), kFloorSpeed);
        const float invDF = 1.0f / (D * xeF), invDS = 1.0f / (D * xeS);
        const float gainF = load * std::max(F.stiffness, 0.0f) * invDF;
        const float gainS = load * std::max(S.stiffness, 0.0f) * invDS;
        const float invLimF = 1.0f / limF, invLimS = 1.0f / limS;
        Pending& P = *m_Pending;
        P.cf = SecantCurve(F);
        P.cs = SecantCurve(S);
        P.n = n;
        P.r = r;
        P.q = q;
        P.A = A;
        P.Z = r * r * q * A;
        P.stop = A * brakeTotal;
        P.brakeTotal = brakeTotal;
        P.vLong = vLong;
        P.vLat = vLat;
        P.invDF = invDF;
        P.invDS = invDS;
        P.gainF = gainF;
        P.gainS = gainS;
        P.invLimF = invLimF;
        P.invLimS = invLimS;
        P.BS = BS;
        P.sumL = P.sumS = 0.0f;
        return true;  // the world runs the sub-steps of all wheels of the body side by side
    } else
    for (int i = 0; i < n; ++i) {
        float D = std::max(std::fabs(vLong), kFloorSpeed);
        float u = m_Omega * r - vLong;
        float a = u / (D * xeF), b = vLat / (D * xeS);
        float rho = std::sqrt(a * a + b * b);
        float Kf = load * std::max(F.stiffness, 0.0f) * ValueOverRho(F, rho) / (D * xeF);
        float Ks = load * std::max(S.stiffness, 0.0f) * ValueOverRho(S, rho) / (D * xeS);
        float KfT = (1.0f - w) * Kf + w * cHL;
        float KsT = (1.0f - w) * Ks + w * cHS;
        float FkL = w * kHL * m_HoldLong;
        float FkS = w * kHS * m_HoldLat;

        // Longitudinal force, implicit in the slip velocity. First try the wheel held still
        // by its brake; if the brake cannot hold it, solve with the brake sliding.
        float uLock = (-vLong - BL * FkL) / (1.0f + BL * KfT);
        float fLong = KfT * uLock + FkL;
        float wf = q * (m_Omega + A * (m_MotorTorque - r * fLong));
        if (std::fabs(wf) > A * brakeTotal) {
            float s = wf > 0.0f ? 1.0f : -1.0f;
            float T = m_MotorTorque - s * brakeTotal;
            float u0 = r * q * m_Omega + r * q * A * T - vLong;
            float Z = r * r * q * A + BL;
            float un = (u0 - FkL * Z) / (1.0f + KfT * Z);
            fLong = KfT * un + FkL;
        }
        float vLatN = (vLat - BS * FkS) / (1.0f + BS * KsT);
        float fLat = -(KsT * vLatN + FkS);

        // One friction ellipse for both directions.
        if (load <= 0.0f) {
            fLong = fLat = 0.0f;
        } else {
            float eL = limF > 0.0f ? fLong / limF : 0.0f, eS = limS > 0.0f ? fLat / limS : 0.0f;
            if (limF <= 0.0f) fLong = 0.0f;
            if (limS <= 0.0f) fLat = 0.0f;
            float e = eL * eL + eS * eS;
            if (e > 1.0f) {
                float f = 1.0f / std::sqrt(e);
                fLong *= f;
                fLat *= f;
                m_HoldLong *= f;  // the patch slips: the hold lets go to the friction limit
                m_HoldLat *= f;
            }
        }

        integrateFree(fLong);
        vLong += BL * fLong;
        vLat += BS * fLat;
        sumL += fLong;
        sumS += fLat;
    }
    m_Pending->sumL = sumL;
    m_Pending->sumS = sumS;
    m_Pending->n = n;
    FinishStep();
    return false;
}

void WheelCollider::Substep() {
    // One sub-step of a rolling wheel: both forces against the curves at the combined slip,
    // the spin implicit in the tyre force, the lateral patch speed against its effective mass,
    // one friction ellipse, and the brake's stop that never reverses the spin.
    Pending& P = *m_Pending;
    const float r = P.r, q = P.q, A = P.A;
    float u = m_Omega * r - P.vLong;
    float a = u * P.invDF, b = P.vLat * P.invDS;
    float rho2 = a * a + b * b;
    float vf, vs;
    if (rho2 <= 1.0f) {
        float rho = std::sqrt(rho2);
        vf = P.cf.ye * (2.0f - rho);
        vs = P.cs.ye * (2.0f - rho);
    } else {
        float rho = std::sqrt(rho2), inv = 1.0f / rho;
        vf = P.cf.Value(rho) * inv;
        vs = P.cs.Value(rho) * inv;
    }
    float Kf = P.gainF * vf, Ks = P.gainS * vs;
    float dLat = 1.0f + P.BS * Ks;
    float fLong = -Kf * P.vLong;  // wheel held by the brake
    float fLat;
    float wf = q * (m_Omega + A * (m_MotorTorque - r * fLong));
    if (std::fabs(wf) > P.stop) {
        float T = m_MotorTorque - (wf > 0.0f ? P.brakeTotal : -P.brakeTotal);
        float u0 = r * q * (m_Omega + A * T) - P.vLong;
        float dLong = 1.0f + Kf * P.Z;
        float inv = 1.0f / (dLong * dLat);  // one division for both solves
        fLong = Kf * u0 * dLat * inv;
        fLat = -Ks * P.vLat * dLong * inv;
    } else {
        fLat = -Ks * P.vLat / dLat;
    }
    float eL = fLong * P.invLimF, eS = fLat * P.invLimS;
    float e = eL * eL + eS * eS;
    if (e > 1.0f) {
        float f = 1.0f / std::sqrt(e);
        fLong *= f;
        fLat *= f;
    }
    wf = q * (m_Omega + A * (m_MotorTorque - r * fLong));
    if (std::fabs(wf) <= P.stop) m_Omega = 0.0f;
    else m_Omega = wf - (wf > 0.0f ? P.stop : -P.stop);
    m_Omega = Mathf::Clamp(m_Omega, -kMaxSpin, kMaxSpin);
    P.vLat += P.BS * fLat;
    P.sumL += fLong;
    P.sumS += fLat;
}

void WheelCollider::SubstepGroup(WheelCollider* const* wheels, int count) {
    // Lockstep over the wheels: their spin integrations are independent chains of arithmetic,
    // which the processor overlaps when they are interleaved.
    int most = 0;
    for (int i = 0; i < count; ++i) most = std::max(most, wheels[i]->m_Pending->n);
    for (int s = 0; s < most; ++s)
        for (int i = 0; i < count; ++i)
            if (s < wheels[i]->m_Pending->n) wheels[i]->Substep();
}

void WheelCollider::FinishStep() {
    Pending& P = *m_Pending;
    const float r = P.r;
    float fLongAvg = P.sumL / static_cast<float>(P.n);
    float fLatAvg = P.sumS / static_cast<float>(P.n);

    // ---- chassis force, once per fixed step at the force point
    Vector3 up = P.up;
    Vector3 forcePoint = P.forcePoint;
    Vector3 force = up * P.load + P.fwd * fLongAvg + P.side * fLatAvg;
    P.body->applyForce(ToBt(force), ToBt(forcePoint - P.com));
    if (P.ground && !P.ground->IsKinematic()) {
        btRigidBody& gb = *P.ground->GetInternal()->body;
        gb.applyForce(ToBt(-force), ToBt(P.contact - P.ground->WorldCenterOfMass()));
        gb.activate(true);
    }

    m_SpinAngle = std::fmod(m_SpinAngle + m_Omega * P.dt * Mathf::Rad2Deg, 360.0f);
    m_Grounded = true;
    float D0 = std::max(std::fabs(P.vLong0), kFloorSpeed);
    m_Hit.point = P.contact;
    m_Hit.normal = P.nrm;
    m_Hit.forwardDir = P.fwd;
    m_Hit.sidewaysDir = P.side;
    m_Hit.force = P.load;
    m_Hit.forwardSlip = (m_Omega * r - P.vLong0) / D0;
    m_Hit.sidewaysSlip = P.vLat0 / D0;
    if (m_Hit.collider.Raw() != P.groundCollider || !m_Hit.collider) m_Hit.collider = P.groundCollider;
}
