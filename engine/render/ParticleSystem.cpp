/*
 * Holds the CPU side of three renderers whose geometry changes at run time, and gives the world
 * bounds used to cull them. Particles take the emitter's pose once, in Emit, and from then on
 * Simulate alone moves them: it emits what is due, then ages, moves and compacts the array in one
 * pass. A trail records time-stamped positions and drops them from the front as they expire. A
 * line stores its points as given and converts them when asked.
 */
#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

// Xorshift never leaves zero once there, which is why SetRandomSeed turns a seed of 0 into 1.
float ParticleSystem::Random01() {
    // xorshift32: the effect's own sequence (see the header).
    m_Seed ^= m_Seed << 13;
    m_Seed ^= m_Seed >> 17;
    m_Seed ^= m_Seed << 5;
    // The top 24 bits fit a float exactly, so the result stays below 1; dividing the full 32 bits
    // could round up to 1.
    return static_cast<float>(m_Seed >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::Awake() {
    if (PlayOnAwake) Play();
}

void ParticleSystem::Play() { m_Playing = true; }
void ParticleSystem::Stop() {
    m_Playing = false;
    // Drops the fraction of a particle still owed, so a later Play starts counting from zero.
    m_EmitDebt = 0.0f;
}
void ParticleSystem::Clear() { m_Particles.clear(); }

void ParticleSystem::Emit(int count) {
    const Transform& t = GetGameObject()->GetTransform();
    Vector3 origin = t.Position();
    Quaternion rot = t.Rotation();
    for (int i = 0; i < count && static_cast<int>(m_Particles.size()) < MaxParticles; ++i) {
        Particle p;
        float ang = RandomRange(0.0f, 2.0f * Mathf::PI);
        // The square root spreads points evenly over the disc's area: a draw of 0.25 gives half
        // the radius, which encloses a quarter of the area.
        float r = ShapeRadius * std::sqrt(Random01());
        p.Position = origin + rot * Vector3(std::cos(ang) * r, 0.0f, std::sin(ang) * r);
        // A direction inside the cone around the emitter's +y.
        float tilt = ConeAngle * Mathf::Deg2Rad * std::sqrt(Random01());
        float spin = RandomRange(0.0f, 2.0f * Mathf::PI);
        Vector3 dir(std::sin(tilt) * std::cos(spin), std::cos(tilt), std::sin(tilt) * std::sin(spin));
        // The emitter's rotation turns the cone direction, while Velocity and VelocityRandom stay
        // on world axes.
        p.Velocity = rot * dir * StartSpeed + Velocity +
                     Vector3(RandomRange(-1, 1) * VelocityRandom.x, RandomRange(-1, 1) * VelocityRandom.y,
                             RandomRange(-1, 1) * VelocityRandom.z);
        // The floor keeps Age / Lifetime in Simulate from dividing by zero.
        p.Lifetime = std::fmax(0.01f, StartLifetime + RandomRange(-1, 1) * StartLifetimeRandom);
        p.StartSize = std::fmax(0.0f, StartSize + RandomRange(-1, 1) * StartSizeRandom);
        p.StartColor = StartColor;
        p.Rotation = RandomRange(0.0f, 360.0f);
        // Set here because a particle from a direct Emit call can be drawn before the next
        // Simulate.
        p.CurrentSize = p.StartSize * (SizeOverLifetime.Length() > 0 ? SizeOverLifetime.Evaluate(0.0f) : 1.0f);
        p.CurrentColor = p.StartColor;
        m_Particles.push_back(p);
    }
}

void ParticleSystem::Simulate(float dt) {
    if (dt < 0.0f) dt = 0.0f;
    if (m_Playing && EmissionRate > 0.0f) {
        m_EmitDebt += EmissionRate * dt;
        // Whole particles are emitted and the rest carries over: at 10 per second and dt 0.25 the
        // debt is 2.5, so 2 now and 0.5 kept, then 3 next time. The debt is paid even when
        // MaxParticles blocks Emit, so a full system doesn't save up a burst.
        int n = static_cast<int>(m_EmitDebt);
        m_EmitDebt -= static_cast<float>(n);
        Emit(n);
    }
    const Vector3 gravity(0.0f, -9.81f * GravityModifier, 0.0f);
    // Clamped because a long step would reverse the motion: Drag 5 with dt 0.25 gives -0.25.
    const float drag = std::fmax(0.0f, 1.0f - Drag * dt);
    const bool curve = SizeOverLifetime.Length() > 0;
    // Survivors slide down over the dead ones. The write index never passes the read index, so no
    // unread particle is overwritten and the order is kept.
    size_t out = 0;
    for (size_t i = 0; i < m_Particles.size(); ++i) {
        Particle p = m_Particles[i];
        p.Age += dt;
        if (p.Age >= p.Lifetime) continue;
        p.Velocity = (p.Velocity + gravity * dt) * drag;
        p.Position += p.Velocity * dt;
        float t = p.Age / p.Lifetime;
        float sizeMul = curve ? SizeOverLifetime.Evaluate(t) : Mathf::Lerp(1.0f, EndSizeMultiplier, t);
        p.CurrentSize = p.StartSize * sizeMul;
        Color tint = Color::Lerp(Color::White(), EndColor, t);
        p.CurrentColor = {p.StartColor.r * tint.r, p.StartColor.g * tint.g, p.StartColor.b * tint.b,
                          p.StartColor.a * tint.a};
        m_Particles[out++] = p;
    }
    m_Particles.resize(out);
}

void ParticleSystem::Update() { Simulate(Time::DeltaTime()); }

Bounds ParticleSystem::WorldBounds() const {
    if (m_Particles.empty()) return Bounds(GetGameObject()->GetTransform().Position(), Vector3::Zero());
    Vector3 mn = m_Particles[0].Position, mx = mn;
    float size = 0.0f;
    for (const Particle& p : m_Particles) {
        mn = Vector3::Min(mn, p.Position);
        mx = Vector3::Max(mx, p.Position);
        size = std::fmax(size, p.CurrentSize);
    }
    Bounds b = Bounds::FromMinMax(mn, mx);
    // Positions leave out the billboards' extent, so the box grows by the largest current size.
    b.Expand(size);
    return b;
}

void TrailRenderer::OnRendererEnable() {
    // No point is added here: a pooled trail is often activated and then moved, and a point at
    // the old place would draw a streak across the track. The next LateUpdate starts it.
}

// Expiry runs before the Emitting test, so a trail that has stopped emitting still fades away.
void TrailRenderer::Tick() {
    const double now = Time::GameTime();
    // Points are appended in time order, so the scan can stop at the first one young enough.
    size_t drop = 0;
    while (drop < m_Points.size() && now - m_Points[drop].Time > FadeTime) ++drop;
    if (drop) m_Points.erase(m_Points.begin(), m_Points.begin() + static_cast<long>(drop));
    if (!Emitting) return;
    Vector3 here = GetGameObject()->GetTransform().Position();
    // Distance is measured from the last stored point, not from the last frame, so slow movement
    // adds up: at 0.04 m a frame and a minimum of 0.1 m, a point is added on the third frame.
    if (m_Points.empty() || Vector3::Distance(m_Points.back().Position, here) >= MinVertexDistance)
        m_Points.push_back({here, now});
}

Bounds TrailRenderer::WorldBounds() const {
    if (m_Points.empty()) return Bounds(GetGameObject()->GetTransform().Position(), Vector3::Zero());
    Bounds b(m_Points[0].Position, Vector3::Zero());
    for (const Point& p : m_Points) b.Encapsulate(p.Position);
    b.Expand(std::fmax(StartWidth, EndWidth));
    return b;
}

void LineRenderer::SetPosition(int index, const Vector3& p) {
    if (index < 0) return;
    // Writing past the end grows the line; points skipped over are default-constructed.
    if (static_cast<size_t>(index) >= m_Positions.size()) m_Positions.resize(static_cast<size_t>(index) + 1);
    m_Positions[static_cast<size_t>(index)] = p;
}

std::vector<Vector3> LineRenderer::WorldPositions() const {
    if (UseWorldSpace) return m_Positions;
    std::vector<Vector3> out;
    out.reserve(m_Positions.size());
    const Transform& t = GetGameObject()->GetTransform();
    for (const auto& p : m_Positions) out.push_back(t.TransformPoint(p));
    return out;
}

Bounds LineRenderer::WorldBounds() const {
    auto pts = WorldPositions();
    if (pts.empty()) return Bounds(GetGameObject()->GetTransform().Position(), Vector3::Zero());
    Bounds b(pts[0], Vector3::Zero());
    for (const auto& p : pts) b.Encapsulate(p);
    b.Expand(std::fmax(StartWidth, EndWidth));
    return b;
}
