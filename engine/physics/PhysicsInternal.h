#pragma once
// Internals of engine/physics shared by its sources. Not for use outside the module.
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"

inline btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

/// What a Bullet collision object stands for (its user pointer).
struct ObjectInfo {
    Rigidbody* body = nullptr;    // set for a body's compound object
    Collider* collider = nullptr; // set for a static or trigger collider's own object
    bool trigger = false;
    int layer = 0;
};

/// The ObjectInfo of a collision object, or null for none.
inline ObjectInfo* InfoOf(const btCollisionObject* o) { return o ? static_cast<ObjectInfo*>(o->getUserPointer()) : nullptr; }

struct Collider::Internal {
    Collider* owner = nullptr;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::vector<float> meshVertices;
    std::vector<int> meshIndices;
    std::unique_ptr<btTriangleInfoMap> triangleInfo;  // smooths contacts over inner edges
    bool shapeDirty = true;
    bool registered = false;
    Vector3 builtScale{1, 1, 1};
    // Own object: static geometry and triggers.
    std::unique_ptr<btCollisionObject> object;
    ObjectInfo info;
    bool inWorld = false;  // taking part: in Bullet's world, or in the trigger tree when leaf is set
    btDbvtNode* leaf = nullptr;  // a box trigger of no body: its node in PhysicsWorld::Impl::triggerTree
    Vector3 lastPos;
    Quaternion lastRot;
    // The change counts up the parent chain when the pose was last taken: when none changed,
    // the world pose has not either (cheaper than recomputing it every step).
    struct ChainLink {
        const Transform* t;
        uint32_t changes;
    };
    std::vector<ChainLink> chain;
    bool ChainUnchanged(const Transform& t) const;
    void RecordChain(const Transform& t);
    // Compound membership.
    Rigidbody* body = nullptr;
    int childIndex = -1;
    /// Pose of the shape relative to its object (the collider's centre offset, scaled).
    Vector3 LocalOffset() const;
};

struct Rigidbody::Internal {
    Rigidbody* owner = nullptr;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    btEmptyShape empty;
    std::vector<Collider*> colliders;  // compound children in order
    ObjectInfo info;
    bool registered = false;
    bool inWorld = false;
    bool shapeDirty = true;
    bool massDirty = true;
    bool inertiaOverride = false;
    Vector3 inertia{1, 1, 1};
    Vector3 lastPos;
    Quaternion lastRot;
    bool hasKinematicTarget = false;
    Vector3 targetPos;
    Quaternion targetRot;
    Vector3 preVelocity, preAngular;
    // Approach speed the wall sweep took away in the last few steps: the contact it leads to comes
    // a step or two later and must still report the speed of the impact.
    Vector3 sweepRemoved;
    int sweepCarrySteps = 0;
    uint32_t teleports = 0;  // counts teleports, so wheels can drop their contact state
    btTransform ObjectToBody() const;  // translation by the centre of mass
};

/// What the wheel rays of one body may hit this step: the objects the broadphase finds around
/// all its rays (one query instead of one per ray) and, for each static triangle mesh among
/// them, the triangles of a region around the rays, kept while the rays stay inside it (so a
/// ray tests a handful of triangles instead of walking the mesh's tree).
struct GroundCache {
    struct Tri {
        btVector3 v[3];
        btVector3 lo, hi;  // bounds, widened a little (mesh space)
        int part, index;
    };
    struct Mesh {
        const btCollisionObject* object = nullptr;
        const btCollisionShape* shape = nullptr;
        btTransform pose;
        btVector3 lo, hi;  // the region (mesh space)
        std::vector<Tri> tris;
        bool used = false;
    };
    std::vector<Mesh> meshes;
    std::vector<int> stepMeshes;                     // indices into meshes, this step
    std::vector<const btCollisionObject*> stepOthers;  // other candidates, this step
    std::vector<const btCollisionObject*> found;       // scratch for the broadphase query
    bool prepared = false;
    uint64_t shapeVersion = 0;
};

struct WheelCollider::StepContext {
    float dt = 0.02f;
    Vector3 gravity;
    PhysicsWorld::Impl* impl = nullptr;
    int groundedWheelsOfBody = 4;
    void* group = nullptr;  // PhysicsWorld::Impl::WheelGroup of the body
};

struct PhysicsWorld::Impl {
    Impl();
    ~Impl();

    btDefaultCollisionConfiguration config;
    // The dispatcher hands box triggers against bodies of boxes to TriggerOverlap instead of
    // Bullet's narrow phase (no contact points or manifolds for a trigger).
    struct Dispatcher : btCollisionDispatcher {
        using btCollisionDispatcher::btCollisionDispatcher;
        Impl* impl = nullptr;
    };
    Dispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Bullet refreshes the bounds of every awake object each step; a trigger stays awake (to meet
    // sleeping bodies) but moves only when we move it, and we refresh its bounds then.
    struct DynamicsWorld : btDiscreteDynamicsWorld {
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
        Impl* impl = nullptr;
        void updateAabbs() override;
        // Bullet's pair pass, then the trigger tree's (TriggerTreePass).
        void performDiscreteCollisionDetection() override;
        void removeRigidBody(btRigidBody* body) override;  // also ends the body's kept trigger pairs
    };
    DynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    struct Filter : btOverlapFilterCallback {
        Impl* impl = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
    } filter;

    std::map<uint64_t, Collider*> colliders;
    std::vector<Collider*> ownObjects;  // colliders with an object of their own, in id order (set by Flush)
    std::map<uint64_t, Rigidbody*> bodies;
    std::map<uint64_t, WheelCollider*> wheels;
    struct WheelGroup {
        Rigidbody* body = nullptr;
        std::vector<WheelCollider*> wheels;
        float mass = -1.0f;
        Vector3 com;
        std::vector<Vector3> mounts;
        std::vector<float> masses;
        std::vector<WheelCollider*> pending;
        GroundCache ground;
    };
    /// The closest hit of one wheel ray of `group`'s body, as world.rayTest would find it.
    void CastWheelRay(WheelGroup& group, const btVector3& from, const btVector3& to,
                      btCollisionWorld::RayResultCallback& ray);
    void PrepareGround(WheelGroup& group, btCollisionWorld::RayResultCallback& filter);
    std::vector<WheelGroup> wheelGroups;
    bool wheelGroupsDirty = true;
    bool structureDirty = true;
    uint64_t shapeVersion = 1;  // counts shape rebuilds
    std::array<uint32_t, 32> ignore{};  // bit j of ignore[i]: layers i and j do not collide
    Vector3 gravity{0, -9.81f, 0};

    // Contact state carried between steps (pairs of collider instance ids, lower first;
    // sorted).
    std::vector<std::pair<uint64_t, uint64_t>> touching;
    std::vector<std::pair<uint64_t, uint64_t>> triggerPairs;
    // Reused by ProcessContacts from step to step, so a step without events allocates nothing.
    struct ContactRec {
        std::pair<uint64_t, uint64_t> key;  // instance ids of a and b
        Collider* a;
        Collider* b;
        bool trigger;
        bool hasPoint;  // a contact point (else a trigger overlap of boxes)
        Vector3 point;
        Vector3 normal;  // from b toward a
        float distance;
        float impulse;
        uint32_t order;  // place in the step's list, so sorting keeps a pair's points in order
    };
    std::vector<ContactRec> contactRecs;
    std::vector<std::pair<uint64_t, uint64_t>> nowTouching, nowInside;
    std::vector<Ref<Component>> receiverScratch;

    // Trigger overlaps found by TriggerOverlap during this step's collision pass: the box
    // separation (negative inside), kept when at most the 2 cm a trigger pair may stay apart.
    struct TriggerHit {
        Collider* trigger;
        Collider* other;
        float separation;
    };
    std::vector<TriggerHit> triggerHits;
    /// Handles the broadphase pair itself when it is a box trigger against a body whose colliders
    /// are all boxes (separating axes, no manifold); false leaves it to Bullet.
    bool TriggerOverlap(btBroadphasePair& pair);
    /// True when every collider of the body's compound is a box (so box triggers test it by
    /// separating axes).
    static bool AllBoxes(const btCollisionObject* bodyObj, const ObjectInfo& body);
    /// A box in world space: centre, unit axes, half extents.
    struct TriggerPart {
        btVector3 centre;
        btVector3 axis[3];
        btVector3 half;
    };
    /// The boxes of such a body's compound, in world space (in its collider order).
    static void BodyBoxes(const btCollisionObject* bodyObj, std::vector<TriggerPart>& out);
    /// Box trigger against such a body: the parts within the stay gap go to triggerHits.
    void BoxTriggerHits(const btCollisionObject* trigObj, Collider* trigger, const ObjectInfo& body,
                        const std::vector<TriggerPart>& parts);
    std::vector<TriggerPart> partScratch;

    // Box triggers that belong to no body stay out of Bullet's broadphase (a track has dozens,
    // and every broadphase walk and pair update would step through them): they live in a tree
    // of their own, which TriggerTreePass asks once per body and step, during Bullet's
    // collision pass. A pair with a body of other shapes keeps a Bullet collision algorithm
    // (and so a contact manifold) while their bounds overlap, as Bullet's pair would.
    btDbvt triggerTree;
    btAlignedObjectArray<const btDbvtNode*> treeStack;
    std::vector<Collider*> treeFound;
    struct KeptPair {
        Collider* trigger;
        const btCollisionObject* triggerObject;
        const btCollisionObject* body;
        btCollisionAlgorithm* algorithm;
        uint64_t pass;
    };
    std::vector<KeptPair> keptPairs;
    uint64_t treePass = 0;
    bool treeReshaped = false;  // leaves came or went since the tree was last rebuilt
    /// A box trigger with no body above it: kept in triggerTree.
    static bool UsesTriggerTree(const Collider& c);
    /// Its bounds as the broadphase would hold them (shape bounds plus the contact threshold).
    static btDbvtVolume TreeVolume(const Collider::Internal& in);
    void TriggerTreePass();
    /// Ends the kept pairs of a collision object (a trigger or a body leaving).
    void DropKeptPairs(const btCollisionObject* o);

    bool LayersCollide(int a, int b) const { return !((ignore[a & 31] >> (b & 31)) & 1u); }
    void Flush();
    void RebuildBody(Rigidbody& rb);
    void UpdateMass(Rigidbody& rb);
    void BuildShape(Collider& c);
    void AddOwnObject(Collider& c);
    void RemoveOwnObject(Collider& c);
    void SyncFromTransforms();
    void WriteTransforms();
    void ProcessContacts();
    void RunWheels(float dt);
    void SweepFastBodies(float dt);
    void SweepSlab(const btBoxShape& slab, const btTransform& from, const btTransform& to,
                   btCollisionWorld::ConvexResultCallback& hit);
    std::vector<const btCollisionObject*> sweepCandidates;  // reused by SweepSlab
    void CleanPairs(btCollisionObject* o);
    Collider* ColliderOf(const btCollisionObject* o, int childIndex) const;
    void Unregister(Collider& c);
    void Unregister(Rigidbody& rb);
};

/// Shared filter for queries: skips triggers, layers outside the mask and one ignored object.
bool QueryAccepts(const btCollisionObject* o, int layerMask, const btCollisionObject* ignore);
