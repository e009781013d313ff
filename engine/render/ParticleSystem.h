#pragma once
// CPU-simulated particles drawn as camera-facing billboards in the transparent pass.
// Particles live in world space: moving the emitter does not drag the ones already emitted.
// The system draws from its own random sequence, not the game's, so effects never change
// what the simulation does.
#include <cstdint>
#include <vector>

#include "engine/math/AnimationCurve.h"
#include "engine/render/Renderer.h"

struct Particle {
    Vector3 Position;   ///< world, m
    Vector3 Velocity;   ///< world, m/s
    float Age = 0.0f;   ///< s
    float Lifetime = 1.0f;  ///< s
    float StartSize = 1.0f;  ///< m
    Color StartColor = Color::White();
    float Rotation = 0.0f;  ///< degrees about the view axis
    float CurrentSize = 1.0f;  ///< m, this frame (set by Simulate)
    Color CurrentColor = Color::White();  ///< this frame (set by Simulate)
};

class ParticleSystem : public Renderer {
public:
    // Start values of each particle (s, m/s, m, colour).
    float StartLifetime = 1.5f;
    float StartLifetimeRandom = 0.0f;  ///< +- seconds
    float StartSpeed = 1.0f;           ///< along the emitter's +y, spread by ConeAngle
    float StartSize = 0.5f;
    float StartSizeRandom = 0.0f;      ///< +- metres
    Color StartColor = Color::White();
    float ConeAngle = 25.0f;           ///< degrees around the emitter's +y
    float ShapeRadius = 0.0f;          ///< m, emission disc around the emitter
    Vector3 Velocity;                  ///< added world velocity, m/s
    Vector3 VelocityRandom;            ///< +- per axis, m/s
    float GravityModifier = 0.0f;      ///< times 9.81 m/s^2 downward
    float Drag = 0.0f;                 ///< per second
    // Over the particle's life (t = age / lifetime, 0..1).
    float EndSizeMultiplier = 1.0f;    ///< size at death relative to start (linear)
    Color EndColor = Color(1, 1, 1, 0);  ///< multiplied into the start colour at death (linear)
    /// Optional size multiplier over life; used instead of EndSizeMultiplier when it has keys.
    AnimationCurve SizeOverLifetime;
    int MaxParticles = 256;
    float EmissionRate = 0.0f;  ///< particles per second while playing
    bool Looping = true;
    bool PlayOnAwake = false;

    /// Emits `count` particles at once at the emitter's current pose (none beyond MaxParticles).
    void Emit(int count);
    void Play();
    void Stop();   ///< stops emitting; living particles finish their lives
    void Clear();  ///< removes every living particle
    bool IsPlaying() const { return m_Playing; }
    bool IsAlive() const { return m_Playing || !m_Particles.empty(); }
    int ParticleCount() const { return static_cast<int>(m_Particles.size()); }
    const std::vector<Particle>& Particles() const { return m_Particles; }
    /// Advances every particle by `dt` seconds (Update calls it with the frame's game step).
    void Simulate(float dt);
    void SetRandomSeed(uint32_t seed) { m_Seed = seed ? seed : 1u; }

    Bounds WorldBounds() const override;
    bool HasContent() const override { return !m_Particles.empty(); }
    void Awake() override;
    void Update() override;

private:
    float Random01();
    float RandomRange(float a, float b) { return a + (b - a) * Random01(); }
    std::vector<Particle> m_Particles;
    bool m_Playing = false;
    float m_EmitDebt = 0.0f;
    uint32_t m_Seed = 0x9e3779b9u;
};

enum class LineAlignment {
    View,     ///< the strip turns to face the camera
    Surface,  ///< the strip lies flat in the plane of Up (skid marks on the road)
};

/// A fading ribbon behind a moving object. Each frame (LateUpdate) the object's position is
/// added when it moved at least MinVertexDistance; points older than FadeTime seconds of game
/// time disappear. Width and colour run from the newest point (start) to the oldest (end).
class TrailRenderer : public Renderer {
public:
    float FadeTime = 5.0f;  ///< s a point stays
    float StartWidth = 0.3f, EndWidth = 0.3f;  ///< m
    Color StartColor = Color::White();
    Color EndColor = Color(1, 1, 1, 0);
    float MinVertexDistance = 0.1f;  ///< m
    bool Emitting = true;
    LineAlignment Alignment = LineAlignment::View;
    Vector3 Up = Vector3::Up();  ///< normal of the strip for Surface alignment
    float SurfaceOffset = 0.02f;  ///< m raised along Up so the strip sits above the road

    struct Point {
        Vector3 Position;
        double Time = 0.0;  ///< game time it was added
    };
    void Clear() { m_Points.clear(); }
    int PositionCount() const { return static_cast<int>(m_Points.size()); }
    Vector3 GetPosition(int index) const { return m_Points[static_cast<size_t>(index)].Position; }
    const std::vector<Point>& Points() const { return m_Points; }
    /// Adds or drops points for the current game time (LateUpdate calls it).
    void Tick();

    Bounds WorldBounds() const override;
    bool HasContent() const override { return m_Points.size() >= 2; }
    void LateUpdate() override { Tick(); }

protected:
    void OnRendererEnable() override;

private:
    std::vector<Point> m_Points;  // oldest first
};

/// A polyline with a width and colour, in world space or in the object's space.
class LineRenderer : public Renderer {
public:
    float StartWidth = 0.2f, EndWidth = 0.2f;  ///< m
    Color StartColor = Color::White(), EndColor = Color::White();
    bool UseWorldSpace = true;
    bool Loop = false;
    LineAlignment Alignment = LineAlignment::View;
    Vector3 Up = Vector3::Up();

    void SetPositions(std::vector<Vector3> positions) { m_Positions = std::move(positions); }
    void SetPosition(int index, const Vector3& p);
    Vector3 GetPosition(int index) const { return m_Positions[static_cast<size_t>(index)]; }
    int PositionCount() const { return static_cast<int>(m_Positions.size()); }
    void SetPositionCount(int count) { m_Positions.resize(count > 0 ? static_cast<size_t>(count) : 0u); }
    /// The points in world space.
    std::vector<Vector3> WorldPositions() const;

    Bounds WorldBounds() const override;
    bool HasContent() const override { return m_Positions.size() >= 2; }

private:
    std::vector<Vector3> m_Positions;
};
