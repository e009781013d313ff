#pragma once
// A rigid body on the object it is added to. Its shape is the compound of every enabled
// collider on the object and its descendants (down to the next Rigidbody). After each fixed
// step a dynamic body writes its pose to the Transform; a kinematic body follows its Transform
// (or MovePosition / MoveRotation) and pushes dynamic bodies without being pushed.
//
// Units: mass kg; positions m (world unless named Local); velocities m/s; angular velocity
// rad/s about world axes (right-hand rule: +y turns +z toward +x, i.e. to the right seen from
// above); torque N*m. Drag d removes a fraction of the velocity each step as v *= 1/(1 + d*dt)
// (0 = none). Forces added with ForceMode::Force / Acceleration act over the next fixed step
// and are then cleared.
//
// Setting Position/Rotation teleports the body (and its Transform) at once; moving the
// Transform of a dynamic body from game code teleports it as well at the next step.
// A body sleeps when it has been nearly still (below SleepThreshold, m/s and rad/s) for 2 s;
// any force, velocity change, teleport or WakeUp wakes it. SleepThreshold 0 never sleeps.
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "engine/physics/Physics.h"

/// Bit flags for SetConstraints: motion that the body does not do.
enum RigidbodyConstraints : uint32_t {
    RigidbodyConstraintsNone = 0,
    FreezePositionX = 1u << 1, FreezePositionY = 1u << 2, FreezePositionZ = 1u << 3,
    FreezeRotationX = 1u << 4, FreezeRotationY = 1u << 5, FreezeRotationZ = 1u << 6,
    FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ,
    FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
    FreezeAll = FreezePosition | FreezeRotation,
};

class Rigidbody final : public Component {
public:
    Rigidbody();
    ~Rigidbody() override;

    float Mass() const { return m_Mass; }
    /// Mass in kg; values <= 0 are refused with an error.
    void SetMass(float mass);
    /// Centre of mass in the object's local space (m). Default: the origin of the object
    /// (set it explicitly, e.g. from a marker object, as cars do).
    Vector3 CenterOfMass() const { return m_CenterOfMass; }
    void SetCenterOfMass(const Vector3& local);
    Vector3 WorldCenterOfMass() const;
    /// Principal moments of inertia about the local axes through the centre of mass (kg*m^2).
    /// Default: computed from the colliders' bounds and the mass. Setting it fixes it.
    Vector3 InertiaTensor() const;
    void SetInertiaTensor(const Vector3& moments);
    void ResetInertiaTensor();

    Vector3 Velocity() const;
    void SetVelocity(const Vector3& v);
    Vector3 AngularVelocity() const;
    void SetAngularVelocity(const Vector3& w);
    /// Velocity of the body at a world point: v + w x (p - centre of mass).
    Vector3 GetPointVelocity(const Vector3& worldPoint) const;
    Vector3 GetRelativePointVelocity(const Vector3& localPoint) const;
    /// Largest angular speed the body may reach (rad/s), default 50.
    float MaxAngularVelocity() const { return m_MaxAngularVelocity; }
    void SetMaxAngularVelocity(float w);

    float Drag() const { return m_Drag; }
    void SetDrag(float drag);
    float AngularDrag() const { return m_AngularDrag; }
    void SetAngularDrag(float drag);

    bool IsKinematic() const { return m_IsKinematic; }
    void SetIsKinematic(bool kinematic);
    bool UseGravity() const { return m_UseGravity; }
    void SetUseGravity(bool use);
    uint32_t Constraints() const { return m_Constraints; }
    void SetConstraints(uint32_t constraints);

    /// World pose of the body (its object's pose). Setting it teleports.
    Vector3 Position() const;
    void SetPosition(const Vector3& p);
    Quaternion Rotation() const;
    void SetRotation(const Quaternion& q);
    /// Kinematic bodies: moves to the pose over the next step (pushing what is in the way);
    /// dynamic bodies: a teleport.
    void MovePosition(const Vector3& p);
    void MoveRotation(const Quaternion& q);

    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(const Vector3& localForce, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(const Vector3& localTorque, ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void WakeUp();
    void Sleep();
    float SleepThreshold() const { return m_SleepThreshold; }
    void SetSleepThreshold(float threshold);

    /// Continuous collision detection against fast motion (on by default for dynamic bodies).
    bool ContinuousCollision() const { return m_Continuous; }
    void SetContinuousCollision(bool on);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    struct Internal;
    Internal* GetInternal() const { return m_Internal; }

private:
    Internal* m_Internal = nullptr;
    float m_Mass = 1.0f;
    Vector3 m_CenterOfMass;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.05f;
    float m_MaxAngularVelocity = 50.0f;
    float m_SleepThreshold = 0.05f;
    bool m_IsKinematic = false;
    bool m_UseGravity = true;
    bool m_Continuous = true;
    uint32_t m_Constraints = 0;
};
