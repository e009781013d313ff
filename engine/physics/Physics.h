#pragma once
// Physics of the world: Bullet owns bodies, shapes, contacts and queries; this header is the
// engine's face of it.
//
//   PhysicsWorld   a WorldSystem, created on first use in the current World. Each fixed step
//                  (inside World's fixed step, after every FixedUpdate) it: takes the poses of
//                  static and kinematic colliders from their Transforms; runs every
//                  WheelCollider (suspension, tyres, sub-stepped wheel spin); lets fast
//                  bodies sweep their boxes against static geometry (so a car at 250 km/h stops
//                  at a wall); does exactly one Bullet step of the fixed step (0.02 s, no
//                  internal sub-steps, Bullet's own sphere CCD on); writes the
//                  poses of dynamic bodies to their Transforms; then delivers OnCollisionEnter,
//                  OnTriggerEnter and OnTriggerExit in a fixed order (pairs sorted by the
//                  instance ids of the two colliders).
//   Physics        static queries and settings: ray and sphere casts (never hit triggers),
//                  overlap tests, gravity (default (0, -9.81, 0) m/s^2) and the 32x32 layer
//                  collision matrix. Layers are GameObject::Layer(); a layer mask has bit
//                  (1 << layer) set for each layer it includes.
//   Collision      what OnCollisionEnter receives; ContactPoint one point of it.
//
// Units: metres, seconds, kilograms, newtons. Everything runs on the main thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/World.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

class Collider;
class Rigidbody;
class WheelCollider;
class GameObject;
class Transform;

/// How AddForce and friends interpret their vector.
enum class ForceMode {
    Force,           ///< N, applied over the fixed step (continuous push)
    Acceleration,    ///< m/s^2, applied over the fixed step, mass ignored
    Impulse,         ///< N*s, instant change of momentum
    VelocityChange,  ///< m/s, instant change of velocity, mass ignored
};

/// One contact of a collision. Transient: valid during the callback.
struct ContactPoint {
    Vector3 point;                  ///< world position of the contact (m)
    Vector3 normal;                 ///< unit, from the other collider toward this one
    float separation = 0.0f;        ///< signed distance, negative when penetrating (m)
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

/// What OnCollisionEnter receives: the other side of the pair seen from the receiving object.
/// A default-constructed Collision is "empty" (no collider, no contacts).
struct Collision {
    Ref<Collider> collider;          ///< the other collider
    Ref<Rigidbody> rigidbody;        ///< the other collider's body; empty for static geometry
    Ref<GameObject> gameObject;      ///< the other collider's object
    /// Velocity of this side minus the other side at the first contact, taken before the
    /// step that resolved the contact (so it is the closing speed of the impact), m/s.
    Vector3 relativeVelocity;
    /// Total impulse the solver applied to this side in the step, along the normals (N*s).
    Vector3 impulse;
    std::vector<ContactPoint> contacts;

    int ContactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int i) const { return contacts.at(static_cast<size_t>(i)); }
    Transform* GetTransform() const;
};

/// Result of a ray or shape cast. Transient: do not keep the pointers past the current step.
struct RaycastHit {
    Vector3 point;                  ///< world hit point (for a sphere cast: the touching point)
    Vector3 normal;                 ///< unit surface normal at the hit, facing the caster
    float distance = 0.0f;          ///< along the cast direction from the origin (m)
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr; ///< the collider's body, or nullptr for static geometry
    int triangleIndex = -1;         ///< triangle of a MeshCollider, else -1
    Transform* GetTransform() const;
};

namespace Physics {

inline constexpr int AllLayers = ~0;
inline constexpr int IgnoreRaycastLayer = 1 << 2;
inline constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;

/// Closest hit of a ray from `origin` along `direction` (need not be unit) within
/// `maxDistance`, against colliders whose layer is in `layerMask`. Triggers are never hit.
bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
             float maxDistance = Mathf::Infinity, int layerMask = DefaultRaycastLayers);
bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = Mathf::Infinity,
             int layerMask = DefaultRaycastLayers);
/// Every hit along the ray, nearest first.
std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                   float maxDistance = Mathf::Infinity, int layerMask = DefaultRaycastLayers);
/// Sweeps a sphere of `radius` from `origin` along `direction`; first hit. Colliders that
/// already overlap the sphere at the origin are not reported. Triggers are never hit.
bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                float maxDistance = Mathf::Infinity, int layerMask = DefaultRaycastLayers);
/// Colliders (triggers included when `includeTriggers`) touching a sphere, in instance-id order.
std::vector<Collider*> OverlapSphere(const Vector3& center, float radius, int layerMask = AllLayers,
                                     bool includeTriggers = false);

/// The layer collision matrix (symmetric, all pairs collide at start). Ignoring a pair stops
/// both contacts and trigger events between colliders of those layers.
void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
bool GetIgnoreLayerCollision(int layer1, int layer2);

Vector3 Gravity();
void SetGravity(const Vector3& gravity);

}  // namespace Physics

/// The physics system of one World. Reach it through Current(); tests may also hold one.
class PhysicsWorld final : public WorldSystem {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// The physics system of World::Current(), added to that world (owned by it) on first use.
    static PhysicsWorld& Current();
    /// The current world's physics system if one exists, else nullptr (never creates one).
    static PhysicsWorld* Find();

    void FixedStep(float dt) override;
    void Shutdown() override;

    /// Applies pending changes (new or moved colliders, mass changes) without stepping;
    /// queries do this themselves.
    void Flush();

    /// Number of fixed steps taken.
    long StepCount() const { return m_StepCount; }

    struct Impl;
    Impl& GetImpl() { return *m_Impl; }

private:
    std::unique_ptr<Impl> m_Impl;
    long m_StepCount = 0;
};
