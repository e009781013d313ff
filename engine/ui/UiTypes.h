#pragma once
// Small value types of the interface toolkit.
//
// Coordinates. Canvas units are the interface's own units: a canvas is ReferenceResolution
// units wide or high (Canvas.h says which), with the origin at the bottom-left corner and y up,
// like screen pixels in the input layer (InputState.h). Screen positions are pixels, origin
// bottom-left, y up. Only the drawing back end turns them into top-left, y-down pixels.
#include <cmath>
#include <string>

#include "engine/core/Object.h"
#include "engine/math/Color.h"
#include "engine/math/Vector.h"

class GameObject;

/// An axis-aligned rectangle: x, y is the bottom-left corner.
struct UiRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr Vector2 Min() const { return {x, y}; }
    constexpr Vector2 Max() const { return {x + width, y + height}; }
    constexpr Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    constexpr Vector2 Size() const { return {width, height}; }
    constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    constexpr bool Overlaps(const UiRect& o) const {
        return x < o.xMax() && o.x < xMax() && y < o.yMax() && o.y < yMax();
    }
    /// Grown by `d` on every side (shrunk for negative d, never below zero size).
    UiRect Expanded(float d) const {
        UiRect r{x - d, y - d, width + 2 * d, height + 2 * d};
        if (r.width < 0) { r.x += r.width * 0.5f; r.width = 0; }
        if (r.height < 0) { r.y += r.height * 0.5f; r.height = 0; }
        return r;
    }
    static UiRect Intersect(const UiRect& a, const UiRect& b) {
        float x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
        float x1 = std::fmin(a.xMax(), b.xMax()), y1 = std::fmin(a.yMax(), b.yMax());
        return {x0, y0, std::fmax(0.0f, x1 - x0), std::fmax(0.0f, y1 - y0)};
    }
    constexpr bool operator==(const UiRect&) const = default;
};

/// A 2D affine map p' = M p + t (rotation and scale of the element chain, then translation).
struct UiAffine {
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    float tx = 0, ty = 0;
    constexpr Vector2 Apply(Vector2 p) const { return {m00 * p.x + m01 * p.y + tx, m10 * p.x + m11 * p.y + ty}; }
    constexpr Vector2 ApplyVector(Vector2 v) const { return {m00 * v.x + m01 * v.y, m10 * v.x + m11 * v.y}; }
    /// this after `inner`: (this * inner)(p) = this(inner(p)).
    constexpr UiAffine operator*(const UiAffine& o) const {
        return {m00 * o.m00 + m01 * o.m10, m00 * o.m01 + m01 * o.m11,
                m10 * o.m00 + m11 * o.m10, m10 * o.m01 + m11 * o.m11,
                m00 * o.tx + m01 * o.ty + tx, m10 * o.tx + m11 * o.ty + ty};
    }
    /// False (and identity) when the map is degenerate (a zero scale).
    bool Inverse(UiAffine& out) const {
        float det = m00 * m11 - m01 * m10;
        if (std::fabs(det) < 1e-12f) { out = {}; return false; }
        float inv = 1.0f / det;
        out.m00 = m11 * inv; out.m01 = -m01 * inv; out.m10 = -m10 * inv; out.m11 = m00 * inv;
        out.tx = -(out.m00 * tx + out.m01 * ty);
        out.ty = -(out.m10 * tx + out.m11 * ty);
        return true;
    }
    /// Only an axis-aligned scale and translation (no rotation): rects stay rects.
    constexpr bool IsAxisAligned() const { return m01 == 0 && m10 == 0; }
    static constexpr UiAffine Translate(Vector2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    static constexpr UiAffine Scale(Vector2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
    /// Counter-clockwise by `degrees` (y up).
    static UiAffine Rotate(float degrees) {
        float r = degrees * 3.14159265358979f / 180.0f, c = std::cos(r), s = std::sin(r);
        return {c, -s, s, c, 0, 0};
    }
};

/// Where a text sits in its rect.
enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

/// A navigation direction (keys, d-pad, stick, or a script's "nav up").
enum class MoveDirection { None, Left, Right, Up, Down };
const char* MoveDirectionName(MoveDirection d);  ///< "left", "right", "up", "down", "none"

/// What produced a pointer event.
enum class PointerKind { Mouse, Touch, Automation };

/// One pointer (the mouse, a finger, or the automation driver) as the widgets see it.
struct PointerEventData {
    static constexpr int kMousePointer = -1;
    static constexpr int kAutomationPointer = -100;
    int PointerId = kMousePointer;  ///< -1 the mouse, -100 automation, else the finger id
    PointerKind Kind = PointerKind::Mouse;
    int Button = 0;                 ///< mouse button (0 left); 0 for touches
    Vector2 Position;               ///< screen pixels, origin bottom-left
    Vector2 Delta;                  ///< pixels moved since the last frame
    Vector2 PressPosition;          ///< where it went down
    Ref<GameObject> PointerEnter;   ///< the element under it (after this frame's hit test)
    Ref<GameObject> PointerPress;   ///< the element that took the press, while down
    bool Dragging = false;
    float ClickTime = 0.0f;         ///< real time of the last click, seconds
    int ClickCount = 0;
};

/// Colours of a selectable's states, multiplied into its target graphic's own colour.
struct ColorBlock {
    Color NormalColor{1, 1, 1, 1};
    Color HighlightedColor{0.96f, 0.96f, 0.96f, 1};  ///< pointer over it
    Color PressedColor{0.78f, 0.78f, 0.78f, 1};
    Color SelectedColor{0.96f, 0.96f, 0.96f, 1};     ///< has the navigation focus
    Color DisabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float ColorMultiplier = 1.0f;
    float FadeDuration = 0.1f;  ///< seconds of real time from one state colour to the next
    bool operator==(const ColorBlock&) const = default;
    static ColorBlock DefaultColorBlock() { return {}; }
};
