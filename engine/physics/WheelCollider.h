#pragma once
// WheelCollider: one wheel of a vehicle, on an object below the vehicle's Rigidbody. Our own
// model on Bullet ray casts (not btRaycastVehicle).
//
// Geometry (the wheel object's local frame; "up" is the object's +y, "forward" its +z):
//   mount      = Center() in the wheel object's local space: the top of the suspension travel.
//   travel     the wheel centre sits `travel` metres below the mount along -up,
//              0 <= travel <= SuspensionDistance (0 = fully compressed).
//   compression = SuspensionDistance - travel (0 = fully extended).
//   Each fixed step one ray is cast from the mount along -up over SuspensionDistance + Radius.
//
// Suspension (JointSpring): F = sprungMass*g + spring*(compression - target) + damper*rate, with
//   target = TargetPosition * SuspensionDistance (TargetPosition 0 = rest fully extended,
//   1 = fully compressed), rate = compression speed (m/s). So the car rests at TargetPosition
//   under its own weight whatever the spring rate. F >= 0; it is the normal load of the tyre.
//
// Tyre (contact frame: n = ground normal, forwardDir = wheel heading projected on the ground,
//   sidewaysDir = n x forwardDir, pointing to the wheel's right):
//   vLong = patch velocity along forwardDir, vLat = along sidewaysDir (m/s), relative to the
//   ground body, taken at the force point where the tyre force acts (see below).
//   D = max(|vLong|, 1 m/s) (floor speed).
//   forwardSlip  = (omega * Radius - vLong) / D        dimensionless slip ratio; > 0 when the
//                  wheel spins faster than the ground (driving), < 0 when it lags (braking),
//                  -1 for a locked wheel on the move.
//   sidewaysSlip = vLat / D                            dimensionless (tan of the slip angle);
//                  > 0 when the contact patch slides to the right.
//   The two slips, each divided by its curve's ExtremumSlip, combine into one slip length
//   rho; each curve is read at rho times its own ExtremumSlip and gives a friction
//   coefficient (curve value * Stiffness); the force is coefficient * load, split along the
//   two slip directions. So longitudinal and lateral force share one friction ellipse: a
//   sliding wheel gains no grip by braking. A curve value of 1 is a friction coefficient of 1
//   (about 1 g of grip on a level road).
//   Curve shape: rises from 0 to (ExtremumSlip, ExtremumValue) with zero slope at the
//   extremum, eases to (AsymptoteSlip, AsymptoteValue), then stays there.
//   Below about 2 m/s the contact patch also holds on to the ground like a stiff spring
//   (at most half the friction limit, the rest is damping) within the same ellipse, so a
//   parked or braked car neither creeps nor shivers. A grounded wheel has a rolling
//   resistance of 0.004 * load, acting on its spin like a light brake.
//
// Wheel spin omega (rad/s, > 0 rolling forward) integrates per sub-step, implicitly in the
//   tyre force (stable with one sub-step too): MotorTorque (N*m,
//   > 0 drives forward), BrakeTorque (N*m, >= 0; stops the spin, never reverses it), the tyre
//   reaction and WheelDampingRate (N*m*s per rad/s). The sub-step count is chosen each fixed
//   step from ConfigureVehicleSubsteps. The summed tyre and suspension force is applied to the
//   body once per fixed step at the force point: ForceAppPointDistance metres above the bottom
//   of the resting wheel (along up).
//
// SteerAngle in degrees about the wheel's up axis, > 0 turns the wheel's nose to the right.
#include <cstdint>
#include <memory>

#include "engine/core/Component.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "engine/physics/Physics.h"

class Collider;
class Rigidbody;

/// A five-value tyre friction curve; values are friction coefficients before Stiffness.
struct WheelFrictionCurve {
    float extremumSlip = 0.4f;
    float extremumValue = 1.0f;
    float asymptoteSlip = 0.8f;
    float asymptoteValue = 0.5f;
    float stiffness = 1.0f;

    /// Friction coefficient (before stiffness) at slip magnitude |slip|.
    float Evaluate(float slip) const;
};

/// Spring (N/m), damper (N*s/m), target position (0..1 of the suspension travel, see above).
struct JointSpring {
    float spring = 35000.0f;
    float damper = 4500.0f;
    float targetPosition = 0.5f;
};

/// Ground contact of a wheel in the last fixed step.
struct WheelHit {
    Vector3 point;          ///< contact point on the ground (world)
    Vector3 normal;         ///< ground normal (unit)
    Vector3 forwardDir;     ///< wheel heading projected on the ground (unit)
    Vector3 sidewaysDir;    ///< normal x forwardDir: to the wheel's right (unit)
    float force = 0.0f;     ///< suspension force = normal load (N)
    float forwardSlip = 0.0f;   ///< see the header comment
    float sidewaysSlip = 0.0f;  ///< see the header comment
    Ref<Collider> collider; ///< what the wheel stands on (empty once that is destroyed)
};

class WheelCollider final : public Component {
public:
    WheelCollider();
    ~WheelCollider() override;

    Vector3 Center() const { return m_Center; }
    void SetCenter(const Vector3& local) { m_Center = local; }
    float Radius() const { return m_Radius; }
    void SetRadius(float r);
    float SuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float d);
    float ForceAppPointDistance() const { return m_ForceAppPointDistance; }
    void SetForceAppPointDistance(float d) { m_ForceAppPointDistance = d; }
    /// Wheel mass (kg); with the radius it sets the spin inertia 0.5 * mass * r^2.
    float Mass() const { return m_Mass; }
    void SetMass(float m);
    float WheelDampingRate() const { return m_WheelDampingRate; }
    void SetWheelDampingRate(float rate);
    JointSpring SuspensionSpring() const { return m_Spring; }
    void SetSuspensionSpring(const JointSpring& s);
    WheelFrictionCurve ForwardFriction() const { return m_ForwardFriction; }
    void SetForwardFriction(const WheelFrictionCurve& c) { m_ForwardFriction = c; }
    WheelFrictionCurve SidewaysFriction() const { return m_SidewaysFriction; }
    void SetSidewaysFriction(const WheelFrictionCurve& c) { m_SidewaysFriction = c; }

    float MotorTorque() const { return m_MotorTorque; }
    void SetMotorTorque(float nm) { m_MotorTorque = nm; }
    float BrakeTorque() const { return m_BrakeTorque; }
    /// Negative values act as 0.
    void SetBrakeTorque(float nm) { m_BrakeTorque = nm < 0.0f ? 0.0f : nm; }
    float SteerAngle() const { return m_SteerAngle; }
    void SetSteerAngle(float degrees) { m_SteerAngle = degrees; }

    /// Spin in revolutions per minute (> 0 rolling forward).
    float Rpm() const;
    /// Spin in rad/s.
    float AngularVelocity() const { return m_Omega; }
    bool IsGrounded() const { return m_Grounded; }
    /// Share of the body's mass carried by this wheel (kg), from the wheel layout around the
    /// centre of mass; updated each fixed step.
    float SprungMass() const { return m_SprungMass; }
    /// Current suspension travel (m, 0 = fully compressed), see the header comment.
    float SuspensionTravel() const { return m_Travel; }

    /// Last fixed step's contact; false (and `hit` untouched) when the wheel is in the air.
    bool GetGroundHit(WheelHit& hit) const;
    /// Pose of the visible wheel: centre at the current travel; rotation = the wheel object's
    /// rotation, then the steering angle about up, then the accumulated spin about right.
    void GetWorldPose(Vector3& position, Quaternion& rotation) const;

    /// Sub-stepping: when the body's speed is below `speedThreshold` (m/s) the wheel spin takes
    /// `stepsBelowThreshold` sub-steps per fixed step, else `stepsAboveThreshold` (each >= 1).
    void ConfigureVehicleSubsteps(float speedThreshold, int stepsBelowThreshold, int stepsAboveThreshold);
    int SubstepsForSpeed(float speed) const;

    /// The body the wheel acts on (the nearest Rigidbody above it), or nullptr.
    Rigidbody* AttachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

    // Called by the physics world, once per fixed step, before the Bullet step. PhysicsStep
    // returns true when it left its sub-steps to be run (Substep, PendingSubsteps times, then
    // FinishStep), so the world can run the wheels of one body side by side.
    struct StepContext;
    bool PhysicsStep(const StepContext& ctx);
    void Substep();
    /// All pending sub-steps of these wheels (each left pending by PhysicsStep), side by side.
    static void SubstepGroup(WheelCollider* const* wheels, int count);
    void FinishStep();
    int PendingSubsteps() const;
    /// The mount point (centre) and rotation of the wheel in the body object's local frame.
    void LocalMount(Rigidbody& rb, Vector3& position, Quaternion& rotation) const;

private:
    Vector3 m_Center;
    float m_Radius = 0.35f;
    float m_SuspensionDistance = 0.2f;
    float m_ForceAppPointDistance = 0.1f;
    float m_Mass = 20.0f;
    float m_WheelDampingRate = 0.25f;
    JointSpring m_Spring;
    WheelFrictionCurve m_ForwardFriction{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
    WheelFrictionCurve m_SidewaysFriction{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
    float m_MotorTorque = 0.0f;
    float m_BrakeTorque = 0.0f;
    float m_SteerAngle = 0.0f;

    float m_SubstepThreshold = 5.0f;
    int m_SubstepsBelow = 8;
    int m_SubstepsAbove = 4;

    // Live state.
    float m_Omega = 0.0f;          // rad/s
    float m_SpinAngle = 0.0f;      // degrees, for the visible wheel
    float m_Travel = 0.0f;         // m
    float m_PrevCompression = -1.0f;
    float m_SprungMass = 0.0f;
    bool m_Grounded = false;
    WheelHit m_Hit;
    // Low-speed contact-patch hold: accumulated slip displacement (m), longitudinal / lateral.
    float m_HoldLong = 0.0f;
    float m_HoldLat = 0.0f;
    uint32_t m_SeenTeleports = 0;
    struct Pending;
    std::unique_ptr<Pending> m_Pending;
    Vector3 m_MountPos;       // LocalMount, refreshed by the world each fixed step
    Quaternion m_MountRot;
    float m_SteerCacheAngle = 0.0f, m_SteerSin = 0.0f, m_SteerCos = 1.0f;
    // GetWorldPose's steer rotation, kept while the angle stays (the visuals ask every frame).
    mutable float m_PoseSteerAngle = 0.0f;
    mutable Quaternion m_PoseSteer = Quaternion::Identity();
    mutable Rigidbody* m_Body = nullptr;
    bool m_Registered = false;
    friend class PhysicsWorld;
    friend struct PhysicsWorld::Impl;
};
