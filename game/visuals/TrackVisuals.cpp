/*
 * Turns the sampled centre line of a track into coloured meshes, and also builds the sun and the
 * menu showroom. DressTrack fills a Dresser and calls its Build, which first fixes the land height
 * and the bridge flags, then walks the samples chunk by chunk while helpers append quads to shared
 * mesh builders. The start line, grandstand, skyline and land follow once for the whole track. One
 * random generator runs through scenery, stand and skyline in that order, so an extra draw in one
 * changes everything placed after it. Sky and fog colours live in the global RenderSettings, which
 * CreateSun resets.
 */
#include <algorithm>
#include <cmath>

#include "engine/render/Light.h"
#include "engine/render/Renderer.h"
#include "game/content/TrackCrossings.h"
#include "game/content/TrackLayout.h"
#include "game/content/TrackMeshes.h"
#include "game/visuals/GameVisuals.h"
#include "game/visuals/Palette.h"

namespace {

constexpr int kChunkSamples = 32;     // road cross-sections per renderer (about 96 m)
constexpr float kLineLift = 0.012f;   // painted lines above the asphalt (m)
constexpr float kGroundDrop = 0.02f;  // braking ground below the road plane, as its collider
constexpr float kKerbLift = 0.05f;    // outer kerb edge above the road, as its collider
constexpr float kSurfaceCullDistance = 800.0f;  // m
constexpr float kSidesCullDistance = 550.0f;    // m: barriers, trees, rocks

/// Small deterministic noise in [-1, 1] for colour variety (not the game's random source).
float Hash(int i, int salt = 0) {
    // Unsigned arithmetic wraps by definition, so large indices are fine. The low 16 bits are
    // scaled so that 0 gives -1 and 65535 gives 1; another salt gives another series for the same
    // index.
    unsigned h = static_cast<unsigned>(i) * 374761393u + static_cast<unsigned>(salt) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>(h & 0xffff) / 32767.5f - 1.0f;
}

// Scales the colour channels only and does not clamp them, so a factor above 1 can push a bright
// channel past 1; alpha is kept.
Color Shade(const Color& c, float k) { return Color(c.r * k, c.g * k, c.b * k, c.a); }

class Xorshift {
public:
    // A zero state would stay zero through every shift and xor, so seed 0 becomes 1.
    explicit Xorshift(unsigned seed) : m_State(seed ? seed : 1u) {}
    float Next() {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 17;
        m_State ^= m_State << 5;
        // The top 24 bits fit a float exactly, so the result runs from 0 up to but not including
        // 1.
        return static_cast<float>(m_State >> 8) / static_cast<float>(1u << 24);
    }
    float Range(float a, float b) { return a + (b - a) * Next(); }

private:
    unsigned m_State;
};

// Working state for dressing one track. It holds references to the layout and geometry, so both
// must outlive it, and planeY and bridge mean nothing until Build has set them.
struct Dresser {
    const TrackLayout& layout;
    const TrackGeometry& g;
    TrackLook look;
    Transform* root;
    float planeY = 0.0f;

    // Wraps the index so the track closes on itself: with 100 samples, segment 99 joins sample 99
    // to sample 0. There must be at least one sample, or the remainder divides by zero.
    const TrackSample& S(size_t i) const { return g.Samples[i % g.Samples.size()]; }
    // Offsets are in metres in the sample's own frame, so they follow banking and slope; negative
    // lateral is left of the centre.
    Vector3 At(const TrackSample& s, float lateral, float up) const { return s.Centre + s.Right * lateral + s.Up * up; }
    Color GrassColor(int i) const {
        return look.Sand ? Shade(Rgb(206, 182, 128), 1.0f + 0.04f * Hash(i, 3)) : Shade(Rgb(86, 140, 58), 1.0f + 0.07f * Hash(i, 3));
    }

    void Emit(MeshBuilder& b, const char* name, Transform* parent, const std::shared_ptr<Material>& mat, bool shadows,
              float cullDistance = 0.0f) {
        // An empty builder produces no object, for example the sides of a stretch without barriers
        // where no tree found a place.
        if (b.Empty()) return;
        MeshRenderer* r = CreateMeshObject(name, parent, b.Build(name), mat);
        r->CastShadows = shadows;
        r->CullDistance = cullDistance;
    }

    // Appends the segment from sample i to the next one. Both ends use their own width, so
    // neighbouring segments share an edge and the road can widen without gaps.
    void Road(MeshBuilder& b, size_t i) {
        const TrackSample &s0 = S(i), &s1 = S(i + 1);
        float h0 = 0.5f * s0.Width, h1 = 0.5f * s1.Width;
        b.SetColor(Shade(Rgb(74, 76, 80), 1.0f + 0.035f * Hash(static_cast<int>(i))));
        b.AddQuad(At(s0, -h0, 0), At(s1, -h1, 0), At(s1, h1, 0), At(s0, h0, 0), s0.Up);
        // Edge lines, solid.
        b.SetColor(Rgb(236, 236, 230));
        for (float side : {-1.0f, 1.0f}) {
            // The stripe's middle lies 0.35 m inside the road edge and it is 0.18 m wide: on a 10
            // m road it covers 4.56 to 4.74 m from the centre.
            float a0 = side * (h0 - 0.35f), a1 = side * (h1 - 0.35f);
            b.AddQuad(At(s0, a0 - 0.09f, kLineLift), At(s1, a1 - 0.09f, kLineLift), At(s1, a1 + 0.09f, kLineLift),
                      At(s0, a0 + 0.09f, kLineLift), s0.Up);
        }
        // Centre line, dashed: one segment in three.
        if (i % 3 == 0) {
            // With samples about 3 m apart this gives dashes of 3 m and gaps of 6 m, in the colour
            // still set for the edge lines.
            b.AddQuad(At(s0, -0.08f, kLineLift), At(s1, -0.08f, kLineLift), At(s1, 0.08f, kLineLift),
                      At(s0, 0.08f, kLineLift), s0.Up);
        }
    }

    void StartLine(MeshBuilder& b) {
        // A checkered band two squares deep across the road at distance 0.
        const float square = 1.0f;
        TrackSample s = g.At(0.0f);
        // The count is rounded down and the squares stretched to fill the width: 10.5 m gives 10
        // squares of 1.05 m. At least two keep the checker pattern on a very narrow road.
        int across = std::max(2, static_cast<int>(s.Width / square));
        float w = s.Width / across;
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < across; ++k) {
                // Row 0 covers -1 to 0 m and row 1 covers 0 to 1 m, so the band is centred on the
                // start distance.
                float d0 = (row - 1) * square, d1 = d0 + square;
                TrackSample a = g.At(d0), c = g.At(d1);
                float l0 = -0.5f * s.Width + k * w, l1 = l0 + w;
                b.SetColor(((row + k) % 2) ? Rgb(20, 20, 22) : Rgb(240, 240, 240));
                // Lifted to 18 mm, 6 mm above the edge and centre lines, so the band does not
                // flicker where it crosses them.
                b.AddQuad(At(a, l0, kLineLift * 1.5f), At(c, l0, kLineLift * 1.5f), At(c, l1, kLineLift * 1.5f),
                          At(a, l1, kLineLift * 1.5f), a.Up);
            }
    }

    bool InBend(size_t i) const {
        // The absolute value makes left and right bends count alike. One end over the threshold is
        // enough, so kerbs begin and finish one segment outside the samples that reach it.
        return std::fabs(S(i).Curvature) >= layout.KerbMinCurvature || std::fabs(S(i + 1).Curvature) >= layout.KerbMinCurvature;
    }

    void Kerbs(MeshBuilder& b, size_t i) {
        if (layout.KerbWidth <= 0.0f || !InBend(i)) return;
        const TrackSample &s0 = S(i), &s1 = S(i + 1);
        const int stripes = 3;
        for (float side : {-1.0f, 1.0f})
            for (int k = 0; k < stripes; ++k) {
                float t0 = static_cast<float>(k) / stripes, t1 = static_cast<float>(k + 1) / stripes;
                // Interpolates the road frame at t and returns a point beyond the edge on the
                // current side. Blended unit vectors come out shorter than 1, hence the
                // normalizing; without it the kerb would pinch inwards between samples that turn.
                auto edge = [&](float t, float lateral, float up) {
                    Vector3 c = Vector3::LerpUnclamped(s0.Centre, s1.Centre, t);
                    Vector3 r = Vector3::LerpUnclamped(s0.Right, s1.Right, t).Normalized();
                    Vector3 u = Vector3::LerpUnclamped(s0.Up, s1.Up, t).Normalized();
                    float half = 0.5f * Mathf::LerpUnclamped(s0.Width, s1.Width, t);
                    return c + r * (side * (half + lateral)) + u * up;
                };
                // Numbering stripes along the whole track keeps them alternating across segments:
                // the last stripe of segment 0 is number 2 and the first of segment 1 is number 3.
                b.SetColor(((i * stripes + k) % 2) ? Rgb(200, 30, 30) : Rgb(238, 238, 238));
                b.AddQuad(edge(t0, 0, 0.002f), edge(t1, 0, 0.002f), edge(t1, layout.KerbWidth, kKerbLift),
                          edge(t0, layout.KerbWidth, kKerbLift), s0.Up);
            }
    }

    void Ground(MeshBuilder& b, size_t i) {
        if (layout.ShoulderWidth <= 0.0f) return;
        const TrackSample &s0 = S(i), &s1 = S(i + 1);
        for (float side : {-1.0f, 1.0f}) {
            // Doubling the index and adding one for the right side gives each strip its own tint,
            // so left and right do not mirror each other.
            b.SetColor(GrassColor(static_cast<int>(i) * 2 + (side > 0)));
            float a0 = side * 0.5f * s0.Width, a1 = side * 0.5f * s1.Width;
            float o0 = side * (0.5f * s0.Width + layout.ShoulderWidth), o1 = side * (0.5f * s1.Width + layout.ShoulderWidth);
            b.AddQuad(At(s0, a0, -kGroundDrop), At(s1, a1, -kGroundDrop), At(s1, o1, -kGroundDrop),
                      At(s0, o0, -kGroundDrop), s0.Up);
        }
    }

    void Barriers(MeshBuilder& b, size_t i) {
        if (layout.BarrierHeight <= 0.0f) return;
        const TrackSample &s0 = S(i), &s1 = S(i + 1);
        const float h = layout.BarrierHeight, t = layout.BarrierThickness;
        for (float side : {-1.0f, 1.0f}) {
            // Height is added along world up rather than the sample's own up, so walls stay
            // vertical on a banked road. The extra offset is measured outwards on either side.
            auto at = [&](const TrackSample& s, float extra, float up) {
                return s.Centre + s.Right * (side * (BarrierOffset(layout, s) + extra)) + Vector3::Up() * up;
            };
            Vector3 inward = s0.Right * -side;
            // Segments 0 and 1 are red, 2 and 3 white, and so on, which makes bands about 6 m
            // long.
            bool band = ((i / 2) % 2) == 0;
            b.SetColor(band ? Rgb(214, 40, 36) : Rgb(236, 236, 236));
            // The faces start 1 m below the road centre, so the wall still reaches down past the
            // run-off where the ground is uneven or banked.
            b.AddQuad(at(s0, 0, -1.0f), at(s1, 0, -1.0f), at(s1, 0, h), at(s0, 0, h), inward);
            b.SetColor(Rgb(170, 172, 168));
            b.AddQuad(at(s0, 0, h), at(s1, 0, h), at(s1, t, h), at(s0, t, h), Vector3::Up());
            b.AddQuad(at(s0, t, h), at(s1, t, h), at(s1, t, -1.0f), at(s0, t, -1.0f), -inward);
            // Embankment from the wall's foot down to the surrounding land when the road is raised;
            // a bridge over another stretch of the road has a deck instead, open underneath.
            float drop0 = s0.Centre.y - 1.0f - planeY, drop1 = s1.Centre.y - 1.0f - planeY;
            if (OnBridge(i)) {
                // One quad spans the full width between the outer wall faces, so only the
                // right-hand pass adds it. It faces down because it is seen from the road
                // underneath.
                if (side > 0.0f) {
                    const Vector3 l0 = at(s0, t, -1.0f), l1 = at(s1, t, -1.0f);
                    const Vector3 r0 = l0 + s0.Right * (2.0f * (BarrierOffset(layout, s0) + t)) * -1.0f;
                    const Vector3 r1 = l1 + s1.Right * (2.0f * (BarrierOffset(layout, s1) + t)) * -1.0f;
                    b.SetColor(Rgb(132, 130, 126));
                    b.AddQuad(l0, l1, r1, r0, Vector3::Down());
                }
            } else if (drop0 > 0.05f || drop1 > 0.05f) {
                // Moves the foot 1.6 m outwards for each metre down: a 4 m drop lands 6.4 m out.
                // Negative drops are clamped, so an end already below the land stays at the wall.
                auto foot = [&](const TrackSample& s, float drop) {
                    Vector3 p = at(s, t, -1.0f);
                    return p + s.Right * (side * std::max(drop, 0.0f) * 1.6f) - Vector3::Up() * std::max(drop, 0.0f);
                };
                b.SetColor(Shade(GrassColor(static_cast<int>(i) + 7), 0.92f));
                b.AddQuad(at(s0, t, -1.0f), at(s1, t, -1.0f), foot(s1, drop1), foot(s0, drop0),
                          Vector3::Up() - inward * 0.5f);
            }
        }
    }

    std::vector<bool> bridge;  // per sample: the road passes over another stretch here
    bool OnBridge(size_t i) const {
        const size_t n = bridge.size();
        // A segment counts as bridge when either end is flagged, so the embankment stops before it
        // can block the road below. The size test comes first to avoid a remainder by zero.
        return n && (bridge[i % n] || bridge[(i + 1) % n]);
    }

    // ---- scenery ---------------------------------------------------------------------------
    bool ClearOfRoad(const Vector3& p, float margin) const {
        // Tests the whole track, since a spot beside one stretch may lie on another. Height is
        // ignored, which also keeps trees from growing up through a bridge. Every second sample is
        // enough because the required clearance spans the gaps between them.
        for (size_t k = 0; k < g.Samples.size(); k += 2) {
            const TrackSample& s = g.Samples[k];
            float dx = p.x - s.Centre.x, dz = p.z - s.Centre.z;
            float need = BarrierOffset(layout, s) + layout.BarrierThickness + margin;
            if (dx * dx + dz * dz < need * need) return false;
        }
        return true;
    }

    // Stands a plant or rock on the base point, scaled from one height. The sand branch draws two
    // random numbers and the grass branch one, so the same seed scatters the two kinds of track
    // differently.
    void Tree(MeshBuilder& b, const Vector3& base, float height, Xorshift& rng) {
        if (look.Sand) {
            // Rocks and dry scrub.
            b.SetColor(Shade(Rgb(150, 120, 90), rng.Range(0.8f, 1.1f)));
            b.SetTransform(Matrix4x4::TRS(base, Quaternion::Euler(0, rng.Range(0, 90), 0), {1, 1, 1}));
            // Centred at 0.2 of the height and 0.4 of it tall, the rock rests on the ground; a
            // height of 10 m gives a 4 m rock.
            b.AddTaperedBox({0, height * 0.2f, 0}, {height * 0.5f, height * 0.4f, height * 0.4f}, {0.6f, 0.5f});
            b.ResetTransform();
            return;
        }
        b.SetColor(Rgb(96, 70, 46));
        b.AddBox(base + Vector3(0, height * 0.15f, 0), {0.35f, height * 0.3f, 0.35f});
        b.SetColor(Shade(Rgb(46, 98, 46), rng.Range(0.8f, 1.15f)));
        b.AddCone(base + Vector3(0, height * 0.22f, 0), height * 0.32f, height * 0.55f, 7);
        b.AddCone(base + Vector3(0, height * 0.5f, 0), height * 0.24f, height * 0.5f, 7);
    }

    void Scenery(MeshBuilder& b, size_t from, size_t to, Xorshift& rng) {
        // Every fourth sample is about 12 m. The chunk length is a multiple of four, so this
        // spacing carries on across chunk borders.
        for (size_t i = from; i < to; i += 4) {
            const TrackSample& s = S(i);
            for (float side : {-1.0f, 1.0f}) {
                if (rng.Next() < 0.35f) continue;
                float lateral = BarrierOffset(layout, s) + rng.Range(7.0f, 45.0f);
                // The sideways direction is flattened first, so the random distance is measured
                // horizontally even where the road banks.
                Vector3 p = s.Centre + Vector3::ProjectOnPlane(s.Right, Vector3::Up()).Normalized() * (side * lateral);
                p.y = planeY;
                // A rejected spot is dropped, not tried again, so tight or folded parts of a track
                // end up with fewer trees.
                if (!ClearOfRoad(p, 3.0f)) continue;
                Tree(b, p, rng.Range(5.0f, 10.0f), rng);
            }
        }
    }

    void Grandstand(MeshBuilder& b, Xorshift& rng) {
        TrackSample s = g.At(0.0f);
        Vector3 right = Vector3::ProjectOnPlane(s.Right, Vector3::Up()).Normalized();
        Vector3 fwd = Vector3::ProjectOnPlane(s.Forward, Vector3::Up()).Normalized();
        float off = BarrierOffset(layout, s) + layout.BarrierThickness + 5.0f;
        // Puts the stand left of the start line, 5 m behind the barrier's outer face.
        Vector3 base = s.Centre - right * off;
        base.y = std::min(base.y, s.Centre.y) - 0.5f;
        // Local +z points at the road and local x runs along it, so the stand is laid out below as
        // if at the origin.
        Quaternion rot = Quaternion::LookRotation(right, Vector3::Up());  // seats face the road
        b.SetTransform(Matrix4x4::TRS(base, rot, {1, 1, 1}));
        const float length = 48.0f;
        for (int step = 0; step < 6; ++step) {
            b.SetColor(Rgb(120, 124, 132));
            // Each box grows from the stand's floor, as its centre rises by half of what its
            // height gains: step 0 is 1.2 m tall and step 5 is 9.2 m, each set 1.2 m further back.
            b.AddBox({0, 0.6f + step * 0.8f, -step * 1.2f - 0.6f}, {length, 1.2f + step * 1.6f, 1.2f});
            // The crowd: little coloured blocks along each step.
            for (int k = 0; k < 40; ++k) {
                // Leaves about three seats in ten empty, so the crowd looks uneven.
                if (rng.Next() < 0.3f) continue;
                static const Color kShirts[] = {Rgb(200, 40, 40), Rgb(40, 80, 200), Rgb(240, 200, 40), Rgb(240, 240, 240),
                                                Rgb(40, 160, 70), Rgb(30, 30, 30)};
                // Next() stays below 1, so the cast gives 0 to 5; the remainder holds the index
                // inside the six colours whatever the rounding.
                b.SetColor(kShirts[static_cast<int>(rng.Next() * 6) % 6]);
                float x = -length * 0.5f + (k + 0.5f) * (length / 40.0f);
                // One quad each, facing the road (+z of the stand).
                float y = 1.2f + step * 1.6f, z = -step * 1.2f - 0.35f;
                b.AddQuad({x - 0.25f, y, z}, {x - 0.25f, y + 0.7f, z}, {x + 0.25f, y + 0.7f, z}, {x + 0.25f, y, z},
                          Vector3::Forward());
            }
        }
        b.SetColor(Rgb(230, 232, 236));
        b.AddBox({0, 11.5f, -4.0f}, {length + 2.0f, 0.3f, 9.0f});  // roof
        // The posts stand at z = -7.8, just behind the last step, whose back is at -7.2.
        for (float x : {-length * 0.5f, 0.0f, length * 0.5f}) b.AddBox({x, 5.8f, -7.8f}, {0.3f, 11.5f, 0.3f});
        b.ResetTransform();

        // Start gantry over the road with a checkered banner.
        float half = 0.5f * s.Width + 1.2f;
        // Built on the flattened forward direction, so the gantry stays upright when the road
        // slopes at the start.
        b.SetTransform(Matrix4x4::TRS(s.Centre, Quaternion::LookRotation(fwd, Vector3::Up()), {1, 1, 1}));
        b.SetColor(Rgb(60, 62, 68));
        for (float side : {-1.0f, 1.0f}) b.AddBox({side * half, 3.5f, 0}, {0.5f, 7.0f, 0.5f});
        b.AddBox({0, 7.0f, 0}, {2.0f * half + 0.5f, 0.6f, 0.6f});
        // Squares are stretched to fill the span: a 10 m road gives 12.4 m, hence 15 squares of
        // about 0.83 m. The lower row ends 5.85 m above the road centre.
        int squares = static_cast<int>(2.0f * half / 0.8f);
        for (int k = 0; k < squares; ++k)
            for (int row = 0; row < 2; ++row) {
                b.SetColor(((k + row) % 2) ? Rgb(20, 20, 20) : Rgb(245, 245, 245));
                b.AddBox({-half + (k + 0.5f) * (2.0f * half / squares), 6.1f + row * 0.5f, 0.0f},
                         {2.0f * half / squares, 0.5f, 0.12f});
            }
        b.ResetTransform();
    }

    void Skyline(MeshBuilder& b, Xorshift& rng) {
        // Far hills or blocks around the world so the horizon is not empty.
        Vector3 centre = (g.BoundsMin + g.BoundsMax) * 0.5f;
        // Half the longer side plus 260 m: bounds of 600 by 400 m give a radius of 560 m, which
        // the random factor below stretches to at most 700 m on each axis.
        float radius = 0.5f * std::max(g.BoundsMax.x - g.BoundsMin.x, g.BoundsMax.z - g.BoundsMin.z) + 260.0f;
        for (int k = 0; k < 36; ++k) {
            // One shape every 10 degrees, shifted by up to 3 degrees either way, so the order
            // round the circle holds but the spacing looks irregular.
            float a = 2.0f * Mathf::PI * (k + rng.Range(-0.3f, 0.3f)) / 36.0f;
            Vector3 p(centre.x + std::cos(a) * radius * rng.Range(1.0f, 1.25f), planeY,
                      centre.z + std::sin(a) * radius * rng.Range(1.0f, 1.25f));
            float h = rng.Range(25.0f, 70.0f);
            if (look.Sand) {
                b.SetColor(Shade(Rgb(190, 150, 110), rng.Range(0.85f, 1.05f)));
                b.SetTransform(Matrix4x4::TRS(p, Quaternion::Euler(0, rng.Range(0, 90), 0), {1, 1, 1}));
                b.AddTaperedBox({0, h * 0.5f, 0}, {h * 2.2f, h, h * 1.6f}, {0.55f, 0.5f});
            } else {
                b.SetColor(Shade(Rgb(72, 112, 70), rng.Range(0.8f, 1.05f)));
                b.SetTransform(Matrix4x4::TRS(p, Quaternion::Euler(0, rng.Range(0, 90), 0), {1, 1, 1}));
                b.AddTaperedBox({0, h * 0.5f, 0}, {h * 3.0f, h, h * 2.2f}, {0.35f, 0.4f});
            }
            b.ResetTransform();
        }
    }

    void Land() {
        // The surrounding land: a grid of quads below the lowest road point, out past the skyline.
        Vector3 mn = g.BoundsMin - Vector3(700, 0, 700), mx = g.BoundsMax + Vector3(700, 0, 700);
        const int n = 4;
        GameObject* land = GameObject::Create("Land", root);
        for (int x = 0; x < n; ++x)
            for (int z = 0; z < n; ++z) {
                MeshBuilder b;
                // Tile edges come from the same formula on both sides of a border, so neighbours
                // meet. Separate tiles let those out of view be culled on their own.
                float x0 = mn.x + (mx.x - mn.x) * x / n, x1 = mn.x + (mx.x - mn.x) * (x + 1) / n;
                float z0 = mn.z + (mx.z - mn.z) * z / n, z1 = mn.z + (mx.z - mn.z) * (z + 1) / n;
                const int cells = 4;
                for (int cx = 0; cx < cells; ++cx)
                    for (int cz = 0; cz < cells; ++cz) {
                        float ax = x0 + (x1 - x0) * cx / cells, bx = x0 + (x1 - x0) * (cx + 1) / cells;
                        float az = z0 + (z1 - z0) * cz / cells, bz = z0 + (z1 - z0) * (cz + 1) / cells;
                        // Column times 131 plus row is different for each cell, as rows only reach
                        // 15, so no two cells share a noise index.
                        b.SetColor(Shade(GrassColor(((x * cells + cx) * 131 + (z * cells + cz)) * 7), 0.9f));
                        b.AddQuad({ax, planeY, az}, {ax, planeY, bz}, {bx, planeY, bz}, {bx, planeY, az}, Vector3::Up());
                    }
                MeshRenderer* r = CreateMeshObject("LandTile", &land->GetTransform(), b.Build("Land"), Palette::Ground());
                r->CastShadows = false;
            }
    }

    void Build() {
        // Keeps the land 0.35 m under MinHeight so it does not cover the road. Barriers, scenery,
        // skyline and land all read this, so it has to be set first.
        planeY = g.MinHeight - 0.35f;
        bridge = BridgeSamples(layout, g);
        const size_t n = g.Samples.size();
        Xorshift rng(look.Seed * 2654435761u + 17u);
        GameObject* visuals = GameObject::Create("TrackVisuals", root);
        Transform* vt = &visuals->GetTransform();
        int chunk = 0;
        for (size_t from = 0; from < n; from += kChunkSamples, ++chunk) {
            // The last chunk may be short: 100 samples make three chunks of 32 and one of 4. Each
            // segment reaches to the next sample, so chunks join without a gap.
            size_t to = std::min(n, from + kChunkSamples);
            GameObject* part = GameObject::Create("Chunk " + std::to_string(chunk), vt);
            Transform* pt = &part->GetTransform();
            // Two draws per stretch: the flat ground (no shadows cast) and what stands on it.
            MeshBuilder flat, raised;
            for (size_t i = from; i < to; ++i) {
                Road(flat, i);
                Kerbs(flat, i);
                Ground(flat, i);
                Barriers(raised, i);
            }
            Scenery(raised, from, to, rng);
            // Far stretches vanish into the fog (exp2, 0.0025/m: 85 % at 550 m) before they are dropped.
            Emit(flat, "Surface", pt, Palette::Ground(), false, kSurfaceCullDistance);
            Emit(raised, "Sides", pt, Palette::Paint(), true, kSidesCullDistance);
        }
        MeshBuilder start, stand, far;
        StartLine(start);
        Emit(start, "StartLine", vt, Palette::Paint(), false);
        Grandstand(stand, rng);
        Emit(stand, "Grandstand", vt, Palette::Trim(), true);
        Skyline(far, rng);
        Emit(far, "Skyline", vt, Palette::Ground(), false);
        // Land creates its object under root, so root is switched here to keep the tiles inside
        // TrackVisuals with the rest.
        root = vt;
        Land();
    }
};

}  // namespace

GameObject* CreateSun(Transform* parent) {
    // Clears what an earlier scene left in the global settings. Colours for a particular scene
    // must therefore be set after this call, as DressTrack does for sand.
    RenderSettings::Reset();
    GameObject* sun = GameObject::Create("Sun", parent);
    // Afternoon sun from behind the left shoulder of a car on the start line: 48 degrees high.
    sun->GetTransform().SetRotation(Quaternion::Euler(48.0f, 35.0f, 0.0f));
    auto* light = sun->AddComponent<Light>();
    light->LightColor = Color(1.0f, 0.95f, 0.86f);
    light->Intensity = 1.0f;
    return sun;
}

GameObject* CreateShowroom(Transform* parent) {
    GameObject* room = GameObject::Create("Showroom", parent);
    Transform* rt = &room->GetTransform();
    MeshBuilder b;
    b.SetColor(Rgb(58, 60, 66));  // turntable
    b.AddCylinder({0, -0.06f, 0}, Vector3::Up(), 2.5f, 0.12f, 40);
    b.SetColor(Rgb(200, 200, 206));  // its bright rim
    // The rim is 12 cm wider than the turntable and its top lies 4 cm lower, so it shows as a ring
    // between the table and the floor at -0.12.
    b.AddCylinder({0, -0.09f, 0}, Vector3::Up(), 2.62f, 0.1f, 40, false);
    MeshRenderer* table = CreateMeshObject("Turntable", rt, b.Build("Turntable"), Palette::Paint());
    table->CastShadows = false;
    b.SetColor(Rgb(150, 152, 160));  // floor
    b.AddQuad({-40, -0.12f, -40}, {-40, -0.12f, 40}, {40, -0.12f, 40}, {40, -0.12f, -40}, Vector3::Up());
    MeshRenderer* floor = CreateMeshObject("Floor", rt, b.Build("Floor"), Palette::Ground());
    floor->CastShadows = false;
    // A curved wall of panels 12 m from the car, lit from the front, with a blue light band.
    std::vector<Vector3> arc;
    for (int i = 0; i <= 16; ++i) {
        // Runs from 27 to 153 degrees in 16 equal steps, so the wall is centred on +z and the side
        // towards -z stays open for the view.
        float a = Mathf::PI * (0.15f + 0.7f * i / 16.0f);
        arc.push_back({std::cos(a) * 12.0f, -0.12f, std::sin(a) * 12.0f});
    }
    b.SetColor(Rgb(214, 216, 222));
    b.AddExtrusion({{-0.2f, 0}, {-0.2f, 6}, {0.2f, 6}, {0.2f, 0}}, arc, false, false);
    b.SetColor(Rgb(60, 130, 230));
    // The band's profile ends at -0.22, 2 cm clear of the wall's face at -0.2, so the two surfaces
    // never coincide and flicker.
    b.AddExtrusion({{-0.3f, 2.6f}, {-0.3f, 2.9f}, {-0.22f, 2.9f}, {-0.22f, 2.6f}}, arc, false, false);
    CreateMeshObject("Wall", rt, b.Build("ShowroomWall"), Palette::Paint());
    CreateSun(rt);
    return room;
}

void DressTrack(GameObject& trackRoot, const TrackLayout& layout, const TrackGeometry& geometry, const TrackLook& look) {
    // A segment needs two samples; with fewer, nothing is built, not even the sun.
    if (geometry.Samples.size() < 2) return;
    // The values are matched to the fields by position, so reordering the fields of Dresser means
    // changing this line too.
    Dresser d{layout, geometry, look, &trackRoot.GetTransform(), 0.0f, {}};
    d.Build();
    CreateSun(&trackRoot.GetTransform());
    if (look.Sand) {
        RenderSettings::SkyHorizonColor = Rgb(226, 214, 196);
        RenderSettings::FogColor = Rgb(222, 208, 186);
        RenderSettings::GroundColor = Rgb(180, 160, 120);
    }
}
