/*
 * Turns a local rect into painter calls in screen pixels. OnPaint first shrinks the rect to the
 * picture's aspect if asked, then cuts it by the fill amount, and finally picks one drawing path:
 * radial fan, textured quad, circle, axis-aligned box or plain quad. The order of those tests
 * matters, because each path returns and so hides the later ones; a texture, for instance, wins
 * over the shape.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ui/UiLayout.h"

namespace {

constexpr float kPi = 3.14159265358979f;

/// Where the ray from the rect's centre at `angle` (radians, 0 = up, clockwise) leaves the
/// rect, or the ellipse inside it.
Vector2 Edge(const UiRect& r, float angle, bool ellipse) {
    const Vector2 c = r.Center();
    const float dx = std::sin(angle), dy = std::cos(angle);
    const float hx = r.width * 0.5f, hy = r.height * 0.5f;
    if (ellipse) return {c.x + dx * hx, c.y + dy * hy};
    // The ray ends at whichever side it meets first. In a 200 x 100 rect at 45 degrees the sides
    // allow 100 / 0.707 = 141 and 50 / 0.707 = 70.7, so it leaves through the top, 50 across and
    // 50 up from the centre. The 1e-6 tests avoid dividing by zero when the ray runs parallel to a
    // side.
    float t = 1e9f;
    if (std::fabs(dx) > 1e-6f) t = std::min(t, hx / std::fabs(dx));
    if (std::fabs(dy) > 1e-6f) t = std::min(t, hy / std::fabs(dy));
    return {c.x + dx * t, c.y + dy * t};
}

Vector2 Uv(const UiRect& r, Vector2 p) {
    // V is flipped because local y grows upwards while V is 0 at the top edge of the rect.
    return {r.width > 0 ? (p.x - r.x) / r.width : 0.0f, r.height > 0 ? 1.0f - (p.y - r.y) / r.height : 0.0f};
}

}  // namespace

void Image::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) {
    UiRect r = rect;
    Color color = DrawColor();
    if (color.a <= 0.001f || r.width <= 0 || r.height <= 0) return;

    if (Texture && PreserveAspect && Texture->Height() > 0 && r.height > 0) {
        const float aspect = static_cast<float>(Texture->Width()) / static_cast<float>(Texture->Height());
        // A square texture in a 200 x 100 rect has aspect 1 against 2, so the width drops to 100
        // and x moves by 50 to stay centred.
        if (r.width / r.height > aspect) {
            float w = r.height * aspect;
            r.x += (r.width - w) * 0.5f;
            r.width = w;
        } else {
            float h = r.width / aspect;
            r.y += (r.height - h) * 0.5f;
            r.height = h;
        }
    }

    const float fill = Type == ImageType::Filled ? std::clamp(FillAmount, 0.0f, 1.0f) : 1.0f;
    if (fill <= 0.0f) return;

    // A complete pie needs no fan and takes the ordinary paths below. A quarter fill uses 64 *
    // 0.25 = 16 segments of 5.625 degrees each.
    if (Type == ImageType::Filled && Method == FillMethod::Radial360 && fill < 1.0f) {
        // A pie from the top, as a fan of thin triangles.
        const int segments = std::max(2, static_cast<int>(std::ceil(64 * fill)));
        const bool ellipse = ImageShape == Shape::Circle;
        const Vector2 c = r.Center();
        const float dir = FillOrigin == 1 ? -1.0f : 1.0f;
        Vector2 prev = Edge(r, 0.0f, ellipse);
        for (int i = 1; i <= segments; ++i) {
            const float a = dir * 2.0f * kPi * fill * static_cast<float>(i) / static_cast<float>(segments);
            Vector2 p = Edge(r, a, ellipse);
            // The centre is passed as both first and last corner, which collapses the quad into a
            // textured triangle.
            if (Texture)
                painter.ImageQuad(*Texture, toScreen.Apply(c), toScreen.Apply(prev), toScreen.Apply(p), toScreen.Apply(c),
                                  Uv(r, c), Uv(r, prev), Uv(r, p), Uv(r, c), color);
            else
                painter.Triangle(toScreen.Apply(c), toScreen.Apply(prev), toScreen.Apply(p), color);
            prev = p;
        }
        return;
    }

    UiRect shown = r;
    if (Type == ImageType::Filled && fill < 1.0f) {
        if (Method == FillMethod::Horizontal) {
            shown.width = r.width * fill;
            // Origin 1 keeps the far edge fixed: with width 200 and fill 0.25, the 50 units shown
            // begin 150 from the left.
            if (FillOrigin == 1) shown.x = r.xMax() - shown.width;
        } else if (Method == FillMethod::Vertical) {
            shown.height = r.height * fill;
            if (FillOrigin == 1) shown.y = r.yMax() - shown.height;
        }
    }

    const Vector2 a = toScreen.Apply({shown.x, shown.y}), b = toScreen.Apply({shown.xMax(), shown.y});
    const Vector2 c = toScreen.Apply({shown.xMax(), shown.yMax()}), d = toScreen.Apply({shown.x, shown.yMax()});
    if (Texture) {
        // The UVs are measured against the whole rect r, not the shown part, so a partial fill
        // crops the picture instead of squeezing it.
        painter.ImageQuad(*Texture, a, b, c, d, Uv(r, {shown.x, shown.y}), Uv(r, {shown.xMax(), shown.y}),
                          Uv(r, {shown.xMax(), shown.yMax()}), Uv(r, {shown.x, shown.yMax()}), color);
        return;
    }
    if (ImageShape == Shape::Circle) {
        const UiRect s = UiLayout::Bounds(shown, toScreen);
        // The shorter screen side sets the radius, so a rect that is not square still gives a
        // round circle.
        painter.CircleFilled(s.Center(), std::min(s.width, s.height) * 0.5f, color);
        return;
    }
    if (toScreen.IsAxisAligned()) {
        const UiRect s = UiLayout::Bounds(shown, toScreen);
        // Rounding stops at half the shorter side: radius 8 at scale 2 is 16 pixels, but a box 20
        // pixels high gets 10.
        const float rounding = ImageShape == Shape::RoundedRect
                                   ? std::min(CornerRadius * scale, std::min(s.width, s.height) * 0.5f) : 0.0f;
        if (OutlineWidth > 0.0f) painter.RectOutline(s, color, OutlineWidth * scale, rounding);
        else painter.RectFilled(s, color, rounding);
        return;
    }
    painter.Quad(a, b, c, d, color);
}
