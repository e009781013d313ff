/*
 * Draws the race interface from code, with local y pointing up. Shapes that stay fixed, the track
 * outline and the dial, are computed pixel by pixel into a texture once and then drawn as one
 * quad; moving parts are painted as shapes each time. Points go from local units through toScreen,
 * while circle radii are multiplied by scale separately. The map gathers its dots in Update and
 * only draws them in OnPaint. Name labels enter a shared list while enabled, and NameLabelsGraphic
 * walks that list and projects each one through the main camera.
 */
#include "game/ui/race/HudGraphics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/math/Mathf.h"
#include "engine/render/Camera.h"
#include "engine/ui/UiTheme.h"
#include "game/ai/WaypointCircuit.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/ui/race/BestLapGhost.h"
#include "game/vehicle/CarController.h"

namespace {

// Multiplies channel by channel, alpha included, so the graphic's own tint also fades each part
// drawn with it.
Color Times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Positive angles turn counter-clockwise, hence the minus on x: 90 degrees lies to the left of c,
// -90 to the right.
Vector2 Polar(Vector2 c, float radius, float degreesFromUp) {
    const float r = degreesFromUp * Mathf::Deg2Rad;
    return {c.x - std::sin(r) * radius, c.y + std::cos(r) * radius};
}

// The ramp is softness wide and centred on the edge. With edge 4.5 and softness 1, a distance of
// 4.0 gives 1, 4.5 gives 0.5 and 5.0 gives 0.
float Smooth(float edge, float d, float softness) {  // 1 inside (d < edge), 0 outside, soft edge
    return std::clamp((edge - d) / softness + 0.5f, 0.0f, 1.0f);
}

// Projects p onto the line through a and b and clamps to the ends, so beyond an end it measures to
// that end. A segment of zero length counts as the point a.
float SegmentDistance(Vector2 p, Vector2 a, Vector2 b) {
    const Vector2 ab = b - a, ap = p - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    const float t = len2 > 0.0f ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
    const Vector2 q = a + ab * t - p;
    return std::sqrt(q.x * q.x + q.y * q.y);
}

/// Draws a texture over `rect` (local units) with its corners through `toScreen`.
void PaintTexture(UiPainter& painter, UiTexture& texture, const UiRect& r, const UiAffine& toScreen, Color tint) {
    // Texture rows run downwards while y runs upwards, so the lower corners get v = 1 and the
    // upper ones v = 0.
    painter.ImageQuad(texture, toScreen.Apply({r.x, r.y}), toScreen.Apply({r.xMax(), r.y}), toScreen.Apply({r.xMax(), r.yMax()}),
                      toScreen.Apply({r.x, r.yMax()}), {0, 1}, {1, 1}, {1, 0}, {0, 0}, tint);
}

}  // namespace

// ---- track map ----

bool TrackMapGraphic::Build() {
    // Without a usable circuit this returns false and leaves m_Built unset, so Update and Outline
    // simply try again on their next call.
    PositioningSystem* ps = PositioningSystem::Instance();
    WaypointCircuit* circuit = ps ? ps->GetPathForVisual() : nullptr;
    if (!circuit) circuit = PositioningSystem::PositioningAndAiPath();
    if (!circuit || circuit->Length() <= 0.0f) return false;
    std::vector<Vector2> raw;
    Vector2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
    for (int i = 0; i < OutlineSamples; ++i) {
        // The last sample stops one step short of the full length, as the loop is closed later by
        // joining it to the first.
        const Vector3 p = circuit->GetRoutePosition(circuit->Length() * static_cast<float>(i) / OutlineSamples);
        raw.push_back({p.x, p.z});
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.z)};
    }
    // One side length for both axes keeps the track's proportions, and the floor of 1 avoids
    // dividing by zero.
    const float side = std::max({hi.x - lo.x, hi.y - lo.y, 1.0f});
    m_Size = {side, side};
    // Centres the track in the square. For x 0..400 and z 0..200, side is 400 and m_Min is (0,
    // -100), so the track fills 0.25..0.75 of the height.
    m_Min = {(lo.x + hi.x) * 0.5f - side * 0.5f, (lo.y + hi.y) * 0.5f - side * 0.5f};
    m_Outline.clear();
    for (Vector2 p : raw) m_Outline.push_back({(p.x - m_Min.x) / side, (p.y - m_Min.y) / side});
    // The outline never changes: drawn once into a picture (two triangles a frame instead of a
    // thick polyline, which the software rasteriser pays for per triangle).
    const int n = kTexture;
    m_Texture = std::make_shared<UiTexture>(n, n);
    // OnPaint computes its margin by the same formula with the box size in place of n. The two
    // must stay in step, or the dots drift off the drawn line. With DotSize 7 the margin is 17.92
    // of 256 pixels.
    const float margin = static_cast<float>(n) * DotSize / 200.0f * 2.0f;
    const float scale = static_cast<float>(n) - 2.0f * margin;
    std::vector<Vector2> px;
    // Flips y, because pixel rows count downwards.
    for (Vector2 m : m_Outline) px.push_back({margin + m.x * scale, margin + (1.0f - m.y) * scale});
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Vector2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            float d = 1e9f;
            // The modulo adds the closing segment from the last point to the first. Testing 64
            // segments for each of 65536 pixels is about 4.2 million distances, affordable only
            // because it runs once.
            for (size_t i = 0; i < px.size(); ++i) d = std::min(d, SegmentDistance(p, px[i], px[(i + 1) % px.size()]));
            // Two nested strokes: a light core about 2 pixels to each side of the line inside a
            // dark border reaching 4.5.
            const float outer = Smooth(4.5f, d, 1.0f), inner = Smooth(2.0f, d, 1.0f);
            if (outer <= 0.0f) continue;
            const Color dark{0, 0, 0, 0.55f}, light{0.85f, 0.87f, 0.9f, 0.95f};
            Color c = Color::Lerp(dark, light, inner);
            c.a = std::max(dark.a * outer, light.a * inner);
            m_Texture->SetPixel(x, y, c);
        }
    }
    m_Texture->Touch();
    m_Built = true;
    return true;
}

const std::vector<Vector2>& TrackMapGraphic::Outline() {
    if (!m_Built) Build();
    return m_Outline;
}

// Before Build has set a size, this gives the centre of the map. Results are not clamped, so a car
// far off the circuit can land outside 0..1.
Vector2 TrackMapGraphic::MapPoint(const Vector3& world) const {
    if (m_Size.x <= 0.0f) return {0.5f, 0.5f};
    return {(world.x - m_Min.x) / m_Size.x, (world.z - m_Min.y) / m_Size.y};
}

void TrackMapGraphic::Update() {
    // The dots are gathered in the frame, so drawing (after the cameras) reads no game state.
    m_Dots.clear();
    if (!m_Built && !Build()) return;
    CarController* player = GameController::PlayerCar();
    // The order of gathering is the order of painting: other cars first, then the ghost, and the
    // player last so that no dot covers it.
    for (CarController* car : GameController::AllCars())
        if (car && car != player) m_Dots.push_back({MapPoint(car->GetTransform().Position()), 0});
    if (BestLapGhost* ghost = BestLapGhost::Current())
        if (GameObject* g = ghost->GhostObject(); g && g->ActiveInHierarchy())
            m_Dots.push_back({MapPoint(g->GetTransform().Position()), 2});
    if (player) m_Dots.push_back({MapPoint(player->GetTransform().Position()), 1});
}

void TrackMapGraphic::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) {
    if (!m_Built) return;
    const Color tint = DrawColor();
    const UiTheme& theme = UiTheme::Current();
    const float box = std::min(rect.width, rect.height);
    // The largest centred square that fits, so a rect of another shape does not stretch the track.
    const UiRect square{rect.x + (rect.width - box) * 0.5f, rect.y + (rect.height - box) * 0.5f, box, box};
    const float margin = box * DotSize / 200.0f * 2.0f;
    const float side = box - 2.0f * margin;
    const Vector2 origin{square.x + margin, square.y + margin};
    auto at = [&](Vector2 m) { return toScreen.Apply({origin.x + m.x * side, origin.y + m.y * side}); };
    if (m_Texture) PaintTexture(painter, *m_Texture, square, toScreen, tint);
    // Start line.
    if (!m_Outline.empty()) painter.CircleFilled(at(m_Outline.front()), 3.0f * scale, Times({1, 1, 1, 1}, tint));
    for (const Dot& d : m_Dots) {
        const Vector2 p = at(d.p);
        switch (d.kind) {
            case 1:
                // The white disc is 2 units wider than the accent disc over it, which leaves the
                // ring. With DotSize 7 the radii are 10 and 8.
                painter.CircleFilled(p, (DotSize + 3.0f) * scale, Times({1, 1, 1, 1}, tint));
                painter.CircleFilled(p, (DotSize + 1.0f) * scale, Times(theme.Accent, tint));
                break;
            case 2:
                painter.CircleFilled(p, DotSize * scale, Times({0.55f, 0.8f, 1.0f, 0.6f}, tint));
                break;
            default:
                painter.CircleFilled(p, (DotSize * 0.75f + 1.5f) * scale, Times({0, 0, 0, 0.8f}, tint));
                painter.CircleFilled(p, DotSize * 0.75f * scale, Times({0.92f, 0.94f, 0.97f, 1}, tint));
        }
    }
}

// ---- rev counter dial ----

void TachoDialGraphic::Build() {
    const int n = 256;
    m_Texture = std::make_shared<UiTexture>(n, n);
    const UiTheme& theme = UiTheme::Current();
    // One pixel short of the edge, so the soft rim is not cut off by the texture's border.
    const float c = static_cast<float>(n) * 0.5f, R = c - 1.0f;
    const float sweep = MaxAngle - MinAngle;
    const Color white{0.85f, 0.87f, 0.9f, 0.9f};
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - c, dy = c - (static_cast<float>(y) + 0.5f);
            const float r = std::sqrt(dx * dx + dy * dy);
            const float disk = Smooth(R, r, 1.0f);
            if (disk <= 0.0f) continue;
            Color col{0.05f, 0.06f, 0.08f, 0.78f * disk};
            // Degrees counter-clockwise from straight up, as the needle turns.
            const float a = std::atan2(-dx, dy) * Mathf::Rad2Deg;
            // Position along the sweep, 0 at MinAngle .. 1 at MaxAngle (the sweep may run either way).
            float u = (a - MinAngle) / sweep;
            // atan2 yields only -180..180, so a sweep running past straight down needs the angle
            // moved by a full turn. For a sweep from -90 to -270, a pixel at 135 gives u = -1.25,
            // but shifted to -225 it gives 0.75. Pixels in the dial's open gap fail both tests and
            // get no arc.
            if (u < 0.0f || u > 1.0f) {
                const float wrapped = (a + (sweep < 0 ? -360.0f : 360.0f) - MinAngle) / sweep;
                if (wrapped >= 0.0f && wrapped <= 1.0f) u = wrapped;
            }
            const bool inSweep = u >= 0.0f && u <= 1.0f;
            // A ring from 0.84 R to 0.92 R, starting where the ticks below end.
            const float band = Smooth(R * 0.04f, std::fabs(r - R * 0.88f), 1.0f);
            if (inSweep && band > 0.0f) {
                // u is measured from MinAngle, so the warning colour sits at the MaxAngle end:
                // with RedZone 0.15, from u = 0.85 on.
                const Color arc = u >= 1.0f - RedZone ? theme.Warning : white;
                col = Color::Lerp(col, {arc.r, arc.g, arc.b, std::max(col.a, arc.a)}, band);
            }
            for (int i = 0; i < Ticks; ++i) {
                // Dividing by Ticks - 1 puts a tick on each end of the sweep, so Ticks must be at
                // least 2. Nine ticks over 270 degrees stand 33.75 degrees apart.
                const float ta = (MinAngle + sweep * static_cast<float>(i) / static_cast<float>(Ticks - 1)) * Mathf::Deg2Rad;
                const Vector2 dir{-std::sin(ta), std::cos(ta)};
                // The pixel's offset split into the part along the tick's direction and the part
                // across it. On the opposite side of the dial along is negative, so the range test
                // below drops the mirror image.
                const float along = dx * dir.x + dy * dir.y, across = std::fabs(-dx * dir.y + dy * dir.x);
                if (along < R * 0.68f || along > R * 0.84f) continue;
                const float k = Smooth(1.6f, across, 1.0f);
                col = Color::Lerp(col, {1, 1, 1, std::max(col.a, 0.9f)}, k);
            }
            m_Texture->SetPixel(x, y, col);
        }
    }
    m_Texture->Touch();
}

void TachoDialGraphic::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float) {
    // The dial never changes: one picture, made on first use.
    if (!m_Texture) Build();
    const float box = std::min(rect.width, rect.height);
    const UiRect square{rect.x + (rect.width - box) * 0.5f, rect.y + (rect.height - box) * 0.5f, box, box};
    PaintTexture(painter, *m_Texture, square, toScreen, DrawColor());
}

// ---- steering wheel ----

void SteerWheelGraphic::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) {
    const Color tint = DrawColor();
    const Vector2 c = rect.Center();
    const float r = std::min(rect.width, rect.height) * 0.5f;
    const Color rim = Times({0.15f, 0.16f, 0.19f, 0.85f}, tint);
    const Color light = Times({0.9f, 0.92f, 0.95f, 0.9f}, tint);
    // The rim as a ring of quads (a circle would not show the wheel's turn).
    const int n = 48;
    for (int i = 0; i < n; ++i) {
        // Each quad covers 7.5 degrees, and neighbours share their edge angle, so the ring closes
        // without gaps.
        const float a0 = 360.0f * i / n, a1 = 360.0f * (i + 1) / n;
        painter.Quad(toScreen.Apply(Polar(c, r * 0.78f, a0)), toScreen.Apply(Polar(c, r * 0.78f, a1)),
                     toScreen.Apply(Polar(c, r, a1)), toScreen.Apply(Polar(c, r, a0)), rim);
    }
    // Spokes to the left, right and bottom. They run to 0.8 r, just past the rim's inner edge at
    // 0.78 r, so no gap shows between them.
    for (float a : {90.0f, -90.0f, 180.0f}) {
        const Vector2 d = Polar({0, 0}, 1.0f, a), side{-d.y * r * 0.09f, d.x * r * 0.09f};
        const Vector2 p0 = c + side, p1 = c - side, p2 = c + d * (r * 0.8f) - side, p3 = c + d * (r * 0.8f) + side;
        painter.Quad(toScreen.Apply(p0), toScreen.Apply(p1), toScreen.Apply(p2), toScreen.Apply(p3), rim);
    }
    painter.CircleFilled(toScreen.Apply(c), r * 0.22f * scale, rim);
    // The top mark shows how far the wheel is turned.
    const Vector2 m0 = Polar(c, r * 0.78f, 6.0f), m1 = Polar(c, r * 0.78f, -6.0f);
    const Vector2 m2 = Polar(c, r, -6.0f), m3 = Polar(c, r, 6.0f);
    painter.Quad(toScreen.Apply(m0), toScreen.Apply(m1), toScreen.Apply(m2), toScreen.Apply(m3),
                 Times(UiTheme::Current().Accent, tint));
    (void)light;
}

// ---- arrows ----

void ArrowGraphic::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float) {
    const Vector2 c = rect.Center();
    const float h = std::min(rect.width, rect.height) * 0.3f;
    Vector2 tip, a, b;
    // Each case lists a, tip and b clockwise with y up, so all four triangles have the same
    // winding. The tip lies h from the centre and the base 0.7 h behind it.
    switch (Pointing) {
        case Direction::Left: tip = {c.x - h, c.y}, a = {c.x + h * 0.7f, c.y - h}, b = {c.x + h * 0.7f, c.y + h}; break;
        case Direction::Right: tip = {c.x + h, c.y}, a = {c.x - h * 0.7f, c.y + h}, b = {c.x - h * 0.7f, c.y - h}; break;
        case Direction::Up: tip = {c.x, c.y + h}, a = {c.x - h, c.y - h * 0.7f}, b = {c.x + h, c.y - h * 0.7f}; break;
        case Direction::Down: tip = {c.x, c.y - h}, a = {c.x + h, c.y + h * 0.7f}, b = {c.x - h, c.y + h * 0.7f}; break;
    }
    painter.Triangle(toScreen.Apply(a), toScreen.Apply(tip), toScreen.Apply(b), DrawColor());
}

// ---- name labels ----

namespace {
// A static inside the function is created on first use, so it does not depend on the
// initialisation order of other globals. The pointers are not owned.
std::vector<NickNameInWorld*>& Labels() {
    static std::vector<NickNameInWorld*> v;
    return v;
}
}  // namespace

// Each enable needs its matching disable before the component is destroyed; otherwise the painter
// would follow a dangling pointer.
void NickNameInWorld::OnEnable() { Labels().push_back(this); }
void NickNameInWorld::OnDisable() { std::erase(Labels(), this); }
// Returns the live list, so enabling or disabling a label while looping over it can invalidate the
// loop.
const std::vector<NickNameInWorld*>& NickNameInWorld::Active() { return Labels(); }

// Ignores its rect and toScreen: the camera already gives screen positions, and only sizes need
// scale.
void NameLabelsGraphic::OnPaint(UiPainter& painter, const UiRect&, const UiAffine&, float scale) {
    Camera* cam = Camera::Main();
    if (!cam || Labels().empty()) return;
    const float px = FontSize * scale;
    for (NickNameInWorld* label : Labels()) {
        if (label->LabelText.empty()) continue;
        const Vector3 s = cam->WorldToScreenPoint(label->GetTransform().Position());
        // z serves as the distance from the camera: this drops labels behind it or almost at the
        // lens, and those beyond MaxDistance.
        if (s.z <= 0.5f || s.z > MaxDistance) continue;
        const float w = UiFonts::LineWidth(label->LabelText, px, FontStyle::Bold);
        const float h = UiFonts::LineHeight(px);
        // The text box centred on the projected point, with padding of 6 units left and right and
        // 2 above and below.
        const UiRect box{s.x - w * 0.5f - 6.0f * scale, s.y - h * 0.5f - 2.0f * scale, w + 12.0f * scale, h + 4.0f * scale};
        painter.RectFilled(box, {0, 0, 0, 0.55f}, 4.0f * scale);
        painter.TextLine({s.x - w * 0.5f, s.y + h * 0.5f}, label->LabelText, px, FontStyle::Bold, label->LabelColor);
    }
}
