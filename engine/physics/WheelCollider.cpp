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

struct WheelRay : btCollisionWorld::ClosestRayResultCallback {
    const btCollisionObject* self;
    int layer;
    const PhysicsWorld::Impl* impl;
    int shapeIndex = -1;
    WheelRay(const btVector3& f, const btVector3& t, const btCollisionObject* s, int l, const PhysicsWorld::Impl* i)
        : ClosestRayResultCallback(f, t), self(s), layer(l), impl(i) {
        m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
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
    m_Registered = true;
    m_Body = nullptr;
}

void WheelCollider::OnDisable() {
    if (m_Registered)
        if (PhysicsWorld* w = PhysicsWorld::Find()) w->GetImpl().wheels.erase(InstanceId());
    m_Registered = false;
    m_Grounded = false;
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
    rotation = rot * Quaternion::AngleAxis(m_SteerAngle, Vector3::Up()) * Quaternion::AngleAxis(m_SpinAngle, Vector3::Right());
}

void WheelCollider::PhysicsStep(const StepContext& ctx) {
    Rigidbody* rb = AttachedRigidbody();
    if (!rb) return;
    Rigidbody::Internal& bin = *rb->GetInternal();
    btRigidBody& body = *bin.body;
    const float dt = ctx.dt;
    const float r = std::max(m_Radius, 0.01f);
    const float susp = std::max(m_SuspensionDistance, 0.0f);
    const float inertia = std::max(0.5f * m_Mass * r * r, 0.01f);

    Transform& t = GetTransform();
    Quaternion rot = t.Rotation();
    Vector3 up = rot * Vector3::Up();
    Vector3 mount = t.TransformPoint(m_Center);
    Vector3 heading = Quaternion::AngleAxis(m_SteerAngle, up) * (rot * Vector3::Forward());

    const bool sleeping = body.getActivationState() == ISLAND_SLEEPING;
    if (sleeping && m_MotorTorque != 0.0f) {
        body.activate(true);
    } else if (sleeping) {
        return;  // nothing moves: keep the last contact
    }

    const float castLen = susp + r;
    btVector3 from = ToBt(mount), to = ToBt(mount - up * castLen);
    WheelRay ray(from, to, &body, bin.info.layer, ctx.impl);
    ctx.impl->world.rayTest(from, to, ray);

    int n = SubstepsForSpeed(rb->Velocity().Magnitude());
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
        m_Hit = WheelHit{};
        return;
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
    float rate = -Vector3::Dot(rb->GetPointVelocity(mount) - groundVelAtContact, up);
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
    if (fwd.SqrMagnitude() < 0.5f) fwd = Vector3::Cross(rot * Vector3::Right(), nrm).Normalized();
    Vector3 side = Vector3::Cross(nrm, fwd);
    Vector3 vPatch = rb->GetPointVelocity(contact) - groundVelAtContact;
    float vLong = Vector3::Dot(vPatch, fwd);
    float vLat = Vector3::Dot(vPatch, side);
    const float vLong0 = vLong, vLat0 = vLat;

    // Effective mass of the body at the contact along each direction, shared by the grounded
    // wheels: what one wheel's force actually moves. Used to integrate the patch velocity
    // implicitly inside the sub-steps.
    Vector3 com = rb->WorldCenterOfMass();
    btVector3 rel = ToBt(contact - com);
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
    // Longitudinally the stiff part is the wheel spin (its inertia is tiny next to the car),
    // so against the curve the patch speed is held for the step and only the spin is implicit.
    // The chassis share that one wheel's force moves is not known here (two driven wheels push
    // the whole car), so only the stiff low-speed hold is integrated against an estimate of it.
    // Laterally the patch velocity is integrated against the effective mass at the contact,
    // which keeps the yaw mode stable at low speed.
    const float BL = w * h / mL, BS = h / mS;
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
    float fLongAvg = sumL / static_cast<float>(n);
    float fLatAvg = sumS / static_cast<float>(n);

    // ---- chassis force, once per fixed step at the force point
    Vector3 forcePoint = mount - up * (susp * (1.0f - m_Spring.targetPosition) + r) + up * m_ForceAppPointDistance;
    Vector3 force = up * load + fwd * fLongAvg + side * fLatAvg;
    body.applyForce(ToBt(force), ToBt(forcePoint - com));
    if (ground && !ground->IsKinematic()) {
        btRigidBody& gb = *ground->GetInternal()->body;
        gb.applyForce(ToBt(-force), ToBt(contact - ground->WorldCenterOfMass()));
        gb.activate(true);
    }

    m_SpinAngle = std::fmod(m_SpinAngle + m_Omega * dt * Mathf::Rad2Deg, 360.0f);
    m_Grounded = true;
    float D0 = std::max(std::fabs(vLong0), kFloorSpeed);
    m_Hit.point = contact;
    m_Hit.normal = nrm;
    m_Hit.forwardDir = fwd;
    m_Hit.sidewaysDir = side;
    m_Hit.force = load;
    m_Hit.forwardSlip = (m_Omega * r - vLong0) / D0;
    m_Hit.sidewaysSlip = vLat0 / D0;
    m_Hit.collider = ctx.impl->ColliderOf(groundObj, ground ? ray.shapeIndex : -1);
}
