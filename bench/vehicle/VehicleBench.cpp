// Fixed-step cost of 1, 8 and 20 cars on an 80k-triangle road mesh. Each car is the same box
// chassis (a Rigidbody with a BoxCollider, in our PhysicsWorld), driven in circles at about
// 20 m/s; its wheels are either our four WheelColliders (13 sub-steps below 40 m/s, 8 above,
// as the car controller configures them) or Bullet's btRaycastVehicle, stepped once per fixed
// step as an action of the same Bullet world. The timed unit is one PhysicsWorld::FixedStep
// (wheels, Bullet step, pose write-back, callbacks). Rounds alternate between the two kinds so
// both see the same machine state; the median round is reported.
//
//   bench_vehicle [--steps N] [--rounds R] [--substeps S] [--markdown]
#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"

namespace {

// A step is 0.02 s, so there are 50 steps per second. The share column in main uses that 50 as a
// literal, so change both together.
constexpr float kDt = 0.02f;
constexpr int kGrid = 200;       // cells per side: 2 * 200 * 200 = 80 000 triangles
constexpr float kCell = 2.0f;    // m
// Wheel mounts relative to the car's origin, used with both signs: 1.6 m between left and right,
// 2.7 m between front and rear. Both wheel kinds read these same values, which keeps the
// comparison even.
constexpr float kMountY = 0.45f, kMountX = 0.8f, kMountZ = 1.35f, kRadius = 0.33f;
constexpr float kComY = 0.45f;
// Sub-steps of our wheels below / above 40 m/s (the car controller's 13 / 8 by default).
int g_SubBelow = 13, g_SubAbove = 8;
// Bullet's steering value turns the wheel about its (here downward) wheel direction.
constexpr float kBulletSteerSign = 1.0f;

// Stays within 0.15 m of zero, so the road is gently uneven and the suspensions keep working while
// the cars drive.
float GroundHeight(float x, float z) { return 0.15f * std::sin(x * 0.11f) * std::cos(z * 0.07f); }

void BuildRoad() {
    GameObject* g = GameObject::Create("road");
    std::vector<Vector3> v;
    std::vector<uint32_t> idx;
    // The mesh is centred on the origin and reaches 200 * 2 / 2 = 200 m each way, which leaves 50
    // m of road outside the 150 m circle.
    float half = kGrid * kCell * 0.5f;
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            float x = i * kCell - half, z = j * kCell - half;
            v.push_back({x, GroundHeight(x, z), z});
        }
    // Vertices are stored row by row, kGrid + 1 to a row, so at(0, 1) is 201. This must match the
    // order of the loop that fills v.
    auto at = [](int i, int j) { return static_cast<uint32_t>(j * (kGrid + 1) + i); };
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            // Two triangles per cell. Both are wound so that the cross product of their edges
            // points up (+y); keep that order when changing the indices.
            idx.insert(idx.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
            idx.insert(idx.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    g->AddComponent<MeshCollider>()->SetMesh(std::move(v), std::move(idx));
}

// The car's origin sits near road level. The box hangs on a child raised by 0.75 m, so its
// underside is 0.75 - 0.35 = 0.40 m above that origin.
Rigidbody* BuildChassis(const Vector3& pos, const Quaternion& rot) {
    GameObject* car = GameObject::Create("car");
    car->GetTransform().SetPositionAndRotation(pos, rot);
    GameObject* shell = GameObject::Create("shell", &car->GetTransform());
    shell->GetTransform().SetLocalPosition({0, 0.75f, 0});
    shell->AddComponent<BoxCollider>()->SetSize({1.8f, 0.7f, 4.2f});
    auto* rb = car->AddComponent<Rigidbody>();
    rb->SetMass(1200.0f);
    rb->SetCenterOfMass({0, kComY, 0});
    rb->SetSleepThreshold(0.0f);
    return rb;
}

constexpr float kCircle = 150.0f;  // m: every car laps one big circle, 20 cars 47 m apart

// Divides by 20 whatever the number of cars, so car i starts in the same place in every run and
// the gaps never shrink. Car 0 starts at (150, 0.05, 0) heading toward -z.
Vector3 StartPosition(int i, Quaternion& heading) {
    float a = 2.0f * 3.14159265f * static_cast<float>(i) / 20.0f;
    Vector3 p{kCircle * std::cos(a), 0.05f, kCircle * std::sin(a)};
    Vector3 tangent{std::sin(a), 0.0f, -std::cos(a)};  // clockwise seen from above: turning right
    heading = Quaternion::LookRotation(tangent);
    return p;
}

// Steering toward the circle's tangent with a pull back onto the circle; degrees, > 0 right.
float SteerForCircle(const Transform& t) {
    Vector3 p = t.Position();
    p.y = 0.0f;
    // The lower limit of 1 m keeps the division below from dividing by zero at the middle of the
    // circle.
    float r = std::max(p.Magnitude(), 1.0f);
    Vector3 radial = p / r;
    // The same direction of travel as in StartPosition: at (150, 0, 0) both give (0, 0, -1).
    Vector3 tangent{radial.z, 0.0f, -radial.x};
    // The pull inward grows with the distance outside the circle and turns outward inside it. A
    // car 2 m too far out and heading along the tangent gets 2 / 20 = 0.1, an angle of 5.7
    // degrees, and so steers about 4.6 degrees right. At 10 m the 21 degrees are clamped to 15.
    Vector3 want = (tangent - radial * ((r - kCircle) / 20.0f)).Normalized();
    Vector3 fwd = t.Forward();
    fwd.y = 0.0f;
    return std::clamp(Vector3::SignedAngle(fwd, want, Vector3::Up()) * 0.8f, -15.0f, 15.0f);
}

// Bullet's raycaster, but skipping the car's own chassis (our wheels do the same).
struct SkipSelfRaycaster : btVehicleRaycaster {
    btDynamicsWorld* world;
    // Both pointers are borrowed; the chassis must outlive the raycaster.
    const btCollisionObject* self;
    SkipSelfRaycaster(btDynamicsWorld* w, const btCollisionObject* s) : world(w), self(s) {}
    // Returns null when the wheel has no ground under it; any other pointer tells btRaycastVehicle
    // that the ray made contact and that result is filled in.
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        struct CB : btCollisionWorld::ClosestRayResultCallback {
            const btCollisionObject* self;
            CB(const btVector3& f, const btVector3& t, const btCollisionObject* s) : ClosestRayResultCallback(f, t), self(s) {}
            bool needsCollision(btBroadphaseProxy* p) const override {
                // The wheel mounts lie inside the chassis box (0.45 m against its underside at
                // 0.40 m), so a ray passes through the car's own shape. The base call keeps
                // Bullet's group and mask filter.
                return p->m_clientObject != self && ClosestRayResultCallback::needsCollision(p);
            }
        } cb(from, to, self);
        world->rayTest(from, to, cb);
        if (!cb.hasHit()) return nullptr;
        const btRigidBody* body = btRigidBody::upcast(cb.m_collisionObject);
        // A body without contact response cannot carry a wheel. Objects that are not rigid bodies
        // pass this test, because upcast gives null for them.
        if (body && !body->hasContactResponse()) return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
        result.m_distFraction = cb.m_closestHitFraction;
        return const_cast<btCollisionObject*>(cb.m_collisionObject);
    }
};

// One world with its road and cars, built once for a single run. Either ours or bullet is filled,
// never both, and Drive tells the kinds apart by whether ours is empty. Entries at the same index
// in bodies and in the filled list belong to the same car.
struct Scene {
    std::unique_ptr<World> world;
    PhysicsWorld* physics = nullptr;
    std::vector<Rigidbody*> bodies;
    std::vector<std::array<WheelCollider*, 4>> ours;
    // Each vehicle keeps a raw pointer to its raycaster, so these must live at least as long as
    // the vehicles.
    std::vector<std::unique_ptr<SkipSelfRaycaster>> raycasters;
    std::vector<std::unique_ptr<btRaycastVehicle>> bullet;
    btRaycastVehicle::btVehicleTuning tuning;

    // The order matters: the Bullet world holds raw pointers to the vehicles as actions, and the
    // vehicles point at chassis bodies owned by the physics side. So actions go first, then
    // vehicles, then the world.
    ~Scene() {
        if (physics)
            for (auto& v : bullet) physics->GetImpl().world.removeAction(v.get());
        bullet.clear();
        world.reset();
    }

    void Build(int cars, bool useOurs) {
        world = std::make_unique<World>();
        physics = &PhysicsWorld::Current();
        BuildRoad();
        // Front left, front right, rear left, rear right. Drive relies on this order: 0 and 1
        // steer, 2 and 3 are driven.
        const Vector3 mounts[4] = {{-kMountX, kMountY, kMountZ}, {kMountX, kMountY, kMountZ},
                                   {-kMountX, kMountY, -kMountZ}, {kMountX, kMountY, -kMountZ}};
        for (int c = 0; c < cars; ++c) {
            Quaternion heading;
            Vector3 start = StartPosition(c, heading);
            Rigidbody* rb = BuildChassis(start, heading);
            bodies.push_back(rb);
            if (useOurs) {
                std::array<WheelCollider*, 4> ws{};
                for (int i = 0; i < 4; ++i) {
                    GameObject* w = GameObject::Create("wheel", &rb->GetTransform());
                    w->GetTransform().SetLocalPosition(mounts[i]);
                    auto* wc = w->AddComponent<WheelCollider>();
                    wc->SetRadius(kRadius);
                    wc->SetSuspensionDistance(0.2f);
                    wc->SetSuspensionSpring({35000.0f, 4500.0f, 0.5f});
                    wc->ConfigureVehicleSubsteps(40.0f, g_SubBelow, g_SubAbove);
                    ws[static_cast<size_t>(i)] = wc;
                }
                ours.push_back(ws);
            }
        }
        physics->Flush();
        if (!useOurs) {
            // With the 1200 kg chassis, 30 gives 36 000 N/m per wheel, close to the 35 000 set on
            // our wheels.
            tuning.m_suspensionStiffness = 30.0f;  // Bullet scales these by the chassis mass
            tuning.m_suspensionCompression = 2.4f;
            tuning.m_suspensionDamping = 3.4f;
            // In centimetres, so this equals the 0.2 m suspension distance of our wheels.
            tuning.m_maxSuspensionTravelCm = 20.0f;
            tuning.m_frictionSlip = 1.2f;
            tuning.m_maxSuspensionForce = 30000.0f;
            auto& bw = physics->GetImpl().world;
            for (Rigidbody* rb : bodies) {
                btRigidBody* chassis = rb->GetInternal()->body.get();
                auto ray = std::make_unique<SkipSelfRaycaster>(&bw, chassis);
                auto v = std::make_unique<btRaycastVehicle>(tuning, chassis, ray.get());
                // Axis indices for right, up and forward: x, y, z. Bullet's defaults differ, so
                // this call is needed.
                v->setCoordinateSystem(0, 1, 2);
                for (int i = 0; i < 4; ++i) {
                    // Bullet places a body's origin at its centre of mass, so the mount height is
                    // taken from there: 0.45 - 0.45 = 0.
                    btVector3 cp(mounts[i].x, mounts[i].y - kComY, mounts[i].z);
                    // The wheel direction points down and the axle along -x; 0.2 is the
                    // suspension's rest length, and the first two wheels are marked as front
                    // wheels.
                    btWheelInfo& wi = v->addWheel(cp, btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.2f, kRadius, tuning, i < 2);
                    wi.m_rollInfluence = 0.1f;
                }
                bw.addAction(v.get());
                raycasters.push_back(std::move(ray));
                bullet.push_back(std::move(v));
            }
        }
    }

    // Steer in circles, hold about 20 m/s.
    void Drive(bool drive) {
        for (size_t c = 0; c < bodies.size(); ++c) {
            float v = bodies[c]->Velocity().Magnitude();
            // Full throttle below 18 m/s, half at 19, none from 20 up. There is no braking; with
            // drive false the cars still steer but get no torque.
            float cmd = drive ? std::clamp((20.0f - v) * 0.5f, 0.0f, 1.0f) : 0.0f;
            float steer = SteerForCircle(bodies[c]->GetTransform());
            if (!ours.empty()) {
                auto& w = ours[c];
                w[0]->SetSteerAngle(steer);
                w[1]->SetSteerAngle(steer);
                w[2]->SetMotorTorque(450.0f * cmd);
                w[3]->SetMotorTorque(450.0f * cmd);
            } else {
                auto& b = *bullet[c];
                // Bullet takes radians, our wheels degrees.
                b.setSteeringValue(kBulletSteerSign * steer * 3.14159265f / 180.0f, 0);
                b.setSteeringValue(kBulletSteerSign * steer * 3.14159265f / 180.0f, 1);
                // Bullet wants a force at the contact, our wheels a torque. 450 / 0.33 is about
                // 1364 N, so both kinds push equally hard for the same command.
                b.applyEngineForce(450.0f / kRadius * cmd, 2);
                b.applyEngineForce(450.0f / kRadius * cmd, 3);
            }
        }
    }

    void Step(bool drive) {
        Drive(drive);
        physics->FixedStep(kDt);
    }

    // The mean over the cars at the moment of the call, not over the run.
    float MeanSpeed() const {
        float s = 0.0f;
        for (Rigidbody* rb : bodies) s += rb->Velocity().Magnitude();
        return bodies.empty() ? 0.0f : s / static_cast<float>(bodies.size());
    }
    float MeanCircleError() const {
        float e = 0.0f;
        for (Rigidbody* rb : bodies) {
            Vector3 p = rb->Position();
            p.y = 0.0f;
            e += std::fabs(p.Magnitude() - kCircle);
        }
        return bodies.empty() ? 0.0f : e / static_cast<float>(bodies.size());
    }
    bool AllUpright() const {
        for (Rigidbody* rb : bodies)
            if (rb->GetTransform().Up().y < 0.8f) return false;
        return true;
    }
};

struct Result {
    double usPerStep = 0.0;
    float speed = 0.0f;
    float circleError = 0.0f;
    bool upright = true;
};

// Builds a fresh scene for each call, so every round starts from the same layout. Building,
// warm-up and teardown stay outside the clock; Drive's steering work is inside it for both kinds.
Result Run(int cars, bool ours, int steps) {
    Scene s;
    s.Build(cars, ours);
    // 150 steps are 3 s: 0.5 s without torque, then 2.5 s with it.
    for (int i = 0; i < 150; ++i) s.Step(i >= 25);  // settle on the road, then get up to speed
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) s.Step(true);
    auto t1 = std::chrono::steady_clock::now();
    Result r;
    r.usPerStep = std::chrono::duration<double, std::micro>(t1 - t0).count() / steps;
    r.speed = s.MeanSpeed();
    r.upright = s.AllUpright();
    r.circleError = s.MeanCircleError();
    return r;
}

// Returns the whole round with the middle time, so its speed and upright flag belong to that same
// run. Five rounds give the third fastest, four the slower of the middle two. The list must not be
// empty; main ensures this with at least one round.
Result Median(std::vector<Result> v) {
    std::sort(v.begin(), v.end(), [](const Result& a, const Result& b) { return a.usPerStep < b.usPerStep; });
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int steps = 1000, rounds = 5;
    bool markdown = false;
    for (int i = 1; i < argc; ++i) {
        // Text that is not a number reads as 0 and becomes 1, which also keeps the division by
        // steps valid. Unknown options, and options without a value, are skipped.
        if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) steps = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--markdown")) markdown = true;
        else if (!std::strcmp(argv[i], "--substeps") && i + 1 < argc) g_SubBelow = g_SubAbove = std::max(1, std::atoi(argv[++i]));
    }
    Log::SetConsoleLevel(LogLevel::Warning);
    std::printf(markdown ? "| cars | ours µs/step | Bullet raycast vehicle µs/step | ours / Bullet | ours µs per car | share of one core at 50 steps/s (ours) | mean speed ours / Bullet (m/s) |\n|---|---|---|---|---|---|---|\n"
                         : "cars  ours_us  bullet_us  ratio  ours_us_per_car  core_share_ours  speed_ours  speed_bullet\n");
    for (int cars : {1, 8, 20}) {
        std::vector<Result> a, b;
        for (int r = 0; r < rounds; ++r) {
            a.push_back(Run(cars, true, steps));
            b.push_back(Run(cars, false, steps));
        }
        Result ra = Median(a), rb = Median(b);
        double ratio = ra.usPerStep / rb.usPerStep;
        // Microseconds per step times 50 steps, as a percentage of a second: 400 µs gives 20 000
        // µs, or 2 %.
        double share = ra.usPerStep * 50.0 / 1e6 * 100.0;
        if (markdown)
            std::printf("| %d | %.1f | %.1f | %.2f | %.1f | %.2f %% | %.1f / %.1f%s |\n", cars, ra.usPerStep, rb.usPerStep,
                        ratio, ra.usPerStep / cars, share, ra.speed, rb.speed,
                        (ra.upright && rb.upright) ? "" : " (a car tipped over)");
        else
            std::printf("%4d  %7.1f  %9.1f  %5.2f  %15.1f  %14.2f%%  %10.1f  %12.1f%s\n", cars, ra.usPerStep, rb.usPerStep,
                        ratio, ra.usPerStep / cars, share, ra.speed, rb.speed, (ra.upright && rb.upright) ? "" : "  TIPPED");
        if (!markdown)
            std::printf("      mean distance from the circle: ours %.2f m, Bullet %.2f m\n", ra.circleError, rb.circleError);
    }
    return 0;
}
