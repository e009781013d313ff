/*
 * Rasterises small icons and a track thumbnail on the CPU. A Shape answers whether a point lies
 * inside it; Paint samples the shape over the pixels and blends one colour into the picture. Later
 * Paint calls cover earlier ones, so the order of calls is the layering. Both axes are measured in
 * picture widths, which keeps circles round in a picture that is not square.
 */
#include "game/ui/menus/Pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kSamples = 4;  // per axis

/// `inside(x, y)` in picture units of 0..1 across the width (y down, 0..height/width).
using Shape = std::function<bool(float x, float y)>;

/// Paints `inside` in colour `c`; only pixels within the unit box (x0, y0)-(x1, y1) are tested.
void Paint(Picture& p, const Shape& inside, Color c, float x0 = -1e9f, float y0 = -1e9f, float x1 = 1e9f,
           float y1 = 1e9f) {
    // One pixel is 1/Width on both axes, so a 200x100 picture spans y from 0 to 0.5.
    const float unit = 1.0f / static_cast<float>(p.Width);
    const int px0 = std::max(0, static_cast<int>(std::floor(x0 / unit)));
    const int py0 = std::max(0, static_cast<int>(std::floor(y0 / unit)));
    // Capped before the cast, because the default bound of 1e9 divided by unit does not fit an
    // int. Rounding up keeps partly touched edge pixels in the loop.
    const int px1 = std::min(p.Width - 1, static_cast<int>(std::ceil(std::min(x1 / unit, 1e6f))));
    const int py1 = std::min(p.Height - 1, static_cast<int>(std::ceil(std::min(y1 / unit, 1e6f))));
    for (int y = py0; y <= py1; ++y)
        for (int x = px0; x <= px1; ++x) {
            // Samples sit at the centres of a 4x4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
            // pixel.
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    if (inside((static_cast<float>(x) + (sx + 0.5f) / kSamples) * unit,
                               (static_cast<float>(y) + (sy + 0.5f) / kSamples) * unit))
                        ++hits;
            if (!hits) continue;
            // Coverage scales the alpha: 8 hits of 16 with an opaque colour give a = 0.5.
            const float a = c.a * static_cast<float>(hits) / (kSamples * kSamples);
            unsigned char* px = &p.Pixels[(static_cast<size_t>(y) * p.Width + x) * 4];
            const float da = px[3] / 255.0f;
            // Source-over blending for straight alpha: the colours are weighted by alpha, summed
            // and divided by outA. An opaque red edge with a = 0.5 over an empty pixel gives outA
            // = 0.5 and red 0.5 / 0.5 = 1, so edges keep their colour and do not darken.
            const float outA = a + da * (1.0f - a);
            auto mix = [&](unsigned char dst, float src) {
                const float d = dst / 255.0f;
                const float v = outA > 0.0f ? (src * a + d * da * (1.0f - a)) / outA : 0.0f;
                return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            };
            px[0] = mix(px[0], c.r);
            px[1] = mix(px[1], c.g);
            px[2] = mix(px[2], c.b);
            px[3] = static_cast<unsigned char>(std::lround(std::clamp(outA, 0.0f, 1.0f) * 255.0f));
        }
}

Shape Circle(float cx, float cy, float r) {
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

/// A ring between radii r0 and r1, over the angles a0..a1 (degrees, 0 = right, clockwise with y
/// down).
Shape Arc(float cx, float cy, float r0, float r1, float a0, float a1) {
    return [=](float x, float y) {
        const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d2 < r0 * r0 || d2 > r1 * r1) return false;
        // atan2 returns -180..180, so the angle is moved by full turns into a0..a0+360 before the
        // test. For an arc of 180..360, the top at -90 becomes 270 and passes, while the bottom at
        // 90 becomes 450 and fails.
        float a = std::atan2(y - cy, x - cx) * 180.0f / kPi;
        while (a < a0) a += 360.0f;
        while (a >= a0 + 360.0f) a -= 360.0f;
        return a <= a1;
    };
}

Shape Box(float x0, float y0, float x1, float y1, float radius = 0.0f) {
    return [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        // The nearest point of the box shrunk by the radius; being within the radius of it rounds
        // the corners. With radius 0 the distance is 0 and the whole box passes. The radius must
        // not exceed half the shorter side, or clamp gets crossed bounds.
        const float cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

/// A stroke from a to b with round ends.
Shape Segment(Vector2 a, Vector2 b, float halfWidth) {
    return [=](float x, float y) {
        const Vector2 ab = b - a, ap = Vector2{x, y} - a;
        const float len2 = ab.SqrMagnitude();
        // The position of the nearest point along the stroke, held to 0..1, which makes the ends
        // round. Equal end points give t = 0, so the stroke becomes a dot.
        const float t = len2 > 0.0f ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
        const Vector2 q = a + ab * t;
        return (Vector2{x, y} - q).SqrMagnitude() <= halfWidth * halfWidth;
    };
}

Shape Rotated(Shape s, float cx, float cy, float degrees) {
    // The sample point is turned back by the angle and tested against the unturned shape. With y
    // down, positive degrees turn the shape clockwise.
    const float r = -degrees * kPi / 180.0f, c = std::cos(r), sn = std::sin(r);
    return [=](float x, float y) {
        const float dx = x - cx, dy = y - cy;
        return s(cx + dx * c - dy * sn, cy + dx * sn + dy * c);
    };
}

}  // namespace

// Pixels is sized from the clamped Width and Height, so those two must stay declared before it.
// The zero fill makes a new picture fully transparent.
Picture::Picture(int width, int height)
    : Width(std::max(width, 1)), Height(std::max(height, 1)), Pixels(static_cast<size_t>(Width) * Height * 4, 0) {}

Color Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return Color::Clear();
    const unsigned char* px = &Pixels[(static_cast<size_t>(y) * Width + x) * 4];
    return {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
}

float Picture::Coverage() const {
    size_t n = 0;
    for (size_t i = 3; i < Pixels.size(); i += 4) n += Pixels[i] > 0;
    return static_cast<float>(n) / static_cast<float>(static_cast<size_t>(Width) * Height);
}

namespace Pictures {

Picture Lock(int size) {
    Picture p(size, size);
    const Color steel{0.78f, 0.80f, 0.84f, 1.0f}, body{0.95f, 0.72f, 0.20f, 1.0f}, hole{0.20f, 0.14f, 0.05f, 1.0f};
    Paint(p, Arc(0.5f, 0.40f, 0.17f, 0.27f, 180.0f, 360.0f), steel);
    // The legs continue the half ring: its radii 0.17 and 0.27 around x = 0.5 give the edges 0.23
    // and 0.33. Their lower ends vanish under the body, which is painted next.
    Paint(p, Box(0.23f, 0.38f, 0.33f, 0.50f), steel);
    Paint(p, Box(0.67f, 0.38f, 0.77f, 0.50f), steel);
    Paint(p, Box(0.14f, 0.46f, 0.86f, 0.92f, 0.08f), body);
    Paint(p, Circle(0.5f, 0.63f, 0.07f), hole);
    Paint(p, Box(0.47f, 0.64f, 0.53f, 0.80f, 0.02f), hole);
    return p;
}

Picture Money(int size) {
    Picture p(size, size);
    const Color rim{0.80f, 0.56f, 0.10f, 1.0f}, face{0.99f, 0.80f, 0.25f, 1.0f}, mark{0.45f, 0.28f, 0.02f, 1.0f};
    Paint(p, Circle(0.5f, 0.5f, 0.46f), rim);
    Paint(p, Circle(0.5f, 0.5f, 0.39f), face);
    // "$": two open arcs making an S, and the bar through it.
    Paint(p, Arc(0.5f, 0.385f, 0.085f, 0.145f, 100.0f, 350.0f), mark);
    // The two arcs meet at y = 0.5, as 0.385 + 0.115 = 0.615 - 0.115, where 0.115 is the middle
    // radius.
    Paint(p, Arc(0.5f, 0.615f, 0.085f, 0.145f, -80.0f, 170.0f), mark);
    Paint(p, Segment({0.5f, 0.17f}, {0.5f, 0.83f}, 0.03f), mark);
    return p;
}

Picture Regime(const std::string& imageName, int size) {
    Picture p(size, size);
    if (imageName == "RegimeDrift") {
        const Color tyre{0.15f, 0.15f, 0.17f, 1.0f}, smoke{0.85f, 0.87f, 0.90f, 0.85f}, car{0.93f, 0.30f, 0.22f, 1.0f};
        Paint(p, Arc(0.30f, 0.80f, 0.40f, 0.46f, 275.0f, 345.0f), tyre);
        Paint(p, Arc(0.30f, 0.80f, 0.54f, 0.60f, 280.0f, 340.0f), tyre);
        Paint(p, Circle(0.20f, 0.70f, 0.10f), smoke);
        Paint(p, Circle(0.12f, 0.56f, 0.07f), smoke);
        Paint(p, Circle(0.30f, 0.82f, 0.08f), smoke);
        Paint(p, Rotated(Box(0.52f, 0.16f, 0.84f, 0.40f, 0.05f), 0.68f, 0.28f, 35.0f), car);
        // Turned about the same pivot and angle as the body, so it keeps its place on it.
        Paint(p, Rotated(Box(0.60f, 0.20f, 0.76f, 0.29f, 0.02f), 0.68f, 0.28f, 35.0f), Color{0.55f, 0.80f, 0.95f, 1.0f});
        return p;
    }
    const Color pole{0.70f, 0.72f, 0.75f, 1.0f};
    Paint(p, Segment({0.18f, 0.10f}, {0.18f, 0.92f}, 0.035f), pole);
    const int cols = 4, rows = 3;
    const float x0 = 0.21f, y0 = 0.12f, w = 0.66f, h = 0.48f;
    Paint(p, Box(x0, y0, x0 + w, y0 + h), Color::White());
    // Dark cells go over the white sheet where r + c is even: 6 of the 12, starting at the top
    // left.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if ((r + c) % 2 == 0)
                Paint(p, Box(x0 + w * c / cols, y0 + h * r / rows, x0 + w * (c + 1) / cols, y0 + h * (r + 1) / rows),
                      Color{0.08f, 0.08f, 0.10f, 1.0f});
    return p;
}

Picture TrackOutline(const std::vector<Vector2>& points, int width, int height, Color line, Color start) {
    Picture p(width, height);
    if (points.size() < 2) return p;
    Vector2 lo = points.front(), hi = points.front();
    for (const Vector2& q : points) {
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
    }
    // Units: x 0..1 across the width, y 0..height/width down.
    const float aspect = static_cast<float>(height) / static_cast<float>(width);
    const float margin = 0.08f;
    // The floor of 1e-3 avoids a division by zero when the points lie on a straight horizontal or
    // vertical line.
    const float sx = (1.0f - 2 * margin) / std::max(hi.x - lo.x, 1e-3f);
    const float sy = (aspect - 2 * margin) / std::max(hi.y - lo.y, 1e-3f);
    // One scale for both axes keeps the proportions. For a 200x100 picture and points spanning
    // 100x100, sx = 0.0084 and sy = 0.0034, so s = 0.0034 and the offsets centre the outline at
    // 0.33 and 0.08.
    const float s = std::min(sx, sy);
    const Vector2 offset{(1.0f - (hi.x - lo.x) * s) * 0.5f, (aspect - (hi.y - lo.y) * s) * 0.5f};
    std::vector<Vector2> q;
    for (const Vector2& pt : points) q.push_back({offset.x + (pt.x - lo.x) * s, offset.y + (hi.y - pt.y) * s});
    const float half = 0.018f;
    // Neighbouring points are joined, but the last is not joined to the first: a closed loop needs
    // its first point repeated at the end. The bounds limit sampling to the pixels around the
    // segment.
    for (size_t i = 0; i + 1 < q.size(); ++i)
        Paint(p, Segment(q[i], q[i + 1], half), line, std::min(q[i].x, q[i + 1].x) - half,
              std::min(q[i].y, q[i + 1].y) - half, std::max(q[i].x, q[i + 1].x) + half, std::max(q[i].y, q[i + 1].y) + half);
    Paint(p, Circle(q.front().x, q.front().y, half * 2.4f), start);
    return p;
}

}  // namespace Pictures
